// The link state machine without a RADIUS server: pre-shared keys against the test access
// point, frame intake, event order, timers on a driven clock, key time-outs, and the members
// the link drives (key manager, media machine, pass-phrase cache).
#include <gtest/gtest.h>

#include <cstring>

#include "keyauth/keyauth.h"
#include "ksLog.h"
#include "link_fixture.h"

using namespace hs::testing;
using namespace linktest;

namespace {

struct PskLink {
  ApConfig config;
  FakeClock clock;
  Recorder r;
  kestraneSuppLink link{&r, &clock};
  std::unique_ptr<TestAccessPoint> ap;
  explicit PskLink(bool rsn, const char* passphrase = "correct horse battery") {
    config.rsn = rsn;
    config.psk = true;
    config.passphrase = passphrase;
    ap = std::make_unique<TestAccessPoint>(config);
    dcfComPtr<kestraneSuppNetworkInfo> info;
    info.Attach(MakeNetwork(*ap, config, KS_802_11_KEY_TYPE_PASSPHRASE, 0));
    link.SetNetworkInfo(info.Get());
    link.Start();
  }
};

TEST(Link, PreSharedKeyHandshakes) {
  for (bool rsn : {true, false}) {
    SCOPED_TRACE(rsn ? "RSN" : "WPA");
    PskLink t(rsn);
    t.link.PortUp();
    EXPECT_EQ(t.link.GetLinkState(), kestraneSuppLink::kWaitingForPsk);
    Pump(t.link, t.r, *t.ap, t.ap->Associate());
    EXPECT_TRUE(t.ap->Keyed()) << t.ap->Error();
    EXPECT_EQ(t.link.GetLinkState(), kestraneSuppLink::kSecured);
    EXPECT_EQ(t.r.states, std::vector<uint32_t>({1, 5, 6}));
    ASSERT_EQ(t.r.keys.size(), 2u);
    EXPECT_EQ(t.r.keys[0].key, t.ap->PairwiseKey());
    EXPECT_EQ(t.r.keys[1].key, t.ap->GroupKey());
    EXPECT_EQ(t.r.successes, 1);
    EXPECT_EQ(t.r.media, std::vector<std::string>({"disconnect", "connect"}));
  }
}

TEST(Link, PassphraseComputedInAdvanceIsUsed) {
  PskLink t(true);
  const Bytes& ssid = t.config.ssid;
  t.link.SetPassphrase("correct horse battery", ssid.data(), static_cast<uint32_t>(ssid.size()));
  EXPECT_EQ(t.link.PskCache().GetDerivations(), 1u);
  t.link.PortUp();
  Pump(t.link, t.r, *t.ap, t.ap->Associate());
  EXPECT_TRUE(t.ap->Keyed()) << t.ap->Error();
  EXPECT_EQ(t.link.PskCache().GetDerivations(), 1u);
}

TEST(Link, PreSharedKeyTimeoutReportsEveryStepAndStays) {
  PskLink t(true);
  t.link.PortUp();
  t.clock.now += 10000;
  t.link.Process();
  t.link.Process();
  EXPECT_EQ(t.r.errors, std::vector<uint32_t>({1, 1}));
  EXPECT_EQ(t.link.GetLinkState(), kestraneSuppLink::kWaitingForPsk);
}

TEST(Link, WrongPassphraseNeverKeys) {
  PskLink t(true, "not the pass phrase");
  t.config.passphrase = "correct horse battery";
  t.ap = std::make_unique<TestAccessPoint>(t.config);
  t.link.PortUp();
  Pump(t.link, t.r, *t.ap, t.ap->Associate());
  EXPECT_FALSE(t.ap->Keyed());
  EXPECT_TRUE(t.r.keys.empty());
}

TEST(Link, FrameIntake) {
  // An open 802.1X port (no keys) so that the authenticator runs on every frame.
  FakeClock clock;
  Recorder r;
  kestraneSuppLink link(&r, &clock);
  dcfComPtr<kestraneSuppNetworkInfo> info;
  info.Attach(new kestraneSuppNetworkInfo());
  info->SetKeyManagementMode(2);
  info->SetAuthenticationMode(KS_AUTH_MODE_OPEN);
  info->SetAuthenticationType(KS_802_11_AUTHENTICATION_TYPE_8021X);
  link.SetNetworkInfo(info.Get());
  dcfComPtr<kestraneSuppIdentity> identity;
  identity.Attach(new kestraneSuppIdentity());
  identity->SetUserName("alice");
  identity->GetTypeList(0)->Assign({4});
  link.SetIdentity(identity.Get());
  link.Start();
  link.PortUp();
  struct Case {
    const char* name;
    Bytes frame;
    bool answered;
    uint8_t version;
  };
  const Case cases[] = {
      {"3 bytes", {1, 0, 0}, false, 1},
      {"length field beyond the frame", {1, 0, 0, 1}, false, 1},
      {"EAPOL-Start", {1, 1, 0, 0}, false, 1},
      {"EAPOL-Logoff", {2, 2, 0, 0}, false, 1},
      {"identity request, version 3", {3, 0, 0, 5, 1, 1, 0, 5, 1}, true, 2},
      {"identity request, version 1", {1, 0, 0, 5, 1, 2, 0, 5, 1}, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    r.sent.clear();
    link.ReceiveEapol(c.frame.data(), static_cast<uint32_t>(c.frame.size()));
    EXPECT_EQ(!r.sent.empty(), c.answered);
    if (c.answered) {
      EXPECT_EQ(r.sent.back()[0], c.version);
    }
  }
}

TEST(Link, EventOrderAroundStart) {
  FakeClock clock;
  Recorder r;
  {
    kestraneSuppLink link(&r, &clock);
    EXPECT_EQ(link.Process(), 60000u);
    link.PortUp();
    link.PortDown();
    link.Start();
    EXPECT_EQ(link.GetLinkState(), kestraneSuppLink::kDown);
    EXPECT_EQ(r.states, std::vector<uint32_t>({1}));
  }
  r.states.clear();
  kestraneSuppLink link(&r, &clock);
  link.PortUp();
  EXPECT_EQ(link.GetLinkState(), 0u);
  link.Start();  // takes the port-up: an open network is secure at once
  EXPECT_EQ(link.GetLinkState(), kestraneSuppLink::kSecured);
  link.Stop();
  link.PortUp();
  EXPECT_EQ(link.GetLinkState(), kestraneSuppLink::kDown);
}

TEST(Link, WaitsAfter8021XPortUp) {
  FakeClock clock;
  Recorder r;
  kestraneSuppLink link(&r, &clock);
  dcfComPtr<kestraneSuppNetworkInfo> info;
  info.Attach(new kestraneSuppNetworkInfo());
  info->SetKeyManagementMode(2);
  info->SetAuthenticationMode(KS_AUTH_MODE_RSN);
  info->SetAuthenticationType(KS_802_11_AUTHENTICATION_TYPE_8021X);
  info->SetKeyType(KS_802_11_KEY_TYPE_DYNAMIC);
  link.SetNetworkInfo(info.Get());
  link.Start();
  link.PortUp();
  EXPECT_EQ(link.Process(), 2000u);  // the first start
  // No identity ever: the starts go unanswered, then the authentication timer reports a rogue.
  for (int i = 0; i < 40; ++i) {
    clock.now += 1000;
    link.Process();
  }
  EXPECT_EQ(r.rogue, std::vector<uint16_t>({2}));
  EXPECT_EQ(r.states, std::vector<uint32_t>({1, 2}));
}

// The access point names a PMKSA the station lacks: EAPOL-Start goes out at once, not at the
// next start period.
TEST(Link, UnknownPmkidWithoutAnyPmkStartsEapAtOnce) {
  FakeClock clock;
  Recorder r;
  kestraneSuppLink link(&r, &clock);
  const Bytes aa = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55}, spa = {0x02, 0x66, 0x77, 0x88, 0x99, 0xAA};
  const Bytes element =
      keyauth::RsnElement(keyauth::kRsnCcmp, keyauth::kRsnCcmp, keyauth::kRsnAkm8021X);
  dcfComPtr<kestraneSuppNetworkInfo> info;
  info.Attach(new kestraneSuppNetworkInfo());
  info->SetKeyManagementMode(2);
  info->SetAuthenticationMode(KS_AUTH_MODE_RSN);
  info->SetAuthenticationType(KS_802_11_AUTHENTICATION_TYPE_8021X);
  info->SetKeyType(KS_802_11_KEY_TYPE_DYNAMIC);
  info->SetCipher(KS_CIPHER_CCMP);
  info->SetAuthenticatorAddress(aa.data());
  info->SetSupplicantAddress(spa.data());
  info->SetSupplicantIE(element.data(), static_cast<uint32_t>(element.size()));
  info->SetAuthenticatorIE(element.data(), static_cast<uint32_t>(element.size()));
  link.SetNetworkInfo(info.Get());
  link.Start();
  link.PortUp();
  clock.now += 2000;
  link.Process();  // the first EAPOL-Start; the next one would be 30 s later
  ASSERT_EQ(1u, r.sent.size());
  EXPECT_EQ(1, r.sent.back()[1]);
  r.sent.clear();

  keyauth::Config c;
  c.pmk = keyauth::RandomBytes(32);
  c.aa = aa;
  c.spa = spa;
  c.authenticatorIE = element;
  c.pmkidInMessage1 = true;
  keyauth::Authenticator ap(c);
  Bytes m1 = ap.Message1();
  link.ReceiveEapol(m1.data(), static_cast<uint32_t>(m1.size()));
  ASSERT_EQ(1u, r.sent.size());
  EXPECT_EQ(1, r.sent.back()[1]);
}

TEST(Link, KeyObserverRemovesOneKeyPassesKeyEventsAndForcesAuthentication) {
  FakeClock clock;
  Recorder r;
  kestraneSuppLink link(&r, &clock);
  dcfComPtr<kestraneSuppNetworkInfo> info;
  info.Attach(new kestraneSuppNetworkInfo());
  const byte bssid[6] = {2, 0xA, 0xB, 0xC, 0xD, 1};
  info->SetKeyManagementMode(2);
  info->SetAuthenticationMode(KS_AUTH_MODE_RSN);
  info->SetAuthenticationType(KS_802_11_AUTHENTICATION_TYPE_8021X);
  info->SetKeyType(KS_802_11_KEY_TYPE_DYNAMIC);
  info->SetAuthenticatorAddress(bssid);
  link.SetNetworkInfo(info.Get());
  link.Start();
  link.PortUp();
  // Reached as the key handlers reach it: through their observer interface.
  kestraneSupplicantKeyObserver& keys = link;
  const byte other[6] = {2, 9, 9, 9, 9, 9};
  keys.RemoveKey(0x40000001u, other);
  keys.RemoveKey(0xFFFFFFFFu, nullptr);
  EXPECT_EQ(r.removals, (std::vector<std::pair<uint32_t, Bytes>>{
                            {0x40000001u, Bytes(other, other + 6)}, {0xFFFFFFFFu, Bytes(6, 0)}}));
  keys.ReportKeyEvent(3, 7);
  EXPECT_EQ(r.keyEvents, (std::vector<std::pair<uint32_t, uint32_t>>{{3, 7}}));
  keys.ForceAuthenticated("key handshake");
  ASSERT_FALSE(r.reports.empty());
  EXPECT_EQ(r.reports.back().state, kestraneSupplicantPAEStateMachine::kAuthenticated);
  EXPECT_STREQ(r.reports.back().methodName.CStr(), "key handshake");
  EXPECT_EQ(r.reports.back().result, 0x1000u);
}

TEST(KeyMgr, ModeByAuthenticationMode) {
  kestraneSupplicantKeyObserver observer;
  kestraneSupplicantKeyMgr m(&observer);
  const Bytes rsn = keyauth::RsnElement(keyauth::kRsnCcmp, keyauth::kRsnCcmp, keyauth::kRsnAkmPsk);
  const Bytes wpa = keyauth::WpaElement(keyauth::kWpaTkip, keyauth::kWpaTkip, keyauth::kWpaAkmPsk);
  struct Case {
    int32_t mode;
    const Bytes* element;
    int32_t keyMode;
  };
  const Case cases[] = {{KS_AUTH_MODE_OPEN, nullptr, 1}, {KS_AUTH_MODE_SHARED, nullptr, 1},
                        {KS_AUTH_MODE_WPA, &rsn, 3},     {KS_AUTH_MODE_WPA, &wpa, 2},
                        {KS_AUTH_MODE_RSN, nullptr, 3},  {-1, nullptr, 0}};
  for (const Case& c : cases) {
    m.SetMode(c.mode, c.element ? c.element->data() : nullptr,
              c.element ? static_cast<uint32_t>(c.element->size()) : 0);
    EXPECT_EQ(m.GetKeyMode(), c.keyMode) << c.mode;
  }
  const byte key[32] = {};
  m.SetMasterKey(key, 32, key, 32);
  EXPECT_FALSE(m.GetKeysSet());
  EXPECT_FALSE(m.ProcessEapolKey(key, 32));
  EXPECT_FALSE(m.IsSecure());
}

struct MediaRecorder : kestraneSuppLinkObserver {
  std::vector<std::string> log;
  void ReportMediaConnect() override { log.push_back("connect"); }
  void ReportMediaDisconnect() override { log.push_back("disconnect"); }
  void ReportMediaRoam() override { log.push_back("roam"); }
};

TEST(MediaMachine, RoamHoldsTheDisconnectForItsPeriod) {
  for (uint32_t period : {0u, 3000u}) {
    MediaRecorder r;
    kestraneSuppInterfaceSM m(&r);
    m.SetMediaRoamPeriod(period);
    m.Event(kestraneSuppInterfaceSM::kConnect);
    r.log.clear();
    m.Event(kestraneSuppInterfaceSM::kRoam);
    if (period == 0) {
      EXPECT_EQ(r.log, std::vector<std::string>({"disconnect"}));
      continue;
    }
    EXPECT_EQ(r.log, std::vector<std::string>({"roam"}));
    uint32_t wait = 60000;
    m.GetNextWait(&wait);
    EXPECT_EQ(wait, 3000u);
    m.Elapse(2999);
    m.Event(kestraneSuppInterfaceSM::kTick);
    EXPECT_EQ(r.log.size(), 1u);
    m.Elapse(1);
    m.Event(kestraneSuppInterfaceSM::kTick);
    EXPECT_EQ(r.log, std::vector<std::string>({"roam", "disconnect"}));
  }
}

TEST(PskCache, DerivesOncePerPassphraseAndSsid) {
  kestraneSuppPskCache cache;
  byte key[32];
  cache.GetKey(key, nullptr, nullptr, 0);
  EXPECT_EQ(Bytes(key, key + 32), Bytes(32, 0));
  const Bytes ssid = {'l', 'a', 'b'};
  cache.GetKey(key, "pass phrase", ssid.data(), 3);
  cache.GetKey(key, "pass phrase", ssid.data(), 3);
  EXPECT_EQ(cache.GetDerivations(), 1u);
  EXPECT_EQ(Bytes(key, key + 32), keyauth::PassphraseToPmk("pass phrase", ssid));
  cache.GetKey(key, "pass phrase", ssid.data(), 2);
  EXPECT_EQ(cache.GetDerivations(), 2u);
  const std::string hex = "000102030405060708090a0b0c0d0e0f101112131415161718191A1B1C1D1E1F";
  cache.GetKey(key, hex.c_str(), ssid.data(), 3);
  EXPECT_EQ(cache.GetDerivations(), 2u);
  for (int i = 0; i < 32; ++i) EXPECT_EQ(key[i], i);
  // 64 characters that are not all hexadecimal: no key at all, never half of one.
  std::string bad = hex;
  bad[40] = 'x';
  cache.GetKey(key, bad.c_str(), ssid.data(), 3);
  EXPECT_EQ(Bytes(key, key + 32), Bytes(32, 0));
}

}  // namespace

namespace {

// MD5-Challenge succeeds but yields no keys: an RSN network then times out waiting for them.
TEST(Link, KeyTimeoutAfterEapResets) {
  FakeClock clock;
  Recorder r;
  kestraneSuppLink link(&r, &clock);
  dcfComPtr<kestraneSuppNetworkInfo> info;
  info.Attach(new kestraneSuppNetworkInfo());
  info->SetKeyManagementMode(2);
  info->SetAuthenticationMode(KS_AUTH_MODE_RSN);
  info->SetAuthenticationType(KS_802_11_AUTHENTICATION_TYPE_8021X);
  info->SetKeyType(KS_802_11_KEY_TYPE_DYNAMIC);
  link.SetNetworkInfo(info.Get());
  dcfComPtr<kestraneSuppIdentity> identity;
  identity.Attach(new kestraneSuppIdentity());
  identity->SetUserName("alice");
  identity->SetPassword("pw");
  identity->GetTypeList(0)->Assign({4});
  link.SetIdentity(identity.Get());
  link.Start();
  link.PortUp();
  const Bytes frames[] = {
      {1, 0, 0, 5, 1, 1, 0, 5, 1},
      {1, 0, 0, 22, 1, 2, 0, 22, 4, 16, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16},
      {1, 0, 0, 4, 3, 2, 0, 4},
  };
  for (const Bytes& f : frames) link.ReceiveEapol(f.data(), static_cast<uint32_t>(f.size()));
  EXPECT_EQ(link.GetLinkState(), kestraneSuppLink::kWaitingForKeys);
  EXPECT_LE(link.Process(), 10000u);
  clock.now += 10000;
  link.Process();
  EXPECT_EQ(r.errors, std::vector<uint32_t>({1}));
  EXPECT_EQ(link.GetLinkState(), kestraneSuppLink::kDown);
  EXPECT_EQ(r.states, std::vector<uint32_t>({1, 2, 3, 1}));
  EXPECT_TRUE(r.keys.empty());
}

}  // namespace

namespace {

TEST(Link, KeyFailureResets) {
  PskLink t(true);
  t.link.PortUp();
  std::vector<Bytes> toStation = t.ap->Associate();
  // Message 3 signs an element other than the beacon's: the handler reports a key failure.
  t.ap->Keys()->config().message3IE =
      keyauth::RsnElement(keyauth::kRsnTkip, keyauth::kRsnTkip, keyauth::kRsnAkmPsk);
  Pump(t.link, t.r, *t.ap, toStation);
  EXPECT_FALSE(t.ap->Keyed());
  EXPECT_EQ(t.r.errors, std::vector<uint32_t>({2}));
  t.link.Process();  // the reset is taken at the next step
  EXPECT_EQ(t.link.GetLinkState(), kestraneSuppLink::kDown);
  EXPECT_TRUE(t.r.keys.empty());
}

TEST(Link, RoamWithinTheRoamPeriodHoldsTheDisconnect) {
  PskLink t(true);
  t.link.SetMediaRoamPeriod(3000);
  t.link.PortUp();
  Pump(t.link, t.r, *t.ap, t.ap->Associate());
  ASSERT_TRUE(t.ap->Keyed()) << t.ap->Error();
  t.r.media.clear();
  // The same network again (a roam): reported as a roam, keyed again within the period.
  TestAccessPoint next(t.config);
  t.link.PortUp();
  EXPECT_EQ(t.r.media, std::vector<std::string>({"roam"}));
  Pump(t.link, t.r, next, next.Associate());
  EXPECT_TRUE(next.Keyed()) << next.Error();
  EXPECT_EQ(t.r.media, std::vector<std::string>({"roam", "connect"}));
  // A roam that never keys: the disconnect comes once the period is over.
  t.r.media.clear();
  t.link.PortUp();
  t.clock.now += 3000;
  t.link.Process();
  EXPECT_EQ(t.r.media, std::vector<std::string>({"roam", "disconnect"}));
}

}  // namespace
