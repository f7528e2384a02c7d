// EAP-TLS, TTLS and PEAP against hostapd's and FreeRADIUS's EAP servers over RADIUS on loopback:
// one server of each kind for the whole program, every case against both, each success checked
// by comparing the peer's 64-byte MSK with the MS-MPPE keys of the Access-Accept.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <memory>

#include "hs/testing/eap/driver.h"
#include "hs/testing/eap/observer.h"
#include "hs/testing/eap/radius_servers.h"
#include "hs/testing/eap/tls_identity.h"
#include "kestraneClientInfo.h"
#include "kestraneEapClientSequencer.h"

using namespace hs::testing::eap;

namespace {

constexpr const char* kUser = "alice";
constexpr const char* kPassword = "Secret-Alice1";
constexpr const char* kPeap0User = "carol";
// Long enough that the inner MS-CHAP-V2 Response (and TTLS's User-Name and MS-CHAP AVPs) takes
// more than one 120-byte fragment.
constexpr const char* kLongUser =
    "dave.with-a-long-name-that-fills-more-than-one-small-eap-fragment-of-the-tunnel"
    "@wireless-voice.handsets.example.org";

struct Servers {
  std::string dir;
  Pki pki;
  std::unique_ptr<TlsIdentities> tls;
  std::unique_ptr<RadiusServer> server[2];
  bool ready[2] = {false, false};
  std::string problem[2];
};

Servers* g_servers = nullptr;

class RealServerEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    g_servers = new Servers();
    char pattern[] = "/tmp/eap-tls-servers-XXXXXX";
    g_servers->dir = mkdtemp(pattern);
    g_servers->tls = std::make_unique<TlsIdentities>();
    // Small server fragments throughout on hostapd (it ignores Framed-MTU): 125-octet packets.
    g_servers->server[0] = std::make_unique<HostapdServer>(120);
    g_servers->server[1] = std::make_unique<FreeRadiusServer>("md5");
    const bool pkiOk =
        makePki(g_servers->dir + "/pki", &g_servers->pki) && makeClientCerts(g_servers->pki);
    const char* phase2 = "MD5,GTC,MSCHAPV2,TTLS-PAP,TTLS-CHAP,TTLS-MSCHAP,TTLS-MSCHAPV2";
    // hostapd speaks PEAP version 1 unless a user's line forces version 0.
    const std::vector<RadiusUser> users = {{kUser, kPassword, "TLS,PEAP,TTLS,FAST", phase2},
                                           {kPeap0User, kPassword, "PEAP [ver=0]", phase2},
                                           {kLongUser, kPassword, "PEAP,TTLS", phase2}};
    for (int i = 0; i < 2; ++i) {
      g_servers->problem[i] =
          startForTest(*g_servers->server[i], g_servers->dir, g_servers->pki, pkiOk, users);
      g_servers->ready[i] = g_servers->problem[i].empty();
    }
  }
  void TearDown() override {
    for (auto& s : g_servers->server) s->stop();
    std::filesystem::remove_all(g_servers->dir);
    delete g_servers;
    g_servers = nullptr;
  }
};

const ::testing::Environment* const g_env =
    ::testing::AddGlobalTestEnvironment(new RealServerEnvironment());

struct Case {
  const char* name;
  int outer;               // the EAP type the peer allows
  uint32_t ttlsInner = 0;  // TTLS inner-method setting
  std::vector<int> inner;  // allowed inner EAP types (PEAP, TTLS with EAP inside)
  const char* password = kPassword;
  bool accept = true;
  const char* method = "";  // the method's name at the end, when checked
  bool rogueClient = false;
  int chainVerdict = 0;
  const char* user = kUser;
};

// One identity, context and sequencer; the TLS identities persist across runs, so a later run
// may resume the session of an earlier one.
struct Peer {
  TestObserver observer;
  dcfComPtr<kestraneSuppIdentity> identity;
  dcfComPtr<kestraneClientInfo> context;
  kestraneTypeList allowed;
  std::string user;

  explicit Peer(const Case& c) {
    identity.Attach(new kestraneSuppIdentity());
    identity->SetUserName(c.user);
    user = c.user;
    identity->SetPassword(c.password);
    identity->SetTtlsInnerSelector(c.ttlsInner);
    const Pki& pki = g_servers->pki;
    identity->SetCryptoIdentity(
        true, c.rogueClient ? g_servers->tls->make(pki.rogueCert(), pki.rogueKey())
                            : g_servers->tls->make(pki.clientCert(), pki.clientKey()));
    identity->SetCryptoIdentity(false, g_servers->tls->make());
    for (int t : c.inner) {
      identity->GetTypeList(21)->Add(t);
      identity->GetTypeList(25)->Add(t);
      identity->GetTypeList(43)->Add(t);
    }
    context.Attach(new kestraneClientInfo(&observer));
    context->SetIdentity(identity.Get());
    context->SetResumptionLifetime(3600);
    context->LoadCredentials();
    observer.chainVerdict = c.chainVerdict;
    observer.password = c.password;
    observer.tokenResponses = {c.password};
    allowed.Add(c.outer);
  }

  struct Run {
    DriverResult result;
    RadiusReply reply;
    std::string name;
  };
  Run go(RadiusServer& server, uint32_t framedMtu = 0, uint32_t peerFragment = 0) {
    Run run;
    kestraneEapClientSequencer sequencer(&allowed, context.Get());
    RadiusEapServer radius(server.port(), server.secret());
    radius.setFramedMtu(framedMtu);
    EapDriver driver(*context, sequencer, user);
    if (peerFragment != 0) driver.setResponseCapacity(peerFragment);
    run.result = driver.run(radius);
    run.reply = radius.lastReply();
    if (sequencer.GetMethod() != nullptr) run.name = sequencer.GetMethod()->GetName();
    return run;
  }
};

class TlsMethods : public ::testing::TestWithParam<int> {
 protected:
  RadiusServer* server() {
    const int i = GetParam();
    if (!g_servers->ready[i]) {
      if (missingPeerIsFailure()) {
        ADD_FAILURE() << g_servers->server[i]->name() << ": " << g_servers->problem[i];
      } else {
        GTEST_LOG_(INFO) << "skipped: " << g_servers->problem[i];
      }
      return nullptr;
    }
    return g_servers->server[i].get();
  }
  bool isHostapd() const { return GetParam() == 0; }

  void expectOutcome(RadiusServer& s, const Case& c, const Peer::Run& run) {
    const DriverResult& r = run.result;
    EXPECT_EQ(r.serverSuccess, c.accept) << hex32(r.lastStatus) << " " << r.error << "\n"
                                         << s.logTail(60);
    if (c.accept) {
      EXPECT_EQ(run.reply.code, RadiusReply::kAccept);
      EXPECT_EQ(r.verdict, 0x1000u) << hex32(r.verdict);
      ASSERT_TRUE(r.haveKeys);
      EXPECT_EQ(r.serverMsk, r.msk) << "the MS-MPPE keys differ from the peer's MSK";
      if (c.method[0] != 0) {
        EXPECT_EQ(run.name, c.method);
      }
    } else {
      // A password the server refuses ends with its EAP-Failure; the methods that finish after
      // one step leave the verdict to it.
      EXPECT_TRUE(r.serverFailure || run.reply.code == RadiusReply::kReject || r.lastStatus != 0);
      EXPECT_FALSE(r.haveKeys && run.reply.code == RadiusReply::kAccept);
    }
  }
};

TEST_P(TlsMethods, EapTls) {
  RadiusServer* s = server();
  if (s == nullptr) GTEST_SKIP_("server not available");
  const Case full{"full", 13, 0, {}};
  Peer peer(full);
  Peer::Run first = peer.go(*s);
  SCOPED_TRACE(s->name());
  expectOutcome(*s, full, first);
  EXPECT_EQ(first.name, "EAP-TLS");
  // The same identity again: the session kept by Finish is resumed.
  Peer::Run second = peer.go(*s);
  expectOutcome(*s, full, second);
  EXPECT_EQ(second.name, "EAP-TLS (resumed)");
  EXPECT_NE(second.result.msk, first.result.msk);
  // Small server fragments, each acknowledged: hostapd's setting, FreeRADIUS's Framed-MTU.
  Peer small(full);
  Peer::Run fragmented = small.go(*s, isHostapd() ? 0 : 120);
  expectOutcome(*s, full, fragmented);
  EXPECT_GT(fragmented.result.rounds, 20);
}

TEST_P(TlsMethods, EapTlsRefusals) {
  RadiusServer* s = server();
  if (s == nullptr) GTEST_SKIP_("server not available");
  SCOPED_TRACE(s->name());
  {
    // Our validator refuses the server's chain: this side sends the alert.
    const Case c{"server refused", 13, 0, {}, kPassword, false, "", false, 6};
    Peer peer(c);
    Peer::Run run = peer.go(*s);
    expectOutcome(*s, c, run);
    EXPECT_EQ(run.result.verdict & 0xFFFFFF00u, 0x0200B200u) << hex32(run.result.verdict);
  }
  {
    // The server refuses a certificate of no authority it knows.
    const Case c{"client refused", 13, 0, {}, kPassword, false, "", true, 0};
    Peer peer(c);
    Peer::Run run = peer.go(*s);
    expectOutcome(*s, c, run);
    EXPECT_TRUE(run.result.serverFailure || run.reply.code == RadiusReply::kReject);
  }
}

TEST_P(TlsMethods, Peap) {
  RadiusServer* s = server();
  if (s == nullptr) GTEST_SKIP_("server not available");
  // Version 0 against both; version 1 against hostapd (FreeRADIUS speaks only version 0).
  std::vector<Case> cases = {
      {"v0 mschapv2", 25, 0, {26}, kPassword, true, "EAP-PEAP/v0 [EAP-MS-CHAP-V2]"},
      {"v0 gtc", 25, 0, {6}, kPassword, true, "EAP-PEAP/v0 [EAP-TokenCard]"},
      {"v0 md5", 25, 0, {4}, kPassword, true, "EAP-PEAP/v0 [EAP-MD5Challenge]"},
      {"v0 mschapv2 wrong password", 25, 0, {26}, "wrong", false},
      {"v0 md5 wrong password", 25, 0, {4}, "wrong", false},
  };
  for (Case& c : cases) c.user = isHostapd() ? kPeap0User : kUser;
  if (isHostapd()) {
    cases.push_back({"v1 mschapv2", 25, 0, {26}, kPassword, true, "EAP-PEAP/v1 [EAP-MS-CHAP-V2]"});
    cases.push_back({"v1 gtc", 25, 0, {6}, kPassword, true, "EAP-PEAP/v1 [EAP-TokenCard]"});
    cases.push_back({"v1 md5 wrong password", 25, 0, {4}, "wrong", false});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(s->name()) + ": " + c.name);
    Peer peer(c);
    expectOutcome(*s, c, peer.go(*s));
  }
}

TEST_P(TlsMethods, Ttls) {
  RadiusServer* s = server();
  if (s == nullptr) GTEST_SKIP_("server not available");
  const Case cases[] = {
      {"pap", 21, 1, {}, kPassword, true, "EAP-TTLS [PAP]"},
      {"chap", 21, 2, {}, kPassword, true, "EAP-TTLS [CHAP]"},
      {"mschap", 21, 3, {}, kPassword, true, "EAP-TTLS [MS-CHAP]"},
      {"mschapv2", 21, 4, {}, kPassword, true, "EAP-TTLS [MS-CHAP-V2]"},
      {"eap md5", 21, 6, {4}, kPassword, true},
      {"eap gtc", 21, 6, {6}, kPassword, true},
      {"eap mschapv2", 21, 6, {26}, kPassword, true},
      {"pap wrong password", 21, 1, {}, "wrong", false},
      {"mschapv2 wrong password", 21, 4, {}, "wrong", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(s->name()) + ": " + c.name);
    Peer peer(c);
    expectOutcome(*s, c, peer.go(*s));
  }
}

// 120-byte fragments both ways (hostapd's setting and the peer's) with a long inner MS-CHAP-V2
// exchange: the inner records are split across fragments and reassembled before the tunnel
// reads them. hostapd only: FreeRADIUS rebuilds a fragmented PEAP inner response with the
// identifier of its last fragment and rejects the user.
TEST_P(TlsMethods, LongInnerMsChapV2InSmallFragments) {
  RadiusServer* s = server();
  if (s == nullptr) GTEST_SKIP_("server not available");
  if (!isHostapd()) return;
  const Case cases[] = {
      {"peap mschapv2", 25, 0, {26}, kPassword, true, "EAP-PEAP/v1 [EAP-MS-CHAP-V2]"},
      {"ttls mschapv2", 21, 4, {}, kPassword, true, "EAP-TTLS [MS-CHAP-V2]"},
      {"ttls eap mschapv2", 21, 6, {26}, kPassword, true},
  };
  for (Case c : cases) {
    c.user = kLongUser;
    SCOPED_TRACE(c.name);
    Peer peer(c);
    const Peer::Run run = peer.go(*s, 0, 120);
    expectOutcome(*s, c, run);
    EXPECT_GT(run.result.rounds, 20);
  }
}

// A second run of the same identity resumes the TLS session; the name tells whether the server
// skipped the inner method ("Resumed Session") or ran it all the same.
TEST_P(TlsMethods, TunnelResumption) {
  RadiusServer* s = server();
  if (s == nullptr) GTEST_SKIP_("server not available");
  const Case cases[] = {
      {"ttls", 21, 4, {}, kPassword, true, "EAP-TTLS [MS-CHAP-V2]"},
      {"peap", 25, 0, {26}, kPassword, true, "EAP-PEAP/v0 [EAP-MS-CHAP-V2]"},
  };
  for (Case c : cases) {
    if (c.outer == 25 && isHostapd()) c.user = kPeap0User;
    SCOPED_TRACE(std::string(s->name()) + ": " + c.name);
    Peer peer(c);
    expectOutcome(*s, c, peer.go(*s));
    Peer::Run again = peer.go(*s);
    Case resumed = c;
    // Both servers skip the inner method on a resumed session.
    resumed.method = c.outer == 21 ? "EAP-TTLS [Resumed Session]" : "EAP-PEAP/v0 [Resumed Session]";
    expectOutcome(*s, resumed, again);
  }
}

// The lines of text that contain every one of the needles.
std::string linesWith(const std::string& text, std::initializer_list<const char*> needles) {
  std::string out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    bool all = true;
    for (const char* n : needles) all = all && line.find(n) != std::string::npos;
    if (all) out += line + "\n";
    start = end + 1;
  }
  return out;
}

// FreeRADIUS 3.2.1 on OpenSSL 3 does not derive EAP-FAST's key block from the TLS session
// (upstream issue 5706, "EAP-FAST doesn't work with OpenSSL 3"): its session key seed and
// MS-CHAP-V2 challenges are whatever the buffer held. The MS-CHAP-V2 Challenge of anonymous
// provisioning shows it (02 00 .. 00 then a little-endian 0x00007f.. address that moves with
// every start), and the server then refuses the answer made from the real key block. Its crypto
// binding does not verify either (tried through a certificate suite, where MS-CHAP-V2 passes and
// hostapd takes the same binding), so no PAC is ever provisioned and PAC authentication cannot be
// reached. The server's own lines go into the output; a mended server fails this check.
void expectFreeRadiusFastKeyFault(const std::string& log, const TestObserver& observer) {
  EXPECT_TRUE(observer.pacs.empty());
  const std::string provisioning = linesWith(log, {"eap_fast: Using anonymous provisioning"});
  const std::string derived = linesWith(log, {"eap_fast: Deriving EAP-FAST keys"});
  // The inner MS-CHAP-V2 Challenge as the server logs it: EAP Request, type 26, op-code 1.
  std::string challenge;
  const std::string requests = linesWith(log, {"EAP-Message = 0x01"});
  for (size_t start = 0, end; start < requests.size(); start = end + 1) {
    end = requests.find('\n', start);
    const std::string line = requests.substr(start, end - start);
    const size_t hex = line.find("0x01") + 2;
    if (line.size() >= hex + 12 && line.compare(hex + 8, 4, "1a01") == 0) challenge += line + "\n";
  }
  const std::string overridden = linesWith(log, {"mschap: Overriding peer challenge"});
  const std::string refused = linesWith(log, {"mschap", "MS-CHAP2-Response is incorrect"});
  std::cout << "FreeRADIUS EAP-FAST key block fault, the server's lines:\n"
            << provisioning << derived << challenge << overridden << refused;
  EXPECT_FALSE(provisioning.empty());
  EXPECT_FALSE(challenge.empty());
  EXPECT_FALSE(overridden.empty());
  EXPECT_FALSE(refused.empty()) << "the server took the answer: is its key block mended?";
}

// RFC 5422: anonymous provisioning ends with the PAC stored and an EAP-Failure; the next runs
// open the tunnel with the PAC and authenticate inside it.
TEST_P(TlsMethods, FastProvisioningThenPac) {
  RadiusServer* s = server();
  if (s == nullptr) GTEST_SKIP_("server not available");
  SCOPED_TRACE(s->name());
  const Case provisioning{"provisioning", 43, 0, {26}, kPassword, false};
  Peer first(provisioning);
  const size_t logStart = s->log().size();
  Peer::Run run = first.go(*s);
  EXPECT_TRUE(run.result.serverFailure) << hex32(run.result.lastStatus) << "\n" << s->logTail(80);
  if (!isHostapd()) {
    expectFreeRadiusFastKeyFault(s->log().substr(logStart), first.observer);
    return;
  }
  EXPECT_EQ(run.result.verdict, 0x1000u) << hex32(run.result.verdict);
  ASSERT_EQ(first.observer.pacs.size(), 1u) << s->logTail(80);
  EXPECT_EQ(first.observer.pacCalls, (std::vector<std::string>{"find " + std::string(kUser),
                                                               "store " + std::string(kUser)}));
  EXPECT_EQ(run.name, "EAP-FAST/v1 [EAP-MS-CHAP-V2]");

  const Case withPac[] = {
      {"pac mschapv2", 43, 0, {26}, kPassword, true, "EAP-FAST/v1 [EAP-MS-CHAP-V2]"},
      {"pac gtc", 43, 0, {6}, kPassword, true, "EAP-FAST/v1 [EAP-GTC-FAST]"},
      {"pac mschapv2 wrong password", 43, 0, {26}, "wrong", false},
  };
  for (const Case& c : withPac) {
    SCOPED_TRACE(c.name);
    Peer peer(c);
    peer.observer.pacs = first.observer.pacs;
    Peer::Run authenticated = peer.go(*s);
    expectOutcome(*s, c, authenticated);
    EXPECT_EQ(peer.observer.pacResults, std::vector<uint32_t>{0});
  }
}

INSTANTIATE_TEST_SUITE_P(Servers, TlsMethods, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& i) {
                           return std::string(i.param == 0 ? "hostapd" : "freeradius");
                         });

}  // namespace
