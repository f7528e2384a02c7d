// MS-CHAP computations against the published vectors and the libcrypto reference.
#include <gtest/gtest.h>

#include <cstring>

#include "hs/testing/eap/mschap_reference.h"
#include "radMschapUtility.h"

namespace ref = hs::testing::eap::ref;
using ref::Bytes;
using ref::fromHex;
using ref::operator+;

namespace {

const char kUser[] = "User";
const char kPassword[] = "clientPass";
const Bytes kAuthChallenge = fromHex("5B5D7C7D7B3F2F3E3C2C602132262628");
const Bytes kPeerChallenge = fromHex("21402324255E262A28295F2B3A337C7E");
const Bytes kNtHash = fromHex("44EBBA8D5312B8D611474411F56989AE");
const Bytes kNtResponse = fromHex("82309ECD8D708B5EA08FAA3981CD83544233114A3D85D6DF");
const Bytes kHashHash = fromHex("41C00C584BD2D91C4017A2A12FA59F3F");
const char kAuthText[] = "S=407A5589115FD0D6209F510FE9C04566932CDA56";

Bytes B(const byte* p, size_t n) {
  return Bytes(p, p + n);
}

}  // namespace

TEST(MschapVectors, Rfc2759FromPasswordToAuthenticatorResponse) {
  byte hash[16], hashHash[16], challenge[8], nt[24], auth[20];
  char text[43];
  radMschapUtility::NtPasswordHash(kPassword, hash);
  EXPECT_EQ(B(hash, 16), kNtHash);
  radMschapUtility::ChallengeHash(kPeerChallenge.data(), kAuthChallenge.data(), kUser, challenge);
  EXPECT_EQ(B(challenge, 8), fromHex("D02E4386BCE91226"));
  // A swapped challenge pair or DES argument order would change this value.
  radMschapUtility::GenerateNTResponse(kAuthChallenge.data(), kPeerChallenge.data(), kUser, hash,
                                       nt);
  EXPECT_EQ(B(nt, 24), kNtResponse);
  radMschapUtility::HashNtPasswordHash(hash, hashHash);
  EXPECT_EQ(B(hashHash, 16), kHashHash);
  radMschapUtility::GenerateAuthenticatorResponseText(hashHash, nt, kPeerChallenge.data(),
                                                      kAuthChallenge.data(), kUser, text);
  EXPECT_STREQ(text, kAuthText);
  EXPECT_TRUE(radMschapUtility::CheckAuthenticatorResponseText(
      hashHash, nt, kPeerChallenge.data(), kAuthChallenge.data(), kUser, kAuthText));
  radMschapUtility::GenerateAuthenticatorResponse(hashHash, nt, kPeerChallenge.data(),
                                                  kAuthChallenge.data(), kUser, auth);
  EXPECT_TRUE(radMschapUtility::CheckAuthenticatorResponse(hashHash, nt, kPeerChallenge.data(),
                                                           kAuthChallenge.data(), kUser, auth));
  auth[19] ^= 1;
  EXPECT_FALSE(radMschapUtility::CheckAuthenticatorResponse(hashHash, nt, kPeerChallenge.data(),
                                                            kAuthChallenge.data(), kUser, auth));
}

TEST(MschapVectors, Rfc3079MasterAndStartKeys) {
  byte master[16], send[16], receive[16], serverSend[16];
  radMschapUtility::GetMasterKey(kHashHash.data(), kNtResponse.data(), master);
  EXPECT_EQ(B(master, 16), fromHex("FDECE3717A8C838CB388E527AE3CDD31"));
  // The sample's 128-bit send start key is the server's, which is the client's receive key.
  radMschapUtility::GetAsymmetricStartKey(master, serverSend, 16, true, true);
  EXPECT_EQ(B(serverSend, 16), fromHex("8B7CDC149B993A1BA118CB153F56DCCB"));
  radMschapUtility::GetAsymmetricStartKey(master, send, 16, true, false);
  radMschapUtility::GetAsymmetricStartKey(master, receive, 16, false, false);
  const Bytes msk = ref::mschapV2Msk(kNtHash, kNtResponse);
  EXPECT_EQ(B(receive, 16), Bytes(msk.begin(), msk.begin() + 16));
  EXPECT_EQ(B(send, 16), Bytes(msk.begin() + 16, msk.begin() + 32));
  EXPECT_EQ(B(serverSend, 16), B(receive, 16));
  EXPECT_NE(B(send, 16), B(receive, 16));
  byte longer[24];
  memset(longer, 0xAA, sizeof longer);
  radMschapUtility::GetAsymmetricStartKey(master, longer, 24, true, false);
  EXPECT_EQ(longer[20], 0xAA);  // cut to 20
}

TEST(MschapVectors, ChangePasswordBlocksDecryptWithTheReference) {
  const std::string oldPassword = "oldSecret1", newPassword = "NewSecret#2";
  const Bytes oldHash = ref::ntPasswordHash(oldPassword),
              newHash = ref::ntPasswordHash(newPassword);
  byte block[516];
  radMschapUtility::NewPasswordEncryptedWithOldNtPasswordHash(newPassword.c_str(), oldHash.data(),
                                                              block);
  const Bytes plain = ref::rc4(oldHash, B(block, 516));
  const size_t n = plain[512] | plain[513] << 8;
  ASSERT_EQ(n, newPassword.size() * 2);
  EXPECT_EQ(plain[514], 0);
  EXPECT_EQ(plain[515], 0);
  std::string decoded;
  for (size_t i = 512 - n; i < 512; i += 2) {
    EXPECT_EQ(plain[i + 1], 0);
    decoded += static_cast<char>(plain[i]);
  }
  EXPECT_EQ(decoded, newPassword);

  byte encrypted[16];
  radMschapUtility::OldNtPasswordHashEncryptedWithNewNtPasswordHash(oldHash.data(), newHash.data(),
                                                                    encrypted);
  const Bytes expected =
      ref::desEncrypt(Bytes(oldHash.begin(), oldHash.begin() + 8), newHash.data()) +
      ref::desEncrypt(Bytes(oldHash.begin() + 8, oldHash.end()), newHash.data() + 7);
  EXPECT_EQ(B(encrypted, 16), expected);
}

TEST(MschapVectors, HashesAgreeWithLibcrypto) {
  struct Case {
    const char* password;
  } cases[] = {{""}, {"a"}, {"Password"}, {"twenty-characters!!!"}, {"MiXeD cAsE 123"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.password);
    byte nt[16], lm[16], response[24];
    radMschapUtility::NtPasswordHash(c.password, nt);
    EXPECT_EQ(B(nt, 16), ref::ntPasswordHash(c.password));
    radMschapUtility::LmPasswordHash(c.password, lm);
    EXPECT_EQ(B(lm, 16), ref::lmPasswordHash(c.password));
    const Bytes challenge = fromHex("0102030405060708");
    radMschapUtility::ChallengeResponse(challenge.data(), nt, response);
    EXPECT_EQ(B(response, 24), ref::challengeResponse(challenge, B(nt, 16)));
  }
  // Only the first 14 characters count, in upper case.
  byte a[16], b[16];
  radMschapUtility::LmPasswordHash("twenty-characters!!!", a);
  radMschapUtility::LmPasswordHash("TWENTY-CHARACT", b);
  EXPECT_EQ(B(a, 16), B(b, 16));
  byte zero[24];
  radMschapUtility::ChallengeResponse(kAuthChallenge.data(), nullptr, zero);
  EXPECT_EQ(B(zero, 24), Bytes(24, 0));
}

TEST(MschapVectors, NonAsciiPasswordIsHashedAsUtf16) {
  // "pässwörd" in UTF-8; ä and ö are single UTF-16 units.
  const char utf8[] = "p\xC3\xA4ssw\xC3\xB6rd";
  const Bytes unicode = {'p', 0, 0xE4, 0, 's', 0, 's', 0, 'w', 0, 0xF6, 0, 'r', 0, 'd', 0};
  byte nt[16];
  radMschapUtility::NtPasswordHash(utf8, nt);
  EXPECT_EQ(B(nt, 16), ref::md4(unicode));
}

TEST(MschapTexts, SuccessAndFailureParsing) {
  byte out[20];
  dcfDumbString message;
  struct SuccessCase {
    const char* text;
    bool ok;
  } success[] = {
      {"S=407A5589115FD0D6209F510FE9C04566932CDA56", true},
      {"S=407a5589115fd0d6209f510fe9c04566932cda56 M=hello there", true},
      {"  S=407A5589115FD0D6209F510FE9C04566932CDA56", true},
      {"S=407A5589115FD0D6209F510FE9C04566932CDA", false},      // 38 digits
      {"S=407A5589115FD0D6209F510FE9C04566932CDA561", false},   // 41 digits: odd
      {"S=407A5589115FD0D6209F510FE9C04566932CDA5600", false},  // 42 digits: too many
      {"M=only a message", false},
      {"X=1 S=407A5589115FD0D6209F510FE9C04566932CDA56", false},
      {"S", false},
      {"", false},
  };
  for (const SuccessCase& c : success) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(radMschapUtility::ParseSuccessMessage(c.text, strlen(c.text), out, &message), c.ok);
  }
  radMschapUtility::ParseSuccessMessage(success[1].text, strlen(success[1].text), out, &message);
  EXPECT_STREQ(message.CStr(), "hello there");
  EXPECT_EQ(out[0], 0x40);

  radMschapFailure f;
  const char full[] = "E=648 R=1 C=00112233445566778899aabbccddeeff V=3 M=expired now";
  ASSERT_TRUE(radMschapUtility::ParseFailureMessage(full, strlen(full), &f, &message));
  EXPECT_EQ(f.error, 648u);
  EXPECT_TRUE(f.retry);
  EXPECT_EQ(f.version, 3u);
  EXPECT_EQ(f.challengeLength, 16u);
  EXPECT_EQ(f.challenge[15], 0xff);
  EXPECT_STREQ(message.CStr(), "expired now");
  ASSERT_TRUE(radMschapUtility::ParseFailureMessage("E=691", 5, &f, nullptr));
  EXPECT_EQ(f.version, 1u);  // absent V
  EXPECT_FALSE(f.retry);
  const std::string c129 = "E=691 C=" + std::string(258, 'a');
  const std::string c128 = "E=691 C=" + std::string(256, 'a');
  EXPECT_FALSE(radMschapUtility::ParseFailureMessage(c129.data(), c129.size(), &f, nullptr));
  EXPECT_TRUE(radMschapUtility::ParseFailureMessage(c128.data(), c128.size(), &f, nullptr));
  EXPECT_FALSE(radMschapUtility::ParseFailureMessage("E=691 C=abc", 11, &f, nullptr));
  EXPECT_FALSE(radMschapUtility::ParseFailureMessage("E=691 Q=1", 9, &f, nullptr));
  EXPECT_FALSE(radMschapUtility::ParseFailureMessage("E691", 4, &f, nullptr));
  // Decimal fields of any length: RFC 2759 writes ten digits; a value past 32 bits saturates.
  struct DecimalCase {
    const char* text;
    uint32_t error;
    bool retry;
    uint32_t version;
  } decimals[] = {
      {"E=0000000691 R=0000000000 V=0000000003", 691, false, 3},
      {"E=0000000648 R=0000000001 V=3", 648, true, 3},
      {"E=000000000000000000000709", 709, false, 1},
      {"E=12345678901 R=4294967296", UINT32_MAX, true, 1},
      {"E= R= V=", 0, false, 0},
  };
  for (const DecimalCase& c : decimals) {
    SCOPED_TRACE(c.text);
    ASSERT_TRUE(radMschapUtility::ParseFailureMessage(c.text, strlen(c.text), &f, nullptr));
    EXPECT_EQ(f.error, c.error);
    EXPECT_EQ(f.retry, c.retry);
    EXPECT_EQ(f.version, c.version);
  }
  // Bounded by the length given, not by a terminator.
  const char cut[] = "E=691 R=1";
  ASSERT_TRUE(radMschapUtility::ParseFailureMessage(cut, 5, &f, nullptr));
  EXPECT_FALSE(f.retry);
}
