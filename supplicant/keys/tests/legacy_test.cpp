// Dynamic WEP from 802.1X-2001 RC4 key descriptors built by the test authenticator.
#include <gtest/gtest.h>

#include "kestraneNetworkInfo.h"
#include "kestraneSupplicantKeyLegacy.h"
#include "key_fixtures.h"

namespace {

class DynamicWep : public ::testing::Test {
 protected:
  void SetUp() override {
    encryption = keyauth::RandomBytes(32);
    signature = keyauth::RandomBytes(32);
    legacy.SetMasterKeys(encryption.data(), 32, signature.data(), 32);
  }
  keyauth::Rc4Descriptor Descriptor(const Bytes& wepKey, uint16_t keyLength, uint8_t index) {
    keyauth::Rc4Descriptor d;
    d.encryptionKey = encryption;
    d.signatureKey = signature;
    d.wepKey = wepKey;
    d.keyLength = keyLength;
    d.keyIndex = index;
    return d;
  }
  bool Feed(const Bytes& f) {
    return legacy.ProcessEapolKey(f.data(), static_cast<uint32_t>(f.size()));
  }

  RecordingObserver obs;
  kestraneSupplicantKeyLegacy legacy{&obs};
  Bytes encryption, signature;
};

TEST_F(DynamicWep, UnicastAndBroadcastKeysMakeTheLinkSecure) {
  Bytes unicast = keyauth::RandomBytes(13);
  ASSERT_TRUE(Feed(Descriptor(unicast, 13, 0x81).Build()));
  EXPECT_TRUE(legacy.HasAnyKey());
  EXPECT_FALSE(legacy.IsSecure());
  Bytes broadcast = keyauth::RandomBytes(5);
  ASSERT_TRUE(Feed(Descriptor(broadcast, 5, 0x01).Build()));
  EXPECT_TRUE(legacy.IsSecure());
  ASSERT_EQ(2u, obs.wep.size());
  EXPECT_EQ(unicast, obs.wep[0].key);
  EXPECT_EQ(0x80000001u, obs.wep[0].index);
  EXPECT_EQ(broadcast, obs.wep[1].key);
  EXPECT_EQ(1u, obs.wep[1].index);
}

TEST_F(DynamicWep, DescriptorCases) {
  Bytes key13 = keyauth::RandomBytes(13);
  Bytes session13(encryption.begin(), encryption.begin() + 13);
  keyauth::Rc4Descriptor badlySigned = Descriptor(key13, 13, 0x81);
  badlySigned.corruptSignature = true;
  Bytes shortFrame = Descriptor({}, 13, 0x81).Build();
  shortFrame[3] = 43;  // L = 47
  shortFrame.resize(47);
  Bytes bodyPastReceived = Descriptor(key13, 13, 0x81).Build();
  bodyPastReceived.resize(bodyPastReceived.size() - 1);
  Bytes notRc4 = Descriptor(key13, 13, 0x81).Build();
  notRc4[4] = 2;
  struct Case {
    const char* name;
    Bytes frame;
    bool accepted;
    Bytes installed;
    const char* printed;  // on the standard output, not the log
  } cases[] = {
      {"L = 48 uses the session key", Descriptor({}, 13, 0x81).Build(), true, session13,
       "Key length = 0: use encryption key as WEP key\n"},
      {"5 of 13 key bytes",
       Descriptor(keyauth::RandomBytes(13), 5, 0x81).Build(),
       true,
       {},
       "EAPOL key data is 13 bytes in length, using 5 bytes of it.\n"},
      {"key field shorter than K",
       Descriptor(keyauth::RandomBytes(5), 13, 0x81).Build(),
       false,
       {},
       "EAPOL key payload is too small in relation to key size found in header\n"},
      {"K above the session key", Descriptor({}, 33, 0x81).Build(), false, {}, ""},
      {"L = 47", shortFrame, false, {}, "EAPOL message size invalid"},
      {"badly signed", badlySigned.Build(), false, {}, ""},
      {"body past the received bytes", bodyPastReceived, false, {}, ""},
      {"not RC4", notRc4, false, {}, ""},
      {"K = 0 installs nothing", Descriptor({}, 0, 0x81).Build(), true, {}, ""},
  };
  for (const auto& c : cases) {
    obs.wep.clear();
    testing::internal::CaptureStdout();
    EXPECT_EQ(c.accepted, Feed(c.frame)) << c.name;
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, out.find(c.printed)) << c.name << ": " << out;
    if (!c.installed.empty()) {
      ASSERT_EQ(1u, obs.wep.size()) << c.name;
      EXPECT_EQ(c.installed, obs.wep[0].key) << c.name;
    }
    if (!c.accepted) {
      EXPECT_TRUE(obs.wep.empty()) << c.name;
    }
  }
}

TEST_F(DynamicWep, FiveOfThirteenDecryptsTheFirstFive) {
  Bytes key = keyauth::RandomBytes(13);
  testing::internal::CaptureStdout();
  ASSERT_TRUE(Feed(Descriptor(key, 5, 0x02).Build()));
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(std::string::npos,
            out.find("EAPOL key data is 13 bytes in length, using 5 bytes of it.\n"));
  ASSERT_EQ(1u, obs.wep.size());
  EXPECT_EQ(Bytes(key.begin(), key.begin() + 5), obs.wep[0].key);
}

TEST_F(DynamicWep, EncryptionKeyLongerThanTheRc4KeyScheduleStillDecrypts) {
  // The key schedule reads 256 key bytes at most; the frame is still one to decode.
  encryption = keyauth::RandomBytes(284);
  legacy.SetMasterKeys(encryption.data(), 284, signature.data(), 32);
  Bytes key = keyauth::RandomBytes(13);
  ASSERT_TRUE(Feed(Descriptor(key, 13, 0x81).Build()));
  ASSERT_EQ(1u, obs.wep.size());
  EXPECT_EQ(key, obs.wep[0].key);
}

TEST_F(DynamicWep, MasterKeysAreRequestedAndResetClearsEverything) {
  kestraneSupplicantKeyLegacy fresh(&obs);
  Bytes frame = Descriptor(keyauth::RandomBytes(13), 13, 0x81).Build();
  LogCapture log(1);
  EXPECT_FALSE(fresh.ProcessEapolKey(frame.data(), static_cast<uint32_t>(frame.size())));
  EXPECT_EQ(1, obs.masterKeyRequests);
  EXPECT_TRUE(log.Contains("EAPOL-Key message discarded: master keys not available\n"));
  obs.onRequestMasterKeys = [&] {
    fresh.SetMasterKeys(encryption.data(), 32, signature.data(), 32);
  };
  EXPECT_TRUE(fresh.ProcessEapolKey(frame.data(), static_cast<uint32_t>(frame.size())));
  fresh.Reset();
  EXPECT_FALSE(fresh.HasAnyKey());
  obs.onRequestMasterKeys = nullptr;
  EXPECT_FALSE(fresh.ProcessEapolKey(frame.data(), static_cast<uint32_t>(frame.size())));
}

TEST(NetworkInfo, RecordAndCountedReference) {
  auto* info = new kestraneSuppNetworkInfo();
  info->SetAuthenticationMode(KS_AUTH_MODE_RSN);
  Bytes ssid(40, 's');
  info->SetSSID(ssid.data(), 40);
  EXPECT_EQ(32u, info->GetSSID().GetLength());
  EXPECT_TRUE(info->IsWpaFamily());
  info->SetAuthenticationMode(KS_AUTH_MODE_SHARED);
  EXPECT_FALSE(info->IsWpaFamily());
  {
    kestraneSuppLinkNetworkInfo link;
    EXPECT_EQ(0, link.GetNetworkInfo()->GetCipher());
    link.SetNetworkInfo(info);
    link.SetNetworkInfo(info);  // the same one again stays alive
    EXPECT_EQ(info, link.GetNetworkInfo());
    EXPECT_EQ(3, info->AddRef());
    info->Release();
  }
  EXPECT_EQ(0, info->Release());
}

}  // namespace
