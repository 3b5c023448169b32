# Compiler settings shared by every target. Results must be reproducible bit for
# bit, so floating-point contraction stays off and no fast-math or host-specific
# instruction set is ever enabled.
add_library(morvalden_flags INTERFACE)
target_compile_options(morvalden_flags INTERFACE
  -Wall -Wextra
  -ffp-contract=off
  -fno-fast-math
)
if(MORVALDEN_WERROR)
  target_compile_options(morvalden_flags INTERFACE -Werror)
endif()

# g++ before 13 at -O2 lets its SLP vectorizer drop a double -> float -> double
# round trip in loops over structs of doubles; the packed float outputs depend on
# that rounding (tests/core/float_rounding_test.cpp shows it).
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  target_compile_options(morvalden_flags INTERFACE -fno-tree-slp-vectorize)
endif()

# Symbols stay inside the shared libraries unless exported on purpose.
set(CMAKE_CXX_VISIBILITY_PRESET hidden)
set(CMAKE_C_VISIBILITY_PRESET hidden)
set(CMAKE_VISIBILITY_INLINES_HIDDEN ON)

if(MORVALDEN_SANITIZE)
  string(REPLACE ";" "," _sanitizers "${MORVALDEN_SANITIZE}")
  target_compile_options(morvalden_flags INTERFACE
    -fsanitize=${_sanitizers} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  target_link_options(morvalden_flags INTERFACE -fsanitize=${_sanitizers})
endif()
