// libFuzzer entry: an 802.1X-2001 RC4 key descriptor for the dynamic-WEP handler. With bit 0
// of the first byte the harness signs the frame, so that decoding goes past the signature.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "kestraneSupplicantKeyLegacy.h"
#include "keyauth/keyauth.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static const keyauth::Bytes encryption(32, 0x21), signature(32, 0x42);
  kestraneSupplicantKeyObserver observer;
  kestraneSupplicantKeyLegacy legacy(&observer);
  legacy.SetMasterKeys(encryption.data(), 32, signature.data(), 32);
  keyauth::Bytes frame(data + 1, data + size);
  if ((data[0] & 1) && frame.size() >= 48) {
    std::fill(frame.begin() + 32, frame.begin() + 48, 0);
    size_t declared = (static_cast<size_t>(frame[2]) << 8 | frame[3]) + 4;
    keyauth::Bytes covered(frame.begin(), frame.begin() + std::min(declared, frame.size()));
    keyauth::Bytes mac = keyauth::HmacMd5(signature, covered);
    std::copy(mac.begin(), mac.end(), frame.begin() + 32);
  }
  legacy.ProcessEapolKey(frame.data(), static_cast<uint32_t>(frame.size()));
  return 0;
}
