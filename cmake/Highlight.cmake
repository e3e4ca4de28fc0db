# The code highlighter of the site library (site/src/highlight.cpp): tree-sitter parses a block
# with the grammar of its language and the grammar's highlight queries name its tokens. The
# library comes from Debian (libtree-sitter-dev, found through pkg-config); the grammars are the
# generated parsers of the npm packages tree-sitter-<language>, which .ci/run installs into
# site/.grammars. Each is compiled as C into the site library, its queries built into it as text,
# so the programs need nothing of npm at run time. A language whose grammar is missing, or made
# for another version of the library, is written as plain escaped text, and so is every
# language without the library.

# The grammars are C; the language is enabled here, at the top level, for the site library's
# objects. The fuzz build's flags are clang's, and the C compiler need not be, so it goes without.
if(NOT TARVIK_FUZZ)
  enable_language(C)
endif()

set(TARVIK_GRAMMARS_DIR "${PROJECT_SOURCE_DIR}/site/.grammars/node_modules" CACHE PATH
  "Where the npm packages tree-sitter-<language> are installed")

# <name> <package>[/<folder of the grammar in it>] <which pattern names a token that several
# match>: the names highlight.cpp knows them by. Most queries put a general pattern first and
# the special cases after it (`last`); a few are written the other way round (`first`).
set(TARVIK_GRAMMARS
  c tree-sitter-c last
  cpp tree-sitter-cpp last
  python tree-sitter-python last
  javascript tree-sitter-javascript last
  typescript tree-sitter-typescript/typescript last
  tsx tree-sitter-typescript/tsx last
  rust tree-sitter-rust last
  go tree-sitter-go first
  bash tree-sitter-bash last
  json tree-sitter-json first
  html tree-sitter-html last
  css tree-sitter-css last)

# The highlight query files of grammar `name` of `package`, in their order of precedence, as the
# package's tree-sitter.json lists them (queries/highlights.scm when it lists none). A path into
# node_modules/ names another package, which npm installs beside this one.
function(_tarvik_grammar_queries package name out)
  set(root "${TARVIK_GRAMMARS_DIR}/${package}")
  set(files "queries/highlights.scm")
  if(EXISTS "${root}/tree-sitter.json")
    file(READ "${root}/tree-sitter.json" json)
    string(JSON count ERROR_VARIABLE error LENGTH "${json}" grammars)
    if(NOT error)
      math(EXPR last "${count} - 1")
      foreach(i RANGE ${last})
        string(JSON grammar_name ERROR_VARIABLE error GET "${json}" grammars ${i} name)
        if(grammar_name STREQUAL name)
          string(JSON type ERROR_VARIABLE error TYPE "${json}" grammars ${i} highlights)
          if(type STREQUAL "STRING")
            string(JSON files GET "${json}" grammars ${i} highlights)
          elseif(type STREQUAL "ARRAY")
            set(files "")
            string(JSON n LENGTH "${json}" grammars ${i} highlights)
            math(EXPR n_last "${n} - 1")
            foreach(j RANGE ${n_last})
              string(JSON file GET "${json}" grammars ${i} highlights ${j})
              list(APPEND files "${file}")
            endforeach()
          endif()
        endif()
      endforeach()
    endif()
  endif()
  set(paths "")
  foreach(file IN LISTS files)
    if(file MATCHES "^node_modules/(.*)$")
      set(file "${TARVIK_GRAMMARS_DIR}/${CMAKE_MATCH_1}")
    else()
      set(file "${root}/${file}")
    endif()
    list(APPEND paths "${file}")
  endforeach()
  set(${out} "${paths}" PARENT_SCOPE)
endfunction()

# Adds the highlighter's grammars and library to `target`, or says what it leaves out.
function(tarvik_add_highlighting target)
  if(TARVIK_FUZZ)
    message(STATUS "Code highlighting is left out of the fuzz build")
    return()
  endif()
  find_package(PkgConfig)
  if(PkgConfig_FOUND)
    pkg_check_modules(TREE_SITTER tree-sitter)
  endif()
  if(NOT TREE_SITTER_FOUND)
    message(STATUS "tree-sitter (Debian: libtree-sitter-dev and pkg-config) not found: code blocks are not highlighted")
    return()
  endif()
  find_file(TARVIK_TREE_SITTER_API tree_sitter/api.h HINTS ${TREE_SITTER_INCLUDE_DIRS})
  file(STRINGS "${TARVIK_TREE_SITTER_API}" versions REGEX "#define TREE_SITTER_(MIN_COMPATIBLE_)?LANGUAGE_VERSION")
  string(REGEX REPLACE ".*TREE_SITTER_LANGUAGE_VERSION ([0-9]+).*" "\\1" newest "${versions}")
  string(REGEX REPLACE ".*TREE_SITTER_MIN_COMPATIBLE_LANGUAGE_VERSION ([0-9]+).*" "\\1" oldest "${versions}")

  set(table "")
  set(found "")
  set(missing "")
  list(LENGTH TARVIK_GRAMMARS length)
  math(EXPR last "${length} - 1")
  foreach(i RANGE 0 ${last} 3)
    math(EXPR j "${i} + 1")
    math(EXPR k "${i} + 2")
    list(GET TARVIK_GRAMMARS ${i} name)
    list(GET TARVIK_GRAMMARS ${j} where)
    list(GET TARVIK_GRAMMARS ${k} winner)
    string(REGEX REPLACE "/.*" "" package "${where}")
    set(src "${TARVIK_GRAMMARS_DIR}/${where}/src")
    if(NOT EXISTS "${src}/parser.c")
      list(APPEND missing ${name})
      continue()
    endif()
    file(STRINGS "${src}/parser.c" abi REGEX "^#define LANGUAGE_VERSION [0-9]+")
    string(REGEX REPLACE ".* ([0-9]+)$" "\\1" abi "${abi}")
    if(abi LESS oldest OR abi GREATER newest)
      message(STATUS "The grammar of ${name} (${package}) is of tree-sitter's language version ${abi}, this library reads ${oldest} to ${newest}: ${name} is not highlighted")
      list(APPEND missing ${name})
      continue()
    endif()
    _tarvik_grammar_queries(${package} ${name} queries)
    set(query "")
    foreach(file IN LISTS queries)
      if(NOT EXISTS "${file}")
        message(STATUS "${file} not found: ${name} is not highlighted")
        set(query "")
        break()
      endif()
      file(READ "${file}" text)
      string(APPEND query "${text}\n")
      set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${file}")
    endforeach()
    if(query STREQUAL "")
      list(APPEND missing ${name})
      continue()
    endif()

    set(sources "${src}/parser.c")
    if(EXISTS "${src}/scanner.c")
      list(APPEND sources "${src}/scanner.c")
    endif()
    # Each grammar with its own copy of tree_sitter/parser.h, which differs between versions;
    # the generated code is not ours to warn about.
    add_library(tarvik_grammar_${name} OBJECT ${sources})
    target_include_directories(tarvik_grammar_${name} PRIVATE "${src}")
    target_compile_options(tarvik_grammar_${name} PRIVATE -w)
    set_target_properties(tarvik_grammar_${name} PROPERTIES
      C_STANDARD 11 POSITION_INDEPENDENT_CODE ON)
    # The objects go into the library itself, so that its users link no target of ours more.
    target_sources(${target} PRIVATE $<TARGET_OBJECTS:tarvik_grammar_${name}>)
    if(winner STREQUAL "first")
      set(first_wins true)
    else()
      set(first_wins false)
    endif()
    string(APPEND table
      "TARVIK_GRAMMAR(${name}, ${first_wins}, R\"tarvik_query(${query})tarvik_query\")\n")
    list(APPEND found ${name})
  endforeach()

  if(NOT found)
    message(STATUS "No tree-sitter grammars in ${TARVIK_GRAMMARS_DIR} (site/fetch-grammars installs them): code blocks are not highlighted")
    return()
  endif()
  if(missing)
    list(JOIN missing ", " missing)
    message(STATUS "Code blocks are not highlighted in: ${missing}")
  endif()
  # Written only when it changes, so that configuring again rebuilds nothing.
  set(generated "${CMAKE_CURRENT_BINARY_DIR}/highlight_grammars.inc")
  file(WRITE "${generated}.new" "${table}")
  configure_file("${generated}.new" "${generated}" COPYONLY)
  target_include_directories(${target} PRIVATE "${CMAKE_CURRENT_BINARY_DIR}" ${TREE_SITTER_INCLUDE_DIRS})
  target_compile_definitions(${target} PRIVATE TARVIK_HIGHLIGHT_GRAMMARS="highlight_grammars.inc")
  # The static library where there is one: its calls inside the parser go direct, not through
  # the shared library's table, which makes highlighting about a tenth faster, and the programs
  # need no tree-sitter installed to run. By its path rather than an imported target, so that the
  # installed package of the site library names nothing it does not define.
  find_library(TARVIK_TREE_SITTER_ARCHIVE NAMES libtree-sitter.a HINTS ${TREE_SITTER_LIBRARY_DIRS})
  if(TARVIK_TREE_SITTER_ARCHIVE)
    target_link_libraries(${target} PRIVATE ${TARVIK_TREE_SITTER_ARCHIVE})
  else()
    target_link_libraries(${target} PRIVATE ${TREE_SITTER_LINK_LIBRARIES})
  endif()
endfunction()
