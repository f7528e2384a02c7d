# Call logs: the call-state record that holds them and the signalling queue
# that hears of new entries.
target_link_libraries(lib5347_calllog PUBLIC lib5347_callstate lib5347_signalling)
