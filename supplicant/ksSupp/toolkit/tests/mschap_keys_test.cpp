// Outer EAP-MS-CHAP-V2 against hostapd and FreeRADIUS: the stand-alone method's MSK and the
// link's both in the order the server gives the access point its MS-MPPE keys.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "hs/testing/eap/eap_server.h"
#include "hs/testing/eap/process.h"
#include "hs/testing/eap/radius_servers.h"
#include "hs/testing/test_ap.h"
#include "ksSuppToolkit.h"
#include "support/toolkit_app.h"

using namespace hs::testing;
using namespace toolkit_test;

namespace {

struct Servers {
  std::string dir;
  eap::Pki pki;
  std::unique_ptr<eap::RadiusServer> server[2];
  bool ready[2] = {false, false};
  std::string problem[2];
};
Servers* g_servers = nullptr;

class Environment : public ::testing::Environment {
 public:
  void SetUp() override {
    g_servers = new Servers();
    char pattern[] = "/tmp/toolkit-mschap-XXXXXX";
    g_servers->dir = mkdtemp(pattern);
    g_servers->server[0] = std::make_unique<eap::HostapdServer>();
    g_servers->server[1] = std::make_unique<eap::FreeRadiusServer>("md5");
    const bool pkiOk = eap::makePki(g_servers->dir + "/pki", &g_servers->pki);
    const std::vector<eap::RadiusUser> users = {{"alice", "Secret-Alice1", "MD5,GTC,MSCHAPV2", ""}};
    for (int i = 0; i < 2; ++i) {
      g_servers->problem[i] =
          eap::startForTest(*g_servers->server[i], g_servers->dir, g_servers->pki, pkiOk, users);
      g_servers->ready[i] = g_servers->problem[i].empty();
    }
  }
  void TearDown() override {
    for (auto& s : g_servers->server) s->stop();
    std::filesystem::remove_all(g_servers->dir);
    delete g_servers;
  }
};
const ::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new Environment());

class OuterMsChapV2 : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override { ASSERT_EQ(KSSTK_Initialize(), 0u); }
  void TearDown() override { KSSTK_Uninitialize(); }
  eap::RadiusServer* server() {
    const int i = GetParam();
    if (g_servers->ready[i]) return g_servers->server[i].get();
    if (eap::missingPeerIsFailure()) {
      ADD_FAILURE() << g_servers->problem[i];
    } else {
      GTEST_LOG_(INFO) << "skipped: " << g_servers->problem[i];
    }
    return nullptr;
  }
  KSSTK_HANDLE context = nullptr, identity = nullptr;
  void MakeIdentity() {
    KSSTK_CONTEXT_Create(&context);
    KSSTK_CONTEXT_Complete(context);
    KSSTK_IDENTITY_Create(context, &identity);
    KSSTK_IDENTITY_SetUserName(identity, "alice");
    KSSTK_IDENTITY_SetPassword(identity, "Secret-Alice1");
    const uint32_t types[] = {26};
    KSSTK_IDENTITY_SetEapTypes(identity, types, 1);
    KSSTK_IDENTITY_Complete(identity);
  }
  void Release() {
    KSSTK_Release(identity);
    KSSTK_Release(context);
  }
};

// MS-MPPE-Recv-Key then MS-MPPE-Send-Key, each cut or padded to 16 bytes.
Bytes ServerKeys(const eap::RadiusReply& reply) {
  Bytes recv = reply.recvKey, send = reply.sendKey;
  recv.resize(16, 0);
  send.resize(16, 0);
  recv.insert(recv.end(), send.begin(), send.end());
  return recv;
}

TEST_P(OuterMsChapV2, StandAloneMethodsKeysAreTheServers) {
  eap::RadiusServer* s = server();
  if (s == nullptr) return;
  MakeIdentity();
  KSSTK_HANDLE method = nullptr;
  ASSERT_EQ(KSSTK_EAPMETHOD_Create(context, 26, &method), 0u);
  KSSTK_EAPMETHOD_SetIdentity(method, identity);
  ASSERT_EQ(KSSTK_EAPMETHOD_Start(method), 0u);
  // The application answers the identity and proposes MS-CHAP-V2 in a Nak; the method takes
  // the rest.
  eap::RadiusEapServer radius(s->port(), s->secret());
  Bytes request = radius.start();
  for (int round = 0; round < 20 && !request.empty() && request[0] == 1; ++round) {
    Bytes response;
    if (request.size() > 4 && request[4] == 1) {
      response = {2, request[1], 0, 10, 1, 'a', 'l', 'i', 'c', 'e'};
    } else if (request.size() > 4 && request[4] != 26) {
      response = {2, request[1], 0, 6, 3, 26};
    } else {
      KSSTK_EAPMETHOD_Process(method, request.data(), static_cast<uint32_t>(request.size()));
      uint8_t buffer[1400];
      uint32_t length = 0;
      KSSTK_EAPMETHOD_GetResponse(method, buffer, sizeof buffer, &length);
      response.assign(buffer, buffer + length);
    }
    ASSERT_FALSE(response.empty()) << "round " << round;
    request = radius.receive(response);
  }
  ASSERT_FALSE(request.empty()) << radius.error() << "\n" << s->logTail();
  EXPECT_EQ(request[0], 3) << "no EAP-Success";
  ASSERT_TRUE(radius.lastReply().haveRecvKey && radius.lastReply().haveSendKey);
  KSSTK_DATA_BLOCK keys{nullptr, 0};
  ASSERT_EQ(KSSTK_EAPMETHOD_GetSessionKeys(method, &keys), 0u);
  ASSERT_EQ(keys.length, 64u);
  EXPECT_EQ(Bytes(keys.data, keys.data + 32), ServerKeys(radius.lastReply()));
  KSSTK_Free(keys.data);
  KSSTK_EAPMETHOD_Succeeded(method);
  KSSTK_Release(method);
  Release();
}

TEST_P(OuterMsChapV2, LinksKeysAreTheServers) {
  eap::RadiusServer* s = server();
  if (s == nullptr) return;
  MakeIdentity();
  ApConfig c;
  c.radiusPort = s->port();
  c.radiusSecret = s->secret();
  TestAccessPoint ap(c);
  App app;
  app.identity = identity;
  KSSTK_LINK_CreateSynchronous(context, &app.link);
  KSSTK_LINK_SetCallback(app.link, Callback, &app);
  KSSTK_LINK_Start(app.link);
  NetworkRecord net;
  net.Fill(c, ap, 2, 1);
  KSSTK_LINK_UpdateNetworkInfo(app.link, net.bytes);
  KSSTK_LINK_PortUp(app.link);
  Pump(app, ap, ap.Associate());
  KSSTK_LINK_Stop(app.link);
  KSSTK_Release(app.link);
  // The access point's PMK is the first 32 bytes of the server's Recv-Key || Send-Key; the
  // four-way handshake only completes when the link's MSK starts with the same bytes.
  EXPECT_TRUE(ap.EapAccepted()) << ap.Error() << "\n" << s->logTail();
  EXPECT_TRUE(ap.Keyed()) << ap.Error();
  ASSERT_EQ(app.keys.size(), 2u);
  EXPECT_EQ(app.keys[0], ap.PairwiseKey());
  Release();
}

INSTANTIATE_TEST_SUITE_P(Servers, OuterMsChapV2, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& i) {
                           return std::string(i.param == 0 ? "hostapd" : "freeradius");
                         });

}  // namespace
