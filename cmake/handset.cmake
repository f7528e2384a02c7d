# Shared build helpers.

set(HANDSET_ISOLATE ${CMAKE_SOURCE_DIR}/testing/isolate.sh)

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
# and network namespace.
function(handset_add_test_executable tgt src)
  cmake_parse_arguments(T "" "TIMEOUT" "LIBS;LABELS;SUPPORT" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 600)
  endif()
  add_executable(${tgt} ${src} ${T_SUPPORT})
  target_link_libraries(${tgt} PRIVATE ${T_LIBS} handset_testing GTest::gmock GTest::gtest_main)
  target_include_directories(${tgt} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests)
  set_target_properties(${tgt} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  add_test(NAME ${tgt} COMMAND ${HANDSET_ISOLATE} $<TARGET_FILE:${tgt}>)
  set_tests_properties(${tgt} PROPERTIES
    TIMEOUT ${T_TIMEOUT}
    LABELS "${T_LABELS}"
    ENVIRONMENT "HANDSET_SOURCE_DIR=${CMAKE_SOURCE_DIR};HANDSET_BINARY_DIR=${CMAKE_BINARY_DIR}")
endfunction()

# One test executable per tests/*_test.cpp of the current folder. Files in
# tests/support/ are compiled into every test executable of the folder.
#   handset_add_tests(LIBS <targets...> [LABELS <labels...>] [TIMEOUT <s>])
function(handset_add_tests)
  cmake_parse_arguments(T "" "TIMEOUT" "LIBS;LABELS" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*_test.cpp)
  file(GLOB support CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/support/*.cpp)
  file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  string(REPLACE "/" "_" prefix "${rel}")
  foreach(src IN LISTS tests)
    get_filename_component(name ${src} NAME_WE)
    handset_add_test_executable(${prefix}_${name} ${src}
      LIBS ${T_LIBS} SUPPORT ${support} LABELS ${T_LABELS} TIMEOUT ${T_TIMEOUT})
  endforeach()
endfunction()

# Links lib5347.so by name: it has no SONAME, so linking the file itself would
# record its build path in the program instead of "lib5347.so".
#   handset_link_lib5347(<target> PUBLIC|PRIVATE)
function(handset_link_lib5347 tgt scope)
  add_dependencies(${tgt} lib5347)
  target_include_directories(${tgt} ${scope} ${CMAKE_SOURCE_DIR}/handset/lib5347/include)
  target_link_directories(${tgt} ${scope} ${CMAKE_BINARY_DIR}/lib)
  target_link_libraries(${tgt} ${scope} 5347 handset_common)
endfunction()

# One libFuzzer target, built only with HANDSET_FUZZ. Its name is recorded so scripts/test --fuzz
# finds and runs every target of the tree.
#   handset_add_fuzzer(<name> <sources...> LIBS <targets...>)
function(handset_add_fuzzer name)
  if(NOT HANDSET_FUZZ)
    return()
  endif()
  cmake_parse_arguments(F "" "" "LIBS" ${ARGN})
  add_executable(${name} ${F_UNPARSED_ARGUMENTS})
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
endfunction()
