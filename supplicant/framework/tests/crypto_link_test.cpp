// The framework's digests and ciphers live beside the TLS library's in one program: the
// results must agree and neither set of names may shadow the other.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <vector>

#include "crypto/dcfAES.h"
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

}  // namespace
