// EAP-TLS through the toolkit against hostapd and FreeRADIUS with the client certificate taken
// from the "my" store by thumbprint and from its ".cer" file with its key file: the key is opened
// with the pass phrase the application answers, the signature comes from the certificate
// library, and the installed keys are the ones the access point derived.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "hs/bytes.h"
#include "hs/testing/eap/process.h"
#include "hs/testing/eap/radius_servers.h"
#include "hs/testing/test_ap.h"
#include "ksSuppToolkit.h"
#include "support/client_store.h"
#include "support/toolkit_app.h"

using namespace hs::testing;
using namespace toolkit_test;
namespace fs = std::filesystem;

namespace {

// State shared by all tests of the program. The three arrays run in parallel: index 0 is hostapd
// and 1 is FreeRADIUS, the same numbers the test parameter carries.
struct Servers {
  std::string dir;
  ClientStore store;
  std::unique_ptr<eap::RadiusServer> server[2];
  bool ready[2] = {false, false};
  std::string problem[2];
};
Servers* g_servers = nullptr;

class Environment : public ::testing::Environment {
 public:
  void SetUp() override {
    g_servers = new Servers();
    char pattern[] = "/tmp/toolkit-tls-XXXXXX";
    // mkdtemp replaces the X's in place, which is why pattern is a writable array and not a
    // pointer to a literal.
    g_servers->dir = mkdtemp(pattern);
    // The stores are found where the program runs, as wsupd finds them in its directory.
    fs::current_path(g_servers->dir);
    // Has to follow the change of directory, because "my", "ca" and "root" are created relative to
    // it.
    const bool pkiOk = MakeClientStore(g_servers->dir + "/pki", &g_servers->store);
    g_servers->server[0] = std::make_unique<eap::HostapdServer>();
    g_servers->server[1] = std::make_unique<eap::FreeRadiusServer>("md5");
    const std::vector<eap::RadiusUser> users = {{"alice", "Secret-Alice1", "TLS", ""}};
    for (int i = 0; i < 2; ++i) {
      // An empty text means that the server is usable. A failed PKI is passed on through pkiOk
      // instead of ending the setup here, so the tests can report the reason for each server.
      g_servers->problem[i] = eap::startForTest(*g_servers->server[i], g_servers->dir,
                                                g_servers->store.pki, pkiOk, users);
      g_servers->ready[i] = g_servers->problem[i].empty();
    }
  }
  void TearDown() override {
    // The servers are stopped and the working directory is moved out before the tree that holds
    // their files is deleted.
    for (auto& s : g_servers->server) s->stop();
    fs::current_path("/");
    std::filesystem::remove_all(g_servers->dir);
    delete g_servers;
  }
};
// Initialised before main runs, so the environment is registered in time for the tests. GoogleTest
// takes ownership of the object, so it must not be deleted here.
const ::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new Environment());

enum class Source { kThumbprint, kFile };

// Keeps both ends of one run alive after Authenticate returns, so that a test can compare the keys
// the link installed with those the access point holds.
struct Outcome {
  App app;
  std::unique_ptr<TestAccessPoint> ap;
};

// One authentication of a fresh link; the identity's certificate comes from source.
void Authenticate(eap::RadiusServer& s, Source source, const std::string& keyPassphrase,
                  Outcome* run, bool dynamicWep = false) {
  ApConfig c;
  c.radiusPort = s.port();
  c.radiusSecret = s.secret();
  c.dynamicWep = dynamicWep;
  // The same configuration c later fills the network record, so both ends start from the same
  // SSID, addresses and pass phrase.
  run->ap = std::make_unique<TestAccessPoint>(c);
  App& app = run->app;
  app.judgeChains = true;
  app.keyPassphrase = keyPassphrase;
  const ClientStore& store = g_servers->store;
  KSSTK_HANDLE context = nullptr;
  KSSTK_CONTEXT_Create(&context);
  KSSTK_CONTEXT_Complete(context);
  KSSTK_IDENTITY_Create(context, &app.identity);
  KSSTK_IDENTITY_SetUserName(app.identity, "alice");
  // 13 is the EAP type number of EAP-TLS, the one method this identity offers.
  const uint32_t types[] = {13};
  KSSTK_IDENTITY_SetEapTypes(app.identity, types, 1);
  // A thumbprint leaves the toolkit to find the certificate in the store; the other branch names
  // the certificate and its PKCS#12 file directly. Both lead to the same client certificate.
  if (source == Source::kThumbprint) {
    KSSTK_IDENTITY_SetCertificateThumbprint(app.identity, store.clientThumbprint.data());
  } else {
    KSSTK_IDENTITY_SetCertificateFile(app.identity, store.clientCer.c_str(),
                                      store.clientPfx.c_str());
  }
  // The identity is completed before the link exists, because Callback hands app.identity to the
  // link as soon as authentication starts.
  KSSTK_IDENTITY_Complete(app.identity);
  KSSTK_LINK_CreateSynchronous(context, &app.link);
  KSSTK_LINK_SetCallback(app.link, Callback, &app);
  KSSTK_LINK_Start(app.link);
  NetworkRecord net;
  net.Fill(c, *run->ap, 2, 1);
  // Must come after Fill, which has already written the values for WPA or RSN into these two
  // fields.
  if (dynamicWep) {
    hs::ByteWriter w(net.bytes, sizeof net.bytes);
    w.u32leAt(ksLayout::kNetAuthMode, 1);  // open
    w.u32leAt(ksLayout::kNetCipher, 1);    // WEP
  }
  KSSTK_LINK_UpdateNetworkInfo(app.link, net.bytes);
  KSSTK_LINK_PortUp(app.link);
  // The frames from associating open the exchange. Pump returns when the link has nothing left to
  // send, so the outcome is settled before the link is stopped.
  Pump(app, *run->ap, run->ap->Associate());
  // Stopping while the callback and app are still in place lets the last state change be recorded;
  // the tests expect it as the final 1 in app.states.
  KSSTK_LINK_Stop(app.link);
  KSSTK_Release(app.link);
  KSSTK_Release(app.identity);
  KSSTK_Release(context);
}

class ClientCertificate : public ::testing::TestWithParam<std::tuple<int, Source>> {
 protected:
  void SetUp() override { ASSERT_EQ(KSSTK_Initialize(), 0u); }
  void TearDown() override { KSSTK_Uninitialize(); }
  // Returns null when the chosen server did not start, having already reported why, so a test must
  // return at once. missingPeerIsFailure decides whether that counts as a failure or is just
  // logged.
  eap::RadiusServer* server() {
    const int i = std::get<0>(GetParam());
    if (g_servers->ready[i]) return g_servers->server[i].get();
    if (eap::missingPeerIsFailure()) {
      ADD_FAILURE() << g_servers->problem[i];
    } else {
      GTEST_LOG_(INFO) << "skipped: " << g_servers->problem[i];
    }
    return nullptr;
  }
};

TEST_P(ClientCertificate, EapTlsInstallsTheAccessPointsKeys) {
  eap::RadiusServer* s = server();
  if (s == nullptr) return;
  Outcome run;
  Authenticate(*s, std::get<1>(GetParam()), g_servers->store.keyPassphrase, &run);
  EXPECT_TRUE(run.ap->EapAccepted()) << run.ap->Error() << "\n" << s->logTail();
  EXPECT_TRUE(run.ap->Keyed()) << run.ap->Error();
  EXPECT_GE(run.app.keyPassphraseQuestions, 1u);
  // Down again when the link stops.
  EXPECT_EQ(run.app.states, std::vector<uint32_t>({1, 2, 3, 4, 1}));
  // ASSERT, because the lines below index the vector. The order matters as well: the pairwise key
  // is installed before the group key.
  ASSERT_EQ(run.app.keys.size(), 2u);
  EXPECT_EQ(run.app.keys[0], run.ap->PairwiseKey());
  EXPECT_EQ(run.app.keys[1], run.ap->GroupKey());
}

TEST_P(ClientCertificate, DynamicWepKeysAsTheAccessPointSentThem) {
  eap::RadiusServer* s = server();
  if (s == nullptr) return;
  Outcome run;
  Authenticate(*s, std::get<1>(GetParam()), g_servers->store.keyPassphrase, &run, true);
  ASSERT_TRUE(run.ap->Keyed()) << run.ap->Error() << "\n" << s->logTail();
  EXPECT_EQ(run.app.states, std::vector<uint32_t>({1, 2, 3, 4, 1}));
  // In this mode the keys arrive through the WEP record and not the add-key record, so the two
  // lists in App tell the paths apart.
  EXPECT_TRUE(run.app.keys.empty());
  ASSERT_EQ(run.app.wepKeys.size(), 2u);
  // The broadcast key decrypted from its key field, the unicast key from the encryption key.
  EXPECT_EQ(run.app.wepKeys[0].first, 1u);
  EXPECT_EQ(run.app.wepKeys[0].second, run.ap->WepBroadcastKey());
  EXPECT_EQ(run.app.wepKeys[1].first, 0x80000000u);
  EXPECT_EQ(run.app.wepKeys[1].second, run.ap->WepUnicastKey());
  // 13 bytes are the 104 secret bits of a long WEP key.
  EXPECT_EQ(run.app.wepKeys[1].second.size(), 13u);
}

TEST_P(ClientCertificate, AWrongKeyPassphraseSignsNothing) {
  eap::RadiusServer* s = server();
  if (s == nullptr) return;
  Outcome run;
  Authenticate(*s, std::get<1>(GetParam()), "not-the-pass-phrase", &run);
  // Shows that the run got as far as asking for the pass phrase, so the missing acceptance below
  // is not due to a failure before that point.
  EXPECT_GE(run.app.keyPassphraseQuestions, 1u);
  EXPECT_FALSE(run.ap->EapAccepted());
  EXPECT_TRUE(run.app.keys.empty());
}

// Two servers times two sources give four runs, with names such as "hostapd_thumbprint".
// GoogleTest allows letters, digits and underscores in these names and needs them to be unique.
INSTANTIATE_TEST_SUITE_P(Servers, ClientCertificate,
                         ::testing::Combine(::testing::Values(0, 1),
                                            ::testing::Values(Source::kThumbprint, Source::kFile)),
                         [](const auto& i) {
                           return std::string(std::get<0>(i.param) == 0 ? "hostapd"
                                                                        : "freeradius") +
                                  (std::get<1>(i.param) == Source::kThumbprint ? "_thumbprint"
                                                                               : "_file");
                         });

}  // namespace
