#include "config.h"

#include <gtest/gtest.h>

#include <chrono>

#include "hs/bytes.h"
#include "supp_manager.h"
#include "support/daemon_fixture.h"

namespace {

using namespace wsupdtest;
using wsupd::Settings;

class ConfigTest : public DaemonTest {};

TEST_F(ConfigTest, ValueCodesMapToSettingsAndRefusals) {
  struct Case {
    uint32_t code;
    uint32_t value;
    int result;
    int32_t wsupd::WlsSettings::*field;
    int32_t stored;
  };
  const Case cases[] = {
      {0x222034, 0, 0, &wsupd::WlsSettings::networkMode, 1},
      {0x222034, 1, 0, &wsupd::WlsSettings::networkMode, 2},
      {0x222034, 2, -1, &wsupd::WlsSettings::networkMode, 0},
      {0x222040, 0, 0, &wsupd::WlsSettings::authMode, 1},
      {0x222040, 1, 0, &wsupd::WlsSettings::authMode, 2},
      {0x222040, 2, 0, &wsupd::WlsSettings::authMode, -1},
      {0x222040, 3, 0, &wsupd::WlsSettings::authMode, 3},
      {0x222040, 4, 0, &wsupd::WlsSettings::authMode, 3},
      {0x222040, 5, -1, &wsupd::WlsSettings::authMode, 0},
      {0x222040, 6, 0, &wsupd::WlsSettings::authMode, 4},
      {0x222040, 7, 0, &wsupd::WlsSettings::authMode, 4},
      {0x222040, 8, -1, &wsupd::WlsSettings::authMode, 0},
      {0x223410, 0, 0, &wsupd::WlsSettings::cipher, 1},
      {0x223410, 1, 0, &wsupd::WlsSettings::cipher, 0},
      {0x223410, 2, -1, &wsupd::WlsSettings::cipher, 0},
      {0x223410, 4, 0, &wsupd::WlsSettings::cipher, 2},
      {0x223410, 6, 0, &wsupd::WlsSettings::cipher, 3},
      {0x223410, 7, -1, &wsupd::WlsSettings::cipher, 0},
      {0x223488, 0, 0, &wsupd::WlsSettings::keyType, 1},
      {0x223488, 1, 0, &wsupd::WlsSettings::keyType, 2},
      {0x223488, 2, -1, &wsupd::WlsSettings::keyType, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.code << " value " << c.value);
    Settings().Reset();
    Settings().*c.field = 99;
    EXPECT_EQ(c.result, send(c.code, u32(c.value)));
    EXPECT_EQ(c.stored, Settings().*c.field);
  }
}

TEST_F(ConfigTest, ShortMissingAndUnknownMessagesAreRefusedBeforeAnythingIsRead) {
  EXPECT_EQ(-1, wsupd::WlsConfigDispatch(nullptr, 8));
  uint8_t three[3] = {0x34, 0x20, 0x22};
  EXPECT_EQ(-1, wsupd::WlsConfigDispatch(three, 3));
  EXPECT_EQ(-1, send(0x123456, u32(1)));
  // One byte short of what each handler reads.
  const std::pair<uint32_t, size_t> shortOnes[] = {
      {0x222014, 35}, {0x222034, 3},  {0x222040, 3}, {0x223410, 3}, {0x223488, 3}, {0x223404, 43},
      {0x223464, 3},  {0x223470, 23}, {0x22349C, 3}, {0x22348C, 3}, {0x223494, 3}, {0x2234AC, 3},
  };
  for (auto [code, n] : shortOnes) {
    SCOPED_TRACE(code);
    Settings().Reset();
    EXPECT_EQ(-1, send(code, std::vector<uint8_t>(n, 1)));
    EXPECT_EQ(2, Settings().networkMode);
    EXPECT_EQ(-1, Settings().eapType);
    EXPECT_FALSE(Settings().WepPresent(1));
  }
}

TEST_F(ConfigTest, EapTypesTextsWepKeysAndCertificateSettings) {
  EXPECT_EQ(0, send(0x223464, u32(43)));
  EXPECT_EQ(43, Settings().eapType);
  EXPECT_EQ(1u, Settings().fastCount);
  EXPECT_EQ(6u, Settings().fastList[0]);
  EXPECT_EQ(0, send(0x223464, u32(25)));
  ASSERT_EQ(2u, Settings().peapCount);
  EXPECT_EQ(26u, Settings().peapList[0]);
  EXPECT_EQ(-1, send(0x223464, u32(99)));

  Settings().Reset();
  EXPECT_EQ(0, send(0x223464, u32(26)));  // inner only: configured, no outer type
  EXPECT_TRUE(Settings().eapConfigured);
  EXPECT_EQ(-1, Settings().eapType);

  EXPECT_EQ(0, sendText(0x223468, "alice"));
  EXPECT_STREQ("alice", Settings().userName.c_str());
  EXPECT_EQ(0, sendText(0x223468, "bob"));
  EXPECT_STREQ("bob", Settings().userName.c_str());
  EXPECT_EQ(0, send(0x223468));
  EXPECT_EQ(nullptr, Settings().userName.c_str());
  // A text without its NUL is taken up to the message's end.
  EXPECT_EQ(0, send(0x223460, {'p', 'w'}));
  EXPECT_STREQ("pw", Settings().passphrase.c_str());

  std::vector<uint8_t> wep =
      cat(cat(u32(44), u32(0x80000002)), cat(u32(5), std::vector<uint8_t>(32, 7)));
  EXPECT_EQ(0, send(0x223404, wep));
  EXPECT_TRUE(Settings().WepPresent(2));
  std::vector<uint8_t> bad = cat(cat(u32(44), u32(4)), cat(u32(5), std::vector<uint8_t>(32, 7)));
  EXPECT_EQ(-1, send(0x223404, bad));
  EXPECT_FALSE(Settings().WepPresent(0));

  // Validation: any non-zero word is on; only 0 is off; the reset turns it on again.
  EXPECT_EQ(0, send(0x22349C, cat(u32(0x100), {'c', '.', 'c', 'e', 'r', 0})));
  EXPECT_EQ(1u, Settings().validateServerCert);
  EXPECT_STREQ("c.cer", wsupd::Certificates().name);
  EXPECT_EQ(1, Settings().authType);
  EXPECT_EQ(0, send(0x22349C, cat(u32(0), {'c', '.', 'c', 'e', 'r', 0})));
  EXPECT_EQ(0u, Settings().validateServerCert);
  Settings().Reset();
  EXPECT_EQ(1u, Settings().validateServerCert);

  // A name longer than the buffer is cut and ends in a NUL.
  EXPECT_EQ(0, send(0x22349C, cat(u32(1), std::vector<uint8_t>(400, 'x'))));
  EXPECT_EQ(255u, strlen(wsupd::Certificates().name));

  // Selectors replace each other; an empty selector message takes back only a path.
  EXPECT_EQ(0, sendText(0x2234C0, "my/key.pfx"));
  EXPECT_EQ(wsupd::CertSelector::pfxPath, wsupd::Certificates().selector);
  EXPECT_EQ(0, send(0x223470, cat(u32(0), std::vector<uint8_t>(20, 0xAB))));
  EXPECT_EQ(wsupd::CertSelector::thumbprint, wsupd::Certificates().selector);
  EXPECT_STREQ("", wsupd::Certificates().pfx);
  EXPECT_EQ(0, send(0x2234C0));
  EXPECT_EQ(wsupd::CertSelector::thumbprint, wsupd::Certificates().selector);
  EXPECT_EQ(0, sendText(0x2234C0, "k.pfx"));
  EXPECT_EQ(0, send(0x2234C0));
  EXPECT_EQ(wsupd::CertSelector::none, wsupd::Certificates().selector);
}

TEST_F(ConfigTest, BeforeTheStartSsidIsRefusedAtOnceAndStopEndsTheDaemon) {
  EXPECT_EQ(0, send(0x222034, u32(0)));
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(-1, send(0x222014, ssidPayload("net", 3)));
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(500));
  EXPECT_EQ(1, Settings().networkMode);  // nothing committed, nothing reset
  EXPECT_EQ(0, send(0x22345C));
  EXPECT_TRUE(wsupd::StopRequested());
}

TEST_F(ConfigTest, CommitBuildsTheIdentityHandsOverTheNetworkAndResets) {
  start();
  EXPECT_EQ(1, sendText(0x223458, "wlan0"));  // a second start changes nothing
  send(0x223464, u32(43));
  sendText(0x223468, "alice");
  sendText(0x22346C, "secret");
  send(0x22349C, cat(u32(1), {'m', '.', 'c', 'e', 'r', 0}));
  send(0x223470, cat(u32(0), std::vector<uint8_t>(20, 0x42)));
  send(0x222040, u32(7));
  send(0x223410, u32(6));
  sendText(0x223460, "pass phrase");
  send(0x22348C, u32(9));
  send(0x223494, u32(3));
  send(0x2234AC, u32(5));
  faketk::reset();
  sim.clearRequests();
  EXPECT_EQ(0, send(0x222014, ssidPayload("corp", 4)));

  auto calls = faketk::calls();
  auto has = [&](const std::string& s) {
    return std::find(calls.begin(), calls.end(), s) != calls.end();
  };
  EXPECT_TRUE(has("KSSTK_IDENTITY_SetUserName alice"));
  EXPECT_TRUE(has("KSSTK_IDENTITY_SetPassword set"));
  EXPECT_TRUE(has("KSSTK_IDENTITY_SetOuterIdentity anonymous"));
  EXPECT_TRUE(has("KSSTK_IDENTITY_SetMethodList 0 [43]"));
  EXPECT_TRUE(has("KSSTK_IDENTITY_SetMethodList 43 [6]"));
  EXPECT_TRUE(has("KSSTK_IDENTITY_SetMethodList 25 []"));
  EXPECT_TRUE(has("KSSTK_IDENTITY_SetCertificateFile m.cer (null)"));
  EXPECT_TRUE(has("KSSTK_IDENTITY_SetCertificateThumbprint 66"));
  EXPECT_TRUE(has("KSSTK_IDENTITY_Complete"));
  // PQX values, then the 0x2234AC one, each once.
  auto value = [&](uint32_t code) {
    auto r = requestsWith(code);
    return r.size() == 1 && r[0].input.size() == 4 ? hs::loadU32le(r[0].input.data()) : 0xFFu;
  };
  EXPECT_EQ(9u, value(0x22348C));
  EXPECT_EQ(3u, value(0x223494));
  EXPECT_EQ(5u, value(0x2234AC));

  // Reset: the next cycle starts over; PQX stays configured, the pending 0x2234AC goes.
  EXPECT_EQ(-1, Settings().eapType);
  EXPECT_EQ(nullptr, Settings().userName.c_str());
  EXPECT_EQ(0, Settings().authMode);
  EXPECT_TRUE(Settings().pqxConfigured);
  EXPECT_FALSE(Settings().acPending);
  EXPECT_EQ(wsupd::CertSelector::thumbprint, wsupd::Certificates().selector);

  // The supplicant thread takes the network and associates.
  ASSERT_TRUE(waitFor([&] { return !requestsWith(0x222014).empty(); }));
  ASSERT_TRUE(
      waitFor([] { return !faketk::callsStartingWith("KSSTK_LINK_SetPassphrase").empty(); }));
  EXPECT_EQ("KSSTK_LINK_SetPassphrase set corp",
            faketk::callsStartingWith("KSSTK_LINK_SetPassphrase")[0]);
}

TEST_F(ConfigTest, ACycleWithoutEapDropsTheIdentityAndUsesTheCommonName) {
  start();
  send(0x22349C, cat(u32(1), {'m', '.', 'c', 'e', 'r', 0}));
  send(0x223464, u32(13));
  faketk::reset();
  EXPECT_EQ(0, send(0x222014, ssidPayload("corp", 4)));
  EXPECT_EQ(1u, faketk::callsStartingWith("KSSTK_GetCertificateCommonName m.cer").size());
  EXPECT_EQ(1u, faketk::callsStartingWith("KSSTK_IDENTITY_SetUserName cn-from-cert").size());
  EXPECT_TRUE(wsupd::Manager().identity != nullptr);
  faketk::reset();
  EXPECT_EQ(0, send(0x222014, ssidPayload("open", 4)));
  EXPECT_TRUE(faketk::callsStartingWith("KSSTK_IDENTITY_Create").empty());
  EXPECT_TRUE(wsupd::Manager().identity == nullptr);
}

TEST_F(ConfigTest, PasswordAnswersTheKeyPassPhraseUntilItIsCleared) {
  wsupd::SecureText out;
  EXPECT_FALSE(wsupd::CopyPassword(&out));
  sendText(0x22346C, "pw1");
  ASSERT_TRUE(wsupd::CopyPassword(&out));
  EXPECT_STREQ("pw1", out.c_str());
  Settings().Reset();  // survives a commit's reset
  EXPECT_TRUE(wsupd::CopyPassword(&out));
  sendText(0x22346C, "");
  EXPECT_FALSE(wsupd::CopyPassword(&out));
  sendText(0x22346C, "pw2");
  send(0x22346C);
  EXPECT_FALSE(wsupd::CopyPassword(&out));
}

TEST_F(ConfigTest, StopEndsTheThreadInBoundedTime) {
  start();
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(0, send(0x22345C));
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(3));
  EXPECT_TRUE(wsupd::StopRequested());
  EXPECT_FALSE(wsupd::Started());
  EXPECT_TRUE(sim.registrations().empty());
  EXPECT_EQ(-1, wsupd::SUPP_SetIdentity(nullptr));
}

TEST_F(ConfigTest, StopLeavesAThreadThatDidNotEndItsStateAndTheThreadEndsCleanly) {
  start();
  wsupd::SuppManager& m = wsupd::Manager();
  faketk::reset();
  faketk::holdProcess(true);
  struct Release {
    ~Release() { faketk::holdProcess(false); }
  } release;  // a failed check must not leave the thread held
  m.event.Set();
  ASSERT_TRUE(waitFor([] { return !faketk::callsStartingWith("KSSTK_LINK_Process").empty(); }));
  m.terminateWaitMs = 0;
  EXPECT_EQ(0, send(0x22345C));
  EXPECT_TRUE(wsupd::StopRequested());
  // Nothing the thread holds was released under it: not the context, the identity, the
  // toolkit or the adapter it unregisters its events through.
  EXPECT_TRUE(faketk::callsStartingWith("KSSTK_Release").empty());
  EXPECT_TRUE(faketk::callsStartingWith("KSSTK_Uninitialize").empty());
  EXPECT_NE(nullptr, m.context);
  ASSERT_NE(nullptr, m.adapter);
  faketk::holdProcess(false);
  ASSERT_TRUE(m.threadDone.Wait(5000));
  EXPECT_EQ(1u, faketk::callsStartingWith("KSSTK_Uninitialize").size());
  EXPECT_EQ(nullptr, m.context);
  EXPECT_TRUE(sim.registrations().empty());
  m.terminateWaitMs = 10000;
  WL_AdapterRelease(m.adapter, 1);
  m.adapter = nullptr;
}

}  // namespace
