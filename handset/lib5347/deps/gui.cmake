# GUI record, phrases, status messages and GUI messages.
target_link_libraries(lib5347_gui PUBLIC
  lib5347_shrec lib5347_fifo lib5347_util lib5347_hashidx lib5347_codepage)
