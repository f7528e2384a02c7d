// TLS-based methods through the toolkit against hostapd and FreeRADIUS. EAP-TLS with the client
// certificate taken from the "my" store by thumbprint and from its ".cer" file with its key file:
// the key is opened with the pass phrase the application answers, the signature comes from the
// certificate library, and the installed keys are the ones the access point derived. EAP-FAST
// with the application keeping the PAC through the PAC records.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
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

// One instance serves the whole program, so both server processes start once. A server's slot
// number in the three arrays is also the first element of the test parameter.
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
    // The template is edited in place by mkdtemp, so it has to be a local array.
    g_servers->dir = mkdtemp(pattern);
    // The stores are found where the program runs, as wsupd finds them in its directory.
    fs::current_path(g_servers->dir);
    // The relative store directories land in the temporary directory because the working directory
    // was changed first.
    const bool pkiOk = MakeClientStore(g_servers->dir + "/pki", &g_servers->store);
    g_servers->server[0] = std::make_unique<eap::HostapdServer>();
    g_servers->server[1] = std::make_unique<eap::FreeRadiusServer>("md5");
    // The same user serves both groups of tests: the certificate tests use TLS, and the PAC test
    // uses FAST with MSCHAPV2 inside and this password.
    const std::vector<eap::RadiusUser> users = {{"alice", "Secret-Alice1", "TLS,FAST", "MSCHAPV2"}};
    for (int i = 0; i < 2; ++i) {
      // The returned text is the reason a server can't be used, and empty when it can. One server
      // failing to start does not keep the other from being tested.
      g_servers->problem[i] = eap::startForTest(*g_servers->server[i], g_servers->dir,
                                                g_servers->store.pki, pkiOk, users);
      g_servers->ready[i] = g_servers->problem[i].empty();
    }
  }
  void TearDown() override {
    // Order matters: stop the processes that use the directory, leave it, then delete it.
    for (auto& s : g_servers->server) s->stop();
    fs::current_path("/");
    std::filesystem::remove_all(g_servers->dir);
    delete g_servers;
  }
};
// Registration happens during static initialisation, ahead of the test run, and GoogleTest deletes
// the environment itself.
const ::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new Environment());

enum class Source { kThumbprint, kFile };

// The access point sits behind a pointer because it needs its configuration when constructed,
// which Authenticate builds after the test has declared the Outcome.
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
  run->ap = std::make_unique<TestAccessPoint>(c);
  App& app = run->app;
  // Sends the server's chain to the toolkit's default callback for judging, from within Callback.
  app.judgeChains = true;
  app.keyPassphrase = keyPassphrase;
  const ClientStore& store = g_servers->store;
  KSSTK_HANDLE context = nullptr;
  KSSTK_CONTEXT_Create(&context);
  KSSTK_CONTEXT_Complete(context);
  KSSTK_IDENTITY_Create(context, &app.identity);
  KSSTK_IDENTITY_SetUserName(app.identity, "alice");
  // The EAP type number of EAP-TLS.
  const uint32_t types[] = {13};
  KSSTK_IDENTITY_SetEapTypes(app.identity, types, 1);
  // Both branches select the same client certificate, so the tests expect the same result from
  // either source.
  if (source == Source::kThumbprint) {
    KSSTK_IDENTITY_SetCertificateThumbprint(app.identity, store.clientThumbprint.data());
  } else {
    KSSTK_IDENTITY_SetCertificateFile(app.identity, store.clientCer.c_str(),
                                      store.clientPfx.c_str());
  }
  // Everything the identity needs is set before this call, and the link that will ask for it is
  // created afterwards.
  KSSTK_IDENTITY_Complete(app.identity);
  KSSTK_LINK_CreateSynchronous(context, &app.link);
  KSSTK_LINK_SetCallback(app.link, Callback, &app);
  KSSTK_LINK_Start(app.link);
  NetworkRecord net;
  net.Fill(c, *run->ap, 2, 1);
  // Replaces two fields Fill has just set; the remaining fields, buffers included, stay as Fill
  // wrote them.
  if (dynamicWep) {
    hs::ByteWriter w(net.bytes, sizeof net.bytes);
    w.u32leAt(ksLayout::kNetAuthMode, 1);  // open
    w.u32leAt(ksLayout::kNetCipher, 1);    // WEP
  }
  KSSTK_LINK_UpdateNetworkInfo(app.link, net.bytes);
  KSSTK_LINK_PortUp(app.link);
  // Runs the complete conversation on this thread: the callback queues the link's frames while
  // Pump delivers the access point's.
  Pump(app, *run->ap, run->ap->Associate());
  // The stop itself reports a state, so it has to come while the callback can still reach app.
  // After the releases the handles left in app must not be used; the recorded keys, states and
  // counters stay valid.
  KSSTK_LINK_Stop(app.link);
  KSSTK_Release(app.link);
  KSSTK_Release(app.identity);
  KSSTK_Release(context);
}

class ClientCertificate : public ::testing::TestWithParam<std::tuple<int, Source>> {
 protected:
  void SetUp() override { ASSERT_EQ(KSSTK_Initialize(), 0u); }
  void TearDown() override { KSSTK_Uninitialize(); }
  // Null means that the reason has been reported and the test should end there. An unavailable
  // server is a failure or a logged skip, depending on missingPeerIsFailure.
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
  // Stops the test before the indexing below if a key is missing or there is one too many.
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
  // No key may come through the add-key record here; both WEP keys are checked in their own list.
  EXPECT_TRUE(run.app.keys.empty());
  ASSERT_EQ(run.app.wepKeys.size(), 2u);
  // The broadcast key decrypted from its key field, the unicast key from the encryption key.
  EXPECT_EQ(run.app.wepKeys[0].first, 1u);
  EXPECT_EQ(run.app.wepKeys[0].second, run.ap->WepBroadcastKey());
  EXPECT_EQ(run.app.wepKeys[1].first, 0x80000000u);
  EXPECT_EQ(run.app.wepKeys[1].second, run.ap->WepUnicastKey());
  // The length of a 104-bit WEP key.
  EXPECT_EQ(run.app.wepKeys[1].second.size(), 13u);
}

TEST_P(ClientCertificate, AWrongKeyPassphraseSignsNothing) {
  eap::RadiusServer* s = server();
  if (s == nullptr) return;
  Outcome run;
  Authenticate(*s, std::get<1>(GetParam()), "not-the-pass-phrase", &run);
  // Without this check a run that broke off before the key was needed would pass the two
  // expectations below as well.
  EXPECT_GE(run.app.keyPassphraseQuestions, 1u);
  EXPECT_FALSE(run.ap->EapAccepted());
  EXPECT_TRUE(run.app.keys.empty());
}

// The generator lambda turns a parameter such as (1, kFile) into "freeradius_file"; the names must
// differ between parameters.
INSTANTIATE_TEST_SUITE_P(Servers, ClientCertificate,
                         ::testing::Combine(::testing::Values(0, 1),
                                            ::testing::Values(Source::kThumbprint, Source::kFile)),
                         [](const auto& i) {
                           return std::string(std::get<0>(i.param) == 0 ? "hostapd"
                                                                        : "freeradius") +
                                  (std::get<1>(i.param) == Source::kThumbprint ? "_thumbprint"
                                                                               : "_file");
                         });

// The application's PAC store, answering the PAC records.
struct PacApp : App {
  std::map<Bytes, Bytes> pacs;  // by A-ID
  // The PAC records in order of arrival, with the user name where there is one, such as "find
  // alice". The test compares this log to prove the sequence of the two conversations.
  std::vector<std::string> calls;
  std::vector<uint32_t> outcomes;
};

// Reads a buffer the toolkit lends through a word at offset with its length at offset + 4. An
// unknown word, or a block shorter than the stated length, gives empty bytes; a longer block is
// cut to that length. The result is a copy, so it can be kept after the callback returns.
Bytes LentBlock(const uint8_t* record, uint32_t offset) {
  uint32_t n = 0;
  const void* p = KSSTK_RECORD_Lookup(U32(record, offset), &n);
  const uint32_t length = U32(record, offset + 4);
  if (p == nullptr || n < length) return {};
  return Bytes(static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + length);
}

// Text carries no separate length in the record, so the size of the block limits the search for
// the terminator. A missing or empty block gives "-", which keeps the call log readable.
std::string LentText(const uint8_t* record, uint32_t offset) {
  uint32_t n = 0;
  const char* p = static_cast<const char*>(KSSTK_RECORD_Lookup(U32(record, offset), &n));
  return p != nullptr && n > 0 ? std::string(p, strnlen(p, n)) : std::string("-");
}

// Answers the three PAC records itself and passes all others on to Callback. PAC records therefore
// appear in app.calls and not in app.codes or app.records.
int PacCallback(void* user, uint8_t* record) {
  PacApp& app = *static_cast<PacApp*>(user);
  using namespace ksLayout;
  const uint32_t code = U32(record, 4);
  // The writer is bounded by the record's own length, taken from its first word.
  hs::ByteWriter w(record, U32(record, 0));
  if (code == KSSTK_CB_FIND_PAC) {
    app.calls.push_back("find " + LentText(record, kFindPacUser));
    auto found = app.pacs.find(LentBlock(record, kFindPacId));
    // The stored PAC is put into a toolkit data block, and its registered word and length go into
    // the answer fields.
    if (found != app.pacs.end()) {
      KSSTK_DATA_BLOCK b{nullptr, 0};
      KSSTK_SetDataBlock(&b, found->second.data(), static_cast<uint32_t>(found->second.size()));
      w.u32leAt(kFindPacAnswer, KSSTK_RECORD_RegisterAnswer(b.data, b.length));
      w.u32leAt(kFindPacAnswer + 4, b.length);
    }
    // Written whether or not the map had an entry. On the first lookup the map is empty, so the
    // answer word and length stay as they came, and the server then has to provision a PAC.
    w.u8At(kFindPacFound, 1);
    return 0;
  }
  if (code == KSSTK_CB_STORE_PAC) {
    app.calls.push_back("store " + LentText(record, kStorePacUser));
    // Keyed by the same identifier the find record carries, so a later lookup meets this entry. A
    // second PAC for the same A-ID replaces the first.
    app.pacs[LentBlock(record, kStorePacId)] = LentBlock(record, kStorePacPac);
    return 0;
  }
  if (code == KSSTK_CB_PAC_RESULT) {
    app.calls.push_back("result");
    app.outcomes.push_back(U32(record, kPacResultOutcome));
    return 0;
  }
  return Callback(user, record);
}

// A type of its own gives this test its own parameter list, while server() and the toolkit's start
// and shutdown are inherited. The Source element of the parameter is not used.
class FastServers : public ClientCertificate {};

TEST_P(FastServers, ProvisionsThenAuthenticatesUnderThePacTheApplicationKept) {
  eap::RadiusServer* s = server();
  if (s == nullptr) return;
  ApConfig c;
  c.radiusPort = s->port();
  c.radiusSecret = s->secret();
  TestAccessPoint ap(c);
  PacApp app;
  KSSTK_HANDLE context = nullptr;
  KSSTK_CONTEXT_Create(&context);
  KSSTK_CONTEXT_Complete(context);
  KSSTK_IDENTITY_Create(context, &app.identity);
  KSSTK_IDENTITY_SetUserName(app.identity, "alice");
  KSSTK_IDENTITY_SetPassword(app.identity, "Secret-Alice1");
  // 43 is the EAP type number of EAP-FAST and 26 that of MSCHAPv2. The list under 0 holds the
  // outer method, and the list under 43 the methods allowed inside its tunnel.
  const uint32_t outer[] = {43}, inner[] = {26};
  KSSTK_IDENTITY_SetMethodList(app.identity, 0, outer, 1);
  KSSTK_IDENTITY_SetMethodList(app.identity, 43, inner, 1);
  KSSTK_IDENTITY_Complete(app.identity);
  KSSTK_LINK_CreateSynchronous(context, &app.link);
  // The user pointer is the PacApp, since PacCallback casts it back to that type.
  KSSTK_LINK_SetCallback(app.link, PacCallback, &app);
  KSSTK_LINK_Start(app.link);
  NetworkRecord net;
  net.Fill(c, ap, 2, 1);
  KSSTK_LINK_UpdateNetworkInfo(app.link, net.bytes);
  KSSTK_LINK_PortUp(app.link);
  // Provisioning ends with the server's EAP-Failure; the session starts again and the second
  // conversation opens the tunnel with the stored PAC.
  Pump(app, ap, ap.Associate());
  EXPECT_TRUE(ap.Keyed()) << ap.Error() << "\n" << s->logTail(60);
  EXPECT_EQ(app.pacs.size(), 1u);
  // Guards the range below, which takes the first four entries.
  ASSERT_GE(app.calls.size(), 4u);
  // The first find comes up empty, the store keeps the provisioned PAC, the second find returns
  // it, and the result reports on its use. Entries after these four are allowed and not compared.
  EXPECT_EQ(std::vector<std::string>(app.calls.begin(), app.calls.begin() + 4),
            std::vector<std::string>({"find alice", "store alice", "find alice", "result"}));
  EXPECT_EQ(app.outcomes.front(), 0u);
  ASSERT_EQ(app.keys.size(), 2u);
  // Matching keys at both ends show that the second conversation, the one under the stored PAC,
  // carried through to the key handshake.
  EXPECT_EQ(app.keys[0], ap.PairwiseKey());
  EXPECT_EQ(app.keys[1], ap.GroupKey());
  KSSTK_LINK_Stop(app.link);
  KSSTK_Release(app.link);
  KSSTK_Release(app.identity);
  KSSTK_Release(context);
}

// hostapd only: FreeRADIUS 3.2 derives EAP-FAST's provisioning keys its own way (the method
// tests show it), so its PAC never opens a tunnel.
INSTANTIATE_TEST_SUITE_P(Servers, FastServers,
                         ::testing::Combine(::testing::Values(0),
                                            ::testing::Values(Source::kThumbprint)),
                         [](const auto&) { return std::string("hostapd"); });

}  // namespace
