#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "crypto/dcfAES.h"
#include "crypto/dcfCrypto.h"
#include "crypto/dcfDES.h"
#include "crypto/dcfHMAC.h"
#include "crypto/dcfMD4.h"
#include "crypto/dcfMD5.h"
#include "crypto/dcfPBKDF2.h"
#include "crypto/dcfRC4.h"
#include "crypto/dcfSHA1.h"
#include "dcfAESWrap.h"

namespace {

std::vector<byte> Hex(const std::string& h) {
  std::vector<byte> out;
  for (size_t i = 0; i + 1 < h.size(); i += 2) {
    out.push_back(static_cast<byte>(std::stoi(h.substr(i, 2), nullptr, 16)));
  }
  return out;
}
std::string ToHex(const byte* p, size_t n) {
  static const char d[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += d[p[i] >> 4];
    s += d[p[i] & 15];
  }
  return s;
}
std::string ToHex(const std::vector<byte>& v) {
  return ToHex(v.data(), v.size());
}

const std::string kAlnum = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
const std::string kDigits8 =
    "12345678901234567890123456789012345678901234567890123456789012345678901234567890";

struct DigestCase {
  std::string input;
  const char* md4;
  const char* md5;
};

const DigestCase kDigestCases[] = {
    {"", "31d6cfe0d16ae931b73c59d7e0c089c0", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "bde52cb31de33e46245e05fbdbd6fb24", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "a448017aaf21d8525fc10ae87aa6729d", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "d9130a8164549fe818874806e1c7014b", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "d79e1c308aa5bbcdeea8ed63df412da9",
     "c3fcd3d76192e4007dfb496cca67e13b"},
    {kAlnum, "043f8582f241db351ce627e153e7f0e4", "d174ab98d277d9f5a5611c2c9f419d9f"},
    {kDigits8, "e33b4ddc9c38f2199c3e7b164fcc0536", "57edf4a22be3c955ac49da2e2107b67a"},
};

TEST(DcfDigest, MD4AndMD5MeetTheRfcVectorsInAnySplit) {
  for (const DigestCase& c : kDigestCases) {
    byte out[16];
    dcfMD4_Digest(out, c.input.data(), c.input.size());
    EXPECT_EQ(ToHex(out, 16), c.md4) << c.input;
    dcfMD5::Digest(out, c.input.data(), c.input.size());
    EXPECT_EQ(ToHex(out, 16), c.md5) << c.input;
    for (size_t split = 0; split <= c.input.size(); split += 7) {
      dcfMD4 md4;
      dcfMD5 md5;
      md4.Update(c.input.data(), split);
      md4.Update(c.input.data() + split, c.input.size() - split);
      md4.Final(out);
      EXPECT_EQ(ToHex(out, 16), c.md4) << split;
      md5.Update(c.input.data(), split);
      md5.Update(c.input.data() + split, c.input.size() - split);
      md5.Final(out);
      EXPECT_EQ(ToHex(out, 16), c.md5) << split;
    }
  }
}

TEST(DcfDigest, SHA1MeetsTheFipsVectors) {
  struct Case {
    std::string input;
    const char* digest;
  } cases[] = {
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
  };
  for (const Case& c : cases) {
    byte out[20];
    dcfSHA1::Hash(out, c.input.data(), c.input.size());
    EXPECT_EQ(ToHex(out, 20), c.digest);
    dcfSHA1 h;
    for (size_t i = 0; i < c.input.size(); i += 4093) {
      h.Update(c.input.data() + i, std::min<size_t>(4093, c.input.size() - i));
    }
    h.Final(out);
    EXPECT_EQ(ToHex(out, 20), c.digest);
  }
}

TEST(DcfDigest, PaddingNeedsASecondBlockFrom56Bytes) {
  // Cross-check two lengths around the boundary against one-byte-at-a-time updates.
  for (size_t n : {55u, 56u, 63u, 64u, 65u}) {
    std::string in(n, 'q');
    byte whole[20], bytewise[20];
    dcfSHA1::Hash(whole, in.data(), n);
    dcfSHA1 h;
    for (char ch : in) h.Update(&ch, 1);
    h.Final(bytewise);
    EXPECT_EQ(ToHex(whole, 20), ToHex(bytewise, 20)) << n;
  }
  // An empty field arrives as (NULL, 0), also in the middle of a block.
  byte withEmpty[20];
  dcfSHA1_CTX ctx;
  dcfSHA1_Init(&ctx);
  dcfSHA1_Update(&ctx, nullptr, 0);
  dcfSHA1_Update(&ctx, "abc", 3);
  dcfSHA1_Update(&ctx, nullptr, 0);
  dcfSHA1_Final(withEmpty, &ctx);
  EXPECT_EQ(ToHex(withEmpty, 20), "a9993e364706816aba3e25717850c26c9cd0d89d");
  byte md5[16];
  dcfMD5::Digest(md5, std::string(56, 'a').data(), 56);
  EXPECT_EQ(ToHex(md5, 16), "3b0c8ac703f828b04c6c197006d17218");
}

TEST(DcfDigest, SHA1StateIsTheChainingWords) {
  dcfSHA1_CTX ctx;
  dcfSHA1_Init(&ctx);
  byte out[20];
  dcfSHA1_GetState(out, &ctx);
  EXPECT_EQ(ToHex(out, 20), "67452301efcdab8998badcfe10325476c3d2e1f0");
  // One compression of a zero block, as the FIPS 186-2 generator uses it.
  dcfSHA1_Init(&ctx);
  byte zeros[64] = {};
  dcfSHA1_Update(&ctx, zeros, 64);
  dcfSHA1_GetState(out, &ctx);
  EXPECT_EQ(ToHex(out, 20), "92b404e556588ced6c1acd4ebf053f6809f73a93");
}

TEST(DcfHMAC, Rfc2202Vectors) {
  struct Case {
    std::vector<byte> keyMd5, keySha;
    std::string data;
    const char* md5;
    const char* sha1;
  };
  std::string d3(50, '\xdd'), d4(50, '\xcd');
  std::vector<byte> k4;
  for (int i = 1; i <= 25; ++i) k4.push_back(static_cast<byte>(i));
  std::vector<byte> k80(80, 0xaa);
  Case cases[] = {
      {std::vector<byte>(16, 0x0b), std::vector<byte>(20, 0x0b), "Hi There",
       "9294727a3638bb1c13f48ef8158bfc9d", "b617318655057264e28bc0b6fb378c8ef146be00"},
      {{'J', 'e', 'f', 'e'},
       {'J', 'e', 'f', 'e'},
       "what do ya want for nothing?",
       "750c783e6ab0b503eaa86e310a5db738",
       "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
      {std::vector<byte>(16, 0xaa), std::vector<byte>(20, 0xaa), d3,
       "56be34521d144c88dbb8c733f0e8b3f6", "125d7342b9ac11cd91a39af48aa17b4f63f175d3"},
      {k4, k4, d4, "697eaf0aca3a3aea3a75164746ffaa79", "4c9007f4026250c6bc8414f9bf50c86c2d7235da"},
      {std::vector<byte>(16, 0x0c), std::vector<byte>(20, 0x0c), "Test With Truncation",
       "56461ef2342edc00f9bab995690efd4c", "4c1a03424b55e07fe7f27be1d58bb9324a9a5a04"},
      {k80, k80, "Test Using Larger Than Block-Size Key - Hash Key First",
       "6b1ab7fe4bd7bf8f0b62e6ce61b9d0cd", "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
      {k80, k80, "Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data",
       "6f630fad67cda0ee1fb1f562db3aa53e", "e8e99d0f45237d786d6bbaa7965c7808bbff1a91"},
  };
  // One pair of objects for all cases: each SetKey replaces the keyed states entirely.
  dcfHMAC<dcfMD5, 64u> md5;
  dcfHMAC<dcfSHA1, 64u> sha;
  for (const Case& c : cases) {
    md5.SetKey(c.keyMd5.data(), c.keyMd5.size());
    sha.SetKey(c.keySha.data(), c.keySha.size());
    for (int repeat = 0; repeat < 2; ++repeat) {  // the same key serves several messages
      byte out[20];
      md5.Init();
      md5.Update(c.data.data(), c.data.size());
      md5.Final(out);
      EXPECT_EQ(ToHex(out, 16), c.md5) << c.data;
      sha.Init();
      sha.Update(c.data.data(), c.data.size());
      sha.Final(out);
      EXPECT_EQ(ToHex(out, 20), c.sha1) << c.data;
    }
  }
}

std::string DesEncrypt(const std::string& key, const std::string& plain) {
  dcfDESKeySchedule ks;
  dcfDES::SetKey(Hex(key).data(), &ks, dcfDES::kEncrypt);
  byte out[8];
  dcfDES::ProcessBlock(Hex(plain).data(), out, &ks);
  return ToHex(out, 8);
}

TEST(DcfPBKDF2, Rfc6070AndThePassPhraseMapping) {
  struct Case {
    std::string password, salt;
    uint32_t iterations;
    size_t length;
    const char* key;
  } cases[] = {
      {"password", "salt", 1, 20, "0c60c80f961f0e71f3a9b524af6012062fe037a6"},
      {"password", "salt", 2, 20, "ea6c014dc72d6f8ccd1ed92ace1d41f0d8de8957"},
      {"password", "salt", 4096, 20, "4b007901b765489abead49d926f721d065a429c1"},
      {"passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096, 25,
       "3d2eec4fe41c849b80c8d83662c0e44a8b291a964cf2f07038"},
      {std::string("pass\0word", 9), std::string("sa\0lt", 5), 4096, 16,
       "56fa6aa75548099dcc37d7f03425e0c3"},
      {"password", "IEEE", 4096, 32,
       "f42c6fc52df0ebef9ebb4b90b38a5f902e83fe1b135a70e23aed762e9710a12e"},
  };
  for (const Case& c : cases) {
    std::vector<byte> out(c.length);
    dcfPBKDF2_HMAC_SHA1(c.password.data(), c.password.size(), c.salt.data(), c.salt.size(),
                        c.iterations, out.data(), out.size());
    EXPECT_EQ(ToHex(out), c.key) << c.password << "/" << c.salt;
  }
}

TEST(DcfDES, PublishedVectorsBothWays) {
  struct Case {
    const char* key;
    const char* plain;
    const char* cipher;
  } cases[] = {
      // FIPS 81, ECB mode: "Now is the time for all "
      {"0123456789abcdef", "4e6f772069732074", "3fa40e8a984d4815"},
      {"0123456789abcdef", "68652074696d6520", "6a271787ab8883f9"},
      {"0123456789abcdef", "666f7220616c6c20", "893d51ec4b563b53"},
      // SP 800-17 variable plaintext and variable key tests
      {"0101010101010101", "8000000000000000", "95f8a5e5dd31d900"},
      {"0101010101010101", "4000000000000000", "dd7f121ca5015619"},
      {"0101010101010101", "0000000000000001", "166b40b44aba4bd6"},
      {"8001010101010101", "0000000000000000", "95a8d72813daa94d"},
      {"4001010101010101", "0000000000000000", "0eec1487dd8c26d5"},
      {"133457799bbcdff1", "0123456789abcdef", "85e813540f0ab405"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DesEncrypt(c.key, c.plain), c.cipher) << c.key << " " << c.plain;
    // Parity bits do not matter.
    std::vector<byte> k = Hex(c.key);
    for (byte& b : k) b ^= 1;
    EXPECT_EQ(DesEncrypt(ToHex(k), c.plain), c.cipher);
    dcfDESKeySchedule ks;
    dcfDES::SetKey(Hex(c.key).data(), &ks, dcfDES::kDecrypt);
    byte out[8];
    dcfDES::ProcessBlock(Hex(c.cipher).data(), out, &ks);
    EXPECT_EQ(ToHex(out, 8), c.plain);
  }
}

TEST(DcfDES, SevenByteKeyExpansion) {
  byte all[7], out[8];
  memset(all, 0xFF, 7);
  dcfDES::Expand7(all, out);
  for (byte b : out) EXPECT_EQ(b & 0xFE, 0xFE);
  // Each output byte carries the next 7 key bits in its high bits.
  const std::vector<byte> k7 = Hex("80000000000001");
  dcfDES::Expand7(k7.data(), out);
  EXPECT_EQ(out[0] & 0xFE, 0x80);
  for (int i = 1; i < 7; ++i) EXPECT_EQ(out[i] & 0xFE, 0) << i;
  EXPECT_EQ(out[7] & 0xFE, 0x02);
}

// MS-CHAP-V2 NT-Response of RFC 2759 (section 9.2): MD4 password hash, SHA-1 challenge hash and
// three DES blocks under 7-byte thirds of the zero-padded hash.
TEST(DcfDES, MsChapV2ResponseOfRfc2759) {
  std::u16string password = u"clientPass";
  std::vector<byte> utf16le;
  for (char16_t ch : password) {
    utf16le.push_back(static_cast<byte>(ch));
    utf16le.push_back(static_cast<byte>(ch >> 8));
  }
  byte hash[21] = {};
  dcfMD4_Digest(hash, utf16le.data(), utf16le.size());
  EXPECT_EQ(ToHex(hash, 16), "44ebba8d5312b8d611474411f56989ae");

  dcfSHA1 sha;
  sha.Update(Hex("21402324255e262a28295f2b3a337c7e").data(), 16);
  sha.Update(Hex("5b5d7c7d7b3f2f3e3c2c602132262628").data(), 16);
  sha.Update("User", 4);
  byte challenge[20];
  sha.Final(challenge);
  EXPECT_EQ(ToHex(challenge, 8), "d02e4386bce91226");

  byte response[24];
  for (int i = 0; i < 3; ++i) {
    dcfDESKeySchedule ks;
    dcfDES::SetKey7(hash + 7 * i, &ks, dcfDES::kEncrypt);
    dcfDES::ProcessBlock(challenge, response + 8 * i, &ks);
  }
  EXPECT_EQ(ToHex(response, 24), "82309ecd8d708b5ea08faa3981cd83544233114a3d85d6df");
}

TEST(DcfRC4, Rfc6229AndSplitCalls) {
  struct Case {
    const char* key;
    size_t offset;
    const char* stream;
  } cases[] = {
      {"0102030405", 0, "b2396305f03dc027ccc3524a0a1118a8"},
      {"0102030405", 16, "6982944f18fc82d589c403a47a0d0919"},
      {"0102030405", 4096, "ff25b58995996707e51fbdf08b34d875"},
      {"0102030405060708", 0, "97ab8a1bf0afb96132f2f67258da15a8"},
  };
  for (const Case& c : cases) {
    std::vector<byte> key = Hex(c.key);
    dcfRC4 rc4;
    rc4.SetKey(key.data(), static_cast<int>(key.size()));
    std::vector<byte> buf(c.offset + 16, 0);
    rc4.Crypt(buf.data(), buf.data(), buf.size());  // in place
    EXPECT_EQ(ToHex(buf.data() + c.offset, 16), c.stream);
  }
  dcfRC4_KEY a, b;
  const byte key[] = {'K', 'e', 'y'};
  dcfRC4_set_key(&a, 3, key);
  dcfRC4_set_key(&b, 3, key);
  const byte plain[] = "Plaintext";
  byte one[9], two[9];
  dcfRC4_crypt(&a, 9, plain, one);
  dcfRC4_crypt(&b, 5, plain, two);
  dcfRC4_crypt(&b, 4, plain + 5, two + 5);
  EXPECT_EQ(ToHex(one, 9), "bbf316e8d940af0ad3");
  EXPECT_EQ(ToHex(two, 9), ToHex(one, 9));
}

TEST(DcfAES, CbcOfSp800_38a) {
  std::vector<byte> key = Hex("2b7e151628aed2a6abf7158809cf4f3c");
  std::vector<byte> iv = Hex("000102030405060708090a0b0c0d0e0f");
  std::vector<byte> plain =
      Hex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
          "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");
  const char* cipher =
      "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
      "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7";
  dcfAES aes;
  aes.SetEncryptKey(key.data());
  std::vector<byte> out(plain.size());
  aes.CBC(out.data(), plain.data(), plain.size(), iv.data());
  EXPECT_EQ(ToHex(out), cipher);
  EXPECT_EQ(ToHex(iv), "000102030405060708090a0b0c0d0e0f");  // the caller's IV is not changed
  dcfAES dec;
  dec.SetDecryptKey(key.data());
  std::vector<byte> back(out.size());
  dec.CBC(back.data(), out.data(), out.size(), iv.data());
  EXPECT_EQ(back, plain);
  EXPECT_EQ(dcfCryptoIsAvailable(), 1);
}

TEST(DcfAESWrap, Rfc3394Unwrap) {
  struct Case {
    const char* kek;
    const char* wrapped;
  } cases[] = {
      {"000102030405060708090a0b0c0d0e0f", "1fa68b0a8112b447aef34bd8fb5a7b829d3e862371d2cfe5"},
      {"000102030405060708090a0b0c0d0e0f1011121314151617",
       "96778b25ae6ca435f92b5b97c050aed2468ab8a17ad84e5d"},
      {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
       "64e8c3f9ce0f5ba263e9777905818a2a93c8191e7d6e8ae7"},
  };
  for (const Case& c : cases) {
    std::vector<byte> kek = Hex(c.kek), in = Hex(c.wrapped);
    dcfAESWrap wrap;
    wrap.SetKey(kek.data(), kek.size());
    byte out[16] = {};
    ASSERT_TRUE(wrap.Decrypt(out, 16, in.data()));
    EXPECT_EQ(ToHex(out, 16), "00112233445566778899aabbccddeeff");
    // A changed byte fails the integrity check and writes nothing.
    in[10] ^= 1;
    byte untouched[16] = {};
    EXPECT_FALSE(wrap.Decrypt(untouched, 16, in.data()));
    EXPECT_EQ(ToHex(untouched, 16), std::string(32, '0'));
    EXPECT_FALSE(wrap.Decrypt(untouched, 12, in.data()));
    EXPECT_FALSE(wrap.Decrypt(untouched, 0, in.data()));
  }
}

TEST(DcfCryptoDeathTest, BadSizesAbort) {
  EXPECT_DEATH(
      {
        dup2(2, 1);
        dcfAESWrap w;
        byte k[20] = {};
        w.SetKey(k, 20);
      },
      "ASSERTION FAILED at inc/dcfAESWrap:[0-9]+:\nnSize == 16 \\|\\| nSize == 24 \\|\\| nSize == "
      "32");
  EXPECT_DEATH(
      {
        dup2(2, 1);
        dcfAES a;
        byte k[16] = {};
        byte buf[20] = {};
        byte iv[16] = {};
        a.SetEncryptKey(k);
        a.CBC(buf, buf, 20, iv);
      },
      "nSize % AES_BLOCK_SIZE == 0");
}

}  // namespace
