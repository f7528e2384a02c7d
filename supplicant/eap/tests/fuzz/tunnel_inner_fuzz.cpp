// Arbitrary inner data into each tunnel method through the scripted server: TTLS with each inner
// client, PEAP versions 0 and 1, and EAP-FAST provisioning. The first byte chooses the method;
// the rest, split at 0xFF 0xFF, are the server's inner writes of successive rounds.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "hs/testing/eap/driver.h"
#include "hs/testing/eap/observer.h"
#include "hs/testing/eap/tls_identity.h"
#include "hs/testing/eap/tunnel_server.h"
#include "kestraneClientInfo.h"
#include "kestraneEapClientSequencer.h"

using namespace hs::testing::eap;
using Bytes = std::vector<uint8_t>;

namespace {

struct Fixture {
  Pki pki;
  std::unique_ptr<TlsIdentities> tls;
  Fixture() {
    char pattern[] = "/tmp/eap-fuzz-XXXXXX";
    const std::string dir = mkdtemp(pattern);
    if (!makePki(dir, &pki)) abort();
    tls = std::make_unique<TlsIdentities>();
  }
};

Fixture& fixture() {
  static Fixture* f = new Fixture();
  return *f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  Fixture& f = fixture();
  const uint8_t choice = data[0] % 10;
  std::vector<Bytes> rounds(1);
  for (size_t i = 1; i < size; ++i) {
    if (i + 1 < size && data[i] == 0xFF && data[i + 1] == 0xFF) {
      rounds.emplace_back();
      ++i;
    } else {
      rounds.back().push_back(data[i]);
    }
  }
  const char* method = choice < 7 ? "ttls" : choice < 9 ? "peap" : "fast";
  TestObserver observer;
  observer.chainVerdict = 0;
  observer.password = "pw";
  observer.tokenResponses = {"t1", "t2"};
  observer.tokenCode = "123";
  observer.newCredentials = std::make_pair(std::string("pw"), std::string("new"));
  dcfComPtr<kestraneSuppIdentity> identity;
  identity.Attach(new kestraneSuppIdentity());
  identity->SetUserName("fuzz");
  identity->SetPassword("pw");
  static const uint32_t kInner[7] = {1, 2, 3, 4, 6, 7, 5};
  identity->SetTtlsInnerSelector(choice < 7 ? kInner[choice] : 0);
  identity->SetCryptoIdentity(false, f.tls->make());
  for (int t : {4, 6, 26}) {
    identity->GetTypeList(21)->Add(t);
    identity->GetTypeList(25)->Add(t);
    identity->GetTypeList(43)->Add(t);
  }
  dcfComPtr<kestraneClientInfo> context;
  context.Attach(new kestraneClientInfo(&observer));
  context->SetIdentity(identity.Get());
  context->LoadCredentials();
  kestraneTypeList allowed;
  allowed.Add(choice < 7 ? 21 : choice < 9 ? 25 : 43);
  size_t next = 0;
  ScriptedTunnelServer server(f.pki, method, [&](const Bytes&, kslibSession*) {
    ScriptedTunnelServer::Step step;
    if (next < rounds.size()) {
      step.send = rounds[next++];
      if (step.send.empty()) step.end = 4;
    } else {
      step.end = 4;
    }
    return step;
  });
  if (choice == 8) server.setVersions(1, 1);
  if (choice == 7) server.setVersions(0, 0);
  if (choice == 9) server.setAuthorityId({0, 4, 0, 2, 0xA1, 0xD0});
  kestraneEapClientSequencer sequencer(&allowed, context.Get());
  EapDriver driver(*context, sequencer, "fuzz");
  driver.run(server, 30);
  return 0;
}
