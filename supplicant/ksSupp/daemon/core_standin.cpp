// Inert answers for the two identity calls the supplicant core does not have yet: each logs once
// and fails, so the identity goes on without the selected certificate.
#include "core_standin.h"

#include <cstdio>
#include <mutex>
#include <set>
#include <string>

namespace {

void once(const char* name) {
  static std::mutex m;
  static std::set<std::string> seen;
  std::lock_guard<std::mutex> lock(m);
  if (seen.insert(name).second)
    std::fprintf(stderr, "wsupd: %s is not built yet: the certificate it names is not used\n", name);
}

}  // namespace

extern "C" {

uint32_t KSSTK_IDENTITY_SetCertificateFile(KSSTK_HANDLE, const char*, const char*) {
  once("KSSTK_IDENTITY_SetCertificateFile");
  return KSSTK_E_FAIL;
}
uint32_t KSSTK_IDENTITY_SetCertificateThumbprint(KSSTK_HANDLE, const uint8_t*) {
  once("KSSTK_IDENTITY_SetCertificateThumbprint");
  return KSSTK_E_FAIL;
}
}
