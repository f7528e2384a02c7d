# Java VM bridge: GUI events through the event manager, the message card and
# phrases of the GUI, the services group.
target_link_libraries(lib5347_jvm PUBLIC lib5347_evmgr lib5347_gui lib5347_settings)

function(lib5347_jvm_tests_use_fake)
  get_property(targets DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(t IN LISTS targets)
    if(t MATCHES "^handset_lib5347_jvm_")
      target_link_libraries(${t} PRIVATE testing_fake_jvm testing_fake_cfgmgr)
    endif()
  endforeach()
endfunction()
cmake_language(DEFER CALL lib5347_jvm_tests_use_fake)
