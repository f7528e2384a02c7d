// libFuzzer entry: the first byte picks a group with rules, the rest are its
// bytes (cut or zero-padded to the group's size, in a buffer of exactly that
// size so that a rule reading past its group shows).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "lib5347/cfgstore.h"
#include "lib5347/cfgstore_validate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const int kTypes[] = {
      CFG_WLAN_PROFILE, CFG_NETWORK_PROFILE, CFG_VRTQ, CFG_MISC,        CFG_SYSLOG,   CFG_UI,
      CFG_URL,          CFG_SECURITY,        CFG_USB,  CFG_GLOBAL_MODE, CFG_WAVELINK, CFG_SERVICES,
      CFG_BLUETOOTH};
  if (size == 0) return 0;
  int type = kTypes[data[0] % (sizeof kTypes / sizeof kTypes[0])];
  std::vector<uint8_t> group(l5347::cfgstore::blockOf(type).size);
  size_t n = size - 1 < group.size() ? size - 1 : group.size();
  std::memcpy(group.data(), data + 1, n);
  if (cfg_validate(type, group.data()) == 0 && cfg_strerror(cfg_errno) == nullptr) __builtin_trap();
  return 0;
}
