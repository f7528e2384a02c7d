// Arbitrary packets into a sequencer that allows the four password methods, packet after packet.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "hs/testing/eap/observer.h"
#include "kestraneClientInfo.h"
#include "kestraneEapClientSequencer.h"

namespace {

// Answers token prompts by echoing the challenge (every other one is declined) and gives new
// credentials, so the prompt and password-change paths run too.
class FuzzObserver : public hs::testing::eap::TestObserver {
 public:
  FuzzObserver() { newCredentials = std::make_pair(std::string("o"), std::string("n")); }
  bool GetTokenResponse(const byte* c, uint32_t n, dcfSecurePrimitiveArray& r) override {
    r.Assign(c, n);
    return n % 2 == 0;
  }
};

}  // namespace

// Input: a first byte choosing the allowed list and the capacity, then packets, each preceded
// by a 16-bit length.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  FuzzObserver observer;
  dcfComPtr<kestraneSuppIdentity> identity;
  identity.Attach(new kestraneSuppIdentity());
  identity->SetUserName("DOM\\fuzz");
  identity->SetPassword((data[0] & 1) ? "password" : nullptr);
  dcfComPtr<kestraneClientInfo> context;
  context.Attach(new kestraneClientInfo(&observer));
  context->SetIdentity(identity.Get());
  context->LoadCredentials();
  kestraneTypeList list;
  static const int kOrders[4][4] = {{4, 6, 17, 26}, {26, 17, 6, 4}, {17, 26, 4, 6}, {6, 4, 26, 17}};
  list.Assign(kOrders[(data[0] >> 1) & 3], 4);
  list.SetFlag((data[0] >> 3) & 1);
  const uint32_t capacity = (data[0] & 0x40) ? 1400 : 8;
  kestraneEapClientSequencer sequencer(&list, context.Get());
  std::vector<uint8_t> out(capacity);
  size_t pos = 1;
  while (pos + 2 <= size) {
    size_t n = static_cast<size_t>(data[pos]) << 8 | data[pos + 1];
    pos += 2;
    if (n > size - pos) n = size - pos;
    // Each packet in its own block, so a read past it is seen.
    std::vector<uint8_t> packet(data + pos, data + pos + n);
    pos += n;
    uint32_t length = 0;
    sequencer.ProcessRequest(packet.data(), static_cast<uint32_t>(packet.size()), out.data(),
                             capacity, &length);
    if (length > capacity) __builtin_trap();
  }
  sequencer.GetAuthResult();
  uint8_t keys[64];
  sequencer.GetSessionKeys(keys);
  return 0;
}
