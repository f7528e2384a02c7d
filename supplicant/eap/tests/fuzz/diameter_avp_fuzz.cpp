// Arbitrary bytes through the Diameter AVP reader, every accessor of every AVP it accepts.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "radDiameterParser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A block of its own, so a read past the end is seen.
  std::vector<uint8_t> copy(data, data + size);
  radDiameterParser in(copy.data(), static_cast<uint32_t>(copy.size()));
  uint32_t sum = 0;
  while (!in.AtEnd() && in.Next()) {
    sum += in.GetCode() + in.GetFlags() + in.GetVendor();
    const byte* p = in.GetData();
    for (uint32_t i = 0; i < in.GetDataLength(); ++i) sum += p[i];
    uint32_t value = 0;
    if (in.GetInteger(&value)) sum += value;
  }
  return sum == 0xFFFFFFFFu ? 1 : 0;
}
