// MD5-Challenge, GTC and MS-CHAP-V2 against hostapd's and FreeRADIUS's EAP servers over RADIUS
// on loopback: one server of each kind for the whole program, every case run against both.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "hs/testing/eap/driver.h"
#include "hs/testing/eap/observer.h"
#include "hs/testing/eap/radius_servers.h"
#include "kestraneClientInfo.h"
#include "kestraneEapClientSequencer.h"

using namespace hs::testing::eap;

namespace {

struct Servers {
  std::string dir;
  Pki pki;
  std::unique_ptr<RadiusServer> server[2];
  bool ready[2] = {false, false};
  std::string problem[2];
};

Servers* g_servers = nullptr;

class RealServerEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    g_servers = new Servers();
    char pattern[] = "/tmp/eap-servers-XXXXXX";
    g_servers->dir = mkdtemp(pattern);
    g_servers->server[0] = std::make_unique<HostapdServer>();
    g_servers->server[1] = std::make_unique<FreeRadiusServer>("md5");
    bool pkiOk = makePki(g_servers->dir + "/pki", &g_servers->pki);
    const std::vector<RadiusUser> users = {{"alice", "Secret-Alice1", "MD5,GTC,MSCHAPV2", ""},
                                           {"bob", "b0b's pass phrase", "MD5,GTC,MSCHAPV2", ""}};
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
  std::vector<int> allowed;
  const char* user;
  const char* password;  // what the peer knows
  bool accept;
  uint32_t verdict;  // the sequencer's verdict at the end
};

struct Conversation {
  TestObserver observer;
  dcfComPtr<kestraneSuppIdentity> identity;
  dcfComPtr<kestraneClientInfo> context;
  kestraneTypeList allowed;
  std::unique_ptr<kestraneEapClientSequencer> sequencer;
  DriverResult result;
  uint8_t replyCode = 0;
  RadiusReply lastReply;

  void go(RadiusServer& server, const Case& c) {
    identity.Attach(new kestraneSuppIdentity());
    identity->SetUserName(c.user);
    identity->SetPassword(c.password);
    context.Attach(new kestraneClientInfo(&observer));
    context->SetIdentity(identity.Get());
    ASSERT_TRUE(context->LoadCredentials());
    for (int t : c.allowed) allowed.Add(t);
    // GTC outside a tunnel always asks the user.
    observer.tokenResponses = {c.password};
    sequencer = std::make_unique<kestraneEapClientSequencer>(&allowed, context.Get());
    RadiusEapServer radius(server.port(), server.secret());
    EapDriver driver(*context, *sequencer, c.user);
    result = driver.run(radius);
    replyCode = radius.lastReply().code;
    lastReply = radius.lastReply();
  }
};

class RealServers : public ::testing::TestWithParam<int> {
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
};

const Case kCases[] = {
    {"md5 success", {4}, "alice", "Secret-Alice1", true, 0x1000},
    {"md5 wrong password", {4}, "alice", "wrong", false, 0x1000},
    {"gtc success", {6}, "bob", "b0b's pass phrase", true, 0x1000},
    {"gtc wrong password", {6}, "bob", "not bob's", false, 0x1000},
    {"mschapv2 success", {26}, "alice", "Secret-Alice1", true, 0x1000},
    {"mschapv2 wrong password", {26}, "alice", "Secret-Alice2", false, 0x0A00A000},
};

TEST_P(RealServers, PasswordMethods) {
  RadiusServer* s = server();
  if (s == nullptr) GTEST_SKIP_("server not available");
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(s->name()) + ": " + c.name);
    Conversation run;
    run.go(*s, c);
    const DriverResult& r = run.result;
    EXPECT_EQ(r.serverSuccess, c.accept) << r.error << "\n" << s->logTail();
    EXPECT_EQ(r.serverFailure || r.lastStatus != 0, !c.accept);
    if (!c.accept && c.allowed[0] == 26 && run.replyCode == RadiusReply::kChallenge) {
      // A Failure that allows a retry ends the method at once, with nothing sent back.
      EXPECT_EQ(r.lastStatus, 0x0A00A000u) << hex32(r.lastStatus);
    } else {
      EXPECT_EQ(run.replyCode, c.accept ? RadiusReply::kAccept : RadiusReply::kReject) << r.error;
    }
    EXPECT_EQ(r.verdict, c.verdict) << hex32(r.verdict);
    if (c.allowed[0] != 4) {
      // Both servers offer MD5 first: the peer's Nak proposes its one type.
      EXPECT_EQ(r.nakedTypes, std::vector<uint8_t>({static_cast<uint8_t>(c.allowed[0])}));
    }
    if (c.allowed[0] == 26 && c.accept) {
      ASSERT_TRUE(r.haveKeys);
      // The access point's send key is the peer's receive key (MSK bytes 0 to 15) and its
      // receive key the peer's send key (bytes 16 to 31), over the length sent.
      const RadiusReply& keys = run.lastReply;
      ASSERT_TRUE(keys.haveSendKey && keys.haveRecvKey);
      ASSERT_GE(keys.sendKey.size(), 16u);
      ASSERT_LE(keys.sendKey.size(), 32u);
      ASSERT_EQ(keys.recvKey.size(), keys.sendKey.size());
      const size_t n = keys.sendKey.size();
      std::vector<uint8_t> expectedSend(r.msk.begin(), r.msk.begin() + 16);
      std::vector<uint8_t> expectedRecv(r.msk.begin() + 16, r.msk.begin() + 32);
      expectedSend.resize(n, 0);
      expectedRecv.resize(n, 0);
      EXPECT_EQ(keys.sendKey, expectedSend);
      EXPECT_EQ(keys.recvKey, expectedRecv);
    } else if (c.allowed[0] == 26) {
      EXPECT_FALSE(r.haveKeys);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Servers, RealServers, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& i) {
                           return std::string(i.param == 0 ? "hostapd" : "freeradius");
                         });

}  // namespace
