// Arbitrary type data of the TLS-based methods' outer framing: EAP-TLS, TTLS, PEAP and EAP-FAST
// requests with any flags, message length, fragment sequence, version bits and (EAP-FAST) start
// TLVs, with the client answering each as it would a server's. Input: a first byte choosing the
// method (bits 0-1), whether an A-ID has a PAC (bit 2), and a small answer capacity (bit 3); then
// requests, each a 16-bit length and the type data, wrapped in an EAP Request of that type.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "hs/testing/eap/observer.h"
#include "hs/testing/eap/tls_identity.h"
#include "kestraneClientInfo.h"
#include "kestraneEapClientSequencer.h"

using namespace hs::testing::eap;

namespace {

TlsIdentities& identities() {
  static TlsIdentities* t = new TlsIdentities();
  return *t;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static const uint8_t kTypes[4] = {13, 21, 25, 43};
  const uint8_t type = kTypes[data[0] & 3];
  TestObserver observer;
  observer.chainVerdict = 0;
  observer.password = "pw";
  if (data[0] & 4) {
    // A PAC for the A-ID 00 01: the start uses it, and a malformed one is reported.
    observer.pacs[{0, 1}] = {0, 11, 0, 8, 0, 1, 0, 4, 1, 2, 3, 4};
  }
  dcfComPtr<kestraneSuppIdentity> identity;
  identity.Attach(new kestraneSuppIdentity());
  identity->SetUserName("fuzz");
  identity->SetPassword("pw");
  identity->SetTtlsInnerSelector(2);
  identity->SetCryptoIdentity(false, identities().make());
  for (int t : {26, 6}) {
    identity->GetTypeList(21)->Add(t);
    identity->GetTypeList(25)->Add(t);
    identity->GetTypeList(43)->Add(t);
  }
  dcfComPtr<kestraneClientInfo> context;
  context.Attach(new kestraneClientInfo(&observer));
  context->SetIdentity(identity.Get());
  context->LoadCredentials();
  kestraneTypeList allowed;
  allowed.Add(type);
  kestraneEapClientSequencer sequencer(&allowed, context.Get());
  const uint32_t capacity = (data[0] & 8) ? 64 : 1400;
  std::vector<uint8_t> out(capacity);
  uint8_t identifier = 0;
  size_t pos = 1;
  while (pos + 2 <= size) {
    size_t n = static_cast<size_t>(data[pos]) << 8 | data[pos + 1];
    pos += 2;
    if (n > size - pos) n = size - pos;
    if (n > 65535 - 5) n = 65535 - 5;
    // Each request in its own block, so a read past it is seen.
    std::vector<uint8_t> packet(5 + n);
    packet[0] = 1;
    packet[1] = identifier++;
    packet[2] = static_cast<uint8_t>((5 + n) >> 8);
    packet[3] = static_cast<uint8_t>(5 + n);
    packet[4] = type;
    std::copy(data + pos, data + pos + n, packet.begin() + 5);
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
