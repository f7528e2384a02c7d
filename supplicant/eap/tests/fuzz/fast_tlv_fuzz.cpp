// Arbitrary bytes through the EAP-FAST TLV reader at its three levels: the outer TLVs, the
// contents of a PAC TLV and the contents of its PAC-Info.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "radEapFastTlv.h"

namespace {

uint32_t Touch(const radEapFastTlvParser& p) {
  uint32_t sum = 0;
  for (uint16_t t = 0; t < 16; ++t) {
    const radByteView w = p.Whole(t);
    const radByteView v = p.Value(t);
    for (uint32_t i = 0; i < w.length; ++i) sum += w.data[i];
    for (uint32_t i = 0; i < v.length; ++i) sum += v.data[i];
    uint16_t a = 0;
    uint32_t b = 0;
    if (p.GetU16(t, &a)) sum += a;
    if (p.GetU32(t, &b)) sum += b;
  }
  return sum + (p.HasUnknownMandatory() ? 1 : 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> copy(data, data + size);
  radEapFastTlvParser outer, pac, info;
  outer.Parse(copy.data(), static_cast<uint32_t>(copy.size()));
  outer.MarkUnderstood(radEapFastDefs::kResult);
  pac.ParseValue(outer, radEapFastDefs::kPac);
  info.ParseValue(pac, radEapFastDefs::kPacInfo);
  const uint32_t sum = Touch(outer) + Touch(pac) + Touch(info);
  // The writer nests what the reader found.
  radEapFastTlvFormatter out;
  out.Begin(0x800B);
  out.Begin(0x0009);
  const radByteView v = pac.Value(radEapFastDefs::kPacInfo);
  out.Append(v.data, v.length);
  out.End();
  out.End();
  radEapFastTlvParser again;
  if (v.length < 0xFFF0 && (!again.Parse(out.GetData(), out.GetLength()) || !again.Has(11)))
    __builtin_trap();
  return sum == 0xFFFFFFFFu ? 1 : 0;
}
