// Library start and stop, error texts and DH parameter generation.
#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/x509err.h>

#include <cstring>
#include <string>

#include "kslibImp.h"
#include "kslibTls_OSSL.h"

namespace {

TEST(Library, NestedStartAndStopCount) {
  EXPECT_EQ(0, KS_Initialize());
  EXPECT_EQ(0, KS_Initialize());
  EXPECT_EQ(0, KS_Cleanup());
  kslibCrypto* crypto = nullptr;
  kslibIdentity* id = nullptr;
  ASSERT_EQ(0, KS_CryptoCreate(&crypto));
  EXPECT_EQ(0, KS_ClientCreate(crypto, &id));
  EXPECT_EQ(0, KS_ClientInitialize(id));
  KS_IdentityRelease(id);
  KS_CryptoRelease(crypto);
  EXPECT_EQ(0, KS_Cleanup());
  // Started again after the last stop.
  EXPECT_EQ(0, KS_Initialize());
  const unsigned char seed[32] = {1, 2, 3};
  EXPECT_EQ(0, KS_SeedRandom(seed, sizeof seed));
  EXPECT_EQ(0, KS_Cleanup());
}

void queueError(const char* file, int line, int lib, int reason) {
  ERR_new();
  ERR_set_debug(file, line, "test");
  ERR_set_error(lib, reason, nullptr);
}

TEST(Library, ErrorTexts) {
  KS_Initialize();
  ERR_clear_error();
  char text[128] = "untouched";
  EXPECT_EQ(-1, KS_GetFirstErrorText(nullptr, 10));
  EXPECT_EQ(70, KS_GetFirstErrorText(text, sizeof text));
  EXPECT_STREQ("untouched", text);

  queueError("supplicant/tlsengine/s3_clnt.c", 1234, ERR_LIB_X509,
             X509_R_CERT_ALREADY_IN_HASH_TABLE);
  queueError("", 0, ERR_LIB_X509, X509_R_CERT_ALREADY_IN_HASH_TABLE);
  queueError("C:\\src\\t1_enc.c", 7, ERR_LIB_X509, 0xFFF);
  ASSERT_EQ(0, KS_GetFirstErrorText(text, sizeof text));
  EXPECT_STREQ("debug message 'cert already in hash table' (s3_clnt:1234:1)\n", text);
  ASSERT_EQ(0, KS_GetNextErrorText(text, sizeof text));
  EXPECT_STREQ("debug message 'cert already in hash table' (2)\n", text);
  EXPECT_EQ(-1, KS_GetNextErrorText(text, 10));  // does not fit
  EXPECT_EQ(70, KS_GetNextErrorText(text, sizeof text));
  KS_Cleanup();
}

int g_progressCalls = 0;
void progress(int, int) {
  ++g_progressCalls;
}

TEST(Library, DhParameters) {
  KS_Initialize();
  unsigned char small[4];
  uint32_t n = 99;
  const unsigned char three = 3, two = 2;
  EXPECT_EQ(26, KS_GenerateDHParameters(512, &three, 1, nullptr, small, sizeof small, &n));
  EXPECT_EQ(0u, n);
  EXPECT_EQ(36, KS_GenerateDHParameters(512, &two, 1, progress, small, sizeof small, &n));
  EXPECT_EQ(64u, n);
  EXPECT_GT(g_progressCalls, 0);
  const unsigned char five[2] = {0, 5};
  unsigned char prime[64];
  ASSERT_EQ(0, KS_GenerateDHParameters(512, five, 2, nullptr, prime, sizeof prime, &n));
  ASSERT_EQ(64u, n);
  BIGNUM* p = BN_bin2bn(prime, 64, nullptr);
  EXPECT_EQ(512, BN_num_bits(p));
  EXPECT_EQ(1, BN_check_prime(p, nullptr, nullptr));
  BN_free(p);
  KS_Cleanup();
}

}  // namespace

namespace {

unsigned long queued(int lib, int reason) {
  ERR_clear_error();
  ERR_new();
  ERR_set_error(lib, reason, nullptr);
  return ERR_peek_error();
}

TEST(FailureCodes, EngineReasonsCommonReasonsAndVerifyResults) {
  SSL_library_init();
  const int engine = SSL_error_library();
  struct Case {
    int lib;
    int reason;
    long verify;
    uint32_t code;
  } cases[] = {
      {engine, SSL_R_BN_LIB, 0, 40},
      {engine, SSL_R_NO_SHARED_CIPHER, 0, 57},
      {engine, SSL_R_BAD_MAC_DECODE, 0, 49},
      {engine, SSL_R_WRONG_VERSION_NUMBER, 0, 58},
      {engine, SSL_R_MALLOC_FAILURE, 0, 2},
      // Reasons without an entry, and a peer's alert, are "other".
      {engine, SSL_R_INTERNAL_ERROR, 0, KS_E_TLS_OTHER},
      {engine, SSL_R_PEER_ALERT_BASE + 40, 0, KS_E_TLS_OTHER},
      // Verification failures take their code from the verify result.
      {engine, SSL_R_CERTIFICATE_VERIFY_FAILED, X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT,
       KS_E_TLS_UNKNOWN_CA},
      {engine, SSL_R_CERTIFICATE_VERIFY_FAILED, X509_V_ERR_CERT_HAS_EXPIRED, KS_E_TLS_EXPIRED},
      {engine, SSL_R_NO_CERTIFICATE_RETURNED, X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY,
       KS_E_TLS_UNKNOWN_CA},
      // Another library's malloc failure is out of memory.
      {ERR_LIB_BN, ERR_R_MALLOC_FAILURE, 0, 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.code, kslibFailureCode(queued(c.lib, c.reason), c.verify))
        << c.lib << " " << c.reason;
  }
  ERR_clear_error();
}

}  // namespace
