// The kit first: libcrypto defines one of its names as a macro.
#include "vuze/vuze.h"
// clang-format off
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <cstring>
#include <vector>
// clang-format on

#undef EVP_PKEY_assign_RSA

namespace {

struct Keys {
  ::EVP_PKEY* key = nullptr;
  Keys() { key = EVP_RSA_gen(1024); }
  ~Keys() { ::EVP_PKEY_free(key); }
  std::vector<unsigned char> der() const {  // PKCS#1 RSAPublicKey
    unsigned char* p = nullptr;
    int n = i2d_PublicKey(key, &p);
    std::vector<unsigned char> v(p, p + n);
    OPENSSL_free(p);
    return v;
  }
  std::vector<unsigned char> sign(const std::vector<unsigned char>& data) const {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
    EVP_PKEY_sign_init(ctx);
    EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING);
    size_t len = 0;
    EVP_PKEY_sign(ctx, nullptr, &len, data.data(), data.size());
    std::vector<unsigned char> sig(len);
    EVP_PKEY_sign(ctx, sig.data(), &len, data.data(), data.size());
    EVP_PKEY_CTX_free(ctx);
    return sig;
  }
};

}  // namespace

TEST(Vuze, PublicDecryptRecoversSignedDataFromDerAndRawKeys) {
  Keys k;
  std::vector<unsigned char> data = {'h', 'e', 'l', 'l', 'o'};
  auto sig = k.sign(data);
  auto der = k.der();
  const unsigned char* p = der.data();
  vuze::RSA* rsa = vuze::d2i_RSAPublicKey(nullptr, &p, static_cast<long>(der.size()));
  ASSERT_NE(rsa, nullptr);
  EXPECT_EQ(vuze::RSA_size(rsa), 128);
  std::vector<unsigned char> out(128);
  int n = vuze::RSA_public_decrypt(static_cast<int>(sig.size()), sig.data(), out.data(), rsa,
                                   vuze::RSA_PKCS1_V15);
  ASSERT_EQ(n, 5);
  EXPECT_EQ(std::memcmp(out.data(), "hello", 5), 0);

  // The same key from its raw components.
  vuze::EVP_PKEY* wrapped = vuze::EVP_PKEY_new();
  ASSERT_EQ(vuze::EVP_PKEY_assign_RSA(wrapped, rsa), 1);
  vuze::RSA* copy = vuze::EVP_PKEY_get_RSA(wrapped);
  ASSERT_NE(copy, nullptr);
  vuze::EVP_PKEY_free(wrapped);
  BIGNUM *nb = nullptr, *eb = nullptr;
  EVP_PKEY_get_bn_param(k.key, "n", &nb);
  EVP_PKEY_get_bn_param(k.key, "e", &eb);
  std::vector<unsigned char> nbytes(BN_num_bytes(nb)), ebytes(BN_num_bytes(eb));
  BN_bn2bin(nb, nbytes.data());
  BN_bn2bin(eb, ebytes.data());
  BN_free(nb);
  BN_free(eb);
  vuze::RSA* raw = vuze::RSA_new();
  ASSERT_EQ(vuze::RSA_set(raw, vuze::RSA_COMPONENT_MODULUS, nbytes.data(), (int)nbytes.size()), 1);
  ASSERT_EQ(
      vuze::RSA_set(raw, vuze::RSA_COMPONENT_PUBLIC_EXPONENT, ebytes.data(), (int)ebytes.size()),
      1);
  EXPECT_EQ(vuze::RSA_set(raw, 3, ebytes.data(), 1), 0);
  sig[10] ^= 1;
  EXPECT_EQ(vuze::RSA_public_decrypt((int)sig.size(), sig.data(), out.data(), raw, 1), 0);
  sig[10] ^= 1;
  EXPECT_EQ(vuze::RSA_public_decrypt((int)sig.size(), sig.data(), out.data(), raw, 1), 5);
  vuze::RSA_free(raw);
  vuze::RSA_free(copy);
}

TEST(Vuze, DigestsMatchKnownValues) {
  unsigned char md[20];
  vuze::MD5_CTX m;
  ASSERT_EQ(vuze::MD5_Init(&m), 1);
  vuze::MD5_Update(&m, "abc", 3);
  ASSERT_EQ(vuze::MD5_Final(md, &m), 1);
  const unsigned char md5abc[] = {0x90, 0x01, 0x50, 0x98, 0x3c, 0xd2, 0x4f, 0xb0,
                                  0xd6, 0x96, 0x3f, 0x7d, 0x28, 0xe1, 0x7f, 0x72};
  EXPECT_EQ(std::memcmp(md, md5abc, 16), 0);
  vuze::SHA_CTX s;
  ASSERT_EQ(vuze::SHA1_Init(&s), 1);
  vuze::SHA1_Update(&s, "abc", 3);
  ASSERT_EQ(vuze::SHA1_Final(md, &s), 1);
  EXPECT_EQ(md[0], 0xa9);
  EXPECT_EQ(md[19], 0x9d);
}
