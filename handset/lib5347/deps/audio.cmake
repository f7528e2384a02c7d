# Audio client: the transport, the audio record, the settings and status
# records, the GUI queue and the call state.
target_link_libraries(lib5347_audio PUBLIC
  lib5347_audioq lib5347_shrec lib5347_settings lib5347_status lib5347_gui lib5347_evmgr
  lib5347_callstate)
