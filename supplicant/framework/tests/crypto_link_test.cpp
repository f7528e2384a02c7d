// The framework's digests and ciphers live beside the TLS library's in one program: the
// results must agree and neither set of names may shadow the other.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <vector>

#include "crypto/dcfAES.h"
#include "crypto/dcfDES.h"
#include "crypto/dcfMD4.h"
#include "crypto/dcfMD5.h"
#include "crypto/dcfRC4.h"
#include "crypto/dcfSHA1.h"
#include "dcf/dcfMonotonicClockAndRandom.h"

namespace {

std::vector<byte> EvpDigest(const EVP_MD* md, const std::vector<byte>& in) {
  std::vector<byte> out(EVP_MAX_MD_SIZE);
  unsigned int n = 0;
  EXPECT_EQ(EVP_Digest(in.data(), in.size(), out.data(), &n, md, nullptr), 1);
  out.resize(n);
  return out;
}

TEST(DcfWithLibcrypto, DigestsAndAesAgree) {
  for (size_t len : {0u, 1u, 55u, 56u, 64u, 1000u, 70001u}) {
    std::vector<byte> in(len);
    if (len > 0) dcfRandom::Generate(in.data(), in.size());
    std::vector<byte> md5(16), sha1(20);
    dcfMD5::Digest(md5.data(), in.data(), in.size());
    dcfSHA1::Hash(sha1.data(), in.data(), in.size());
    EXPECT_EQ(md5, EvpDigest(EVP_md5(), in)) << len;
    EXPECT_EQ(sha1, EvpDigest(EVP_sha1(), in)) << len;
  }
  byte key[16], iv[16];
  dcfRandom::Generate(key, sizeof(key));
  dcfRandom::Generate(iv, sizeof(iv));
  std::vector<byte> plain(64 * 16);
  dcfRandom::Generate(plain.data(), plain.size());
  std::vector<byte> ours(plain.size()), theirs(plain.size() + 16);
  dcfAES aes;
  aes.SetEncryptKey(key);
  aes.CBC(ours.data(), plain.data(), plain.size(), iv);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  int n = 0, m = 0;
  ASSERT_EQ(EVP_EncryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, key, iv), 1);
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  ASSERT_EQ(EVP_EncryptUpdate(ctx, theirs.data(), &n, plain.data(), static_cast<int>(plain.size())),
            1);
  ASSERT_EQ(EVP_EncryptFinal_ex(ctx, theirs.data() + n, &m), 1);
  EVP_CIPHER_CTX_free(ctx);
  theirs.resize(static_cast<size_t>(n + m));
  EXPECT_EQ(ours, theirs);

  // The framework's RC4 pair runs under its own names next to the library.
  dcfRC4_KEY rc4;
  dcfRC4_set_key(&rc4, 16, key);
  byte ks[8] = {};
  dcfRC4_crypt(&rc4, sizeof(ks), ks, ks);
}

// The table-driven DES and the unrolled MD4 against the library's legacy implementations, over
// random keys, blocks and lengths.
TEST(DcfWithLibcrypto, DesAndMd4AgreeWithTheLegacyProvider) {
  OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(nullptr, "legacy");
  OSSL_PROVIDER* deflt = OSSL_PROVIDER_load(nullptr, "default");
  ASSERT_NE(legacy, nullptr);
  EVP_CIPHER* des = EVP_CIPHER_fetch(nullptr, "DES-ECB", nullptr);
  EVP_MD* md4 = EVP_MD_fetch(nullptr, "MD4", nullptr);
  ASSERT_NE(des, nullptr);
  ASSERT_NE(md4, nullptr);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  for (int i = 0; i < 200; ++i) {
    byte key[8], plain[64], ours[64], back[64], theirs[64];
    dcfRandom::Generate(key, sizeof key);
    dcfRandom::Generate(plain, sizeof plain);
    dcfDESKeySchedule enc, dec;
    dcfDES::SetKey(key, &enc, dcfDES::kEncrypt);
    dcfDES::SetKey(key, &dec, dcfDES::kDecrypt);
    for (int b = 0; b < 64; b += 8) {
      dcfDES::ProcessBlock(plain + b, ours + b, &enc);
      dcfDES::ProcessBlock(ours + b, back + b, &dec);
    }
    int n = 0;
    ASSERT_EQ(EVP_EncryptInit_ex(ctx, des, nullptr, key, nullptr), 1);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    ASSERT_EQ(EVP_EncryptUpdate(ctx, theirs, &n, plain, sizeof plain), 1);
    EXPECT_EQ(std::vector<byte>(ours, ours + 64), std::vector<byte>(theirs, theirs + 64)) << i;
    EXPECT_EQ(std::vector<byte>(back, back + 64), std::vector<byte>(plain, plain + 64)) << i;

    std::vector<byte> in(static_cast<size_t>(i) * 37);
    if (!in.empty()) dcfRandom::Generate(in.data(), in.size());
    std::vector<byte> digest(16);
    dcfMD4_Digest(digest.data(), in.data(), in.size());
    EXPECT_EQ(digest, EvpDigest(md4, in)) << in.size();
  }
  EVP_CIPHER_CTX_free(ctx);
  EVP_CIPHER_free(des);
  EVP_MD_free(md4);
  OSSL_PROVIDER_unload(legacy);
  OSSL_PROVIDER_unload(deflt);
}

}  // namespace
