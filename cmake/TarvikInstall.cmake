# What `cmake --install` and `make package` deliver: the programs with their manual pages and the guide
# (component "program"), and the libraries (unicode, vok, tolmi, layout_engine, tuv, site), as headers,
# static libraries and one CMake package per library (component "development"), so that another
# project can write
#
#   find_package(vok CONFIG REQUIRED)
#   target_link_libraries(app PRIVATE vok::vok)
#
# Included at the end of the top-level CMakeLists.txt, when every target is known.

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# Dependency order: a library's package looks up the packages of the libraries it links.
set(TARVIK_INSTALLED_LIBRARIES unicode tuv vok tolmi layout_engine site)

foreach(lib IN LISTS TARVIK_INSTALLED_LIBRARIES)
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
  # A library's include/ holds the headers other programs use; those only its own sources and tests
  # include stay in its src/ (site/src/site/) and are not installed.
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/${lib}/include/
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development
    FILES_MATCHING PATTERN "*.hpp")
  install(EXPORT ${lib}Targets NAMESPACE ${lib}::
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/${lib} COMPONENT development)

  set(find_deps "")
  foreach(dep IN LISTS deps)
    string(APPEND find_deps "find_dependency(${dep} CONFIG)\n")
  endforeach()
  # Packages of other projects that a library links, looked up the same way.
  if("${linked}" MATCHES "md4c::md4c")
    string(APPEND find_deps "find_dependency(md4c CONFIG)\n")
  endif()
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

# The programs of the package "tarvik", one line each. Every program has its manual page in
# man/<program>.1, or man/<program>.1.in when the page names the version.
set(TARVIK_INSTALLED_PROGRAMS
  tarvik
  tarvik-check
  tarvik-serve
)

# A companion program left out for want of its library (tarvik_skip_program) is not installed.
get_property(skipped GLOBAL PROPERTY TARVIK_SKIPPED_PROGRAMS)
if(skipped)
  list(REMOVE_ITEM TARVIK_INSTALLED_PROGRAMS ${skipped})
endif()

install(TARGETS ${TARVIK_INSTALLED_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT program)
# `make` builds these and nothing else.
add_custom_target(programs)
add_dependencies(programs ${TARVIK_INSTALLED_PROGRAMS})

# Debian wants manual pages and changelogs compressed, and man reads both forms. Compressing at
# install time keeps `cmake --install` working after `make`, which builds the programs alone.
function(tarvik_install_gzipped source destination component)
  get_filename_component(name ${source} NAME)
  install(CODE "
    set(dir \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${destination}\")
    message(STATUS \"Installing: \${dir}/${name}.gz\")
    file(MAKE_DIRECTORY \"\${dir}\")
    execute_process(COMMAND gzip -9 -n -c \"${source}\"
      OUTPUT_FILE \"\${dir}/${name}.gz\" RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR \"could not compress ${source}\")
    endif()
  " COMPONENT ${component})
endfunction()

foreach(program IN LISTS TARVIK_INSTALLED_PROGRAMS)
  set(man_page ${PROJECT_BINARY_DIR}/man/${program}.1)
  if(EXISTS ${PROJECT_SOURCE_DIR}/man/${program}.1.in)
    configure_file(${PROJECT_SOURCE_DIR}/man/${program}.1.in ${man_page} @ONLY)
  elseif(EXISTS ${PROJECT_SOURCE_DIR}/man/${program}.1)
    set(man_page ${PROJECT_SOURCE_DIR}/man/${program}.1)
  else()
    message(FATAL_ERROR "${program} has no manual page: write man/${program}.1")
  endif()
  tarvik_install_gzipped(${man_page} ${CMAKE_INSTALL_MANDIR}/man1 program)
endforeach()

# Each package carries the licence as its copyright file and the project's changelog, in the
# places and forms Debian looks for them; `cmake --install` puts the same beside the guide.
set(copyright ${PROJECT_BINARY_DIR}/packaging/copyright)
file(READ ${PROJECT_SOURCE_DIR}/LICENSE license_text)
file(WRITE ${copyright} "Tarvik, a static site generator, is distributed under the MIT licence:\n\n${license_text}")
foreach(component_dir IN ITEMS "program;${CMAKE_INSTALL_DOCDIR}" "development;${CMAKE_INSTALL_DATAROOTDIR}/doc/tarvik-dev")
  list(GET component_dir 0 component)
  list(GET component_dir 1 dir)
  install(FILES ${copyright} DESTINATION ${dir} COMPONENT ${component})
  tarvik_install_gzipped(${PROJECT_SOURCE_DIR}/packaging/changelog ${dir} ${component})
endforeach()

# The whole guide, pictures included. Its links to the editor notes hold: those sit beside it as
# they do in the repository.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/guide
  COMPONENT program)
install(FILES ${PROJECT_SOURCE_DIR}/editors/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR}/editors
  COMPONENT program)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/editors/vscode/ DESTINATION ${CMAKE_INSTALL_DATADIR}/tarvik/editors/vscode
  COMPONENT program PATTERN "node_modules" EXCLUDE)

# `make package`: two Debian packages, the program and the libraries for development.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarvik)
set(CPACK_PACKAGE_VENDOR "Tarvik")
set(CPACK_PACKAGE_CONTACT "Tarvik maintainers <maintainers@tarvik.invalid>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL program development)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION web)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PROGRAM_PACKAGE_NAME tarvik)
# The first line of each description is the package's summary. CPACK_PACKAGE_DESCRIPTION_SUMMARY
# stays unset: CPack would put it in front of both.
set(CPACK_DEBIAN_PROGRAM_DESCRIPTION
  "static site generator for pages written in Tolmi with VOK settings\nTarvik reads a project directory of pages, layouts and data tables and writes\na static web site.")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME tarvik-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "tarvik (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION
  "C++ libraries of Tarvik for VOK, Tolmi, layouts and command lines\nStatic C++23 libraries, headers and CMake packages of the parts of Tarvik:\nthe VOK format, the Tolmi markup, layouts and the command line.")
include(CPack)

# The checks of what a user gets: the guide's runnable examples, the editor grammars, and an
# install used by another CMake project.
if(TARVIK_BUILD_TESTS)
  add_subdirectory(tests/docs)
endif()
