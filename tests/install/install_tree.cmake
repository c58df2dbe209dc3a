# Installs the build into a new prefix and checks what a user gets there:
# the program, which runs and tells its version, and its manual page.
# cmake -DBUILD_DIR=<build> -DPREFIX=<empty dir to use> -P install_tree.cmake
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${result}):\n${out}${err}")
endif()
foreach(file bin/reelsmith share/man/man1/reelsmith.1)
  if(NOT EXISTS ${PREFIX}/${file})
    message(FATAL_ERROR "not installed: ${PREFIX}/${file}")
  endif()
endforeach()
execute_process(COMMAND ${PREFIX}/bin/reelsmith --version
  RESULT_VARIABLE result OUTPUT_VARIABLE version ERROR_VARIABLE err)
if(NOT result EQUAL 0 OR NOT version MATCHES "^REELSMITH V1\\.0, build [^\n]+\n$" OR NOT err STREQUAL "")
  message(FATAL_ERROR "installed reelsmith --version: status ${result}, said:\n${version}${err}")
endif()
file(REMOVE_RECURSE ${PREFIX})
