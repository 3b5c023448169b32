# Compiler settings shared by every target. Results must be reproducible bit for
# bit, so floating-point contraction stays off and no fast-math or host-specific
# instruction set is ever enabled.
add_library(morvalden_flags INTERFACE)
target_compile_options(morvalden_flags INTERFACE
  -Wall -Wextra
  -ffp-contract=off
  -fno-fast-math
)

if(MORVALDEN_SANITIZE)
  string(REPLACE ";" "," _sanitizers "${MORVALDEN_SANITIZE}")
  target_compile_options(morvalden_flags INTERFACE
    -fsanitize=${_sanitizers} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  target_link_options(morvalden_flags INTERFACE -fsanitize=${_sanitizers})
endif()

# One static library per component: every .cpp below src/<component>/ belongs to it.
function(morvalden_component name)
  cmake_parse_arguments(ARG "" "" "DEPENDS" ${ARGN})
  file(GLOB_RECURSE _sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  add_library(morvalden_${name} STATIC ${_sources})
  target_include_directories(morvalden_${name} PUBLIC "${PROJECT_SOURCE_DIR}/src")
  target_link_libraries(morvalden_${name} PUBLIC morvalden_flags ${ARG_DEPENDS})
endfunction()
