target_link_libraries(lib5347_nu PUBLIC
  lib5347_shrec)
