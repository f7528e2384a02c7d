# Signalling client: the FIFO transport, the event manager and the call state.
target_link_libraries(lib5347_signalling PUBLIC
  lib5347_fifo lib5347_evmgr lib5347_callstate)
