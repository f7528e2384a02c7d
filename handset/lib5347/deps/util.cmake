target_link_libraries(lib5347_util PUBLIC
  lib5347_shrec platform_devices)
