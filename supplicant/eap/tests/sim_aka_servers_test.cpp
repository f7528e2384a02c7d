// EAP-SIM and EAP-AKA against real servers on loopback: hostapd's EAP server with our subscriber
// gateway behind eap_sim_db (SIM and AKA, pseudonyms, fast re-authentication, AKA
// resynchronisation and rejection), and FreeRADIUS's sim module with triplets in its users
// file. The MSK our side derives is compared with the MS-MPPE keys the server sends.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "hs/testing/eap/driver.h"
#include "hs/testing/eap/mschap_reference.h"
#include "hs/testing/eap/observer.h"
#include "hs/testing/eap/radius_servers.h"
#include "hs/testing/eap/subscriber.h"
#include "kestraneClientInfo.h"
#include "kestraneEapClientSequencer.h"
#include "radEapSimAka.h"

using namespace hs::testing::eap;
using hs::testing::eap::ref::Bytes;

namespace {

const std::string kSimImsi = "232010000000001";
const std::string kSimSecret = "test SIM secret 1";
const std::string kAkaImsi = "232010000000002";
const std::string kAkaAheadImsi = "232010000000003";
Block16 AkaK(uint8_t seed) {
  Block16 k{};
  for (int i = 0; i < 16; ++i) k[i] = static_cast<uint8_t>(seed + 17 * i);
  return k;
}
const Block16 kOpc = [] {
  Block16 b{};
  for (int i = 0; i < 16; ++i) b[i] = static_cast<uint8_t>(0xC3 ^ (5 * i));
  return b;
}();

struct Servers {
  std::string dir;
  Pki pki;
  ServerProcess gateway;
  HostapdServer hostapd;
  FreeRadiusServer freeradius{"sim"};
  bool hostapdReady = false, freeradiusReady = false;
  std::string problem[2];
  // The triplets FreeRADIUS holds for the SIM user.
  std::vector<Block16> rands;
};

Servers* g = nullptr;

std::string Hex(const uint8_t* p, size_t n) {
  return ref::toHex(Bytes(p, p + n));
}

class SimAkaServerEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    g = new Servers();
    char pattern[] = "/tmp/eap-simaka-XXXXXX";
    g->dir = mkdtemp(pattern);
    if (!programAvailable("hostapd")) {
      g->problem[0] = "hostapd is not installed";
    } else if (!makePki(g->dir + "/pki", &g->pki)) {
      g->problem[0] = g->problem[1] = "openssl could not make the certificates";
    } else {
      StartHostapd();
    }
    if (!programAvailable("freeradius")) {
      g->problem[1] = "freeradius is not installed";
    } else if (g->problem[1].empty()) {
      StartFreeRadius();
    }
  }
  void TearDown() override {
    g->hostapd.stop();
    g->freeradius.stop();
    g->gateway.stop();
    std::filesystem::remove_all(g->dir);
    delete g;
    g = nullptr;
  }

 private:
  static void StartHostapd() {
    const char* bin = getenv("HANDSET_BINARY_DIR");
    const std::string gateway = std::string(bin ? bin : ".") + "/fakes/sim_gateway";
    const std::string subscribers = g->dir + "/subscribers";
    {
      std::ofstream f(subscribers);
      f << "SIM " << kSimImsi << " " << kSimSecret << "\n";
      f << "AKA " << kAkaImsi << " " << Hex(AkaK(1).data(), 16) << " " << Hex(kOpc.data(), 16)
        << " 8000 32\n";
      // The gateway's number is behind the USIM's: the first challenge needs resynchronising.
      f << "AKA " << kAkaAheadImsi << " " << Hex(AkaK(2).data(), 16) << " " << Hex(kOpc.data(), 16)
        << " 8000 5\n";
    }
    const std::string socket = g->dir + "/hlr.sock";
    if (!g->gateway.start({gateway, socket, subscribers}, g->dir + "/gateway.log") ||
        !g->gateway.waitForLog("gateway ready", 5000)) {
      g->problem[0] = "the gateway did not start:\n" + g->gateway.log();
      return;
    }
    g->hostapd.extraConfig = "eap_sim_db=unix:" + socket + "\n";
    // Permanent identities ("1" SIM, "0" AKA) and the server's pseudonyms and re-authentication
    // identities, each family by its leading digit.
    std::vector<RadiusUser> users;
    for (const char* p : {"0", "2", "4"}) users.push_back({p, "", "AKA", "", true, ""});
    for (const char* p : {"1", "3", "5"}) users.push_back({p, "", "SIM", "", true, ""});
    g->hostapdReady = g->hostapd.start(g->dir + "/hostapd", g->pki, users);
    if (!g->hostapdReady) g->problem[0] = "hostapd did not start:\n" + g->hostapd.logTail();
  }

  static void StartFreeRadius() {
    std::string items;
    for (int i = 1; i <= 3; ++i) {
      Block16 r{};
      for (int j = 0; j < 16; ++j) r[j] = static_cast<uint8_t>(16 * i + j);
      g->rands.push_back(r);
      const std::vector<uint8_t> a = testSimAnswer(kSimSecret, r.data());
      const std::string n = std::to_string(i);
      if (i > 1) items += ", ";
      items += "EAP-Sim-Rand" + n + " = 0x" + Hex(r.data(), 16) + ", EAP-Sim-SRES" + n + " = 0x" +
               Hex(a.data(), 4) + ", EAP-Sim-KC" + n + " = 0x" + Hex(a.data() + 4, 8);
    }
    g->freeradius.extraEapModules = "  sim {\n  }\n";
    g->freeradius.filesBeforeEap = true;
    g->freeradiusReady = g->freeradius.start(g->dir + "/freeradius", g->pki,
                                             {{"1" + kSimImsi, "", "", "", false, items}});
    if (!g->freeradiusReady) {
      g->problem[1] = "freeradius did not start:\n" + g->freeradius.logTail();
    }
  }
};

const ::testing::Environment* const g_env =
    ::testing::AddGlobalTestEnvironment(new SimAkaServerEnvironment());

bool Ready(bool ready, const std::string& problem) {
  if (ready) return true;
  if (missingPeerIsFailure()) {
    ADD_FAILURE() << problem;
  } else {
    GTEST_LOG_(INFO) << "skipped: " << problem;
  }
  return false;
}

// Relays to a server and keeps every packet the server sent.
class RecordingServer : public EapServer {
 public:
  explicit RecordingServer(EapServer& inner) : inner_(inner) {}
  std::vector<uint8_t> start() override { return keep(inner_.start()); }
  std::vector<uint8_t> receive(const std::vector<uint8_t>& p) override {
    answers.push_back(p);
    return keep(inner_.receive(p));
  }
  std::vector<uint8_t> msk() const override { return inner_.msk(); }
  std::string error() const override { return inner_.error(); }
  std::vector<std::vector<uint8_t>> sent;     // the server's packets
  std::vector<std::vector<uint8_t>> answers;  // the peer's

 private:
  std::vector<uint8_t> keep(std::vector<uint8_t> p) {
    sent.push_back(p);
    return p;
  }
  EapServer& inner_;
};

// One conversation of the peer, whose store lives in the observer across conversations.
struct Conversation {
  DriverResult result;
  std::vector<std::vector<uint8_t>> sent, answers;
  void go(TestObserver& observer, RadiusServer& server, int type, const std::string& identity) {
    dcfComPtr<kestraneClientInfo> context;
    context.Attach(new kestraneClientInfo(&observer));
    kestraneTypeList allowed;
    allowed.Add(type);
    kestraneEapClientSequencer sequencer(&allowed, context.Get());
    RadiusEapServer radius(server.port(), server.secret());
    RecordingServer recording(radius);
    EapDriver driver(*context, sequencer, identity);
    result = driver.run(recording);
    sent = recording.sent;
    answers = recording.answers;
  }
  // The subtypes of the server's EAP-SIM/AKA requests (or the peer's responses), in order.
  std::vector<int> subtypes(bool peer = false) const {
    std::vector<int> out;
    for (const auto& p : peer ? answers : sent) {
      if (p.size() >= 6 && (p[4] == 18 || p[4] == 23)) out.push_back(p[5]);
    }
    return out;
  }
};

void ExpectSuccess(const Conversation& c, RadiusServer& server) {
  const DriverResult& r = c.result;
  EXPECT_TRUE(r.serverSuccess) << r.error << " status " << hex32(r.lastStatus) << "\n"
                               << server.logTail(60) << "\ngateway:\n"
                               << g->gateway.log();
  EXPECT_EQ(r.verdict, 0x1000u) << hex32(r.verdict);
  ASSERT_TRUE(r.haveKeys);
  EXPECT_EQ(r.serverMsk, r.msk);
}

// The attributes decrypted from a message's AT_ENCR_DATA with the stored K_encr.
std::vector<int> EncryptedTypes(const std::vector<uint8_t>& m, const std::vector<uint8_t>& state) {
  size_t iv = 0, data = 0;
  for (size_t p = 8; p + 4 <= m.size() && m[p + 1] != 0; p += 4 * m[p + 1]) {
    if (m[p] == 129) iv = p;
    if (m[p] == 130) data = p;
  }
  if (iv == 0 || data == 0 || state.size() != 54) return {};
  const size_t n = 4 * m[data + 1] - 4;
  std::vector<uint8_t> plain(n);
  int len = 0;
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_DecryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, state.data() + 22, m.data() + iv + 4);
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  EVP_DecryptUpdate(ctx, plain.data(), &len, m.data() + data + 4, static_cast<int>(n));
  EVP_CIPHER_CTX_free(ctx);
  std::vector<int> types;
  for (size_t p = 0; p + 4 <= plain.size() && plain[p + 1] != 0; p += 4 * plain[p + 1]) {
    types.push_back(plain[p]);
  }
  return types;
}

}  // namespace

TEST(SimAkaServers, SimAgainstHostapd) {
  if (!Ready(g->hostapdReady, g->problem[0])) GTEST_SKIP_("hostapd not available");
  TestObserver observer;
  observer.simSecret = kSimSecret;
  observer.simStore.strings[0] = "1" + kSimImsi;

  Conversation full;
  full.go(observer, g->hostapd, 18, "1" + kSimImsi);
  ExpectSuccess(full, g->hostapd);
  ASSERT_TRUE(observer.simStore.state.has_value());
  ASSERT_TRUE(observer.simStore.strings[1].has_value()) << "no pseudonym came";
  ASSERT_TRUE(observer.simStore.strings[2].has_value()) << "no re-authentication identity came";

  // Two fast re-authentications, each with the identity the one before handed out.
  std::vector<uint8_t> firstReauth;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    const std::string id = *observer.simStore.strings[2];
    Conversation fast;
    fast.go(observer, g->hostapd, 18, id);
    ExpectSuccess(fast, g->hostapd);
    // hostapd asks for the identity in a Start first, then re-authenticates: no challenge.
    const std::vector<int> s = fast.subtypes();
    ASSERT_FALSE(s.empty());
    EXPECT_EQ(s.back(), 13);
    EXPECT_EQ(std::count(s.begin(), s.end(), 11), 0);
    ASSERT_TRUE(observer.simStore.strings[2].has_value());
    EXPECT_NE(*observer.simStore.strings[2], id);
    EXPECT_EQ((*observer.simStore.state)[1], round + 1);  // the counter used
    for (const auto& p : fast.sent) {
      if (round == 0 && p.size() > 6 && p[0] == 1 && p[5] == 13) firstReauth = p;
    }
  }

  // The first re-authentication request replayed: counter too small, nothing derived.
  ASSERT_FALSE(firstReauth.empty());
  {
    dcfComPtr<kestraneClientInfo> context;
    context.Attach(new kestraneClientInfo(&observer));
    context->SetEapIdentity("replay");
    kestraneEapClientSim sim(context.Get(), context->GetEapIdentity());
    ASSERT_EQ(sim.Process(firstReauth.data(), static_cast<uint32_t>(firstReauth.size())), 0u);
    uint8_t out[1400];
    uint32_t n = 0;
    ASSERT_EQ(sim.GetResponse(out, sizeof out, &n), 0u);
    EXPECT_EQ(EncryptedTypes(std::vector<uint8_t>(out, out + n), *observer.simStore.state),
              std::vector<int>({19, 20, 6}));
    EXPECT_NE(sim.GetResult(), 0x1000u);
    EXPECT_EQ((*observer.simStore.state)[1], 2);
  }

  // The pseudonym: a full authentication without the permanent identity.
  Conversation pseudo;
  pseudo.go(observer, g->hostapd, 18, *observer.simStore.strings[1]);
  ExpectSuccess(pseudo, g->hostapd);
  EXPECT_EQ(pseudo.subtypes().back(), 11);
}

TEST(SimAkaServers, AkaAgainstHostapd) {
  if (!Ready(g->hostapdReady, g->problem[0])) GTEST_SKIP_("hostapd not available");
  {
    SCOPED_TRACE("full authentication, then fast re-authentication");
    TestObserver observer;
    observer.usim.emplace(AkaK(1), kOpc, 0);
    observer.akaStore.strings[0] = "0" + kAkaImsi;
    Conversation full;
    full.go(observer, g->hostapd, 23, "0" + kAkaImsi);
    ExpectSuccess(full, g->hostapd);
    ASSERT_TRUE(observer.akaStore.strings[2].has_value());
    Conversation fast;
    fast.go(observer, g->hostapd, 23, *observer.akaStore.strings[2]);
    ExpectSuccess(fast, g->hostapd);
    EXPECT_EQ(fast.subtypes(), std::vector<int>({13}));
  }
  {
    SCOPED_TRACE("USIM ahead of the gateway");
    TestObserver observer;
    observer.usim.emplace(AkaK(2), kOpc, 1000);
    observer.akaStore.strings[0] = "0" + kAkaAheadImsi;
    Conversation c;
    c.go(observer, g->hostapd, 23, "0" + kAkaAheadImsi);
    ExpectSuccess(c, g->hostapd);
    // A challenge, the Synchronization-Failure, a new challenge after resynchronising.
    const std::vector<int> s = c.subtypes();
    ASSERT_GE(s.size(), 2u);
    EXPECT_EQ(std::vector<int>(s.end() - 2, s.end()), std::vector<int>({1, 1}));
    const std::vector<int> ours = c.subtypes(true);
    ASSERT_GE(ours.size(), 2u);
    EXPECT_EQ(std::vector<int>(ours.end() - 2, ours.end()), std::vector<int>({4, 1}));
    EXPECT_GT(observer.usim->sqn(), 1000u);
    EXPECT_NE(g->gateway.log().find("resynchronised"), std::string::npos) << g->gateway.log();
  }
  {
    SCOPED_TRACE("wrong network MAC");
    TestObserver observer;
    Block16 other = AkaK(1);
    other[3] ^= 0x40;
    observer.usim.emplace(other, kOpc, 0);
    observer.akaStore.strings[0] = "0" + kAkaImsi;
    Conversation c;
    c.go(observer, g->hostapd, 23, "0" + kAkaImsi);
    EXPECT_TRUE(c.result.serverFailure) << g->hostapd.logTail();
    EXPECT_EQ(c.subtypes(true).back(), 2);  // Authentication-Reject
    EXPECT_FALSE(c.result.haveKeys);
    EXPECT_TRUE(c.result.serverMsk.empty());
  }
}

TEST(SimAkaServers, SimWithTheWrongSecretStopsSilently) {
  if (!Ready(g->hostapdReady, g->problem[0])) GTEST_SKIP_("hostapd not available");
  TestObserver observer;
  observer.simSecret = "not the secret";
  observer.simStore.strings[0] = "1" + kSimImsi;
  Conversation c;
  c.go(observer, g->hostapd, 18, "1" + kSimImsi);
  // The challenge's AT_MAC does not verify: the method stops without a Client-Error, and the
  // server hears nothing more of this conversation (it ends it by its own time-out).
  EXPECT_EQ(c.result.lastStatus, 0x0D009000u) << hex32(c.result.lastStatus);
  EXPECT_EQ(c.subtypes().back(), 11);
  EXPECT_EQ(c.subtypes(true).back(), 10);
  EXPECT_FALSE(c.result.serverSuccess || c.result.serverFailure);
  EXPECT_FALSE(observer.simStore.state.has_value());
}

TEST(SimAkaServers, SimAgainstFreeRadius) {
  if (!Ready(g->freeradiusReady, g->problem[1])) GTEST_SKIP_("freeradius not available");
  TestObserver observer;
  observer.simSecret = kSimSecret;
  observer.simStore.strings[0] = "1" + kSimImsi;
  Conversation c;
  c.go(observer, g->freeradius, 18, "1" + kSimImsi);
  ExpectSuccess(c, g->freeradius);
}
