#include <cstddef>
#include <cstdint>
#include <string_view>

#include "simworld/simworld.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SimWorld w;
  simworld_parse(std::string_view(reinterpret_cast<const char*>(data), size), w);
  for (const SimAp& ap : w.aps) {
    if (ap.ssid.empty() || ap.ssid.size() > 32) __builtin_trap();
  }
  return 0;
}
