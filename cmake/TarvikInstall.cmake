# What `cmake --install` and `make package` deliver: the program with its manual page and guide
# (component "program"), and the four libraries with the Unicode helper they share, as headers,
# static libraries and one CMake package per library (component "development"), so that another
# project can write
#
#   find_package(vok CONFIG REQUIRED)
#   target_link_libraries(app PRIVATE vok::vok)
#
# Included at the end of the top-level CMakeLists.txt, when every target is known. Each library is
# guarded with if(TARGET), so the rules hold while libraries are still being added.

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# Dependency order: a library's package looks up the packages of the libraries it links.
set(TARVIK_INSTALLED_LIBRARIES unicode tuv vok tolmi layout_engine)

foreach(lib IN LISTS TARVIK_INSTALLED_LIBRARIES)
  if(NOT TARGET ${lib})
    continue()
  endif()

  # The libraries of ours that this one links, found from its own link lists so that a new
  # dependency needs no edit here. tarvik_warnings is linked as a build-only requirement and so
  # never appears in the export.
  set(deps "")
  get_target_property(linked ${lib} LINK_LIBRARIES)
  get_target_property(interface ${lib} INTERFACE_LINK_LIBRARIES)
  foreach(item IN LISTS linked interface)
    if(item IN_LIST TARVIK_INSTALLED_LIBRARIES AND NOT item IN_LIST deps AND NOT item STREQUAL lib)
      list(APPEND deps ${item})
    endif()
  endforeach()

  install(TARGETS ${lib} EXPORT ${lib}Targets
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
    INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/${lib}/include/
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development
    FILES_MATCHING PATTERN "*.hpp")
  install(EXPORT ${lib}Targets NAMESPACE ${lib}::
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/${lib} COMPONENT development)

  set(find_deps "")
  foreach(dep IN LISTS deps)
    string(APPEND find_deps "find_dependency(${dep} CONFIG)\n")
  endforeach()
  set(config_dir ${PROJECT_BINARY_DIR}/cmake-packages/${lib})
  file(CONFIGURE OUTPUT ${config_dir}/${lib}Config.cmake @ONLY CONTENT
"# Package of the @lib@ library of Tarvik @PROJECT_VERSION@.
include(CMakeFindDependencyMacro)
@find_deps@include(\"\${CMAKE_CURRENT_LIST_DIR}/@lib@Targets.cmake\")
")
  write_basic_package_version_file(${config_dir}/${lib}ConfigVersion.cmake
    VERSION ${PROJECT_VERSION} COMPATIBILITY SameMinorVersion)
  install(FILES ${config_dir}/${lib}Config.cmake ${config_dir}/${lib}ConfigVersion.cmake
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/${lib} COMPONENT development)
endforeach()

if(TARGET tarvik)
  install(TARGETS tarvik RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT program)
endif()

# Debian wants manual pages compressed, and man reads both forms. Compressing at install time
# keeps `cmake --install` working after `make`, which builds the program alone.
set(man_page ${PROJECT_SOURCE_DIR}/man/tarvik.1)
install(CODE "
  set(man_dir \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_MANDIR}/man1\")
  message(STATUS \"Installing: \${man_dir}/tarvik.1.gz\")
  file(MAKE_DIRECTORY \"\${man_dir}\")
  execute_process(COMMAND gzip -9 -n -c \"${man_page}\"
    OUTPUT_FILE \"\${man_dir}/tarvik.1.gz\" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR \"could not compress the manual page\")
  endif()
" COMPONENT program)

install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/guide
  COMPONENT program FILES_MATCHING PATTERN "*.md")
install(DIRECTORY ${PROJECT_SOURCE_DIR}/editors/vscode/ DESTINATION ${CMAKE_INSTALL_DATADIR}/tarvik/editors/vscode
  COMPONENT program PATTERN "node_modules" EXCLUDE)

# `make package`: two Debian packages, the program and the libraries for development.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarvik)
set(CPACK_PACKAGE_VENDOR "Tarvik")
set(CPACK_PACKAGE_CONTACT "Tarvik maintainers <maintainers@tarvik.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Static site generator for pages written in Tolmi with VOK settings")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL program development)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION web)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PROGRAM_PACKAGE_NAME tarvik)
set(CPACK_DEBIAN_PROGRAM_DESCRIPTION
  "Tarvik reads a project directory of pages, layouts and data tables and writes\na static web site.")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME tarvik-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION
  "Static C++23 libraries, headers and CMake packages of the parts of Tarvik:\nthe VOK format, the Tolmi markup, layouts and the command line.")
include(CPack)

# The checks of what a user gets: the guide's runnable examples, the editor grammars, and an
# install used by another CMake project.
if(TARVIK_BUILD_TESTS AND EXISTS ${PROJECT_SOURCE_DIR}/tests/docs/CMakeLists.txt)
  add_subdirectory(tests/docs)
endif()
