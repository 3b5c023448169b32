# The B-rep layout identifier: one text, generated at build time into one header
# that both C libraries compile, so that a B-rep handed from one to the other
# through the host is refused unless both read it with the same layout. Fields,
# separated by one blank:
#
#   morvalden-brep 0.5.1 src <16 hex digits> <compiler> <version> (<40 hex digits>)
#       <target> <profile> [<features>]
#
# - the 16 digits begin the SHA-256 of the B-rep record's sources (every file
#   below the folders given, path and content, in path order);
# - g++ reports no commit of its own, so the 40 digits are the SHA-1 of the
#   compiler's `--version` output, which names its exact build; the same
#   compiler gives the same digits on every machine;
# - the profile is "debug" for Debug builds and "release" otherwise;
# - the features are the sanitizers the build uses ("[]" when none).
#
#   morvalden_brep_layout_id(<target> SOURCE_DIRS <folder below src>...)
# gives <target> the header "brep_model/brep_layout_id.h" defining kBrepLayoutId.

set(MORVALDEN_BREP_VERSION 0.5.1)
set(_morvalden_brep_layout_script "${CMAKE_CURRENT_LIST_DIR}/BrepLayoutIdHeader.cmake")

function(morvalden_brep_layout_id target)
  cmake_parse_arguments(ARG "" "" "SOURCE_DIRS" ${ARGN})
  set(sources "")
  foreach(dir IN LISTS ARG_SOURCE_DIRS)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS RELATIVE "${PROJECT_SOURCE_DIR}"
         "${PROJECT_SOURCE_DIR}/src/${dir}/*.h" "${PROJECT_SOURCE_DIR}/src/${dir}/*.cpp")
    list(APPEND sources ${found})
  endforeach()
  list(SORT sources)
  set(generated "${PROJECT_BINARY_DIR}/generated/brep_layout")
  set(list_file "${generated}/sources.txt")
  string(REPLACE ";" "\n" lines "${sources}")
  file(CONFIGURE OUTPUT "${list_file}" CONTENT "${lines}\n")
  set(absolute "")
  foreach(source IN LISTS sources)
    list(APPEND absolute "${PROJECT_SOURCE_DIR}/${source}")
  endforeach()

  execute_process(COMMAND "${CMAKE_CXX_COMPILER}" --version OUTPUT_VARIABLE version_text ERROR_QUIET)
  string(SHA1 compiler_hash "${version_text}")
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    set(compiler "g++ ${CMAKE_CXX_COMPILER_VERSION}")
  elseif(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    set(compiler "clang ${CMAKE_CXX_COMPILER_VERSION}")
  else()
    string(TOLOWER "${CMAKE_CXX_COMPILER_ID} ${CMAKE_CXX_COMPILER_VERSION}" compiler)
  endif()
  string(TOLOWER "${CMAKE_SYSTEM_PROCESSOR}-unknown-${CMAKE_SYSTEM_NAME}-gnu" target_triple)
  if(CMAKE_BUILD_TYPE STREQUAL "Debug")
    set(profile debug)
  else()
    set(profile release)
  endif()
  set(features "")
  foreach(sanitizer IN LISTS MORVALDEN_SANITIZE)
    list(APPEND features "sanitize-${sanitizer}")
  endforeach()
  list(JOIN features ", " features)

  set(header "${generated}/brep_model/brep_layout_id.h")
  add_custom_command(OUTPUT "${header}"
    COMMAND "${CMAKE_COMMAND}" "-DROOT=${PROJECT_SOURCE_DIR}" "-DLIST=${list_file}" "-DOUTPUT=${header}"
            "-DVERSION=${MORVALDEN_BREP_VERSION}" "-DCOMPILER=${compiler}" "-DCOMPILER_HASH=${compiler_hash}"
            "-DTARGET=${target_triple}" "-DPROFILE=${profile}" "-DFEATURES=${features}"
            -P "${_morvalden_brep_layout_script}"
    DEPENDS ${absolute} "${list_file}" "${_morvalden_brep_layout_script}"
    COMMENT "B-rep layout identifier"
    VERBATIM)
  target_sources(${target} PRIVATE "${header}")
  target_include_directories(${target} PUBLIC "$<BUILD_INTERFACE:${generated}>")
endfunction()
