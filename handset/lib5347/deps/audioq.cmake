# Audio transport: the FIFO transport for the legacy path.
target_link_libraries(lib5347_audioq PUBLIC lib5347_fifo)

# The transport and audio-client tests run against the fake audio server.
function(lib5347_audio_tests_use_fake)
  get_property(targets DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(t IN LISTS targets)
    if(t MATCHES "^handset_lib5347_(audioq|audio)_")
      target_link_libraries(${t} PRIVATE testing_fake_audio)
    endif()
  endforeach()
endfunction()
cmake_language(DEFER CALL lib5347_audio_tests_use_fake)
