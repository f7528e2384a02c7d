# The folder check on a made-up source tree: a listed folder and its subfolder
# pass; a build tree being configured (try-compile projects, no cache yet) and
# a finished one are skipped; an unlisted source folder fails.
#   cmake -DWORK=<empty dir> -P cmake/tests/folder_check_test.cmake
include(${CMAKE_CURRENT_LIST_DIR}/../folder_check.cmake)
if(NOT WORK)
  message(FATAL_ERROR "WORK is not set")
endif()
set(src ${WORK}/src)
file(REMOVE_RECURSE ${src})
file(WRITE ${src}/lib/CMakeLists.txt "")
file(WRITE ${src}/lib/sub/CMakeLists.txt "")
file(WRITE ${src}/build-b/CMakeFiles/CMakeScratch/TryCompile-abc/CMakeLists.txt "")
file(WRITE ${src}/build-c/CMakeCache.txt "")
file(WRITE ${src}/build-c/x/CMakeLists.txt "")
file(WRITE ${src}/.hidden/CMakeLists.txt "")
handset_check_folders(${src} lib)

# An unlisted source folder must still fail: checked in a child process, as
# the failure ends the script.
file(WRITE ${src}/stray/CMakeLists.txt "")
file(WRITE ${WORK}/stray.cmake
  "include(${CMAKE_CURRENT_LIST_DIR}/../folder_check.cmake)\nhandset_check_folders(${src} lib)\n")
execute_process(COMMAND ${CMAKE_COMMAND} -P ${WORK}/stray.cmake RESULT_VARIABLE rc ERROR_VARIABLE err)
if(rc EQUAL 0 OR NOT err MATCHES "stray has a CMakeLists.txt but is not in HANDSET_FOLDERS")
  message(FATAL_ERROR "an unlisted source folder passed the check: ${rc} ${err}")
endif()
message(STATUS "folder check: ok")
