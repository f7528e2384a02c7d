# Personal directory: shared records and the hash indexes it is built on, the
# task and clock services, the manufacturing block for UUIDs and the call
# state that gates writing to flash.
target_link_libraries(lib5347_perdir PUBLIC
  lib5347_shrec lib5347_hashidx lib5347_util lib5347_cfgstore lib5347_callstate)
