# Installs the build tree into a fresh prefix, then configures, builds and runs the consumer
# project against it. Run by CTest with BUILD_DIR, SOURCE_DIR, WORK_DIR, CXX and EXTRA_FLAGS set,
# and PYTHON and LINKS_TEST to check the links of the installed guide.
file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)

function(step)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed: ${ARGN}\n${out}\n${err}")
  endif()
  set(step_output "${out}" PARENT_SCOPE)
endfunction()

step(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
foreach(lib IN ITEMS unicode tuv vok tolmi layout_engine site)
  if(NOT EXISTS ${prefix}/lib/cmake/${lib}/${lib}Config.cmake)
    message(FATAL_ERROR "no package configuration installed for ${lib}")
  endif()
endforeach()
foreach(file IN ITEMS bin/tarvik share/man/man1/tarvik.1.gz share/doc/tarvik/guide/troubleshooting.md)
  if(NOT EXISTS ${prefix}/${file})
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()
# The installed guide's links and pictures hold where it is installed.
if(PYTHON)
  step(${PYTHON} ${LINKS_TEST} ${prefix}/share/doc/tarvik guide/*.md editors/README.md)
endif()
# The warnings of our own build must not leak into a consumer's.
file(GLOB_RECURSE exported ${prefix}/lib/cmake/*.cmake)
foreach(file IN LISTS exported)
  file(READ ${file} text)
  if(text MATCHES "tarvik_warnings|-Werror|-Wpedantic")
    message(FATAL_ERROR "${file} exports the project's warning settings")
  endif()
endforeach()

step(${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR}/build
  -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_CXX_COMPILER=${CXX} "-DCMAKE_CXX_FLAGS=${EXTRA_FLAGS}"
  "-DCMAKE_EXE_LINKER_FLAGS=${EXTRA_FLAGS}")
step(${CMAKE_COMMAND} --build ${WORK_DIR}/build)
step(${WORK_DIR}/build/consumer)
if(NOT step_output STREQUAL "demo: a b <p><strong>hi</strong> there</p>\n")
  message(FATAL_ERROR "unexpected output of the consumer: '${step_output}'")
endif()
