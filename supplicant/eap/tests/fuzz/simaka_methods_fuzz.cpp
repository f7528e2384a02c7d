// Arbitrary requests into the EAP-SIM or EAP-AKA method, packet after packet, with a SIM, a USIM
// and a stored re-authentication state present. Optionally the harness signs each packet's
// AT_MAC under the stored K_aut, so re-authentication and notification get past the MAC check
// into the encrypted part.
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "hs/testing/eap/observer.h"
#include "kestraneClientInfo.h"
#include "radEapSimAka.h"

namespace {

const uint8_t kMk[20] = {0x11};
const uint8_t kKencr[16] = {0x22};
const uint8_t kKaut[16] = {0x33};

void SignMac(std::vector<uint8_t>& m) {
  for (size_t p = 8; p + 4 <= m.size() && m[p + 1] != 0; p += 4 * m[p + 1]) {
    if (4 * m[p + 1] > m.size() - p) return;
    if (m[p] == 11 && m[p + 1] == 5) {
      memset(m.data() + p + 4, 0, 16);
      unsigned char md[20];
      unsigned len = 0;
      HMAC(EVP_sha1(), kKaut, 16, m.data(), m.size(), md, &len);
      memcpy(m.data() + p + 4, md, 16);
      return;
    }
  }
}

}  // namespace

// Input: a first byte (bit 0 AKA, bit 1 sign AT_MAC, bit 2 no stored state), then packets, each
// preceded by a 16-bit length.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const bool aka = data[0] & 1, sign = data[0] & 2;
  hs::testing::eap::TestObserver observer;
  observer.simSecret = "fuzz";
  hs::testing::eap::Block16 k{}, opc{};
  k[0] = 1;
  observer.usim.emplace(k, opc, data[0] >> 4);
  hs::testing::eap::SubscriberStore& store = aka ? observer.akaStore : observer.simStore;
  store.strings[0] = "1fuzz";
  store.strings[2] = "reauth";
  if (!(data[0] & 4)) {
    std::vector<uint8_t> state = {0, 1};
    state.insert(state.end(), kMk, kMk + 20);
    state.insert(state.end(), kKencr, kKencr + 16);
    state.insert(state.end(), kKaut, kKaut + 16);
    store.state = state;
  }
  dcfComPtr<kestraneClientInfo> context;
  context.Attach(new kestraneClientInfo(&observer));
  context->SetEapIdentity("1fuzz");
  std::unique_ptr<kestraneEapClient> method(context->CreateMethod(aka ? 23 : 18, nullptr));
  size_t pos = 1;
  while (pos + 2 <= size) {
    size_t n = static_cast<size_t>(data[pos]) << 8 | data[pos + 1];
    pos += 2;
    if (n > size - pos) n = size - pos;
    std::vector<uint8_t> packet(data + pos, data + pos + n);
    pos += n;
    if (sign) SignMac(packet);
    if (method->Process(packet.data(), static_cast<uint32_t>(packet.size())) == 0) {
      uint8_t out[1400];
      uint32_t length = 0;
      method->GetResponse(out, sizeof out, &length);
      if (length > sizeof out) __builtin_trap();
    }
  }
  method->GetResult();
  uint8_t keys[64];
  method->GetSessionKeys(keys);
  return 0;
}
