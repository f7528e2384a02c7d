# Shared build helpers.

set(HANDSET_ISOLATE ${CMAKE_SOURCE_DIR}/testing/isolate.sh)

include(${CMAKE_CURRENT_LIST_DIR}/folder_check.cmake)

# Adds the root's folders in their order, then the planned ones that exist.
# Fails on a listed folder without a CMakeLists.txt, and on a source folder
# with one that is neither listed, planned nor below a folder of the build
# (see handset_check_folders).
#   handset_add_folders(FOLDERS <dirs...> PLANNED <dirs...>)
function(handset_add_folders)
  cmake_parse_arguments(F "" "" "FOLDERS;PLANNED" ${ARGN})
  set(active)
  foreach(dir IN LISTS F_FOLDERS)
    if(NOT EXISTS ${CMAKE_SOURCE_DIR}/${dir}/CMakeLists.txt)
      message(FATAL_ERROR "HANDSET_FOLDERS: ${dir} has no CMakeLists.txt (misspelt? planned?)")
    endif()
    if(dir IN_LIST F_PLANNED)
      message(FATAL_ERROR "${dir} is both in HANDSET_FOLDERS and planned")
    endif()
    list(APPEND active ${dir})
  endforeach()
  foreach(dir IN LISTS F_PLANNED)
    if(EXISTS ${CMAKE_SOURCE_DIR}/${dir}/CMakeLists.txt)
      message(WARNING "${dir} exists now: move it from HANDSET_PLANNED_FOLDERS to HANDSET_FOLDERS")
      list(APPEND active ${dir})
    endif()
  endforeach()

  handset_check_folders(${CMAKE_SOURCE_DIR} ${active})

  foreach(dir IN LISTS active)
    add_subdirectory(${CMAKE_SOURCE_DIR}/${dir} ${CMAKE_BINARY_DIR}/${dir})
  endforeach()
endfunction()

# Adds every subfolder of the current folder that has a CMakeLists.txt.
function(handset_add_subfolders)
  file(GLOB children LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/*)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY ${child} AND EXISTS ${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# One test executable from one source, run by CTest in its own IPC, PID, mount
# and network namespace. PROGRAMS are targets the test runs or loads at run
# time (it finds them under $HANDSET_BINARY_DIR): each is built before the test.
function(handset_add_test_executable tgt src)
  cmake_parse_arguments(T "" "TIMEOUT" "LIBS;PROGRAMS;LABELS;SUPPORT" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 600)
  endif()
  add_executable(${tgt} ${src} ${T_SUPPORT})
  handset_layer_exempt(${tgt})
  target_link_libraries(${tgt} PRIVATE ${T_LIBS} handset_testing GTest::gmock GTest::gtest_main)
  _handset_lib5347_static(${tgt} ${T_LIBS})
  target_include_directories(${tgt} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests)
  set_target_properties(${tgt} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  # A program that names no target fails the generate step.
  if(T_PROGRAMS)
    add_dependencies(${tgt} ${T_PROGRAMS})
  endif()
  add_test(NAME ${tgt} COMMAND ${HANDSET_ISOLATE} $<TARGET_FILE:${tgt}>)
  set_tests_properties(${tgt} PROPERTIES
    TIMEOUT ${T_TIMEOUT}
    LABELS "${T_LABELS}"
    ENVIRONMENT "HANDSET_SOURCE_DIR=${CMAKE_SOURCE_DIR};HANDSET_BINARY_DIR=${CMAKE_BINARY_DIR}")
endfunction()

# One test executable per <DIR>/*_test.cpp of the current folder (DIR: tests,
# or a subfolder of it such as tests/<module>, whose name then joins the test
# names). What every test of the call links and runs comes first; a TEST entry
# adds to it for one file, named without ".cpp", and fails the configure when
# no such file exists, so a renamed file cannot lose what it needs.
#   handset_add_tests(
#     [LIBS <targets...>]       linked into every test
#     [PROGRAMS <targets...>]   built before every test (see handset_add_test_executable)
#     [LABELS <labels...>] [TIMEOUT <s>] [DIR <tests/...>]
#     [TEST <file> [LIBS <targets...>] [PROGRAMS <targets...>] [LABELS ...] [TIMEOUT <s>]]...)
# Test names are <folder path with "_">[_<subfolder>]_<file>. The files in
# tests/support/ are built once, as the object library <folder path with "_">_test_support
# that every test of the folder links; another folder's tests may list it in LIBS.
function(handset_add_tests)
  # Split the arguments into the call's own and one group per TEST entry.
  set(own)
  set(entries)
  set(current)
  foreach(arg IN LISTS ARGN)
    if(arg STREQUAL "TEST")
      set(current)
      set(expect_name TRUE)
    elseif(expect_name)
      if(arg IN_LIST entries)
        message(FATAL_ERROR "handset_add_tests: TEST ${arg} given twice")
      endif()
      list(APPEND entries ${arg})
      set(current ${arg})
      set(entry_${arg})
      set(expect_name FALSE)
    elseif(current)
      list(APPEND entry_${current} ${arg})
    else()
      list(APPEND own ${arg})
    endif()
  endforeach()
  if(expect_name)
    message(FATAL_ERROR "handset_add_tests: TEST without a file name")
  endif()
  cmake_parse_arguments(T "" "TIMEOUT;DIR" "LIBS;PROGRAMS;LABELS" ${own})
  if(T_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "handset_add_tests: unknown arguments: ${T_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT T_DIR)
    set(T_DIR tests)
  endif()

  file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  string(REPLACE "/" "_" folder_prefix "${rel}")
  set(prefix ${folder_prefix})
  if(NOT T_DIR STREQUAL "tests")
    if(NOT T_DIR MATCHES "^tests/(.+)$")
      message(FATAL_ERROR "handset_add_tests: DIR must be tests or below it: ${T_DIR}")
    endif()
    string(REPLACE "/" "_" sub "${CMAKE_MATCH_1}")
    string(APPEND prefix _${sub})
  endif()

  # The folder's support, once however many calls the folder makes. It is built
  # against the first call's LIBS.
  set(support_target ${folder_prefix}_test_support)
  file(GLOB support CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/support/*.cpp)
  if(support AND NOT TARGET ${support_target})
    add_library(${support_target} OBJECT ${support})
    handset_layer_exempt(${support_target})
    target_include_directories(${support_target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/tests)
    target_link_libraries(${support_target}
      PUBLIC handset_testing GTest::gmock GTest::gtest
      PRIVATE ${T_LIBS})
  endif()
  if(TARGET ${support_target})
    set(support_lib ${support_target})
  else()
    set(support_lib)
  endif()

  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${T_DIR}/*_test.cpp)
  set(names)
  foreach(src IN LISTS tests)
    get_filename_component(name ${src} NAME_WE)
    list(APPEND names ${name})
  endforeach()
  foreach(entry IN LISTS entries)
    if(NOT entry IN_LIST names)
      message(FATAL_ERROR
        "handset_add_tests: TEST ${entry} names no file ${rel}/${T_DIR}/${entry}.cpp")
    endif()
  endforeach()

  foreach(src IN LISTS tests)
    get_filename_component(name ${src} NAME_WE)
    set(E_LIBS)
    set(E_PROGRAMS)
    set(E_LABELS)
    set(E_TIMEOUT)
    if(name IN_LIST entries)
      cmake_parse_arguments(E "" "TIMEOUT" "LIBS;PROGRAMS;LABELS" ${entry_${name}})
      if(E_UNPARSED_ARGUMENTS)
        message(FATAL_ERROR "handset_add_tests: TEST ${name}: unknown arguments: ${E_UNPARSED_ARGUMENTS}")
      endif()
    endif()
    set(timeout ${T_TIMEOUT})
    if(E_TIMEOUT)
      set(timeout ${E_TIMEOUT})
    endif()
    handset_add_test_executable(${prefix}_${name} ${src}
      LIBS ${T_LIBS} ${E_LIBS} ${support_lib}
      PROGRAMS ${T_PROGRAMS} ${E_PROGRAMS}
      LABELS ${T_LABELS} ${E_LABELS}
      TIMEOUT ${timeout})
  endforeach()
endfunction()

# Where lib5347's generated headers (lib5347/phrase_ids.h) are written.
set(HANDSET_LIB5347_GENERATED ${CMAKE_BINARY_DIR}/handset/lib5347/generated)

# Links lib5347.so by name: it has no SONAME, so linking the file itself would
# record its build path in the program instead of "lib5347.so". A test or
# fuzzer that links lib5347 modules itself (to reach their internals) takes
# the whole library statically instead, so it holds one copy of the library's
# state (HANDSET_LIB5347_STATIC on the executable).
#   handset_link_lib5347(<target> PUBLIC|PRIVATE)
set(HANDSET_LIB5347_LINK "$<IF:$<BOOL:$<TARGET_PROPERTY:HANDSET_LIB5347_STATIC>>,lib5347_core,5347>")
function(handset_link_lib5347 tgt scope)
  add_dependencies(${tgt} lib5347)
  target_include_directories(${tgt} ${scope} ${CMAKE_SOURCE_DIR}/handset/lib5347/include
    ${HANDSET_LIB5347_GENERATED})
  target_link_directories(${tgt} ${scope} ${CMAKE_BINARY_DIR}/lib)
  target_link_libraries(${tgt} ${scope} "${HANDSET_LIB5347_LINK}" handset_common)
endfunction()

# Marks an executable that links lib5347 modules as taking all of lib5347 statically.
function(_handset_lib5347_static tgt)
  foreach(lib IN LISTS ARGN)
    if(lib MATCHES "^lib5347_")
      set_target_properties(${tgt} PROPERTIES HANDSET_LIB5347_STATIC ON)
      return()
    endif()
  endforeach()
endfunction()

# One libFuzzer target, built only with HANDSET_FUZZ, into build/fuzz/. The target "fuzzers"
# builds them all, and build/fuzzers.txt names them, one a line, for scripts/test --fuzz.
#   handset_add_fuzzer(<name> <sources...> LIBS <targets...>)
function(handset_add_fuzzer name)
  if(NOT HANDSET_FUZZ)
    return()
  endif()
  cmake_parse_arguments(F "" "" "LIBS" ${ARGN})
  add_executable(${name} ${F_UNPARSED_ARGUMENTS})
  handset_layer_exempt(${name})
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  _handset_lib5347_static(${name} ${F_LIBS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  add_dependencies(fuzzers ${name})
  set_property(GLOBAL APPEND PROPERTY HANDSET_FUZZERS ${name})
endfunction()

# The folder check on a made-up tree (build trees being configured beside it).
add_test(NAME handset_cmake_folder_check
  COMMAND ${CMAKE_COMMAND} -DWORK=${CMAKE_BINARY_DIR}/cmake-folder-check
          -P ${CMAKE_CURRENT_LIST_DIR}/tests/folder_check_test.cmake)
