# Static libraries that export only their own headers.
#
# Every library compiles the .cpp files of the folders it names and stages its
# headers, under their source paths, in a directory of its own in the build
# tree. That directory is the library's only public include path, so code sees
# the headers of a library only when it links that library: an include of a
# library that is not a dependency fails to compile. Dependencies must be
# defined first, which keeps the libraries in layers.
#
#   morvalden_library(<name>
#       [DIRS <folder>...]        folders below src/, recursively
#       [FLAT_DIRS <folder>...]   folders below src/, their own files only
#       [DEPENDS <target>...])    lower libraries (or imported packages)
#
# The target is morvalden_<name>. Headers are included as "<folder>/<file>.h".

function(morvalden_library name)
  cmake_parse_arguments(ARG "" "" "DIRS;FLAT_DIRS;DEPENDS" ${ARGN})
  set(target morvalden_${name})
  set(stage "${PROJECT_BINARY_DIR}/include-stage/${name}")
  file(REMOVE_RECURSE "${stage}")
  set(sources "")

  foreach(dir IN LISTS ARG_DIRS)
    set(path "${PROJECT_SOURCE_DIR}/src/${dir}")
    if(NOT IS_DIRECTORY "${path}")
      message(FATAL_ERROR "morvalden_library(${name}): no folder src/${dir}")
    endif()
    file(GLOB_RECURSE found CONFIGURE_DEPENDS "${path}/*.cpp")
    list(APPEND sources ${found})
    get_filename_component(parent "${stage}/${dir}" DIRECTORY)
    file(MAKE_DIRECTORY "${parent}")
    file(CREATE_LINK "${path}" "${stage}/${dir}" SYMBOLIC)
  endforeach()

  foreach(dir IN LISTS ARG_FLAT_DIRS)
    set(path "${PROJECT_SOURCE_DIR}/src/${dir}")
    file(GLOB found CONFIGURE_DEPENDS "${path}/*.cpp")
    list(APPEND sources ${found})
    file(GLOB headers CONFIGURE_DEPENDS "${path}/*.h")
    file(MAKE_DIRECTORY "${stage}/${dir}")
    foreach(header IN LISTS headers)
      get_filename_component(file "${header}" NAME)
      file(CREATE_LINK "${header}" "${stage}/${dir}/${file}" SYMBOLIC)
    endforeach()
  endforeach()

  foreach(dep IN LISTS ARG_DEPENDS)
    if(NOT TARGET ${dep})
      message(FATAL_ERROR "morvalden_library(${name}): ${dep} is not defined before it; "
                          "a library may depend only on libraries below it")
    endif()
  endforeach()

  set_property(GLOBAL APPEND PROPERTY MORVALDEN_CLAIMED_SOURCES ${sources})
  if(sources)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC "$<BUILD_INTERFACE:${stage}>")
    target_link_libraries(${target} PUBLIC morvalden_flags ${ARG_DEPENDS})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE "$<BUILD_INTERFACE:${stage}>")
    target_link_libraries(${target} INTERFACE morvalden_flags ${ARG_DEPENDS})
  endif()
endfunction()

# Every .cpp below src/ must belong to a library; a folder that no library names
# would otherwise be left out of the build without a word.
function(morvalden_check_sources_claimed)
  file(GLOB_RECURSE all CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/src/*.cpp")
  get_property(claimed GLOBAL PROPERTY MORVALDEN_CLAIMED_SOURCES)
  list(REMOVE_ITEM all ${claimed})
  if(all)
    list(JOIN all "\n  " missing)
    message(FATAL_ERROR "Sources that no library compiles:\n  ${missing}")
  endif()
endfunction()
