// Certificate objects: holders, contents, field names, usage, key operations and the PKCS#12
// export, against certificates and keys made by the openssl command.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstring>

#include "../KsCert.h"
#include "../ksOpenSslContexts.h"
#include "support/cert_fixtures.h"

using namespace kscert_test;

namespace {

std::string Captured(bool err = false) {
  fflush(stdout);
  fflush(stderr);
  return err ? testing::internal::GetCapturedStderr() : testing::internal::GetCapturedStdout();
}

std::string Field(const dcfComPtr<IKsCert>& cert, int32_t field, HRESULT* hr = nullptr) {
  pincChar* text = reinterpret_cast<pincChar*>(1);
  HRESULT r = cert->get_Field(field, &text);
  if (hr != nullptr) *hr = r;
  std::string s = text != nullptr ? Narrow(text) : "<null>";
  pincFreeString(text);
  return s;
}

EVP_PKEY* PublicKey(const std::string& name) {
  std::vector<unsigned char> der = Der(name);
  const unsigned char* p = der.data();
  X509* x = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
  EVP_PKEY* key = X509_get_pubkey(x);
  X509_free(x);
  return key;
}

bool Verify(const std::string& name, bool rsa, const unsigned char* data, size_t n,
            const unsigned char* sig, size_t sigLength) {
  EVP_PKEY* key = PublicKey(name);
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
  bool ok = EVP_PKEY_verify_init(ctx) == 1;
  if (rsa) {
    ok = ok && EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) == 1 &&
         EVP_PKEY_CTX_set_signature_md(ctx, EVP_md5_sha1()) == 1;
  }
  ok = ok && EVP_PKEY_verify(ctx, sig, sigLength, data, n) == 1;
  EVP_PKEY_CTX_free(ctx);
  EVP_PKEY_free(key);
  return ok;
}

class CertTest : public ::testing::Test {
 protected:
  dcfComPtr<IKsCertLib> lib = NewLibrary();
};

// ------------------------------------------------------------------------------- holders

TEST(CertHolder, LoadsTheFirstCertificateAndReleasesOnReplaceAndFailure) {
  std::vector<unsigned char> server = Der("server");
  std::vector<unsigned char> both = server;
  std::vector<unsigned char> root = Der("root");
  both.insert(both.end(), root.begin(), root.end());

  ksOpenSslCertContext holder;
  EXPECT_FALSE(holder.LoadDer(nullptr, 10));
  EXPECT_FALSE(holder.LoadDer(server.data(), 0));
  ASSERT_TRUE(holder.LoadDer(both.data(), static_cast<uint32_t>(both.size())));
  dcfPrimitiveArray<byte> hash;
  holder.GetThumbprint(hash);
  EXPECT_EQ(Hex(hash.GetData(), hash.GetLength()), OpensslThumbprint("server"));

  // A certificate whose extensions were cached gives the same thumbprint.
  X509_check_purpose(holder.Get(), -1, 0);
  dcfPrimitiveArray<byte> cached;
  holder.GetThumbprint(cached);
  EXPECT_TRUE(cached == hash);

  unsigned char junk[3] = {1, 2, 3};
  EXPECT_FALSE(holder.LoadDer(junk, 3));
  EXPECT_EQ(holder.Get(), nullptr);

  ASSERT_TRUE(holder.LoadDer(root.data(), static_cast<uint32_t>(root.size())));
  X509* detached = holder.Detach();
  EXPECT_EQ(holder.Get(), nullptr);
  EXPECT_NE(X509_get_subject_name(detached), nullptr);
  X509_free(detached);
}

// ------------------------------------------------------------------------------ contents

TEST_F(CertTest, ThumbprintNeedsTwentyBytesAndMatchesOpenssl) {
  dcfComPtr<IKsCert> cert = LoadCert(lib, "server");
  ASSERT_FALSE(cert.IsNull());
  byte buffer[32];
  int32_t size = -1;
  memset(buffer, 0xAA, sizeof(buffer));
  EXPECT_EQ(cert->get_Hash(buffer, 19, &size), S_FALSE);
  EXPECT_EQ(size, 0);
  for (int i = 0; i < 19; ++i) EXPECT_EQ(buffer[i], 0);
  EXPECT_EQ(buffer[19], 0xAA);
  EXPECT_EQ(cert->get_Hash(buffer, 20, &size), S_OK);
  EXPECT_EQ(size, 20);
  EXPECT_EQ(Hex(buffer, 20), OpensslThumbprint("server"));
  EXPECT_EQ(cert->get_Hash(nullptr, 20, &size), E_POINTER);
  EXPECT_EQ(cert->get_Hash(buffer, 20, nullptr), E_POINTER);
}

TEST_F(CertTest, FieldTextsFollowOpensslOutput) {
  dcfComPtr<IKsCert> server = LoadCert(lib, "server");
  std::string serial = RunOpenssl({"x509", "-in", FixturePath("server.pem"), "-noout", "-serial"});
  serial = serial.substr(serial.find('=') + 1);
  serial.erase(serial.find_last_not_of("\n") + 1);
  std::string notBefore =
      RunOpenssl({"x509", "-in", FixturePath("server.pem"), "-noout", "-startdate"});
  notBefore = notBefore.substr(notBefore.find('=') + 1);
  notBefore.erase(notBefore.find_last_not_of("\n") + 1);
  std::string issuer = RunOpenssl(
      {"x509", "-in", FixturePath("server.pem"), "-noout", "-issuer", "-nameopt", "compat"});
  issuer = issuer.substr(issuer.find('=') + 1);
  issuer.erase(issuer.find_last_not_of("\n") + 1);

  struct {
    const char* cert;
    int32_t field;
    std::string text;
  } cases[] = {
      {"server", 1, "Version 2"},  // the encoded number of a version-3 certificate
      {"v1", 1, "Version Unknown"},
      {"server", 2, serial},
      {"server", 3, "sha256WithRSAEncryption"},
      {"server", 4, issuer},
      {"server", 5, notBefore},
      {"server", 6, "Dec 31 00:00:00 2049 GMT"},
      {"server", 7, ";C=US;O=Test;CN=server.example"},
      {"server", 8, "RSA (1024 bit), XXX(more info to be added): "},
      {"client", 8, "RSA (2048 bit), XXX(more info to be added): "},
      {"dsa", 8, "DSA Public Key XXX(more info to be added)"},
      {"client", 12, "user@example.com"},
      {"server", 14, "server.example"},
      {"server", 18, "server.example"},
      {"server", 16, "1.3.6.1.5.5.7.3.1"},
      {"client", 16, "1.3.6.1.5.5.7.3.11.3.6.1.5.5.7.3.2"},
      {"plain", 16, "KESTRANE_EKU_USAGE_ALL"},
  };
  for (const auto& c : cases) {
    dcfComPtr<IKsCert> cert = std::string(c.cert) == "server" ? server : LoadCert(lib, c.cert);
    HRESULT hr = 0;
    EXPECT_EQ(Field(cert, c.field, &hr), c.text) << c.cert << " field " << c.field;
    EXPECT_EQ(hr, S_OK);
  }
  EXPECT_EQ(issuer, "/C=US/O=Test/CN=Test Intermediate");
  for (int32_t field : {0, 9, 10, 11, 13, 15, 17, 19, -1}) {
    HRESULT hr = 0;
    EXPECT_EQ(Field(server, field, &hr), "<null>") << field;
    EXPECT_EQ(hr, S_FALSE);
  }
  HRESULT hr = 0;
  EXPECT_EQ(Field(LoadCert(lib, "plain"), 14, &hr), "<null>");  // no CN in the subject
  EXPECT_EQ(Field(server, 12, &hr), "<null>");                  // no principal name
  EXPECT_EQ(server->get_Field(1, nullptr), E_POINTER);
}

TEST(CertContents, CommonNameScanOfSubjectTexts) {
  struct {
    const char* subject;
    const char* cn;  // null: no value
  } cases[] = {
      {";C=US;CN=alpha", "alpha"}, {"CN=first;O=x", "first"}, {";CN=one;CN=two", "one"},
      {";C=US;cn=alpha", nullptr}, {";O=Test", nullptr},      {";CN=\"a;b\";O=x", "\"a;b\""},
      {";O=CN=x", nullptr},        {";OU=x;CN=", ""},
  };
  for (const auto& c : cases) {
    std::string cn;
    bool found = ksCertImpl::ExtractCommonName(c.subject, cn);
    EXPECT_EQ(found, c.cn != nullptr) << c.subject;
    if (found && c.cn != nullptr) {
      EXPECT_EQ(cn, c.cn) << c.subject;
    }
  }
}

TEST(CertContents, DecimalReading) {
  struct {
    const char* text;
    bool ok;
    int32_t value;
  } cases[] = {
      {"42", true, 42},
      {" \t\n-  17x", true, -17},
      {"Version 2", false, 0},
      {"", false, 0},
      {"-", false, 0},
      {"2147483647", true, INT32_MAX},
      {"-2147483648", true, INT32_MIN},
      {"2147483648", false, 0},
      {"99999999999999999999", false, 0},
  };
  for (const auto& c : cases) {
    int32_t v = 0;
    EXPECT_EQ(ksCertImpl::ReadDecimal(c.text, v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
}

TEST_F(CertTest, FieldNumberAndSubjectBlob) {
  dcfComPtr<IKsCert> server = LoadCert(lib, "server");
  int32_t value = -1;
  EXPECT_EQ(server->get_FieldNumber(1, &value), S_FALSE);  // "Version 2" starts with a letter
  EXPECT_EQ(value, 0);
  std::string serial = Field(server, 2);
  if (serial.find_first_not_of("0123456789") == std::string::npos) {
    EXPECT_EQ(server->get_FieldNumber(2, &value), S_OK);
    EXPECT_EQ(value, std::stoi(serial));
  }
  EXPECT_EQ(server->get_FieldNumber(2, nullptr), E_POINTER);

  int32_t size = -1;
  EXPECT_EQ(server->get_FieldBlob(7, nullptr, 0, &size), S_FALSE);
  ASSERT_GT(size, 0);
  std::vector<byte> blob(static_cast<size_t>(size));
  EXPECT_EQ(server->get_FieldBlob(7, blob.data(), static_cast<uint32_t>(blob.size()), &size), S_OK);
  const unsigned char* p = blob.data();
  X509_NAME* name = d2i_X509_NAME(nullptr, &p, size);
  ASSERT_NE(name, nullptr);
  char line[256];
  EXPECT_STREQ(X509_NAME_oneline(name, line, sizeof(line)), "/C=US/O=Test/CN=server.example");
  X509_NAME_free(name);
  EXPECT_EQ(server->get_FieldBlob(4, blob.data(), static_cast<uint32_t>(blob.size()), &size),
            S_FALSE);
  EXPECT_EQ(size, 0);
  EXPECT_EQ(blob, std::vector<byte>(blob.size(), 0))
      << "a field that is not served zeroes the buffer";
  // A buffer too small: nothing of the subject in it, the size says what is needed.
  std::vector<byte> small(4, 0xAA);
  EXPECT_EQ(server->get_FieldBlob(7, small.data(), 4, &size), S_FALSE);
  EXPECT_EQ(static_cast<size_t>(size), blob.size());
  EXPECT_EQ(small, std::vector<byte>(4, 0));
  EXPECT_EQ(server->get_FieldBlob(7, blob.data(), 4, nullptr), E_POINTER);
}

TEST_F(CertTest, UsageVerdicts) {
  struct {
    const char* cert;
    int16_t server, client, any;
  } cases[] = {
      {"server", -1, 0, -1}, {"client", -1, -1, -1}, {"clientonly", 0, -1, -1},
      {"plain", -1, -1, -1}, {"certsign", 0, 0, -1}, {"v1", -1, -1, -1},
  };
  for (const auto& c : cases) {
    dcfComPtr<IKsCert> cert = LoadCert(lib, c.cert);
    int16_t valid = 1;
    EXPECT_EQ(cert->IsValidForUsage(0, &valid), S_OK);
    EXPECT_EQ(valid, c.server) << c.cert;
    EXPECT_EQ(cert->IsValidForUsage(1, &valid), S_OK);
    EXPECT_EQ(valid, c.client) << c.cert;
    EXPECT_EQ(cert->IsValidForUsage(2, &valid), S_OK);
    EXPECT_EQ(valid, c.any) << c.cert;
    EXPECT_EQ(cert->IsValidForUsage(3, &valid), S_OK);
    EXPECT_EQ(valid, 0) << c.cert;
  }
  EXPECT_EQ(LoadCert(lib, "server")->IsValidForUsage(0, nullptr), E_POINTER);
}

TEST_F(CertTest, DerExportSizesAndFormats) {
  dcfComPtr<IKsCert> cert = LoadCert(lib, "server");
  std::vector<unsigned char> der = Der("server");
  byte small[16];
  int32_t size = 0;
  EXPECT_EQ(cert->ExportCert(KS_CERT_EXPORT_FORMAT_DER, nullptr, 0, small, sizeof(small), &size),
            S_OK);
  EXPECT_EQ(size, static_cast<int32_t>(der.size()));
  std::vector<byte> out(der.size());
  EXPECT_EQ(cert->ExportCert(1, nullptr, 0, out.data(), static_cast<uint32_t>(out.size()), &size),
            S_OK);
  EXPECT_TRUE(out == der);
  testing::internal::CaptureStdout();
  EXPECT_EQ(cert->ExportCert(5, nullptr, 0, out.data(), static_cast<uint32_t>(out.size()), &size),
            S_FALSE);
  EXPECT_NE(Captured().find("only PKCS12 and DER formats are presently supported for cert export"),
            std::string::npos);
  EXPECT_EQ(size, 0);
  EXPECT_EQ(cert->ExportCert(1, nullptr, 0, nullptr, 10, &size), E_POINTER);
  EXPECT_EQ(cert->ExportCert(1, nullptr, 0, out.data(), 10, nullptr), E_POINTER);
}

TEST_F(CertTest, FriendlyNameStoreAndPrivateKeyFlag) {
  struct {
    const char* cert;
    const char* name;
  } cases[] = {{"server", "server.example"}, {"plain", "Plain Unit"}};
  for (const auto& c : cases) {
    dcfComPtr<IKsCert> cert = LoadCert(lib, c.cert);
    pincChar* name = nullptr;
    EXPECT_EQ(static_cast<CKsCert*>(cert.Get())->get_FriendlyName(&name), S_OK);
    EXPECT_EQ(Narrow(name), c.name);
    pincFreeString(name);
  }
  dcfComPtr<IKsCert> noKey = LoadCert(lib, "server");
  int16_t has = 1;
  EXPECT_EQ(noKey->get_HasPrivateKey(&has), S_OK);
  EXPECT_EQ(has, 0);
  dcfComPtr<IKsCert> withKey = LoadCert(lib, "server", "server_legacy.pfx");
  EXPECT_EQ(withKey->get_HasPrivateKey(&has), S_OK);
  EXPECT_EQ(has, -1);
  EXPECT_EQ(withKey->Reserved(), E_NOTIMPL);
  IKsCertStore* store = nullptr;
  EXPECT_EQ(withKey->get_Store(&store), S_OK);
  EXPECT_NE(store, nullptr);
  if (store != nullptr) store->Release();
  EXPECT_EQ(withKey->get_Store(nullptr), E_POINTER);
}

TEST(CertFieldNames, LookupFoldsOnlyLettersAndNeedsTheWholeName) {
  struct {
    const char* name;
    int32_t id;
  } cases[] = {
      {"Common Name", 14},
      {"COMMON NAME", 14},
      {"common name", 14},
      {"cOmMoN nAmE", 14},
      {"Subject Alternate Name", 12},
      {"Issuer Alternate Name", 11},
      {"Version", 1},
      {"Subject Alt Name DNS Name", 15},
      {"Subject Name Simple Display", 18},
      {" Common Name", 0},
      {"Common Name ", 0},
      {"Common", 0},
      {"", 0},
  };
  dcfComPtr<CComObject<CKsCertLib>> lib;
  dcfCreateInstance<CKsCertLib>(lib);
  for (const auto& c : cases) {
    pincUnicodeString name(c.name);
    int32_t id = -1;
    EXPECT_EQ(lib->GetFieldIdByName(name.Get() != nullptr ? name.Get() : u"", &id), S_OK);
    EXPECT_EQ(id, c.id) << c.name;
  }
  int32_t id = -1;
  EXPECT_EQ(lib->GetFieldIdByName(nullptr, &id), S_OK);
  EXPECT_EQ(id, 0);
  EXPECT_EQ(lib->GetFieldIdByName(u"Version", nullptr), E_POINTER);
  void* out = nullptr;
  EXPECT_EQ(lib->Reserved2(1, 2, 3, &out), E_NOTIMPL);
  EXPECT_EQ(lib->Reserved3(nullptr), E_POINTER);
  EXPECT_EQ(lib->Reserved1(0, 0), E_NOTIMPL);
  EXPECT_EQ(lib->QueryInterface(dcfIIDOf<IKsCertLib_V1>(), &out), E_NOTIMPL);
}

// ------------------------------------------------------------------------- key operations

TEST_F(CertTest, RsaSignWithTheDefaultPassphraseVerifies) {
  dcfComPtr<IKsCert> cert = LoadCert(lib, "server", "server_legacy.pfx");
  unsigned char hash[36];
  for (int i = 0; i < 36; ++i) hash[i] = static_cast<unsigned char>(i * 7);
  byte sig[128];
  int32_t length = 0;
  int16_t done = 0;
  ASSERT_EQ(
      cert->ApplyTransform(KS_CERT_TRANSFORM_RSA_SIGN, hash, 36, sig, sizeof(sig), &length, &done),
      S_OK);
  EXPECT_EQ(length, 128);
  EXPECT_EQ(done, -1);
  EXPECT_TRUE(Verify("server", true, hash, 36, sig, 128));

  // The size the operation needs, and its check.
  testing::internal::CaptureStdout();
  EXPECT_EQ(cert->ApplyTransform(0, hash, 36, sig, 127, &length, &done), S_FALSE);
  EXPECT_NE(Captured().find("DoApplyRsaSign:  output buffer size must be 128 bytes"),
            std::string::npos);
  EXPECT_EQ(length, 128);
  EXPECT_EQ(done, 0);
  testing::internal::CaptureStdout();
  EXPECT_EQ(cert->ApplyTransform(0, hash, 20, sig, sizeof(sig), &length, &done), S_FALSE);
  EXPECT_NE(Captured().find("DoApplyRsaSign:  RSA_sign failed"), std::string::npos);
  for (byte b : sig) EXPECT_EQ(b, 0);
  EXPECT_EQ(cert->ApplyTransform(0, hash, 36, nullptr, 128, &length, &done), E_POINTER);
  EXPECT_EQ(cert->ApplyTransform(0, hash, 36, sig, 128, nullptr, &done), E_POINTER);
  EXPECT_EQ(cert->ApplyTransform(0, hash, 36, sig, 128, &length, nullptr), E_POINTER);
}

TEST_F(CertTest, RsaSignOfALargerKeyNeedsItsModulusLength) {
  // PBES2/AES key file opened with the provider's password.
  dcfComPtr<IKsCert> cert = LoadCert(lib, "client", "client_default.pfx");
  auto provider = NewProvider("secret");
  unsigned char hash[36] = {1, 2, 3};
  std::vector<byte> sig(256);
  int32_t length = 0;
  int16_t done = 0;
  testing::internal::CaptureStdout();
  EXPECT_EQ(cert->ApplyTransformEx(0, hash, 36, sig.data(), 128, provider.Get(), &length, &done),
            S_FALSE);
  Captured();
  EXPECT_EQ(length, 256);
  ASSERT_EQ(cert->ApplyTransformEx(0, hash, 36, sig.data(), 256, provider.Get(), &length, &done),
            S_OK);
  EXPECT_EQ(length, 256);
  EXPECT_EQ(done, -1);
  EXPECT_TRUE(Verify("client", true, hash, 36, sig.data(), 256));
  EXPECT_EQ(provider->calls, 2);

  // The legacy RC2 file of the same key, through the same route.
  dcfComPtr<IKsCert> legacy = LoadCert(lib, "client", "client_legacy.pfx");
  ASSERT_EQ(legacy->ApplyTransformEx(0, hash, 36, sig.data(), 256, NewProvider("pomz").Get(),
                                     &length, &done),
            S_OK);
  EXPECT_TRUE(Verify("client", true, hash, 36, sig.data(), 256));
}

TEST_F(CertTest, PasswordFailuresAndMissingKeys) {
  unsigned char hash[36] = {0};
  byte sig[256];
  int32_t length = 0;
  int16_t done = 0;
  struct {
    const char* cert;
    const char* pfx;
    int32_t transform;
    const char* password;  // null: no provider (the default pass phrase)
    HRESULT providerResult;
    const char* message;
  } cases[] = {
      {"client", "client_default.pfx", 0, nullptr, S_OK,
       "DoApplyRsaSign: failed to parse PKCS12 blob (bad password?)"},
      {"client", "client_default.pfx", 0, "wrong", S_OK,
       "DoApplyRsaSign: failed to parse PKCS12 blob (bad password?)"},
      {"client", "client_default.pfx", 0, "x", E_FAIL,
       "DoApplyRsaSign:  failed to get private key password"},
      {"client", "client_default.pfx", 2, "x", E_FAIL,
       "DoApplyRsaDecrypt:  failed to get private key password"},
      {"server", "", 0, nullptr, S_OK, "DoApplyRsaSign:  certificate does not contain private key"},
      {"server", "", 1, nullptr, S_OK, "DoApplyDsaSign:  certificate does not contain private key"},
      {"server", "", 2, nullptr, S_OK,
       "DoApplyRsaDecrypt:  certificate does not contain private key"},
      {"dsa", "dsa_legacy.pfx", 0, nullptr, S_OK,
       "DoApplyRsaSign: attempt to apply RSA sign using a non-RSA certificate"},
  };
  for (const auto& c : cases) {
    dcfComPtr<IKsCert> cert = LoadCert(lib, c.cert, c.pfx);
    dcfComPtr<CComObject<FakeProvider>> provider;
    if (c.password != nullptr) provider = NewProvider(c.password, c.providerResult).Get();
    testing::internal::CaptureStdout();
    HRESULT hr = cert->ApplyTransformEx(c.transform, hash, 36, sig, sizeof(sig), provider.Get(),
                                        &length, &done);
    std::string out = Captured();
    EXPECT_EQ(hr, S_FALSE) << c.message;
    EXPECT_EQ(done, 0);
    EXPECT_NE(out.find(c.message), std::string::npos) << out;
  }
  // DSA signing with an RSA key fails too.
  dcfComPtr<IKsCert> rsa = LoadCert(lib, "server", "server_legacy.pfx");
  EXPECT_EQ(rsa->ApplyTransform(1, hash, 20, sig, sizeof(sig), &length, &done), S_FALSE);
}

TEST_F(CertTest, DefaultPassphraseIsASetting) {
  dcfComPtr<IKsCert> cert = LoadCert(lib, "server", "server_legacy.pfx");
  unsigned char hash[36] = {0};
  byte sig[128];
  int32_t length = 0;
  int16_t done = 0;
  ksCertSetDefaultKeyPassphrase("other");
  testing::internal::CaptureStdout();
  EXPECT_EQ(cert->ApplyTransform(0, hash, 36, sig, sizeof(sig), &length, &done), S_FALSE);
  Captured();
  ksCertSetDefaultKeyPassphrase("pomz");
  EXPECT_EQ(cert->ApplyTransform(0, hash, 36, sig, sizeof(sig), &length, &done), S_OK);
  pincChar* p = ksCertCopyDefaultKeyPassphrase();
  EXPECT_EQ(Narrow(p), "pomz");
  pincFreeString(p);
}

TEST_F(CertTest, DsaSignVerifies) {
  dcfComPtr<IKsCert> cert = LoadCert(lib, "dsa", "dsa_legacy.pfx");
  unsigned char hash[20];
  for (int i = 0; i < 20; ++i) hash[i] = static_cast<unsigned char>(200 - i);
  byte sig[64];
  int32_t length = 0;
  int16_t done = 0;
  EXPECT_EQ(cert->ApplyTransform(KS_CERT_TRANSFORM_SIGN_DSA, hash, 20, sig, 46, &length, &done),
            S_FALSE);
  EXPECT_EQ(length, 47);
  // 47 bytes pass the first check but not the key's own size.
  testing::internal::CaptureStdout();
  EXPECT_EQ(cert->ApplyTransform(1, hash, 20, sig, 47, &length, &done), S_FALSE);
  Captured();
  EXPECT_EQ(length, 48);
  ASSERT_EQ(cert->ApplyTransform(1, hash, 20, sig, 48, &length, &done), S_OK);
  EXPECT_EQ(done, -1);
  EXPECT_GT(length, 40);
  EXPECT_LE(length, 48);
  EXPECT_TRUE(Verify("dsa", false, hash, 20, sig, static_cast<size_t>(length)));
}

TEST_F(CertTest, RsaDecryptRecoversThePlainText) {
  dcfComPtr<IKsCert> cert = LoadCert(lib, "server", "server_legacy.pfx");
  const char secret[] = "premaster secret bytes";
  EVP_PKEY* key = PublicKey("server");
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
  ASSERT_EQ(EVP_PKEY_encrypt_init(ctx), 1);
  ASSERT_EQ(EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING), 1);
  unsigned char cipher[128];
  size_t cipherLength = sizeof(cipher);
  ASSERT_EQ(EVP_PKEY_encrypt(ctx, cipher, &cipherLength,
                             reinterpret_cast<const unsigned char*>(secret), sizeof(secret)),
            1);
  EVP_PKEY_CTX_free(ctx);
  EVP_PKEY_free(key);

  byte plain[128];
  int32_t length = 0;
  int16_t done = 0;
  ASSERT_EQ(cert->ApplyTransform(KS_CERT_TRANSFORM_RSA_DECRYPT, cipher,
                                 static_cast<int32_t>(cipherLength), plain, sizeof(plain), &length,
                                 &done),
            S_OK);
  EXPECT_EQ(length, static_cast<int32_t>(sizeof(secret)));
  EXPECT_EQ(memcmp(plain, secret, sizeof(secret)), 0);
  // Too small for the plain text: refused, nothing written past the buffer.
  testing::internal::CaptureStdout();
  EXPECT_EQ(
      cert->ApplyTransform(2, cipher, static_cast<int32_t>(cipherLength), plain, 8, &length, &done),
      S_FALSE);
  Captured();
  cipher[5] ^= 0xFF;
  testing::internal::CaptureStdout();
  EXPECT_EQ(cert->ApplyTransform(2, cipher, static_cast<int32_t>(cipherLength), plain,
                                 sizeof(plain), &length, &done),
            S_FALSE);
  EXPECT_NE(Captured().find("DoApplyRsaDecrypt:  RSA_private_decrypt failed"), std::string::npos);
}

TEST_F(CertTest, UnknownTransformIsOneHandledReport) {
  dcfComPtr<IKsCert> cert = LoadCert(lib, "server", "server_legacy.pfx");
  byte out[128];
  int32_t length = 0;
  int16_t done = 0;
  testing::internal::CaptureStderr();
  EXPECT_EQ(cert->ApplyTransform(3, out, 36, out, sizeof(out), &length, &done), S_FALSE);
  std::string err = Captured(true);
  EXPECT_EQ(err.find("HANDLED "), 0u);
  EXPECT_EQ(err.find("HANDLED ", 1), std::string::npos);
  EXPECT_NE(err.find("ksCert/ksCert_O/KsCert"), std::string::npos);
  EXPECT_NE(err.find("dcfUnsupportedPlatformException"), std::string::npos);
}

// ----------------------------------------------------------------------- PKCS#12 export

TEST_F(CertTest, Pkcs12ExportReadsBackWithOpenssl) {
  dcfComPtr<IKsCert> cert = LoadCert(lib, "client", "client_legacy.pfx");
  byte probe[1];
  int32_t size = 0;
  EXPECT_EQ(cert->ExportCert(KS_CERT_EXPORT_FORMAT_PKCS12, "export", -1, probe, 0, &size), S_OK);
  ASSERT_GT(size, 0);
  std::vector<byte> blob(static_cast<size_t>(size));
  ASSERT_EQ(
      cert->ExportCert(0, "export", -1, blob.data(), static_cast<uint32_t>(blob.size()), &size),
      S_OK);
  WriteFile(FixturePath("export_key.p12"), blob);
  std::string info = RunOpenssl({"pkcs12", "-in", FixturePath("export_key.p12"), "-passin",
                                 "pass:export", "-nodes", "-legacy", "-info"});
  EXPECT_NE(info.find("MAC: sha1, Iteration 2048"), std::string::npos);
  EXPECT_NE(info.find("PKCS7 Encrypted data: pbeWithSHA1And40BitRC2-CBC, Iteration 2048"),
            std::string::npos);
  EXPECT_NE(info.find("Shrouded Keybag: pbeWithSHA1And3-KeyTripleDES-CBC, Iteration 2048"),
            std::string::npos);
  EXPECT_NE(info.find("certFriendlyNameXXX"), std::string::npos);
  EXPECT_NE(info.find("privateKeyFriendlyNameXXX"), std::string::npos);
  EXPECT_NE(info.find("BEGIN PRIVATE KEY"), std::string::npos);
  EXPECT_NE(info.find("Microsoft CSP Name: cspFriendlyNameXXX"), std::string::npos);
  // The key and the certificate belong together.
  std::string modKey = RunOpenssl({"rsa", "-noout", "-modulus"}, info);
  std::string modCert =
      RunOpenssl({"x509", "-noout", "-modulus", "-in", FixturePath("client.pem")});
  EXPECT_EQ(modKey, modCert);

  // Without a password: the certificate only, also though the object has a key.
  EXPECT_EQ(cert->ExportCert(0, nullptr, 0, probe, 0, &size), S_OK);
  blob.assign(static_cast<size_t>(size), 0);
  ASSERT_EQ(cert->ExportCert(0, nullptr, 0, blob.data(), static_cast<uint32_t>(blob.size()), &size),
            S_OK);
  WriteFile(FixturePath("export_nokey.p12"), blob);
  info = RunOpenssl({"pkcs12", "-in", FixturePath("export_nokey.p12"), "-passin", "pass:", "-nodes",
                     "-legacy", "-info"});
  EXPECT_NE(info.find("Certificate bag"), std::string::npos);
  EXPECT_EQ(info.find("Keybag"), std::string::npos);
  EXPECT_EQ(info.find("PRIVATE KEY"), std::string::npos);
}

TEST_F(CertTest, Pkcs12ExportWithPasswordNeedsAKey) {
  dcfComPtr<IKsCert> cert = LoadCert(lib, "server");
  byte buffer[64];
  int32_t size = 0;
  testing::internal::CaptureStdout();
  EXPECT_EQ(cert->ExportCert(0, "export", -1, buffer, sizeof(buffer), &size), S_FALSE);
  EXPECT_NE(Captured().find("certificate does not contain private key... aborting export"),
            std::string::npos);
  EXPECT_EQ(size, 0);
}

}  // namespace
