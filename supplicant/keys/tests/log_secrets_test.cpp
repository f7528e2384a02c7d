// A run at the detail log level with known keys leaves none of their bytes in the log.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "kestraneSupplicantKeyLegacy.h"
#include "kestraneSupplicantKeyRSN.h"
#include "kestraneSupplicantKeyWPA.h"
#include "key_fixtures.h"
#include "ksPassphrase.h"
#include "station_setup.h"

namespace {

const Bytes kAA = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
const Bytes kSPA = {0x02, 0x66, 0x77, 0x88, 0x99, 0xAA};

// Any 8 consecutive bytes of the secret, raw or as hex text in either case.
void ExpectAbsent(const std::string& log, const Bytes& secret, const char* what) {
  for (size_t i = 0; i + 8 <= secret.size(); ++i) {
    Bytes window(secret.begin() + i, secret.begin() + i + 8);
    std::string raw(window.begin(), window.end());
    EXPECT_EQ(std::string::npos, log.find(raw)) << what << " raw at " << i;
    EXPECT_EQ(std::string::npos, log.find(HexText(window, true))) << what << " hex at " << i;
    EXPECT_EQ(std::string::npos, log.find(HexText(window, false))) << what << " hex at " << i;
  }
}

void RunHandshakes(kestraneSupplicantKeyRsnWpaBase& station, keyauth::Authenticator& auth,
                   RecordingObserver& obs) {
  auto feed = [&](const Bytes& f) { return keytest::Feed(station, f); };
  ASSERT_TRUE(feed(auth.Message1()));
  ASSERT_TRUE(auth.CheckMessage2(obs.sent.back()));
  ASSERT_TRUE(feed(auth.Message3()));
  ASSERT_TRUE(feed(auth.GroupMessage1()));
  auth.RekeyGroup();
  ASSERT_TRUE(feed(auth.GroupMessage1()));
  station.ProcessAuthIndication(0x2, kAA.data());
}

TEST(LogSecrets, DetailLevelRunLeavesNoKeyBytes) {
  LogCapture log(4);
  const char* passphrase = "a well known pass phrase";
  const byte ssid[] = {'l', 'a', 'b'};
  std::vector<Bytes> secrets = {Bytes(passphrase, passphrase + strlen(passphrase))};

  for (bool rsn : {true, false}) {
    for (uint32_t akm : {0x000FAC02u, 0x000FAC01u, 0x0A3D7100u}) {
      if (!rsn && akm == 0x000FAC01u) continue;
      uint32_t cipher = rsn ? keyauth::kRsnCcmp : keyauth::kWpaTkip;
      uint32_t ownAkm = rsn ? akm : (akm == 0x000FAC02u ? keyauth::kWpaAkmPsk : akm);
      Bytes ie = rsn ? keyauth::RsnElement(cipher, cipher, ownAkm)
                     : keyauth::WpaElement(cipher, cipher, ownAkm);
      Bytes psk(32);
      ksPassphraseToPsk(psk.data(), passphrase, ssid, 3);
      RecordingObserver obs;
      auto station = keytest::MakeStation(rsn, &obs);
      keytest::Associate(*station, kAA, ie, ie, kSPA);
      station->SetPMK(psk.data(), 32);
      keyauth::Config c = keytest::AuthConfig(rsn, rsn ? 2 : 1, cipher, cipher, psk, ie, kAA, kSPA);
      c.tkrm = akm == 0x0A3D7100u;
      keyauth::Authenticator auth(c);
      RunHandshakes(*station, auth, obs);
      byte ts[8] = {};
      station->TKRM_ProcessStart(ts, kAA.data());
      secrets.push_back(psk);
      secrets.push_back(auth.Ptk());
      secrets.push_back(auth.Gtk());
      if (c.tkrm) {
        secrets.push_back(auth.Krk());
        secrets.push_back(auth.Btk());
      }
      for (const auto& k : obs.installed) secrets.push_back(k.key);
    }
  }

  RecordingObserver obs;
  kestraneSupplicantKeyLegacy legacy(&obs);
  keyauth::Rc4Descriptor d;
  d.encryptionKey = keyauth::RandomBytes(32);
  d.signatureKey = keyauth::RandomBytes(32);
  d.wepKey = keyauth::RandomBytes(13);
  d.keyLength = 13;
  d.keyIndex = 0x81;
  legacy.SetMasterKeys(d.encryptionKey.data(), 32, d.signatureKey.data(), 32);
  Bytes frame = d.Build();
  ASSERT_TRUE(legacy.ProcessEapolKey(frame.data(), static_cast<uint32_t>(frame.size())));
  d.corruptSignature = true;
  frame = d.Build();
  EXPECT_FALSE(legacy.ProcessEapolKey(frame.data(), static_cast<uint32_t>(frame.size())));
  secrets.push_back(d.encryptionKey);
  secrets.push_back(d.signatureKey);
  secrets.push_back(d.wepKey);

  ASSERT_GT(log.lines().size(), 50u);
  std::string all = log.All();
  for (const auto& s : secrets) ExpectAbsent(all, s, "key");
}

}  // namespace
