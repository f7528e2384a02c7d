# Status record and configuration services.
target_link_libraries(lib5347_status PUBLIC
  lib5347_cfgstore lib5347_settings lib5347_evmgr
  platform_libwlan)
