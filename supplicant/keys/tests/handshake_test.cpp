// The WPA and RSN handshakes against the independent authenticator, for every descriptor
// version and cipher, and the frame acceptance rules.
#include <gtest/gtest.h>

#include <memory>

#include "kestraneSupplicantKeyRSN.h"
#include "kestraneSupplicantKeyWPA.h"
#include "key_fixtures.h"
#include "ksKeyDerivation.h"
#include "station_setup.h"

namespace {

const Bytes kAA = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
const Bytes kSPA = {0x02, 0x66, 0x77, 0x88, 0x99, 0xAA};

uint16_t KeyInfo(const Bytes& f) {
  return static_cast<uint16_t>(f[5] << 8 | f[6]);
}

void SetKeyInfo(Bytes& f, uint16_t ki) {
  f[5] = static_cast<uint8_t>(ki >> 8);
  f[6] = static_cast<uint8_t>(ki);
}

// Replaces the key data and fixes both lengths.
Bytes WithKeyData(Bytes f, const Bytes& keyData) {
  f.resize(99);
  f.insert(f.end(), keyData.begin(), keyData.end());
  f[97] = static_cast<uint8_t>(keyData.size() >> 8);
  f[98] = static_cast<uint8_t>(keyData.size());
  f[2] = static_cast<uint8_t>((f.size() - 4) >> 8);
  f[3] = static_cast<uint8_t>(f.size() - 4);
  return f;
}

Bytes GtkKde(uint8_t keyIdByte, const Bytes& gtk) {
  Bytes kde = {221, static_cast<uint8_t>(6 + gtk.size()), 0x00, 0x0F, 0xAC, 0x01, keyIdByte, 0};
  kde.insert(kde.end(), gtk.begin(), gtk.end());
  return kde;
}

struct Variant {
  const char* name;
  bool rsn;
  int version;
  uint32_t pairwise;
  uint32_t group;
  bool fromPassphrase;
};

class Handshake : public ::testing::TestWithParam<Variant> {
 protected:
  void SetUp() override { Init(GetParam()); }

  void Init(const Variant& v) {
    variant = v;
    obs = RecordingObserver();
    uint32_t akm = v.rsn ? keyauth::kRsnAkmPsk : keyauth::kWpaAkmPsk;
    Bytes ssid = {'l', 'a', 'b'};
    pmk = v.fromPassphrase ? keyauth::PassphraseToPmk("correct horse battery", ssid)
                           : keyauth::RandomBytes(32);
    authIE = v.rsn ? keyauth::RsnElement(v.group, v.pairwise, akm)
                   : keyauth::WpaElement(v.group, v.pairwise, akm);
    staIE = authIE;
    auth = std::make_unique<keyauth::Authenticator>(
        keytest::AuthConfig(v.rsn, v.version, v.pairwise, v.group, pmk, authIE, kAA, kSPA));
    station = keytest::MakeStation(v.rsn, &obs);
    keytest::Associate(*station, kAA, authIE, staIE, kSPA);
    if (v.fromPassphrase) {
      // The station maps the pass phrase itself.
      Bytes psk(32);
      ksPassphraseToPskForTest(psk);
      station->SetPMK(psk.data(), 32);
    } else {
      station->SetPMK(pmk.data(), 32);
    }
  }

  static void ksPassphraseToPskForTest(Bytes& psk);

  bool Feed(const Bytes& frame) { return keytest::Feed(*station, frame); }

  void FourWay() {
    size_t sent = obs.sent.size();
    ASSERT_TRUE(Feed(auth->Message1()));
    ASSERT_EQ(sent + 1, obs.sent.size());
    ASSERT_TRUE(auth->CheckMessage2(obs.sent.back())) << auth->Error();
    ASSERT_TRUE(Feed(auth->Message3()));
    ASSERT_EQ(sent + 2, obs.sent.size());
    ASSERT_TRUE(auth->CheckMessage4(obs.sent.back())) << auth->Error();
  }

  void GroupKey() {
    size_t sent = obs.sent.size();
    ASSERT_TRUE(Feed(auth->GroupMessage1()));
    ASSERT_EQ(sent + 1, obs.sent.size());
    ASSERT_TRUE(auth->CheckGroupAck(obs.sent.back())) << auth->Error();
  }

  // The handshake's keys as the authenticator derived them.
  void ExpectPairwiseKeyAgrees(const InstalledKey& k) {
    size_t kl = auth->PairwiseKeyLength();
    const Bytes& ptk = auth->Ptk();
    EXPECT_EQ(Bytes(ptk.begin() + 32, ptk.begin() + 32 + static_cast<long>(kl)), k.key);
    EXPECT_EQ(0xE0000000u, k.index);
    EXPECT_EQ(variant.pairwise, k.cipher);
    EXPECT_EQ(kAA, k.bssid);
    const auto& own = station->GetPTK();
    ASSERT_GE(own.GetLength(), ptk.size());
    EXPECT_EQ(ptk, Bytes(own.GetData(), own.GetData() + ptk.size()));
  }

  void ExpectGroupKeyAgrees(const InstalledKey& k) {
    EXPECT_EQ(auth->Gtk(), k.key);
    EXPECT_EQ(auth->GtkKeyId() | 0x20000000u, k.index);
    EXPECT_EQ(variant.group, k.cipher);
  }

  Variant variant;
  RecordingObserver obs;
  Bytes pmk, authIE, staIE;
  std::unique_ptr<keyauth::Authenticator> auth;
  std::unique_ptr<kestraneSupplicantKeyRsnWpaBase> station;
};

}  // namespace

#include "ksPassphrase.h"

namespace {

void Handshake::ksPassphraseToPskForTest(Bytes& psk) {
  const byte ssid[] = {'l', 'a', 'b'};
  ksPassphraseToPsk(psk.data(), "correct horse battery", ssid, 3);
}

TEST_P(Handshake, BothSidesAgreeOnEveryKey) {
  FourWay();
  if (variant.rsn) {
    ASSERT_EQ(2u, obs.installed.size());
    ExpectPairwiseKeyAgrees(obs.installed[0]);
    ExpectGroupKeyAgrees(obs.installed[1]);
    EXPECT_TRUE(station->IsSecure());
    GroupKey();
    // The same GTK again is acknowledged and not installed again.
    EXPECT_EQ(2u, obs.installed.size());
  } else {
    ASSERT_EQ(1u, obs.installed.size());
    ExpectPairwiseKeyAgrees(obs.installed[0]);
    EXPECT_FALSE(station->IsSecure());
    GroupKey();
    ASSERT_EQ(2u, obs.installed.size());
    ExpectGroupKeyAgrees(obs.installed[1]);
    EXPECT_TRUE(station->IsSecure());
  }
  EXPECT_TRUE(obs.failures.empty());
}

TEST_P(Handshake, RekeyingAndRetransmittedGroupMessage) {
  FourWay();
  GroupKey();
  size_t installed = obs.installed.size();
  Bytes firstSNonce(station->GetSNonce(), station->GetSNonce() + 32);
  // A new four-way handshake installs the new pairwise key, with a fresh SNonce.
  FourWay();
  ASSERT_EQ(installed + 1, obs.installed.size());
  ExpectPairwiseKeyAgrees(obs.installed.back());
  EXPECT_NE(firstSNonce, Bytes(station->GetSNonce(), station->GetSNonce() + 32));
  // A new group key under the other identifier.
  auth->RekeyGroup();
  GroupKey();
  ASSERT_EQ(installed + 2, obs.installed.size());
  ExpectGroupKeyAgrees(obs.installed.back());
  // Its retransmission is acknowledged and installs nothing new.
  size_t sent = obs.sent.size();
  ASSERT_TRUE(Feed(auth->Retransmit()));
  EXPECT_EQ(sent + 1, obs.sent.size());
  EXPECT_TRUE(auth->CheckGroupAck(obs.sent.back())) << auth->Error();
  EXPECT_EQ(installed + 2, obs.installed.size());
  EXPECT_TRUE(station->IsSecure());
}

// The handlers report keys and handshakes only: removing a key, passing on a key event and
// declaring an authentication without EAP stay with the link's other sources.
TEST_P(Handshake, HandlersNeverRemoveKeysNorForceAuthentication) {
  FourWay();
  GroupKey();
  FourWay();
  auth->RekeyGroup();
  GroupKey();
  station->ProcessAuthIndication(0x6, kAA.data());
  station->ProcessAuthIndication(0x1, kAA.data());
  EXPECT_GE(obs.installed.size(), 4u);
  EXPECT_EQ(1, obs.reauthenticate);
  EXPECT_TRUE(obs.linkOnly.empty()) << obs.linkOnly.front();
}

TEST_P(Handshake, ReflectedRepliesChangeNothing) {
  ASSERT_TRUE(Feed(auth->Message1()));
  Bytes m2 = obs.sent.back();
  ASSERT_TRUE(auth->CheckMessage2(m2));
  uint64_t counter = station->GetReplayCounter();
  EXPECT_FALSE(Feed(m2));
  ASSERT_TRUE(Feed(auth->Message3()));
  Bytes m4 = obs.sent.back();
  size_t sent = obs.sent.size(), installed = obs.installed.size();
  counter = station->GetReplayCounter();
  EXPECT_FALSE(Feed(m4));
  EXPECT_FALSE(Feed(m2));
  EXPECT_EQ(sent, obs.sent.size());
  EXPECT_EQ(installed, obs.installed.size());
  EXPECT_EQ(counter, station->GetReplayCounter());

  // Group-key error requests are signed under the PTK in use and count up from 0; once one
  // reaches the lowest accepted counter, its reflection would pass as a group message.
  std::vector<Bytes> requests;
  for (uint64_t i = 0; i <= counter; ++i) {
    station->ProcessAuthIndication(0x8, kAA.data());
    requests.push_back(obs.sent.back());
  }
  sent = obs.sent.size();
  for (const Bytes& r : requests) EXPECT_FALSE(Feed(r));
  EXPECT_EQ(sent, obs.sent.size());
  EXPECT_EQ(installed, obs.installed.size());
  EXPECT_EQ(counter, station->GetReplayCounter());
  EXPECT_TRUE(obs.failures.empty());
}

TEST_P(Handshake, RepeatedMessage1ReusesSNonce) {
  Bytes m1 = auth->Message1();
  ASSERT_TRUE(Feed(m1));
  Bytes first(obs.sent.back().begin() + 17, obs.sent.back().begin() + 49);
  ASSERT_TRUE(Feed(m1));
  Bytes second(obs.sent.back().begin() + 17, obs.sent.back().begin() + 49);
  EXPECT_EQ(first, second);
  ASSERT_TRUE(auth->CheckMessage2(obs.sent.back()));
  ASSERT_TRUE(Feed(auth->Message3()));
  ASSERT_TRUE(auth->CheckMessage4(obs.sent.back())) << auth->Error();
}

// Message 4 lost: the access point sends message 3 again under the next replay counter.
TEST_P(Handshake, RetransmittedMessage3IsAnsweredWithoutReinstallingKeys) {
  ASSERT_TRUE(Feed(auth->Message1()));
  ASSERT_TRUE(auth->CheckMessage2(obs.sent.back()));
  Bytes m3 = auth->Message3();
  ASSERT_TRUE(Feed(m3));
  const size_t installed = obs.installed.size();
  ASSERT_EQ(variant.rsn ? 2u : 1u, installed);
  const Bytes ptk(station->GetPTK().GetData(),
                  station->GetPTK().GetData() + station->GetPTK().GetLength());

  for (int again = 1; again <= 2; ++again) {
    size_t sent = obs.sent.size();
    Bytes retransmitted = auth->Retransmit();
    ASSERT_TRUE(Feed(retransmitted)) << again;
    ASSERT_EQ(sent + 1, obs.sent.size());
    EXPECT_TRUE(auth->CheckMessage4(obs.sent.back())) << auth->Error();
    EXPECT_EQ(auth->SNonce(), Bytes(obs.sent.back().begin() + 17, obs.sent.back().begin() + 49));
    EXPECT_EQ(installed, obs.installed.size());
    EXPECT_EQ(auth->ReplayCounter() + 1, station->GetReplayCounter());
    EXPECT_EQ(ptk, Bytes(station->GetPTK().GetData(),
                         station->GetPTK().GetData() + station->GetPTK().GetLength()));
    // The same frame once more, and the first message 3, carry counters already used.
    LogCapture log(1);
    EXPECT_FALSE(Feed(retransmitted));
    EXPECT_FALSE(Feed(m3));
    EXPECT_TRUE(log.Contains("EAPOL-Key message discarded: replay counter too low\n"));
    EXPECT_EQ(sent + 1, obs.sent.size());
  }

  // Signed under another key, or naming another ANonce: refused, nothing moves.
  const uint64_t counter = station->GetReplayCounter();
  Bytes forged = auth->Retransmit();
  forged[81] ^= 0x01;
  Bytes otherNonce = auth->Retransmit();
  otherNonce[17] ^= 0x01;
  otherNonce = auth->Sign(otherNonce);
  LogCapture log(1);
  EXPECT_FALSE(Feed(forged));
  EXPECT_FALSE(Feed(otherNonce));
  const char* name = variant.rsn ? "handshake" : "pairwise key";
  EXPECT_TRUE(
      log.Contains(std::string("EAPOL-Key ") + name + " message 3 discarded: invalid MIC\n"));
  EXPECT_TRUE(log.Contains(std::string("EAPOL-Key ") + name +
                           " message 3 discarded: message 1 never received\n"));
  EXPECT_EQ(counter, station->GetReplayCounter());
  EXPECT_EQ(installed, obs.installed.size());

  // The keys in use go on: a group key and a rekeying handshake.
  if (!variant.rsn) {
    GroupKey();
    EXPECT_EQ(installed + 1, obs.installed.size());
  }
  size_t before = obs.installed.size();
  FourWay();
  ASSERT_EQ(before + 1, obs.installed.size());
  ExpectPairwiseKeyAgrees(obs.installed.back());
}

// An empty beacon element list is no element list: message 3's element cannot be checked,
// and the handshake goes on with a warning.
TEST_P(Handshake, WithoutTheBeaconsElementsMessage3IsNotValidated) {
  keytest::Associate(*station, kAA, {}, staIE, kSPA);
  station->SetPMK(pmk.data(), 32);
  LogCapture log;
  FourWay();
  EXPECT_TRUE(log.Contains(
      "Authenticator information element from beacon/probe not available - cannot validate\n"));
  EXPECT_FALSE(log.Contains("Authenticator IE has been validated\n"));
}

TEST_P(Handshake, ReplayCounterMovesOnlyWithVerifiedFrames) {
  Bytes m1 = auth->Message1();
  ASSERT_TRUE(Feed(m1));
  EXPECT_EQ(0u, station->GetReplayCounter());
  ASSERT_TRUE(auth->CheckMessage2(obs.sent.back()));
  Bytes m3 = auth->Message3();
  uint64_t rc = auth->ReplayCounter();
  ASSERT_TRUE(Feed(m3));
  EXPECT_EQ(rc + 1, station->GetReplayCounter());
  // The counter just used is now below the lowest accepted; the next one is accepted.
  LogCapture log(1);
  EXPECT_FALSE(Feed(m1));
  EXPECT_TRUE(log.Contains("EAPOL-Key message discarded: replay counter too low\n"));
  Bytes g = auth->GroupMessage1();
  EXPECT_EQ(rc + 1, auth->ReplayCounter());
  EXPECT_TRUE(Feed(g));

  // The highest counter there is: nothing earlier is accepted after it (no wrap to 0).
  Bytes last = auth->GroupMessage1();
  std::fill(last.begin() + 9, last.begin() + 17, 0xFF);
  ASSERT_TRUE(Feed(auth->Sign(last)));
  EXPECT_EQ(UINT64_MAX, station->GetReplayCounter());
  LogCapture wrapped(1);
  EXPECT_FALSE(Feed(g));
  EXPECT_FALSE(Feed(m3));
  EXPECT_TRUE(wrapped.Contains("EAPOL-Key message discarded: replay counter too low\n"));
}

INSTANTIATE_TEST_SUITE_P(
    AllVersionsAndCiphers, Handshake,
    ::testing::Values(
        Variant{"RsnCcmpV2Passphrase", true, 2, keyauth::kRsnCcmp, keyauth::kRsnCcmp, true},
        Variant{"RsnTkipV1Pmk", true, 1, keyauth::kRsnTkip, keyauth::kRsnTkip, false},
        Variant{"RsnCcmpV2TkipGroupPmk", true, 2, keyauth::kRsnCcmp, keyauth::kRsnTkip, false},
        Variant{"WpaTkipV1Passphrase", false, 1, keyauth::kWpaTkip, keyauth::kWpaTkip, true},
        Variant{"WpaCcmpV2Pmk", false, 2, keyauth::kWpaCcmp, keyauth::kWpaCcmp, false},
        Variant{"WpaCcmpV2TkipGroupPassphrase", false, 2, keyauth::kWpaCcmp, keyauth::kWpaTkip,
                true}),
    [](const ::testing::TestParamInfo<Variant>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- RSN specifics

class RsnHandshake : public Handshake {
 protected:
  void SetUp() override { Init({"rsn", true, 2, keyauth::kRsnCcmp, keyauth::kRsnCcmp, false}); }
  // Message 3 with the given plain key data and key information, signed.
  Bytes Message3With(uint16_t keyInfo, const Bytes& plainKeyData) {
    Bytes m3 = auth->Message3();
    SetKeyInfo(m3, keyInfo);
    return auth->Sign(WithKeyData(m3, plainKeyData));
  }
};

TEST_F(RsnHandshake, Message3WithChangedElementGivesReason2AfterCounterMoved) {
  Bytes changed = authIE;
  changed.back() ^= 0x01;
  auth->config().message3IE = changed;
  ASSERT_TRUE(Feed(auth->Message1()));
  ASSERT_TRUE(auth->CheckMessage2(obs.sent.back()));
  LogCapture log(1);
  EXPECT_FALSE(Feed(auth->Message3()));
  EXPECT_EQ(std::vector<uint32_t>{2}, obs.failures);
  EXPECT_EQ(auth->ReplayCounter() + 1, station->GetReplayCounter());
  EXPECT_TRUE(obs.installed.empty());
  EXPECT_TRUE(
      log.Contains("EAPOL-Key handshake message 3 discarded: authenticator IE does not match\n"));
}

TEST_F(RsnHandshake, Message3KeyDataCases) {
  const uint16_t base = 0x0002 | 0x0008 | 0x0040 | 0x0080 | 0x0100 | 0x0200;
  Bytes gtk = keyauth::RandomBytes(16);
  Bytes ieAndGtk = authIE;
  Bytes kde = GtkKde(0x01, gtk);
  ieAndGtk.insert(ieAndGtk.end(), kde.begin(), kde.end());
  struct Case {
    const char* name;
    uint16_t keyInfo;
    Bytes keyData;
    bool accepted;
    std::vector<uint32_t> failures;
    size_t installed;
  } cases[] = {
      {"unencrypted GTK", base, ieAndGtk, false, {3}, 0},
      {"no element", base, {}, false, {2}, 0},
      {"no install bit, plain element only", base & ~0x0040, authIE, true, {}, 0},
  };
  for (const auto& c : cases) {
    Init({"rsn", true, 2, keyauth::kRsnCcmp, keyauth::kRsnCcmp, false});
    ASSERT_TRUE(Feed(auth->Message1()));
    ASSERT_TRUE(auth->CheckMessage2(obs.sent.back()));
    EXPECT_EQ(c.accepted, Feed(Message3With(c.keyInfo, c.keyData))) << c.name;
    EXPECT_EQ(c.failures, obs.failures) << c.name;
    EXPECT_EQ(c.installed, obs.installed.size()) << c.name;
  }
}

TEST_F(RsnHandshake, Message3WithoutInstallBitStillInstallsTheGtk) {
  ASSERT_TRUE(Feed(auth->Message1()));
  ASSERT_TRUE(auth->CheckMessage2(obs.sent.back()));
  Bytes m3 = auth->Message3();
  SetKeyInfo(m3, KeyInfo(m3) & ~0x0040);
  ASSERT_TRUE(Feed(auth->Sign(m3)));
  ASSERT_EQ(1u, obs.installed.size());
  ExpectGroupKeyAgrees(obs.installed[0]);
}

TEST_F(RsnHandshake, GroupKeyIndexWordAndEarlyGroupMessage) {
  LogCapture log(1);
  EXPECT_FALSE(Feed(auth->GroupMessage1()));
  EXPECT_TRUE(log.Contains("EAPOL-Key group key message discarded: PTK not negotiated\n"));
  auth->config().gtkKeyId = 2;
  auth->config().gtkTransmit = true;
  FourWay();
  ASSERT_EQ(2u, obs.installed.size());
  EXPECT_EQ(2u | 0x20000000u | 0x80000000u, obs.installed[1].index);
}

TEST_F(RsnHandshake, EapolVersionOfReplies) {
  for (uint8_t version : {1, 2, 3}) {
    Init({"rsn", true, 2, keyauth::kRsnCcmp, keyauth::kRsnCcmp, false});
    auth->config().eapolVersion = version;
    ASSERT_TRUE(Feed(auth->Message1()));
    EXPECT_EQ(version > 2 ? 2 : version, obs.sent.back()[0]);
  }
}

TEST_F(RsnHandshake, AcceptanceTable) {
  Bytes m1 = auth->Message1();
  struct Case {
    const char* name;
    Bytes frame;
    const char* text;
  };
  auto with = [&](std::function<void(Bytes&)> change) {
    Bytes f = m1;
    change(f);
    return f;
  };
  std::vector<Case> cases = {
      {"4 bytes", Bytes(m1.begin(), m1.begin() + 4),
       "EAPOL-Key message discarded: too short to include key descriptor prefix\n"},
      {"WPA descriptor", with([](Bytes& f) { f[4] = 254; }),
       "EAPOL-Key message discarded: descriptor type not RSN\n"},
      {"98 bytes", Bytes(m1.begin(), m1.begin() + 98), "EAPOL-Key message discarded: too short\n"},
      {"key data beyond frame", with([](Bytes& f) { f[98] = 1; }),
       "EAPOL-Key message discarded: shorter than required by key data length\n"},
      {"key length 257", with([](Bytes& f) { f[7] = 1, f[8] = 1; }),
       "EAPOL-Key message discarded: key length out of range (257)\n"},
      {"version 0", with([](Bytes& f) { SetKeyInfo(f, KeyInfo(f) & ~7); }),
       "EAPOL-Key message discarded: unknown version (0)\n"},
      {"version 3", with([](Bytes& f) { SetKeyInfo(f, (KeyInfo(f) & ~7) | 3); }),
       "EAPOL-Key message discarded: unknown version (3)\n"},
      {"no Ack", with([](Bytes& f) { SetKeyInfo(f, KeyInfo(f) & ~0x80); }),
       "EAPOL-Key message discarded: not sent by an authenticator (Ack or Request bit)\n"},
      {"Request", with([](Bytes& f) { SetKeyInfo(f, KeyInfo(f) | 0x800); }),
       "EAPOL-Key message discarded: not sent by an authenticator (Ack or Request bit)\n"},
  };
  for (const auto& c : cases) {
    LogCapture log(1);
    EXPECT_FALSE(Feed(c.frame)) << c.name;
    EXPECT_TRUE(log.Contains(c.text)) << c.name;
  }
  EXPECT_TRUE(obs.sent.empty());
  // 99 bytes with no key data and key length 256 pass the size checks.
  Bytes f = with([](Bytes& g) { g[7] = 1, g[8] = 0; });
  EXPECT_TRUE(Feed(f));
}

TEST_F(RsnHandshake, AuthIndicationRequests) {
  station->ProcessAuthIndication(0x6, kAA.data());
  EXPECT_TRUE(obs.sent.empty());
  FourWay();
  size_t sent = obs.sent.size();
  station->ProcessAuthIndication(0x6, kAA.data());
  station->ProcessAuthIndication(0x8, kAA.data());
  station->ProcessAuthIndication(0x10, kAA.data());
  ASSERT_EQ(sent + 2, obs.sent.size());
  const Bytes& r1 = obs.sent[sent];
  const Bytes& r2 = obs.sent[sent + 1];
  EXPECT_EQ(0x0002 | 0x0F08, KeyInfo(r1));
  EXPECT_EQ(0x0002 | 0x0F00, KeyInfo(r2));
  EXPECT_EQ(0, r1[16]);  // request counters 0 then 1
  EXPECT_EQ(1, r2[16]);
  EXPECT_EQ(2, r1[0]);
  EXPECT_TRUE(ksVerifyEapolKeyMIC(2, station->GetPTK().GetData(), r1.data(),
                                  static_cast<uint32_t>(r1.size())));
  station->ProcessAuthIndication(0x1, kAA.data());
  EXPECT_EQ(1, obs.reauthenticate);
}

// ---------------------------------------------------------------- WPA specifics

class WpaHandshake : public Handshake {
 protected:
  void SetUp() override { Init({"wpa", false, 2, keyauth::kWpaCcmp, keyauth::kWpaCcmp, false}); }
};

TEST_F(WpaHandshake, GroupKeyIndexEchoAndTransmitBit) {
  auth->config().gtkKeyId = 1;
  auth->config().gtkTransmit = true;
  FourWay();
  Bytes g = auth->GroupMessage1();
  ASSERT_TRUE(Feed(g));
  ASSERT_EQ(2u, obs.installed.size());
  EXPECT_EQ(1u | 0x20000000u | 0x80000000u, obs.installed[1].index);
  EXPECT_EQ((KeyInfo(g) & 0x0237) | 0x0100, KeyInfo(obs.sent.back()));
}

TEST_F(WpaHandshake, GroupKeyLongerThanUnwrappedDataIsReason4) {
  FourWay();
  Bytes g = auth->GroupMessage1();  // 24 bytes of key data, key length 16
  g[7] = 0;
  g[8] = 32;
  LogCapture log(1);
  EXPECT_FALSE(Feed(auth->Sign(g)));
  EXPECT_EQ(std::vector<uint32_t>{4}, obs.failures);
  EXPECT_TRUE(log.Contains("EAPOL-Key group key message discarded: error decrypting group key\n"));
}

TEST_F(WpaHandshake, Message3ElementFollowedByAnyByteDoesNotMatch) {
  Bytes longer = authIE;
  longer.push_back(0);
  auth->config().message3IE = longer;
  ASSERT_TRUE(Feed(auth->Message1()));
  ASSERT_TRUE(auth->CheckMessage2(obs.sent.back()));
  EXPECT_FALSE(Feed(auth->Message3()));
  EXPECT_EQ(std::vector<uint32_t>{2}, obs.failures);
}

TEST_F(WpaHandshake, Message1WithoutPmkAsksForMasterKeysFirst) {
  station->Reset();
  station->SetSupplicantIE(staIE.data(), static_cast<uint32_t>(staIE.size()));
  LogCapture log(1);
  EXPECT_FALSE(Feed(auth->Message1()));
  EXPECT_EQ(1, obs.masterKeyRequests);
  EXPECT_TRUE(log.Contains("EAPOL-Key pairwise key message 1 discarded: no PMK\n"));
  // The link hands the key over while the request runs.
  obs.onRequestMasterKeys = [&] { station->SetPMK(pmk.data(), 32); };
  EXPECT_TRUE(Feed(auth->Message1()));
}

}  // namespace

namespace {

TEST(EapolKeyFrame, OffsetTableIsPinned) {
  const std::pair<uint32_t, uint32_t> pins[] = {
      {ksEapolDefs::OFF_DESCRIPTOR_TYPE, 4},
      {ksEapolDefs::OFF_KEY_INFO, 5},
      {ksEapolDefs::OFF_KEY_LENGTH, 7},
      {ksEapolDefs::OFF_REPLAY_COUNTER, 9},
      {ksEapolDefs::OFF_NONCE, 17},
      {ksEapolDefs::OFF_IV, 49},
      {ksEapolDefs::OFF_RSC, 65},
      {ksEapolDefs::OFF_RESERVED, 73},
      {ksEapolDefs::OFF_MIC, 81},
      {ksEapolDefs::OFF_KEY_DATA_LENGTH, 97},
      {ksEapolDefs::OFF_KEY_DATA, 99},
      {ksEapolDefs::EAPOL_KEY_HEADER_SIZE, 99},
  };
  for (const auto& [value, offset] : pins) EXPECT_EQ(offset, value);
}

}  // namespace
