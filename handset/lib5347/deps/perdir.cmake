# Personal directory: shared records and the hash indexes it is built on, the
# task and clock services, the manufacturing block for UUIDs and the call
# state that gates writing to flash.
target_link_libraries(lib5347_perdir PUBLIC
  lib5347_shrec lib5347_hashidx lib5347_util lib5347_cfgstore lib5347_callstate)

# The exports test opens lib5347.so itself.
function(lib5347_perdir_tests_use_so)
  if(TARGET handset_lib5347_perdir_exports_test)
    add_dependencies(handset_lib5347_perdir_exports_test lib5347)
    target_link_libraries(handset_lib5347_perdir_exports_test PRIVATE ${CMAKE_DL_LIBS})
  endif()
endfunction()
cmake_language(DEFER CALL lib5347_perdir_tests_use_so)

# Fuzzers of the directory's outside input; the importers' classes are private.
handset_add_fuzzer(lib5347_perdir_xml_fuzz fuzz/perdir_xml_fuzz.cpp LIBS lib5347_perdir)
handset_add_fuzzer(lib5347_perdir_csv_fuzz fuzz/perdir_csv_fuzz.cpp LIBS lib5347_perdir)
handset_add_fuzzer(lib5347_perdir_line_fuzz fuzz/perdir_line_fuzz.cpp LIBS lib5347_perdir)
handset_add_fuzzer(lib5347_perdir_utf8_fuzz fuzz/perdir_utf8_fuzz.cpp LIBS lib5347_perdir)
foreach(f xml csv)
  if(TARGET lib5347_perdir_${f}_fuzz)
    target_include_directories(lib5347_perdir_${f}_fuzz PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  endif()
endforeach()
