target_link_libraries(lib5347_evmgr PUBLIC
  lib5347_shrec lib5347_fifo
  platform_devices)

# The event-manager and init tests run against the fakes of those processes.
function(lib5347_evmgr_tests_use_fakes)
  get_property(targets DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(t IN LISTS targets)
    if(t MATCHES "^handset_lib5347_(evmgr|init)_")
      target_link_libraries(${t} PRIVATE testing_fake_evmgr)
    endif()
    if(t MATCHES "^handset_lib5347_init_")
      target_link_libraries(${t} PRIVATE testing_fake_init testing_fake_cfgmgr)
    endif()
  endforeach()
endfunction()
cmake_language(DEFER CALL lib5347_evmgr_tests_use_fakes)
