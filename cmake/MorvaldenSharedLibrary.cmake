# The shared libraries a host loads, and their installation.
#
#   morvalden_shared_library(<target>
#       COMPONENTS <static library>...   linked whole: every export they define is kept
#       VERSION_SCRIPT <file>            names what the library exports (the rest is local)
#       VERSION <x.y.z>)                 file version; the soname carries the major number
#
#   morvalden_install_shared_library(<target>
#       EXPORT_NAME <name>               the imported target is morvalden::<name>
#       HEADERS <file>...                public headers, installed into include/morvalden
#       DESCRIPTION <text>)              for the pkg-config file <target>.pc
#
#   morvalden_install_package()          once, after every library: the CMake
#                                        package, so that find_package(morvalden)
#                                        gives each library as morvalden::<name>
#
# Public headers declare exports with default visibility; everything else is
# hidden at compile time, and the version script also hides what the standard
# library headers would otherwise export from template instances.

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(MORVALDEN_EXPORT_SET morvalden-targets)

function(morvalden_shared_library target)
  cmake_parse_arguments(ARG "" "VERSION_SCRIPT;VERSION" "COMPONENTS" ${ARGN})
  # The library's code is all in its components; the target needs one source of its own.
  set(anchor "${CMAKE_CURRENT_BINARY_DIR}/${target}-anchor.cpp")
  file(CONFIGURE OUTPUT "${anchor}" CONTENT "// Everything of ${target} comes from its static components.\n")
  add_library(${target} SHARED "${anchor}")
  string(REGEX MATCH "^[0-9]+" soversion "${ARG_VERSION}")
  set_target_properties(${target} PROPERTIES
    LINKER_LANGUAGE CXX
    VERSION ${ARG_VERSION}
    SOVERSION ${soversion}
    LINK_DEPENDS "${ARG_VERSION_SCRIPT}")
  foreach(component IN LISTS ARG_COMPONENTS)
    target_link_libraries(${target} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${component}>")
    # The components' public headers (the C header among them) for in-tree users.
    target_include_directories(${target} PUBLIC
      "$<BUILD_INTERFACE:$<TARGET_PROPERTY:${component},INTERFACE_INCLUDE_DIRECTORIES>>")
  endforeach()
  target_link_options(${target} PRIVATE "LINKER:--version-script=${ARG_VERSION_SCRIPT}" "LINKER:--as-needed")
  # A sanitized library takes its runtime from the program that loads it.
  if(NOT MORVALDEN_SANITIZE)
    target_link_options(${target} PRIVATE "LINKER:--no-undefined")
  endif()
  target_link_libraries(${target} PRIVATE morvalden_flags)
endfunction()

function(morvalden_install_shared_library target)
  cmake_parse_arguments(ARG "" "EXPORT_NAME;DESCRIPTION" "HEADERS" ${ARGN})
  set_target_properties(${target} PROPERTIES EXPORT_NAME ${ARG_EXPORT_NAME})
  target_include_directories(${target} INTERFACE "$<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>")
  add_library(morvalden::${ARG_EXPORT_NAME} ALIAS ${target})

  install(TARGETS ${target} EXPORT ${MORVALDEN_EXPORT_SET}
    LIBRARY DESTINATION "${CMAKE_INSTALL_LIBDIR}" NAMELINK_COMPONENT Development
    RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
  install(FILES ${ARG_HEADERS} DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}/morvalden")

  # pkg-config: the prefix is found from the .pc file's own place, so the file
  # stays right for any prefix given to cmake --install.
  file(RELATIVE_PATH PC_PREFIX_FROM_PCFILEDIR "/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/")
  string(REGEX REPLACE "/$" "" PC_PREFIX_FROM_PCFILEDIR "${PC_PREFIX_FROM_PCFILEDIR}")
  get_target_property(PC_VERSION ${target} VERSION)
  set(PC_NAME ${target})
  set(PC_DESCRIPTION "${ARG_DESCRIPTION}")
  get_target_property(PC_LIBRARY ${target} OUTPUT_NAME)
  if(NOT PC_LIBRARY)
    set(PC_LIBRARY ${target})
  endif()
  configure_file("${PROJECT_SOURCE_DIR}/cmake/morvalden-library.pc.in"
    "${PROJECT_BINARY_DIR}/pkgconfig/${target}.pc" @ONLY)
  install(FILES "${PROJECT_BINARY_DIR}/pkgconfig/${target}.pc" DESTINATION "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
endfunction()

function(morvalden_install_package)
  set(config_dir "${CMAKE_INSTALL_LIBDIR}/cmake/morvalden")
  install(EXPORT ${MORVALDEN_EXPORT_SET} NAMESPACE morvalden:: FILE morvalden-targets.cmake DESTINATION "${config_dir}")
  configure_package_config_file("${PROJECT_SOURCE_DIR}/cmake/morvaldenConfig.cmake.in"
    "${PROJECT_BINARY_DIR}/morvaldenConfig.cmake" INSTALL_DESTINATION "${config_dir}")
  write_basic_package_version_file("${PROJECT_BINARY_DIR}/morvaldenConfigVersion.cmake"
    VERSION ${PROJECT_VERSION} COMPATIBILITY SameMinorVersion)
  install(FILES "${PROJECT_BINARY_DIR}/morvaldenConfig.cmake" "${PROJECT_BINARY_DIR}/morvaldenConfigVersion.cmake"
    DESTINATION "${config_dir}")
endfunction()
