# The tests of the store and of its users run against the fake cfgmgr, in this
# process (the library) or in a second one (the program).
function(lib5347_cfgstore_tests_use_fake)
  get_property(targets DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(t IN LISTS targets)
    if(t MATCHES "^handset_lib5347_(cfgstore|settings|profiles|status|fips)_")
      target_link_libraries(${t} PRIVATE testing_fake_cfgmgr)
      add_dependencies(${t} fake_cfgmgr)
    endif()
    if(t MATCHES "^handset_lib5347_status_")
      # The loading test opens lib5347.so with and without libwlan.so.
      add_dependencies(${t} lib5347 platform_libwlan_shared)
      target_link_libraries(${t} PRIVATE ${CMAKE_DL_LIBS})
    endif()
  endforeach()
endfunction()
cmake_language(DEFER CALL lib5347_cfgstore_tests_use_fake)
