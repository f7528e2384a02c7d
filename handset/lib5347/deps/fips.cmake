# FIPS status, key derivation and RSA glue.
target_link_libraries(lib5347_fips PUBLIC
  lib5347_cfgstore platform_vuze)
