// The association information and BSS list parsers on arbitrary records.
#include <array>
#include <cstdint>
#include <vector>

#include "supp_manager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> record(data, data + size);
  std::vector<uint8_t> a, b;
  wsupd::ParseAssociationInfo(record.data(), record.size(), &a, &b);
  const std::array<uint8_t, 6> bssid = {2, 0xAA, 0xBB, 0xCC, 0xDD, 1};
  const uint8_t ssid[] = {'c', 'o', 'r', 'p'};
  wsupd::FindBssElements(record.data(), record.size(), bssid, ssid, 4, &a);
  // An entry whose BSSID and SSID come from the input itself.
  if (size >= 20) {
    std::array<uint8_t, 6> own;
    std::copy(data + 8, data + 14, own.begin());
    wsupd::FindBssElements(record.data(), record.size(), own, data + 20,
                           size > 24 ? static_cast<uint32_t>((data[16] % 33)) : 0, &a);
  }
  return 0;
}
