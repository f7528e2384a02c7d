// The library's settings.
#include <mutex>

#include "ksCert.h"
#include "ksCertBoundary.h"
#include "strings/dcfDumbString.h"

namespace {
std::mutex g_settingsLock;
// The same default as the daemon's key pass phrase, so key files protected with it stay
// readable.
dcfSecureCharString& DefaultPassphrase() {
  static dcfSecureCharString s("pomz");
  return s;
}
}  // namespace

void ksCertSetDefaultKeyPassphrase(const char* szPassphrase) {
  std::lock_guard<std::mutex> guard(g_settingsLock);
  DefaultPassphrase().Assign(szPassphrase != nullptr ? szPassphrase : "");
}

pincChar* ksCertCopyDefaultKeyPassphrase() {
  std::lock_guard<std::mutex> guard(g_settingsLock);
  const char* p = DefaultPassphrase().CStr();
  uint32_t n = 0;
  while (p[n] != 0) ++n;
  return ksCertWiden(p, n);
}
