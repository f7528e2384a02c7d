// An EAP-SIM/AKA message through the attribute walker, and its encrypted part (when the walk
// captured one) through the decrypted-attribute walker under a fixed K_encr.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "radEapSimAka.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A copy of exactly the input, so a read past it is seen.
  std::vector<uint8_t> message(data, data + size);
  radEapSimParser in;
  if (!in.Attach(message.data(), static_cast<uint32_t>(message.size()))) return 0;
  uint8_t code, id, type, subtype;
  uint16_t length;
  in.GetHeader(&code, &id, &length, &type, &subtype);
  while (!in.AtEnd() && in.Next()) {
    if (in.GetDataOffset() + in.GetDataLength() > message.size() - 8) __builtin_trap();
  }
  static const byte key[20] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10,
                               11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
  radEapSimCrypto crypto;
  crypto.SetKeys(key, key, key);
  radEapSimEncrDataParser plain;
  if (in.OpenEncryptedData(crypto, plain)) {
    while (!plain.AtEnd() && plain.Next()) {
      plain.GetType();
      plain.GetValue();
    }
  }
  return 0;
}
