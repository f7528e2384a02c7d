// Outside texts of the device services: ring lists and RTP addresses.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ui/basic.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> list(RING_LIST_BYTES, 0);
  GUI_ParseRingList(reinterpret_cast<const char*>(data), size, list.data());
  const int count = list[RING_LIST_COUNT_OFFSET] | list[RING_LIST_COUNT_OFFSET + 1] << 8;
  if (count < 0 || count > RING_LIST_MAX) __builtin_trap();
  for (int i = 0; i < count; ++i) {
    if (list[i * RING_NAME_SIZE + RING_NAME_SIZE - 1] != 0) __builtin_trap();
    if (list[(RING_LIST_MAX + i) * RING_NAME_SIZE + RING_NAME_SIZE - 1] != 0) __builtin_trap();
  }
  // A numeric host only: names would go to the resolver.
  std::string text(reinterpret_cast<const char*>(data), size);
  for (char& c : text)
    if (!(c == ':' || c == '/' || c == '.' || (c >= '0' && c <= '9'))) c = '1';
  uint32_t addr = 0;
  int port = 0, speaker = 0;
  GUI_ParseRtpAddress(text.c_str(), &addr, &port, &speaker);
  return 0;
}
