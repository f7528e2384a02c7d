# Settings groups: the store, and the USB network file of the profiles.
target_link_libraries(lib5347_settings PUBLIC
  lib5347_cfgstore lib5347_profiles)
