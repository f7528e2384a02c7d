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

namespace {

// A self-signed certificate of the key, valid from 2001-09-09T01:46:40Z for one day.
std::vector<unsigned char> selfSigned(::EVP_PKEY* key, const char* cn) {
  X509* x = X509_new();
  X509_set_version(x, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(x), 1);
  ASN1_TIME_set(X509_getm_notBefore(x), 1000000000);
  ASN1_TIME_set(X509_getm_notAfter(x), 1000000000 + 86400);
  X509_NAME* name = X509_get_subject_name(x);
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Org"),
                             -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn),
                             -1, -1, 0);
  X509_set_issuer_name(x, name);
  X509_set_pubkey(x, key);
  X509_sign(x, key, EVP_sha256());
  unsigned char* p = nullptr;
  int n = i2d_X509(x, &p);
  std::vector<unsigned char> v(p, p + n);
  OPENSSL_free(p);
  X509_free(x);
  return v;
}

}  // namespace

TEST(Vuze, CertificateHelpersOfTheEnrolmentLibrary) {
  Keys k, other;
  auto der = selfSigned(k.key, "phone");
  const unsigned char* p = der.data();
  vuze::TC_X509* cert = vuze::d2i_TC_X509(nullptr, &p, static_cast<long>(der.size()));
  ASSERT_NE(cert, nullptr);
  char line[64];
  ASSERT_NE(vuze::TC_X509_get_subject_oneline(cert, line, sizeof line), nullptr);
  EXPECT_STREQ(line, "/O=Org/CN=phone");
  ASSERT_NE(vuze::TC_X509_get_issuer_oneline(cert, line, 8), nullptr);
  EXPECT_STREQ(line, "/O=Org/");  // cut to the buffer, terminated
  uint32_t notBefore = 0, notAfter = 0;
  ASSERT_EQ(vuze::TC_X509_get_validity_seconds(cert, &notBefore, &notAfter), 1);
  EXPECT_EQ(notBefore, 1000000000u);
  EXPECT_EQ(notAfter, 1000086400u);

  // Private keys as PKCS#8 and as PKCS#1.
  for (bool pkcs8 : {true, false}) {
    unsigned char* d = nullptr;
    int n = 0;
    if (pkcs8) {
      PKCS8_PRIV_KEY_INFO* info = EVP_PKEY2PKCS8(k.key);
      n = i2d_PKCS8_PRIV_KEY_INFO(info, &d);
      PKCS8_PRIV_KEY_INFO_free(info);
    } else {
      n = i2d_PrivateKey(k.key, &d);
    }
    const unsigned char* q = d;
    vuze::EVP_PKEY* priv = vuze::d2i_TC_PrivateKey(vuze::PK_TYPE_RSA, nullptr, &q, n);
    ASSERT_NE(priv, nullptr) << pkcs8;
    EXPECT_EQ(vuze::TC_X509_check_private_key(cert, priv), 1);
    vuze::EVP_PKEY_free(priv);
    OPENSSL_free(d);
  }
  unsigned char* d = nullptr;
  int n = i2d_PrivateKey(other.key, &d);
  const unsigned char* q = d;
  vuze::EVP_PKEY* wrong = vuze::d2i_TC_PrivateKey(vuze::PK_TYPE_RSA, nullptr, &q, n);
  ASSERT_NE(wrong, nullptr);
  EXPECT_EQ(vuze::TC_X509_check_private_key(cert, wrong), 0);
  vuze::EVP_PKEY_free(wrong);
  OPENSSL_free(d);
  const unsigned char junk[] = {0x30, 0x03, 0x02, 0x01, 0x00};
  q = junk;
  EXPECT_EQ(vuze::d2i_TC_PrivateKey(vuze::PK_TYPE_RSA, nullptr, &q, sizeof junk), nullptr);
  vuze::TC_X509_free(cert);
}
