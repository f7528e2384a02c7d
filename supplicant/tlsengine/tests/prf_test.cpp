// Known answers for the key derivations.
#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/hmac.h>
#include <openssl/kdf.h>

#include <cstring>
#include <vector>

#include "tlsengine/ssl.h"

namespace {

using Bytes = std::vector<unsigned char>;

Bytes unhex(const char* h) {
  Bytes b;
  for (size_t i = 0; h[i] && h[i + 1]; i += 2) {
    unsigned v = 0;
    sscanf(h + i, "%2x", &v);
    b.push_back(static_cast<unsigned char>(v));
  }
  return b;
}

// libcrypto's own TLS 1.0 PRF, an independent implementation to compare with.
Bytes referencePrf(const Bytes& secret, const std::string& label, const Bytes& seed, size_t n) {
  EVP_KDF* kdf = EVP_KDF_fetch(nullptr, "TLS1-PRF", nullptr);
  EVP_KDF_CTX* ctx = EVP_KDF_CTX_new(kdf);
  Bytes ls(label.begin(), label.end());
  ls.insert(ls.end(), seed.begin(), seed.end());
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, const_cast<char*>("MD5-SHA1"), 0),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SECRET,
                                        const_cast<unsigned char*>(secret.data()), secret.size()),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SEED, ls.data(), ls.size()),
      OSSL_PARAM_construct_end()};
  Bytes out(n);
  EXPECT_EQ(1, EVP_KDF_derive(ctx, out.data(), n, params));
  EVP_KDF_CTX_free(ctx);
  EVP_KDF_free(kdf);
  return out;
}

TEST(Tls1Prf, PublishedVector) {
  // The TLS 1.0/1.1 PRF test vector: 48 bytes of 0xab, label "PRF Testvector",
  // 64 bytes of 0xcd.
  const Bytes secret(48, 0xab), seed(64, 0xcd);
  const char* label = "PRF Testvector";
  Bytes out(104);
  ASSERT_TRUE(tls1_PRF(secret.data(), secret.size(), reinterpret_cast<const unsigned char*>(label),
                       strlen(label), seed.data(), seed.size(), nullptr, 0, out.data(),
                       out.size()));
  EXPECT_EQ(Bytes(unhex("d3d4d1e349b5d515044666d51de32bab258cb521b6b053463e354832fd976754"
                        "443bcf9a296519bc289abcbc1187e4ebd31e602353776c408aafb74cbc85eff6"
                        "9255f9788faa184cbb957a9819d84a5d7eb006eb459d3ae8de9810454b8b2d8f"
                        "1afbc655a8c9a013")),
            out);
}

TEST(Tls1Prf, MatchesLibcryptoForOddSecretsAndLengths) {
  // Odd secret lengths share their middle byte between the two halves.
  for (size_t slen : {1u, 7u, 48u, 77u}) {
    for (size_t n : {1u, 12u, 48u, 104u, 200u}) {
      Bytes secret(slen), seed(64);
      for (size_t i = 0; i < slen; ++i) secret[i] = static_cast<unsigned char>(i * 7 + 1);
      for (size_t i = 0; i < seed.size(); ++i) seed[i] = static_cast<unsigned char>(i);
      Bytes out(n);
      ASSERT_TRUE(tls1_PRF(secret.data(), slen,
                           reinterpret_cast<const unsigned char*>("key expansion"), 13, seed.data(),
                           32, seed.data() + 32, 32, out.data(), n));
      EXPECT_EQ(referencePrf(secret, "key expansion", seed, n), out) << slen << " " << n;
    }
  }
}

// T-PRF built step by step from its definition, with libcrypto's HMAC.
Bytes tprfByHand(const Bytes& key, const char* label, const Bytes& seed, size_t n) {
  Bytes s;
  if (label) s.insert(s.end(), label, label + strlen(label) + 1);
  s.insert(s.end(), seed.begin(), seed.end());
  Bytes out, t;
  for (unsigned i = 1; out.size() < n; ++i) {
    Bytes in = t;
    in.insert(in.end(), s.begin(), s.end());
    in.push_back(static_cast<unsigned char>(n >> 8));
    in.push_back(static_cast<unsigned char>(n));
    in.push_back(static_cast<unsigned char>(i));
    t.assign(20, 0);
    unsigned int l = 0;
    HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()), in.data(), in.size(), t.data(), &l);
    out.insert(out.end(), t.begin(), t.end());
  }
  out.resize(n);
  return out;
}

TEST(FastTprf, BlocksLengthsAndLabels) {
  const Bytes key(32, 0x11), seed(64, 0x22);
  for (int n : {1, 20, 21, 48, 72}) {
    Bytes out(n);
    SSL_fast_t_prf(key.data(), 32, "PAC to master secret label hash", seed.data(), 64, out.data(),
                   n);
    EXPECT_EQ(tprfByHand(key, "PAC to master secret label hash", seed, n), out) << n;
  }
  // A 48-byte output uses three blocks; its first 20 bytes differ from a
  // 20-byte output because the length is part of every block.
  Bytes o20(20), o48(48);
  SSL_fast_t_prf(key.data(), 32, "x", seed.data(), 64, o20.data(), 20);
  SSL_fast_t_prf(key.data(), 32, "x", seed.data(), 64, o48.data(), 48);
  EXPECT_NE(Bytes(o48.begin(), o48.begin() + 20), o20);
  // A null label and an empty label differ: the empty one adds its zero byte.
  Bytes a(20), b(20);
  SSL_fast_t_prf(key.data(), 32, nullptr, seed.data(), 64, a.data(), 20);
  SSL_fast_t_prf(key.data(), 32, "", seed.data(), 64, b.data(), 20);
  EXPECT_NE(a, b);
  EXPECT_EQ(tprfByHand(key, nullptr, seed, 20), a);
  EXPECT_EQ(tprfByHand(key, "", seed, 20), b);
}

TEST(FastTprf, PacMasterSecretUsesServerRandomFirst) {
  SSL_CTX* ctx = SSL_CTX_new(TLSv1_method());
  SSL* s = SSL_new(ctx);
  Bytes pac(32), sr(32), cr(32), m(48, 0);
  for (int i = 0; i < 32; ++i) {
    pac[i] = static_cast<unsigned char>(i);
    sr[i] = static_cast<unsigned char>(0x40 + i);
    cr[i] = static_cast<unsigned char>(0x80 + i);
  }
  SSL_install_master_secret(s, sr.data(), cr.data(), m.data());
  SSL_set_pac_key(s, pac.data(), 32);
  ssl3_pac_master_secret(s);
  Bytes seed = sr;
  seed.insert(seed.end(), cr.begin(), cr.end());
  Bytes master(48);
  EXPECT_EQ(48u, SSL_SESSION_get_master_key(SSL_get_session(s), master.data(), master.size()));
  EXPECT_EQ(tprfByHand(pac, "PAC to master secret label hash", seed, 48), master);
  SSL_free(s);
  SSL_CTX_free(ctx);
}

TEST(FastDhPrime, AcceptsOnlyTheThreeModpGroups) {
  struct Case {
    BIGNUM* (*get)(BIGNUM*);
    int len;
  } cases[] = {{BN_get_rfc2409_prime_1024, 128},
               {BN_get_rfc3526_prime_1536, 192},
               {BN_get_rfc3526_prime_2048, 256}};
  for (const Case& c : cases) {
    BIGNUM* p = c.get(nullptr);
    Bytes b(c.len);
    BN_bn2binpad(p, b.data(), c.len);
    EXPECT_EQ(0, ssl3_fast_check_dh_prime(nullptr, b.data(), c.len));
    b[c.len - 1] ^= 2;
    EXPECT_EQ(-1, ssl3_fast_check_dh_prime(nullptr, b.data(), c.len));
    BN_free(p);
  }
  BIGNUM* p768 = BN_get_rfc2409_prime_768(nullptr);
  Bytes b(96);
  BN_bn2binpad(p768, b.data(), 96);
  EXPECT_EQ(-1, ssl3_fast_check_dh_prime(nullptr, b.data(), 96));
  BN_free(p768);
}

}  // namespace
