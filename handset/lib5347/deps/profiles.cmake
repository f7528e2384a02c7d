# WLAN and network profiles: the store, the key derivation and the WLAN library.
target_link_libraries(lib5347_profiles PUBLIC
  lib5347_cfgstore lib5347_fips
  platform_libwlan)
