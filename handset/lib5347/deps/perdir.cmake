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
