// Key derivation and key-data protection against published vectors and libcrypto.
#include <gtest/gtest.h>

#include <cstring>

#include "dcfAESWrap.h"
#include "key_fixtures.h"
#include "ksKeyDerivation.h"
#include "ksPassphrase.h"

namespace {

TEST(KeyDerivation, PrfMatchesThe80211iVectorsAndLibcrypto) {
  struct Case {
    Bytes key;
    const char* label;
    const char* data;
    const char* out;
  } cases[] = {
      {Bytes(20, 0x0b), "prefix", "Hi There",
       "bcd4c650b30b9684951829e0d75f9d54b862175ed9f00606e17d8da35402ffee"
       "75df78c3d31e0f889f012120c0862beb67753e7439ae242edb8373698356cf5a"},
      {Bytes{'J', 'e', 'f', 'e'}, "prefix", "what do ya want for nothing?",
       "51f4de5b33f249adf81aeb713a3c20f4fe631446fabdfa58244759ae58ef9009"
       "a99abf4eac2ca5fa87e692c440eb40023e7babb206d61de7b92f41529092b8fc"},
      {Bytes{'J', 'e', 'f', 'e'}, "prefix-2", "what do ya want for nothing?",
       "47c4908e30c947521ad20be9053450ecbea23d3aa604b77326d8b3825ff7475c"},
      // A key longer than the HMAC block is hashed first.
      {Bytes(80, 0xaa), "prefix-3", "Test Using Larger Than Block-Size Key - Hash Key First",
       "0ab6c33ccf70d0d736f4b04c8a7373255511abc5073713163bd0b8c9eeb7e195"
       "6fa066820a73ddee3f6d3bd407e0682a"},
      {Bytes(20, 0x0b), "prefix-4", "Hi There Again", "248cfbc532ab38ffa483c8a2e40bf170"},
  };
  for (const auto& c : cases) {
    Bytes expected = HexBytes(c.out);
    Bytes data(c.data, c.data + strlen(c.data));
    Bytes out(expected.size());
    ksPRF(c.key.data(), static_cast<uint32_t>(c.key.size()), c.label, -1, data.data(),
          static_cast<uint32_t>(data.size()), out.data(), static_cast<uint32_t>(out.size()));
    EXPECT_EQ(expected, out) << c.label;
    EXPECT_EQ(keyauth::Prf(c.key, c.label, data, out.size()), out) << c.label;
  }
}

TEST(KeyDerivation, PrfWithoutLabelHasNoSeparator) {
  Bytes key = keyauth::RandomBytes(32);
  Bytes data = keyauth::RandomBytes(10);
  Bytes out(20);
  ksPRF(key.data(), 32, nullptr, 0, data.data(), 10, out.data(), 20);
  Bytes block = data;
  block.push_back(0);
  EXPECT_EQ(keyauth::HmacSha1(key, block), out);
}

TEST(KeyDerivation, PassphraseMappingVectors) {
  struct Case {
    const char* passphrase;
    const char* ssid;
    const char* psk;
  } cases[] = {
      {"password", "IEEE", "f42c6fc52df0ebef9ebb4b90b38a5f902e83fe1b135a70e23aed762e9710a12e"},
      {"ThisIsAPassword", "ThisIsASSID",
       "0dc0d6eb90555ed6419756b9a15ec3e3209b63df707dd508d14581f8982721af"},
      {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "ZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZ",
       "becb93866bb8c3832cb777c2f559807c8c59afcb6eae734885001300a981cc62"},
  };
  for (const auto& c : cases) {
    Bytes psk(32);
    ksPassphraseToPsk(psk.data(), c.passphrase, reinterpret_cast<const byte*>(c.ssid),
                      static_cast<uint32_t>(strlen(c.ssid)));
    EXPECT_EQ(HexBytes(c.psk), psk) << c.passphrase;
  }
}

TEST(KeyDerivation, Pbkdf2Rfc6070) {
  struct Case {
    std::string password, salt;
    uint32_t iterations;
    const char* dk;
  } cases[] = {
      {"password", "salt", 1, "0c60c80f961f0e71f3a9b524af6012062fe037a6"},
      {"password", "salt", 2, "ea6c014dc72d6f8ccd1ed92ace1d41f0d8de8957"},
      {"password", "salt", 4096, "4b007901b765489abead49d926f721d065a429c1"},
      {"passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096,
       "3d2eec4fe41c849b80c8d83662c0e44a8b291a964cf2f07038"},
      {std::string("pass\0word", 9), std::string("sa\0lt", 5), 4096,
       "56fa6aa75548099dcc37d7f03425e0c3"},
  };
  for (const auto& c : cases) {
    Bytes expected = HexBytes(c.dk);
    Bytes out(expected.size());
    ksPbkdf2Sha1(reinterpret_cast<const byte*>(c.password.data()),
                 static_cast<uint32_t>(c.password.size()),
                 reinterpret_cast<const byte*>(c.salt.data()), static_cast<uint32_t>(c.salt.size()),
                 c.iterations, out.data(), static_cast<uint32_t>(out.size()));
    EXPECT_EQ(expected, out) << c.password << " " << c.iterations;
  }
}

TEST(KeyDerivation, PtkOrdersAddressesAndNoncesAndTiesPutTheAuthenticatorFirst) {
  Bytes pmk = keyauth::RandomBytes(32);
  Bytes aa = HexBytes("020000000001"), spa = HexBytes("020000000002");
  Bytes an = keyauth::RandomBytes(32), sn = keyauth::RandomBytes(32);
  struct Case {
    Bytes a, s, an, sn;
  } cases[] = {{aa, spa, an, sn}, {spa, aa, sn, an}, {aa, aa, an, an}, {aa, aa, sn, an}};
  for (const auto& c : cases) {
    Bytes out64(64), out48(48);
    ksDerivePTK(out64.data(), 64, pmk.data(), 32, c.an.data(), c.sn.data(), c.a.data(), c.s.data());
    ksDerivePTK(out48.data(), 48, pmk.data(), 32, c.an.data(), c.sn.data(), c.a.data(), c.s.data());
    EXPECT_EQ(keyauth::PairwiseExpansion(pmk, c.a, c.s, c.an, c.sn, 64), out64);
    EXPECT_TRUE(std::equal(out48.begin(), out48.end(), out64.begin()));
  }
}

TEST(KeyDerivation, PmkidOfAPublishedCapture) {
  // A WPA2-PSK network's PMKID as a password-recovery tool publishes it: pass phrase
  // "hashcat!", the SSID bytes, the access point's and the station's addresses.
  Bytes ssid = HexBytes("ed487162465a774bfba60eb603a39f3a");
  Bytes pmk(32);
  ksPassphraseToPsk(pmk.data(), "hashcat!", ssid.data(), static_cast<uint32_t>(ssid.size()));
  Bytes aa = HexBytes("4604ba734d4e"), spa = HexBytes("89acf0e761f4");
  Bytes out(16);
  ksComputePMKID(out.data(), pmk.data(), 32, aa.data(), spa.data());
  EXPECT_EQ(HexBytes("2582a8281bf9d4308d6f5731d0e61c61"), out);
}

TEST(KeyDerivation, PmkidIsHmacOfPmkNameAndBothAddresses) {
  Bytes pmk = keyauth::RandomBytes(32);
  Bytes aa = HexBytes("00112233aabb"), spa = HexBytes("001122334455");
  Bytes out(16);
  ksComputePMKID(out.data(), pmk.data(), 32, aa.data(), spa.data());
  EXPECT_EQ(keyauth::Pmkid(pmk, aa, spa), out);
}

TEST(KeyDerivation, MicVersionsAndDeclaredLength) {
  Bytes kck = keyauth::RandomBytes(16);
  Bytes frame(99 + 10, 0x5A);
  frame[2] = 0;
  frame[3] = 105;  // body of 105 bytes: the whole frame
  std::fill(frame.begin() + 81, frame.begin() + 97, 0);
  Bytes mic(16);
  for (uint32_t version : {1u, 2u}) {
    ASSERT_TRUE(ksComputeEapolKeyMIC(version, kck.data(), frame.data(), 109, mic.data()));
    Bytes expected = version == 1 ? keyauth::HmacMd5(kck, frame) : keyauth::HmacSha1(kck, frame);
    expected.resize(16);
    EXPECT_EQ(expected, mic);
    Bytes signed_ = frame;
    std::copy(mic.begin(), mic.end(), signed_.begin() + 81);
    EXPECT_TRUE(ksVerifyEapolKeyMIC(version, kck.data(), signed_.data(), 109));
    // Trailing bytes beyond the declared length are not covered.
    signed_.push_back(0xEE);
    EXPECT_TRUE(ksVerifyEapolKeyMIC(version, kck.data(), signed_.data(), 110));
    // A declared length beyond what was received fails.
    EXPECT_FALSE(ksVerifyEapolKeyMIC(version, kck.data(), signed_.data(), 108));
    signed_[100] ^= 1;
    EXPECT_FALSE(ksVerifyEapolKeyMIC(version, kck.data(), signed_.data(), 110));
  }
  EXPECT_FALSE(ksComputeEapolKeyMIC(3, kck.data(), frame.data(), 109, mic.data()));
  EXPECT_FALSE(ksComputeEapolKeyMIC(2, nullptr, frame.data(), 109, mic.data()));
  Bytes shortFrame(99, 0);
  shortFrame[3] = 92;  // covers 96 bytes: below MIC offset + 16
  EXPECT_FALSE(ksVerifyEapolKeyMIC(2, kck.data(), shortFrame.data(), 99));
}

class KeyData : public ::testing::Test {
 protected:
  void SetUp() override {
    ptk = Bytes(64, 0);
    Bytes kek = HexBytes("000102030405060708090A0B0C0D0E0F");
    std::copy(kek.begin(), kek.end(), ptk.begin() + 16);
  }
  Bytes ptk;
  Bytes iv = Bytes(16, 0);
  const Bytes wrapped = HexBytes("1FA68B0A8112B447AEF34BD8FB5A7B829D3E862371D2CFE5");
  const Bytes plain = HexBytes("00112233445566778899AABBCCDDEEFF");
};

TEST_F(KeyData, Rfc3394VectorThroughTheKeyDataStep) {
  for (size_t extra : {0u, 7u}) {
    Bytes in = wrapped;
    in.resize(in.size() + extra, 0x77);
    dcfSecurePrimitiveArray out;
    ASSERT_TRUE(ksDecryptKeyData(out, 2, iv.data(), ptk.data(), in.data(),
                                 static_cast<uint32_t>(in.size())));
    EXPECT_EQ(plain, Bytes(out.GetData(), out.GetData() + out.GetLength()));
  }
  dcfSecurePrimitiveArray out;
  EXPECT_FALSE(ksDecryptKeyData(out, 2, iv.data(), ptk.data(), wrapped.data(), 15));
  EXPECT_FALSE(ksDecryptKeyData(out, 3, iv.data(), ptk.data(), wrapped.data(), 24));
}

TEST(KeyUnwrap, Rfc3394VectorsOfSeveralBlocks) {
  // Three and four blocks: the step counter t = n * j + i runs past the block count.
  struct Case {
    size_t kekLength;
    const char* wrapped;
    const char* plain;
  } cases[] = {
      {24, "031d33264e15d33268f24ec260743edce1c6c7ddee725a936ba814915c6762d2",
       "00112233445566778899aabbccddeeff0001020304050607"},
      {32, "a8f9bc1612c68b3ff6e6f4fbe30e71e4769c8b80a32cb8958cd5d17d6b254da1",
       "00112233445566778899aabbccddeeff0001020304050607"},
      {32, "28c9f404c4b810f4cbccb35cfb87f8263f5786e2d80ed326cbc7f0e71a99f43bfb988b9b7a02dd21",
       "00112233445566778899aabbccddeeff000102030405060708090a0b0c0d0e0f"},
  };
  for (const auto& c : cases) {
    Bytes kek(c.kekLength);
    for (size_t i = 0; i < kek.size(); ++i) kek[i] = static_cast<uint8_t>(i);
    Bytes wrapped = HexBytes(c.wrapped), expected = HexBytes(c.plain);
    dcfAESWrap wrap;
    wrap.SetKey(kek.data(), kek.size());
    Bytes out(expected.size());
    ASSERT_TRUE(wrap.Decrypt(out.data(), out.size(), wrapped.data())) << c.wrapped;
    EXPECT_EQ(expected, out);
  }
}

TEST_F(KeyData, BadIntegrityValueFailsAndLeavesOutputAlone) {
  Bytes bad = wrapped;
  bad[0] ^= 0x10;
  dcfSecurePrimitiveArray out;
  out.Assign(reinterpret_cast<const byte*>("keep"), 4);
  EXPECT_FALSE(ksDecryptKeyData(out, 2, iv.data(), ptk.data(), bad.data(), 24));
  EXPECT_EQ(4u, out.GetLength());
  Bytes key(16, 0x42);
  EXPECT_FALSE(ksDecryptWpaGroupKey(key.data(), 16, 2, iv.data(), ptk.data(), bad.data(), 24));
  EXPECT_EQ(Bytes(16, 0x42), key);
}

TEST_F(KeyData, Rc4DropsThe256FirstKeystreamBytes) {
  iv = keyauth::RandomBytes(16);
  Bytes secret = keyauth::RandomBytes(40);
  Bytes rc4key = iv;
  rc4key.insert(rc4key.end(), ptk.begin() + 16, ptk.begin() + 32);
  Bytes encrypted = keyauth::Rc4(rc4key, secret, 256);
  dcfSecurePrimitiveArray out;
  ASSERT_TRUE(ksDecryptKeyData(out, 1, iv.data(), ptk.data(), encrypted.data(), 40));
  EXPECT_EQ(secret, Bytes(out.GetData(), out.GetData() + 40));
  Bytes group(32);
  ASSERT_TRUE(
      ksDecryptWpaGroupKey(group.data(), 32, 1, iv.data(), ptk.data(), encrypted.data(), 40));
  EXPECT_TRUE(std::equal(group.begin(), group.end(), secret.begin()));
  EXPECT_FALSE(
      ksDecryptWpaGroupKey(group.data(), 41, 1, iv.data(), ptk.data(), encrypted.data(), 40));
}

TEST_F(KeyData, WpaGroupKeyUnwrapLengths) {
  Bytes key(32);
  EXPECT_TRUE(ksDecryptWpaGroupKey(key.data(), 16, 2, iv.data(), ptk.data(), wrapped.data(), 24));
  EXPECT_TRUE(std::equal(plain.begin(), plain.end(), key.begin()));
  EXPECT_FALSE(ksDecryptWpaGroupKey(key.data(), 32, 2, iv.data(), ptk.data(), wrapped.data(), 24));
  EXPECT_FALSE(ksDecryptWpaGroupKey(key.data(), 8, 2, iv.data(), ptk.data(), wrapped.data(), 15));
  EXPECT_FALSE(ksDecryptWpaGroupKey(key.data(), 8, 3, iv.data(), ptk.data(), wrapped.data(), 24));
}

}  // namespace
