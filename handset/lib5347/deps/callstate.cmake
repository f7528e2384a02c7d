# Call-state record: shared records, the UI settings group for the device
# capabilities, the GUI's escaping, and libwlan's classifiers.
target_link_libraries(lib5347_callstate PUBLIC
  lib5347_shrec lib5347_settings lib5347_gui
  platform_libwlan)
