// The toolkit through its functions and the synchronous link: record layouts, the network
// record, the refusal matrix, and whole authentications against hostapd and FreeRADIUS with the
// application's callback relaying frames to the test access point.
#include <gtest/gtest.h>
#include <openssl/md5.h>

#include <cstring>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>

#include "hs/bytes.h"
#include "hs/testing/eap/process.h"
#include "hs/testing/eap/radius_servers.h"
#include "hs/testing/test_ap.h"
#include "ksSuppLinkImp.h"
#include "ksSuppToolkit.h"
#include "support/toolkit_app.h"

using namespace hs::testing;
using namespace ksLayout;
using Bytes = std::vector<uint8_t>;
using toolkit_test::App;
using toolkit_test::Callback;
using toolkit_test::NetworkRecord;
using toolkit_test::Pump;
using toolkit_test::U32;

namespace {

TEST(Toolkit, RecordsAtTheirOffsets) {
  App app;
  ksSuppLinkSynchronous link;
  link.SetCallback(Callback, &app);
  const byte key40[40] = {1, 2, 3};
  const byte bssid[6] = {1, 2, 3, 4, 5, 6};
  link.InstallKey(0x000FAC04, 0x40000001, key40, 40, bssid, 0x0000000500000007ull);
  link.InstallKey(0, 0xFFFFFFFFu, key40, 16, bssid, 0);
  link.ReportRogueAp(26, 4, bssid, "an access point name");
  link.ReportLinkState(4);
  ASSERT_EQ(app.records.size(), 4u);
  const Bytes& add = app.records[0];
  EXPECT_EQ(add.size(), 84u);
  EXPECT_EQ(U32(add.data(), 4), KSSTK_CB_ADD_KEY);
  EXPECT_EQ(U32(add.data(), kAddSuite), 0x000FAC04u);
  EXPECT_EQ(U32(add.data(), kAddLength), 60u);
  EXPECT_EQ(U32(add.data(), kAddIndex), 0x40000001u);
  EXPECT_EQ(U32(add.data(), kAddKeyLength), 32u);
  EXPECT_EQ(Bytes(add.begin() + kAddBssid, add.begin() + kAddBssid + 6), Bytes(bssid, bssid + 6));
  EXPECT_EQ(U32(add.data(), kAddRscLow), 7u);
  EXPECT_EQ(U32(add.data(), kAddRscHigh), 5u);
  const Bytes& unindexed = app.records[1];
  EXPECT_EQ(U32(unindexed.data(), 4), KSSTK_CB_ADD_KEY_UNINDEXED);
  EXPECT_EQ(U32(unindexed.data(), kAddIndex), 0u);
  EXPECT_EQ(Bytes(unindexed.begin() + kAddBssid, unindexed.begin() + kAddBssid + 6),
            Bytes(6, 0xFF));
  const Bytes& rogue = app.records[2];
  EXPECT_EQ(rogue.size(), 44u);
  EXPECT_EQ(rogue[kRogueReason], 4);
  EXPECT_EQ(std::string(rogue.begin() + kRogueName, rogue.begin() + kRogueName + 16),
            "an access point ");
  EXPECT_EQ(U32(app.records[3].data(), kLinkStateValue), 4u);
  // The issuer word names the link, for the application to look up.
  EXPECT_EQ(U32(app.records[3].data(), 8), link.GetHandle());
  EXPECT_EQ(app.lookedUpIssuer, 4u);
}

TEST(Toolkit, ChainVerdictFailsClosedAndAnswersAreChecked) {
  ksSuppLinkSynchronous link;
  const byte der[3] = {0x30, 0x01, 0x00};
  KS_CERT_BLOB blob{der, 3};
  EXPECT_EQ(link.ValidateServerChain(nullptr, nullptr, &blob, 1), 8);  // no callback
  link.SetCallback(
      [](void*, uint8_t* record) {
        hs::ByteWriter w(record, kChainSize);
        w.u32leAt(kChainVerdict, 0);
        return 0;
      },
      nullptr);
  EXPECT_EQ(link.ValidateServerChain(nullptr, nullptr, &blob, 1), 0);
  // A password answer as long as the buffer is refused; one that fits is taken.
  ksSuppLinkSynchronous pw;
  static const char* answer = nullptr;
  pw.SetCallback(
      [](void*, uint8_t* record) {
        char* copy = nullptr;
        KSSTK_DuplicateString(answer, &copy);
        const uint32_t word =
            KSSTK_RECORD_RegisterAnswer(copy, static_cast<uint32_t>(strlen(copy) + 1));
        hs::ByteWriter w(record, kPasswordSize);
        w.u32leAt(kPasswordAnswer, word);
        return 0;
      },
      nullptr);
  char buffer[8];
  answer = "1234567";
  EXPECT_TRUE(pw.GetPassword(nullptr, buffer, sizeof buffer));
  EXPECT_STREQ(buffer, "1234567");
  answer = "12345678";
  EXPECT_FALSE(pw.GetPassword(nullptr, buffer, sizeof buffer));
  EXPECT_STREQ(buffer, "");
  answer = "ab\xFFgh";  // cut before the invalid byte
  EXPECT_TRUE(pw.GetPassword(nullptr, buffer, sizeof buffer));
  EXPECT_STREQ(buffer, "ab");
}

TEST(Toolkit, SynchronousRefusals) {
  KSSTK_HANDLE link = nullptr;
  KSSTK_LINK_CreateSynchronous(nullptr, &link);
  auto* sync = static_cast<ksSuppLink*>(static_cast<dcfRefCount*>(link));
  uint32_t ms = 12345;
  EXPECT_EQ(KSSTK_LINK_Process(link, &ms), 0xFFFFFFFFu);
  EXPECT_EQ(ms, 12345u);
  EXPECT_EQ(sync->PortUp(), 0xFFFFFFFFu);
  EXPECT_EQ(sync->ReceiveEapol(nullptr, 0), 0xFFFFFFFFu);
  EXPECT_EQ(sync->SetPassphrase("x", nullptr, 0), 0u);
  EXPECT_EQ(sync->Run(), 0xFFFFFFFFu);
  KSSTK_LINK_Start(link);
  EXPECT_EQ(sync->SetCallback(nullptr, nullptr), 0xFFFFFFFFu);
  EXPECT_EQ(KSSTK_LINK_Process(link, &ms), 0u);
  EXPECT_EQ(ms, 60000u);
  // Settings of length 12: only the two periods change; the copy says 28.
  uint8_t settings[12] = {};
  hs::ByteWriter w(settings, sizeof settings);
  w.u32leAt(0, 12);
  w.u32leAt(4, 1111);
  w.u32leAt(8, 2222);
  EXPECT_EQ(KSSTK_LINK_SetSettings(link, settings), 0u);
  uint8_t* copy = nullptr;
  EXPECT_EQ(KSSTK_LINK_GetSettings(link, &copy), 0u);
  EXPECT_EQ(U32(copy, 0), 28u);
  EXPECT_EQ(U32(copy, 4), 1111u);
  EXPECT_EQ(U32(copy, 8), 2222u);
  EXPECT_EQ(U32(copy, 12), 30000u);
  KSSTK_Free(copy);
  uint32_t types[1] = {4};
  KSSTK_HANDLE identity = nullptr;
  KSSTK_IDENTITY_Create(nullptr, &identity);
  EXPECT_EQ(KSSTK_IDENTITY_SetMethodList(identity, 13, types, 1), 0xFFFFFFFFu);
  EXPECT_EQ(KSSTK_IDENTITY_SetMethodList(identity, 25, types, 1), 0u);
  char* empty = nullptr;
  KSSTK_DuplicateString(nullptr, &empty);
  EXPECT_STREQ(empty, "");
  KSSTK_Free(empty);
  KSSTK_Release(identity);
  KSSTK_Release(link);
}

TEST(Toolkit, NetworkRecordLengths) {
  KSSTK_HANDLE link = nullptr;
  KSSTK_LINK_CreateSynchronous(nullptr, &link);
  KSSTK_LINK_Start(link);
  uint8_t zero[kNetSize] = {};
  EXPECT_EQ(KSSTK_LINK_SetNetworkInfo(link, zero), KSSTK_E_FAIL);
  // Length 44: the mode words, addresses and pass phrase word are read, the SSID length is not.
  ApConfig c;
  c.psk = true;
  c.passphrase = "pass phrase one";
  TestAccessPoint ap(c);
  NetworkRecord net;
  net.Fill(c, ap, 1, 0);
  hs::ByteWriter w(net.bytes, sizeof net.bytes);
  w.u32leAt(kNetLength, 44);
  EXPECT_EQ(KSSTK_LINK_SetNetworkInfo(link, net.bytes), 0u);
  auto* imp = static_cast<ksSuppLinkSynchronous*>(static_cast<dcfRefCount*>(link));
  KSSTK_LINK_PortUp(link);
  kestraneSuppNetworkInfo* info = imp->Link().GetNetworkInfo();
  EXPECT_EQ(info->GetKeyType(), 1);
  EXPECT_STREQ(info->GetPassphrase().CStr(), "pass phrase one");
  EXPECT_EQ(info->GetSSID().GetLength(), 0u);
  EXPECT_EQ(info->GetSupplicantIE().GetLength(), 0u);
  KSSTK_Release(link);
}

// Real servers.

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
    char pattern[] = "/tmp/toolkit-servers-XXXXXX";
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

std::string g_log;
void CollectLog(int, int, const char* text, const void* data, uint32_t length) {
  g_log += text;
  // A data block would be dumped by an application: it must hold no secret either.
  if (data != nullptr) g_log.append(static_cast<const char*>(data), length);
}

std::string Hex(const Bytes& b) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (uint8_t v : b) {
    s += digits[v >> 4];
    s += digits[v & 15];
  }
  return s;
}

bool Contains(const std::string& hay, const Bytes& needle) {
  if (needle.empty()) return false;
  std::string upper = Hex(needle);
  for (char& c : upper) c = static_cast<char>(toupper(c));
  return hay.find(std::string(needle.begin(), needle.end())) != std::string::npos ||
         hay.find(Hex(needle)) != std::string::npos || hay.find(upper) != std::string::npos;
}

class ToolkitServers : public ::testing::TestWithParam<int> {};

TEST_P(ToolkitServers, AuthenticatesThroughTheToolkit) {
  const int i = GetParam();
  if (!g_servers->ready[i]) {
    if (eap::missingPeerIsFailure()) {
      ADD_FAILURE() << g_servers->problem[i];
    } else {
      GTEST_LOG_(INFO) << "skipped: " << g_servers->problem[i];
    }
    return;
  }
  g_log.clear();
  KSSTK_SetLogCallback(CollectLog);
  KSSTK_SetLogLevel(4);
  ASSERT_EQ(KSSTK_Initialize(), 0u);
  eap::RadiusServer& s = *g_servers->server[i];
  ApConfig c;
  c.radiusPort = s.port();
  c.radiusSecret = s.secret();
  TestAccessPoint ap(c);
  App app;
  KSSTK_HANDLE context = nullptr;
  KSSTK_CONTEXT_Create(&context);
  KSSTK_CONTEXT_Complete(context);
  KSSTK_IDENTITY_Create(context, &app.identity);
  KSSTK_IDENTITY_SetUserName(app.identity, "alice");
  KSSTK_IDENTITY_SetPassword(app.identity, "Secret-Alice1");
  const uint32_t types[] = {26};
  KSSTK_IDENTITY_SetEapTypes(app.identity, types, 1);
  KSSTK_IDENTITY_Complete(app.identity);
  KSSTK_LINK_CreateSynchronous(context, &app.link);
  KSSTK_LINK_SetCallback(app.link, Callback, &app);
  KSSTK_LINK_Start(app.link);
  NetworkRecord net;
  net.Fill(c, ap, 2, 1);
  ASSERT_EQ(KSSTK_LINK_UpdateNetworkInfo(app.link, net.bytes), 0u);
  KSSTK_LINK_PortUp(app.link);
  Pump(app, ap, ap.Associate());
  uint32_t ms = 0;
  EXPECT_EQ(KSSTK_LINK_Process(app.link, &ms), 0u);
  EXPECT_TRUE(ap.Keyed()) << ap.Error() << "\n" << s.logTail();
  EXPECT_EQ(app.states, std::vector<uint32_t>({1, 2, 3, 4}));
  ASSERT_EQ(app.keys.size(), 2u);
  EXPECT_EQ(app.keys[0], ap.PairwiseKey());
  EXPECT_EQ(app.keys[1], ap.GroupKey());
  // Nothing secret reached the log, neither raw nor as hex.
  EXPECT_FALSE(g_log.empty());
  EXPECT_EQ(g_log.find("Secret-Alice1"), std::string::npos);
  EXPECT_FALSE(Contains(g_log, ap.Pmk()));
  EXPECT_FALSE(Contains(g_log, ap.PairwiseKey()));
  EXPECT_FALSE(Contains(g_log, ap.GroupKey()));
  KSSTK_LINK_Stop(app.link);
  KSSTK_Release(app.link);
  KSSTK_Release(app.identity);
  KSSTK_Release(context);
  KSSTK_Uninitialize();
  KSSTK_SetLogCallback(nullptr);
  KSSTK_SetLogLevel(0);
}

INSTANTIATE_TEST_SUITE_P(Servers, ToolkitServers, ::testing::Values(0, 1), [](const auto& i) {
  return std::string(i.param == 0 ? "hostapd" : "freeradius");
});

TEST(Toolkit, PreSharedKeyLogHoldsNoPassphraseOrKey) {
  g_log.clear();
  KSSTK_SetLogCallback(CollectLog);
  KSSTK_SetLogLevel(4);
  ApConfig c;
  c.psk = true;
  c.passphrase = "a known pass phrase";
  TestAccessPoint ap(c);
  App app;
  KSSTK_LINK_CreateSynchronous(nullptr, &app.link);
  KSSTK_LINK_SetCallback(app.link, Callback, &app);
  KSSTK_LINK_Start(app.link);
  NetworkRecord net;
  net.Fill(c, ap, 1, 0);
  KSSTK_LINK_SetNetworkInfo(app.link, net.bytes);
  KSSTK_LINK_PortUp(app.link);
  Pump(app, ap, ap.Associate());
  EXPECT_TRUE(ap.Keyed()) << ap.Error();
  ASSERT_EQ(app.keys.size(), 2u);
  EXPECT_EQ(app.keys[0], ap.PairwiseKey());
  EXPECT_EQ(g_log.find("a known pass phrase"), std::string::npos);
  EXPECT_FALSE(Contains(g_log, ap.Pmk()));
  EXPECT_FALSE(Contains(g_log, ap.PairwiseKey()));
  KSSTK_Release(app.link);
  KSSTK_SetLogCallback(nullptr);
  KSSTK_SetLogLevel(0);
}

}  // namespace

namespace {

TEST(Toolkit, IdentityCompleteOuterIdentityAndTlsIdentities) {
  KS_Initialize();
  KSSTK_HANDLE context = nullptr;
  KSSTK_CONTEXT_Create(&context);
  EXPECT_EQ(KSSTK_CONTEXT_Complete(context), 0u);
  struct Case {
    std::vector<uint32_t> types;
    std::vector<int> kept;
    const char* outer;
  };
  const Case cases[] = {{{25, 26}, {25}, "anon"},  // mixed: only the tunnel stays
                        {{26, 4}, {26, 4}, ""},    // no tunnel: the outer identity goes
                        {{21, 25}, {21, 25}, "anon"}};
  for (const Case& c : cases) {
    KSSTK_HANDLE h = nullptr;
    KSSTK_IDENTITY_Create(context, &h);
    KSSTK_IDENTITY_SetOuterIdentity(h, "anon");
    KSSTK_IDENTITY_SetEapTypes(h, c.types.data(), static_cast<uint32_t>(c.types.size()));
    KSSTK_IDENTITY_Complete(h);
    auto* id = static_cast<kestraneSuppIdentity*>(static_cast<dcfRefCount*>(h));
    EXPECT_STREQ(id->GetOuterIdentity().CStr(), c.outer);
    std::vector<int> kept;
    for (uint32_t i = 0; i < id->GetMethodList().GetLength(); ++i) {
      kept.push_back(id->GetMethodList().GetAt(i));
    }
    EXPECT_EQ(kept, c.kept);
    EXPECT_NE(id->GetTlsIdentity(false), nullptr);
    EXPECT_EQ(id->GetCryptoIdentity(true), nullptr);
    KSSTK_Release(h);
  }
  // Without a built crypto object the identity reports 0x7000.
  KSSTK_HANDLE bare = nullptr;
  KSSTK_CONTEXT_Create(&bare);
  KSSTK_HANDLE h = nullptr;
  KSSTK_IDENTITY_Create(bare, &h);
  KSSTK_IDENTITY_Complete(h);
  auto* id = static_cast<kestraneSuppIdentity*>(static_cast<dcfRefCount*>(h));
  EXPECT_EQ(id->GetCryptoIdentityOption(false), 0x7000u);
  KSSTK_Release(h);
  KSSTK_Release(bare);
  KSSTK_Release(context);
  KS_Cleanup();
}

}  // namespace

namespace {

TEST(Toolkit, StandAloneMethodAnswersAnMd5Challenge) {
  KSSTK_HANDLE context = nullptr, identity = nullptr, method = nullptr;
  KSSTK_CONTEXT_Create(&context);
  KSSTK_IDENTITY_Create(context, &identity);
  KSSTK_IDENTITY_SetUserName(identity, "alice");
  KSSTK_IDENTITY_SetPassword(identity, "pw");
  KSSTK_EAPMETHOD_Create(context, 4, &method);
  KSSTK_EAPMETHOD_SetIdentity(method, identity);
  ASSERT_EQ(KSSTK_EAPMETHOD_Start(method), 0u);
  Bytes request = {1, 7, 0, 22, 4, 16};
  for (int i = 0; i < 16; ++i) request.push_back(static_cast<uint8_t>(i));
  KSSTK_EAPMETHOD_Process(method, request.data(), static_cast<uint32_t>(request.size()));
  uint8_t response[64];
  uint32_t length = 0;
  KSSTK_EAPMETHOD_GetResponse(method, response, sizeof response, &length);
  ASSERT_GE(length, 22u);
  Bytes input = {7, 'p', 'w'};
  input.insert(input.end(), request.begin() + 6, request.end());
  unsigned char digest[16];
  MD5(input.data(), input.size(), digest);
  EXPECT_EQ(Bytes(response + 6, response + 22), Bytes(digest, digest + 16));
  KSSTK_DATA_BLOCK keys{nullptr, 7};
  EXPECT_EQ(KSSTK_EAPMETHOD_GetSessionKeys(method, &keys), KSSTK_E_FAIL);
  EXPECT_EQ(keys.data, nullptr);
  EXPECT_EQ(keys.length, 0u);
  KSSTK_EAPMETHOD_Succeeded(method);
  KSSTK_Release(method);
  KSSTK_Release(identity);
  KSSTK_Release(context);
}

}  // namespace

namespace {

struct Answering {
  Bytes signature;
  uint8_t error = 0;
  const char* text = nullptr;
  uint32_t result = 0;
};

int Answer(void* user, uint8_t* record) {
  Answering& a = *static_cast<Answering*>(user);
  const uint32_t code = U32(record, 4);
  hs::ByteWriter w(record, U32(record, 0));
  if (code == KSSTK_CB_SIGN) {
    KSSTK_DATA_BLOCK block{nullptr, 0};
    KSSTK_SetDataBlock(&block, a.signature.data(), static_cast<uint32_t>(a.signature.size()));
    w.u32leAt(kSignAnswer, KSSTK_RECORD_RegisterAnswer(block.data, block.length));
    w.u32leAt(kSignAnswer + 4, block.length);
    w.u8At(kSignError, a.error);
  } else if (code == KSSTK_CB_GET_SUBSCRIBER_STRING) {
    if (a.text != nullptr) {
      char* copy = nullptr;
      KSSTK_DuplicateString(a.text, &copy);
      w.u32leAt(kSubStringAnswer,
                KSSTK_RECORD_RegisterAnswer(copy, static_cast<uint32_t>(strlen(copy) + 1)));
    }
    w.u32leAt(kSubStringResult, a.result);
  }
  return 0;
}

TEST(Toolkit, SigningAndSubscriberAnswers) {
  Answering a;
  ksSuppLinkSynchronous link;
  link.SetCallback(Answer, &a);
  const byte hash[20] = {9};
  const byte data[36] = {1};
  byte out[8];
  int outLength = 0;
  EXPECT_FALSE(link.SignWithCertificate(nullptr, 115, 0, hash, data, 36, nullptr, 0, out, 8,
                                        &outLength));  // no record at all
  a.signature = {5, 6, 7};
  EXPECT_TRUE(
      link.SignWithCertificate(nullptr, 114, 0, hash, data, 36, nullptr, 0, out, 8, &outLength));
  EXPECT_EQ(outLength, 3);
  EXPECT_EQ(Bytes(out, out + 3), a.signature);
  a.signature.assign(9, 1);  // longer than the room given
  EXPECT_FALSE(
      link.SignWithCertificate(nullptr, 116, 0, hash, data, 36, nullptr, 0, out, 8, &outLength));
  dcfSecureCharString text;
  uint32_t result = 0;
  a.text = "001010123456789";
  EXPECT_TRUE(link.GetSubscriberString(nullptr, 18, 1, text, &result));
  EXPECT_STREQ(text.CStr(), "001010123456789");
  a.text = nullptr;
  a.result = 0x6000;
  EXPECT_TRUE(link.GetSubscriberString(nullptr, 18, 2, text, &result));
  EXPECT_EQ(result, 0x6000u);
  EXPECT_FALSE(text.IsSet());
}

}  // namespace
