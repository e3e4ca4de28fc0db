# Build hygiene shared by every target of the project. The warnings target is
# linked privately and never exported, so consumers of the libraries do not
# inherit our warning flags. Headers of other projects (GoogleTest, the HTTP and
# JSON libraries) come through imported targets or the compiler's own
# directories, which are system headers and so exempt.
add_library(tarvik_warnings INTERFACE)
target_compile_options(tarvik_warnings INTERFACE -Wall -Wextra -Wpedantic
  -Wshadow -Wconversion -Wsign-conversion -Wold-style-cast)
if(TARVIK_WERROR)
  target_compile_options(tarvik_warnings INTERFACE -Werror)
endif()

# clang 16 to 18 compile the concepts std::expected needs but announce an older level of them,
# and libstdc++ then leaves std::expected out. Where that is all that is missing, the level is
# announced as it is.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  include(CheckCXXSourceCompiles)
  set(expected_source "#include <expected>\nint main() { std::expected<int, int> e = 0; return *e; }")
  check_cxx_source_compiles("${expected_source}" TARVIK_HAS_EXPECTED)
  if(NOT TARVIK_HAS_EXPECTED)
    set(concepts_level -U__cpp_concepts -D__cpp_concepts=202002L)
    # As flags, which keep their order: the undefinition first.
    list(JOIN concepts_level " " CMAKE_REQUIRED_FLAGS)
    check_cxx_source_compiles("${expected_source}" TARVIK_HAS_EXPECTED_WITH_CONCEPTS)
    unset(CMAKE_REQUIRED_FLAGS)
    if(TARVIK_HAS_EXPECTED_WITH_CONCEPTS)
      add_compile_options(${concepts_level})
    endif()
  endif()
endif()

# The version as the programs print it, from project() and nowhere else.
add_library(tarvik_version INTERFACE)
target_compile_definitions(tarvik_version INTERFACE TARVIK_VERSION="${PROJECT_VERSION}")

if(TARVIK_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# The build runs on several threads; ThreadSanitizer sees every access they share.
if(TARVIK_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer -g)
  add_link_options(-fsanitize=thread)
endif()

# Fuzzing instruments every library for coverage; only the fuzz targets link
# the fuzzer's own main (fuzz/CMakeLists.txt).
if(TARVIK_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
    -fno-omit-frame-pointer -g)
  add_link_options(-fsanitize=address,undefined)
endif()

# tarvik_add_library(<name> SOURCES ... [DEPENDS ...])
# A static library laid out as <name>/include/<name>/*.hpp and <name>/src/...
function(tarvik_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC
    $<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}/include>
    $<INSTALL_INTERFACE:include>)
  target_link_libraries(${name} PUBLIC ${ARG_DEPENDS} PRIVATE $<BUILD_INTERFACE:tarvik_warnings>)
  target_compile_features(${name} PUBLIC cxx_std_23)
endfunction()

# tarvik_add_tests(<target> SOURCES ... DEPENDS ...)
# One GoogleTest executable, its cases registered with CTest.
function(tarvik_add_tests name)
  if(NOT TARVIK_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPENDS} GTest::gtest_main tarvik_warnings)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
endfunction()

# tarvik_skip_program(<name> <what is missing>)
# A companion program whose library is not installed is left out, said in one line, instead of
# failing the whole build: `tarvik` needs nothing but the compiler. The install rules leave it
# out too. Call it from the program's folder, then return().
function(tarvik_skip_program name missing)
  message(STATUS "${missing} not found: ${name} is skipped")
  set_property(GLOBAL APPEND PROPERTY TARVIK_SKIPPED_PROGRAMS ${name})
endfunction()
