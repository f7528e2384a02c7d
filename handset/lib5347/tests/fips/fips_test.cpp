// libcrypto makes the keys and certificates the glue is checked with.
#include "lib5347/fips.h"

#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cfgstore/store_fixture.h"

using Fips = hs::testing::RootTest;

TEST_F(Fips, SegmentsReadAsTheirDefaultsUntilWritten) {
  EXPECT_EQ(getFIPSModeStatus(), 1);
  EXPECT_EQ(getFIPSTestStatus(), 0);
  ASSERT_EQ(setFIPSModeStatus(0x107), 0);  // only the low byte is kept
  EXPECT_EQ(getFIPSModeStatus(), 7);
  ASSERT_EQ(setFIPSModeStatus(3), 0);
  EXPECT_EQ(getFIPSModeStatus(), 1);
  ASSERT_EQ(setFIPSTestStatus(2), 0);
  EXPECT_EQ(getFIPSTestStatus(), 2);
  ASSERT_EQ(setFIPSTestStatus(9), 0);
  EXPECT_EQ(getFIPSTestStatus(), 5);
}

TEST_F(Fips, TestVectorFileIsParsedInPlace) {
  root.writeFile("/etc/vec.txt",
                 "LIBRARY = kit\nTest=AES\r\nKEY = 00112233\nSEED = abcd\r\n"
                 "EXPECTEDRESULT = pass\nBogus = 1\nMessage=\tfirst\t\nMSG=last\r\nXSeed=77");
  char* text = nullptr;
  int n = readFIPSTestFile("/etc/vec.txt", &text);
  ASSERT_GT(n, 0);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(parseFIPSTestFile(text), 0);
  EXPECT_STREQ(fipsTestData.library, "kit");
  EXPECT_STREQ(fipsTestData.test, "AES");
  EXPECT_STREQ(fipsTestData.key, "abcd") << "SEED fills the key field after KEY";
  EXPECT_STREQ(fipsTestData.message, "last");
  EXPECT_STREQ(fipsTestData.xseed, "77");
  EXPECT_EQ(fipsTestData.iv, nullptr);
  free(text);

  char* none = reinterpret_cast<char*>(1);
  EXPECT_EQ(readFIPSTestFile("/etc/missing.txt", &none), -1);
  EXPECT_EQ(none, nullptr);
  char line[] = "abc\r";
  stripInput(line, 4);
  EXPECT_STREQ(line, "abc");
}

using FipsStore = StoreTest;

TEST_F(FipsStore, SystemKeyIsStableAndDependsOnTextAndUnit) {
  unsigned char* a = nullptr;
  unsigned char* b = nullptr;
  int la = 0, lb = 0;
  ASSERT_EQ(GetSystemEncryptKey("label", &a, &la), 0);
  ASSERT_EQ(GetSystemEncryptKey("label", &b, &lb), 0);
  EXPECT_EQ(la, 32);
  EXPECT_EQ(a[32], 0);
  EXPECT_EQ(std::memcmp(a, b, 32), 0);
  free(b);
  ASSERT_EQ(GetSystemEncryptKey("other", &b, &lb), 0);
  EXPECT_NE(std::memcmp(a, b, 32), 0);
  free(b);
  // Only 50 characters of the text count.
  std::string t50(50, 'x');
  unsigned char *c = nullptr, *d = nullptr;
  ASSERT_EQ(GetSystemEncryptKey(t50.c_str(), &c, &la), 0);
  ASSERT_EQ(GetSystemEncryptKey((t50 + "yyy").c_str(), &d, &lb), 0);
  EXPECT_EQ(std::memcmp(c, d, 32), 0);
  free(c);
  free(d);
  // Another unit (manufacturing information) gives another key.
  fake.store()[CFG_OFF_MFG_INFO + 20] ^= 1;
  ASSERT_EQ(GetSystemEncryptKey("label", &b, &lb), 0);
  EXPECT_NE(std::memcmp(a, b, 32), 0);
  free(a);
  free(b);
  EXPECT_EQ(GetSystemEncryptKey(nullptr, &a, &la), -1);
}

TEST_F(FipsStore, UnitKeyValuesComeFromTheSettingsFile) {
  unsigned char *a = nullptr, *b = nullptr, *c = nullptr;
  int la = 0, lb = 0, lc = 0;
  char *pa = nullptr, *pb = nullptr;
  ASSERT_EQ(GetSystemEncryptKey("label", &a, &la), 0);
  ASSERT_EQ(GetCertProtectPassword(&pa), 0);
  // A value of the wrong length is ignored: the key stays the default one.
  root.writeFile("/etc/5347-syskey.cfg", "piece1=short\n");
  ASSERT_EQ(GetSystemEncryptKey("label", &b, &lb), 0);
  EXPECT_EQ(std::memcmp(a, b, 32), 0);
  root.writeFile("/etc/5347-syskey.cfg",
                 "piece2=ABCDEFGHIJKLMNOPQRST\nlabel=another-label-of-29-character\n");
  ASSERT_EQ(GetSystemEncryptKey("label", &c, &lc), 0);
  EXPECT_NE(std::memcmp(a, c, 32), 0);
  ASSERT_EQ(GetCertProtectPassword(&pb), 0);
  EXPECT_STRNE(pa, pb);
  free(a);
  free(b);
  free(c);
  free(pa);
  free(pb);
}

TEST_F(FipsStore, CertProtectPasswordIsSixteenPrintableCharacters) {
  for (int unit = 0; unit < 20; ++unit) {
    fake.store()[CFG_OFF_MFG_INFO + 30] = static_cast<uint8_t>(unit);
    char* pw = nullptr;
    ASSERT_EQ(GetCertProtectPassword(&pw), 0);
    ASSERT_EQ(strlen(pw), 16u);
    for (int i = 0; i < 16; ++i) {
      EXPECT_GE(pw[i], 33);
      EXPECT_LE(pw[i], 126);
    }
    free(pw);
  }
}

namespace {

struct TestKey {
  EVP_PKEY* key = EVP_RSA_gen(1024);
  ~TestKey() { EVP_PKEY_free(key); }
  std::vector<unsigned char> sign(const std::string& data) const {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
    EVP_PKEY_sign_init(ctx);
    EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING);
    size_t len = 0;
    EVP_PKEY_sign(ctx, nullptr, &len, reinterpret_cast<const unsigned char*>(data.data()),
                  data.size());
    std::vector<unsigned char> sig(len);
    EVP_PKEY_sign(ctx, sig.data(), &len, reinterpret_cast<const unsigned char*>(data.data()),
                  data.size());
    EVP_PKEY_CTX_free(ctx);
    return sig;
  }
  std::vector<unsigned char> publicDer() const {
    unsigned char* p = nullptr;
    int n = i2d_PublicKey(key, &p);
    std::vector<unsigned char> v(p, p + n);
    OPENSSL_free(p);
    return v;
  }
  std::vector<unsigned char> bn(const char* name) const {
    BIGNUM* b = nullptr;
    EVP_PKEY_get_bn_param(key, name, &b);
    std::vector<unsigned char> v(BN_num_bytes(b));
    BN_bn2bin(b, v.data());
    BN_free(b);
    return v;
  }
  // A certificate of this key signed by `issuer`.
  std::vector<unsigned char> certificate(const TestKey& issuer) const {
    X509* x = X509_new();
    ASN1_INTEGER_set(X509_get_serialNumber(x), 1);
    X509_gmtime_adj(X509_getm_notBefore(x), 0);
    X509_gmtime_adj(X509_getm_notAfter(x), 3600);
    X509_set_pubkey(x, key);
    X509_NAME* name = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("handset"), -1, -1, 0);
    X509_set_issuer_name(x, name);
    X509_sign(x, issuer.key, EVP_sha256());
    unsigned char* p = nullptr;
    int n = i2d_X509(x, &p);
    std::vector<unsigned char> v(p, p + n);
    OPENSSL_free(p);
    X509_free(x);
    return v;
  }
};

}  // namespace

TEST(RsaGlue, RecoversSignedDataWithEachKeyKind) {
  TestKey k;
  auto der = k.publicDer();
  auto e = k.bn("e"), n = k.bn("n");
  auto cert = k.certificate(k);
  const PkKeyDesc kinds[] = {
      {1, e.data(), (int)e.size(), n.data(), (int)n.size()},
      {2, der.data(), (int)der.size(), nullptr, 0},
      {3, cert.data(), (int)cert.size(), nullptr, 0},
  };
  for (const PkKeyDesc& d : kinds) {
    SCOPED_TRACE(d.kind);
    auto sig = k.sign("digest-bytes");
    ASSERT_EQ(rsa(sig.data(), (int)sig.size(), &d), 1);
    EXPECT_EQ(std::string(sig.end() - 12, sig.end()), "digest-bytes");
  }
  auto sig = k.sign("digest-bytes");
  auto copy = sig;
  PkKeyDesc bad{4, der.data(), (int)der.size(), nullptr, 0};
  EXPECT_EQ(rsa(sig.data(), (int)sig.size(), &bad), 0);
  EXPECT_EQ(sig, copy) << "a failed call leaves the buffer alone";
  TestKey other;
  auto otherDer = other.publicDer();
  PkKeyDesc wrong{2, otherDer.data(), (int)otherDer.size(), nullptr, 0};
  EXPECT_EQ(rsa(sig.data(), (int)sig.size(), &wrong), 0);
  EXPECT_EQ(sig, copy);
}

TEST(RsaGlue, CertificateSignatureIsCheckedAgainstTheDescribedKey) {
  TestKey ca, leaf;
  auto cert = leaf.certificate(ca);
  auto caCert = ca.certificate(ca);
  auto caDer = ca.publicDer();
  auto e = ca.bn("e"), n = ca.bn("n");
  PkKeyDesc byRaw{1, e.data(), (int)e.size(), n.data(), (int)n.size()};
  PkKeyDesc byDer{2, caDer.data(), (int)caDer.size(), nullptr, 0};
  PkKeyDesc byCert{3, caCert.data(), (int)caCert.size(), nullptr, 0};
  EXPECT_EQ(rsa_validate_cert(cert.data(), (int)cert.size(), &byRaw), 1);
  EXPECT_EQ(rsa_validate_cert(cert.data(), (int)cert.size(), &byDer), 1);
  EXPECT_EQ(rsa_validate_cert(cert.data(), (int)cert.size(), &byCert), 1);
  auto leafDer = leaf.publicDer();
  PkKeyDesc wrong{2, leafDer.data(), (int)leafDer.size(), nullptr, 0};
  EXPECT_EQ(rsa_validate_cert(cert.data(), (int)cert.size(), &wrong), 0);
  EXPECT_EQ(rsa_validate_cert(cert.data(), 0, &byDer), 0);
  cert[cert.size() / 2] ^= 0xFF;
  EXPECT_EQ(rsa_validate_cert(cert.data(), (int)cert.size(), &byDer), 0);
}

TEST(RsaGlue, Digests) {
  unsigned char md[20];
  EXPECT_EQ(PK_compute_sha1_hash(md, "abc", 0), 0);
  EXPECT_EQ(PK_compute_md5_hash(md, nullptr, 3), 0);
  ASSERT_EQ(PK_compute_sha1_hash(md, "abc", 3), 1);
  EXPECT_EQ(md[0], 0xa9);
  ASSERT_EQ(PK_compute_md5_hash(md, "abc", 3), 1);
  EXPECT_EQ(md[0], 0x90);
}
