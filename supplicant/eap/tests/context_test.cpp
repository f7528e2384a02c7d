// The client context: names, password prompts, hash caches, password change, owner
// credentials, the factory, and the key-password provider.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <cstring>
#include <filesystem>
#include <memory>

#include "KsCertLib.h"
#include "hs/testing/eap/mschap_reference.h"
#include "hs/testing/eap/observer.h"
#include "hs/testing/eap/process.h"
#include "kestraneClientInfo.h"

using hs::testing::eap::TestObserver;
namespace ref = hs::testing::eap::ref;

namespace {

struct Ctx {
  TestObserver observer;
  dcfComPtr<kestraneSuppIdentity> identity;
  dcfComPtr<kestraneClientInfo> context;
  Ctx() {
    identity.Attach(new kestraneSuppIdentity());
    context.Attach(new kestraneClientInfo(&observer));
    context->SetIdentity(identity.Get());
  }
};

ref::Bytes hashOf(const byte* p) {
  return p == nullptr ? ref::Bytes() : ref::Bytes(p, p + 16);
}

TEST(ClientContext, NamesAndShortNames) {
  struct Case {
    const char* user;
    const char* logon;
    const char* shortLogon;
    const char* expectLogon;
    const char* expectShort;
  } cases[] = {
      {"CORP\\alice", nullptr, nullptr, "CORP\\alice", "alice"},
      {"alice", nullptr, nullptr, "alice", "alice"},
      {"x", "DOM\\SUB\\bob", nullptr, "DOM\\SUB\\bob", "bob"},
      {"x", "DOM\\bob", "b", "DOM\\bob", "b"},
      {"trailing\\", nullptr, nullptr, "trailing\\", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.user);
    Ctx t;
    t.identity->SetUserName(c.user);
    t.identity->SetLogonName(c.logon);
    t.identity->SetShortLogonName(c.shortLogon);
    ASSERT_TRUE(t.context->LoadCredentials());
    EXPECT_STREQ(t.context->GetUserName(), c.user);
    EXPECT_STREQ(t.context->GetLogonName(), c.expectLogon);
    EXPECT_STREQ(t.context->GetShortLogonName(), c.expectShort);
  }
  TestObserver observer;
  dcfComPtr<kestraneClientInfo> bare;
  bare.Attach(new kestraneClientInfo(&observer));
  EXPECT_FALSE(bare->LoadCredentials());
  EXPECT_STREQ(bare->GetUserName(), "");
  EXPECT_EQ(bare->GetEapIdentity(), nullptr);
  bare->SetEapIdentity("anonymous");
  EXPECT_STREQ(bare->GetEapIdentity(), "anonymous");
}

TEST(ClientContext, PasswordsPromptsAndHashCaches) {
  {
    SCOPED_TRACE("unset password: one prompt a call, refused prompt is null");
    Ctx t;
    t.context->LoadCredentials();
    EXPECT_EQ(t.context->GetPassword(), nullptr);
    t.observer.password = "typed";
    EXPECT_STREQ(t.context->GetPassword(), "typed");
    EXPECT_STREQ(t.context->GetPassword(), "typed");
    EXPECT_EQ(t.observer.passwordCalls, 3);
    EXPECT_FALSE(t.context->HasStoredPassword());
  }
  {
    SCOPED_TRACE("empty password: answered without a prompt");
    Ctx t;
    t.identity->SetPassword("");
    t.context->LoadCredentials();
    EXPECT_STREQ(t.context->GetPassword(), "");
    EXPECT_EQ(t.observer.passwordCalls, 0);
    EXPECT_TRUE(t.context->HasStoredPassword());
  }
  {
    SCOPED_TRACE("hashes, then a change empties both caches");
    Ctx t;
    t.identity->SetPassword("twenty-characters!!!");
    t.context->LoadCredentials();
    EXPECT_EQ(hashOf(t.context->GetNtPasswordHash()), ref::ntPasswordHash("twenty-characters!!!"));
    EXPECT_EQ(hashOf(t.context->GetLmPasswordHash()), ref::lmPasswordHash("TWENTY-CHARACT"));
    t.observer.newCredentials =
        std::make_pair(std::string("twenty-characters!!!"), std::string("fresh"));
    dcfSecureCharString oldPw, newPw;
    ASSERT_TRUE(t.context->GetNewCredentials("expired", oldPw, newPw));
    EXPECT_STREQ(newPw.CStr(), "fresh");
    EXPECT_EQ(hashOf(t.context->GetNtPasswordHash()), ref::ntPasswordHash("fresh"));
    EXPECT_EQ(hashOf(t.context->GetLmPasswordHash()), ref::lmPasswordHash("fresh"));
    t.observer.newCredentials.reset();
    EXPECT_FALSE(t.context->GetNewCredentials("again", oldPw, newPw));
    EXPECT_FALSE(newPw.IsSet());
  }
  {
    SCOPED_TRACE("no password anywhere: no hashes");
    Ctx t;
    t.context->LoadCredentials();
    EXPECT_EQ(t.context->GetNtPasswordHash(), nullptr);
    EXPECT_EQ(t.context->GetLmPasswordHash(), nullptr);
  }
}

TEST(ClientContext, OwnerCredentials) {
  Ctx t;
  t.identity->SetOwnerCredentials(true);
  t.identity->SetUserName("ignored");
  t.observer.ownerUserName = "DOMAIN\\owner";
  ASSERT_TRUE(t.context->LoadCredentials());
  EXPECT_STREQ(t.context->GetUserName(), "DOMAIN\\owner");
  EXPECT_STREQ(t.context->GetShortLogonName(), "DOMAIN\\owner");
  EXPECT_EQ(t.context->GetNtPasswordHash(), nullptr);  // the owner has no password yet
  t.observer.ownerPassword = U"pass\u00e9";
  const ref::Bytes unicode = {'p', 0, 'a', 0, 's', 0, 's', 0, 0xE9, 0};
  EXPECT_EQ(hashOf(t.context->GetNtPasswordHash()), ref::md4(unicode));
  t.observer.newCredentials = std::make_pair(std::string("a"), std::string("b"));
  dcfSecureCharString oldPw, newPw;
  EXPECT_FALSE(t.context->GetNewCredentials("m", oldPw, newPw));
  EXPECT_TRUE(t.observer.newCredentialMessages.empty());
}

TEST(ClientContext, FactoryAndForwarding) {
  Ctx t;
  const byte flag = 0;
  for (uint32_t type : {1u, 2u, 3u, 5u, 255u}) {
    EXPECT_EQ(t.context->CreateMethod(type, &flag), nullptr) << type;
  }
  struct Made {
    uint32_t type;
    const char* name;
    bool keys;
  } made[] = {{4, "EAP-MD5Challenge", false},
              {6, "EAP-TokenCard", false},
              {17, "EAP-LEAP", true},
              {18, "EAP-SIM", true},
              {23, "EAP-AKA", true},
              {26, "EAP-MS-CHAP-V2", true}};
  for (const Made& m : made) {
    std::unique_ptr<kestraneEapClient> method(t.context->CreateMethod(m.type, &flag));
    ASSERT_NE(method, nullptr) << m.type;
    EXPECT_STREQ(method->GetName(), m.name);
    EXPECT_EQ(method->DerivesKeys(), m.keys);
    EXPECT_EQ(method->TakesNonRequests(), m.type == 17);
  }
  t.context->ReportSimNotification(0x12345);
  ASSERT_EQ(t.observer.simNotifications.size(), 1u);
  EXPECT_EQ(t.observer.simNotifications[0], 0x2345);
  EXPECT_EQ(t.context->GetSimString2(nullptr), nullptr);
  EXPECT_FALSE(t.context->AkaRunAlgorithm(nullptr, nullptr, nullptr));
  t.context->SimStoreString3("x");
  EXPECT_EQ(t.observer.subscriberCalls,
            std::vector<std::string>({"string 18 2", "run 23", "store 18 3"}));
  kslibSession* session = reinterpret_cast<kslibSession*>(1);
  EXPECT_EQ(t.context->CreateTlsSession(13, false, &session), 0x6000u);  // no crypto identity
  EXPECT_EQ(session, nullptr);
}

// A certificate stand-in that reports a hash of a chosen size.
class HashOnlyCert : public IKsCert {
 public:
  explicit HashOnlyCert(uint32_t size, HRESULT result = S_OK) : size_(size), result_(result) {}
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  int32_t AddRef() override { return 1; }
  int32_t Release() override { return 1; }
  HRESULT get_Hash(byte* buffer, uint32_t capacity, int32_t* size) override {
    ++calls;
    *size = static_cast<int32_t>(size_);
    if (result_ != S_OK) return result_;
    if (capacity >= size_) memset(buffer, 0x5A, size_);
    return S_OK;
  }
  HRESULT IsValidForUsage(int32_t, int16_t*) override { return E_NOTIMPL; }
  HRESULT ExportCert(int32_t, const char*, int32_t, byte*, uint32_t, int32_t*) override {
    return E_NOTIMPL;
  }
  HRESULT ExportCertChain(int32_t, const char*, int32_t, byte*, uint32_t, int32_t*) override {
    return E_NOTIMPL;
  }
  HRESULT ApplyTransform(int32_t, const byte*, int32_t, byte*, uint32_t, int32_t*,
                         int16_t*) override {
    return E_NOTIMPL;
  }
  HRESULT ApplyTransformEx(int32_t, const byte*, int32_t, byte*, uint32_t, IKsCertSecurityProvider*,
                           int32_t*, int16_t*) override {
    return E_NOTIMPL;
  }
  HRESULT get_HasPrivateKey(int16_t*) override { return E_NOTIMPL; }
  HRESULT get_Field(int32_t, pincChar**) override { return E_NOTIMPL; }
  HRESULT get_FieldNumber(int32_t, int32_t*) override { return E_NOTIMPL; }
  HRESULT Reserved() override { return E_NOTIMPL; }
  HRESULT get_FieldBlob(int32_t, byte*, uint32_t, int32_t*) override { return E_NOTIMPL; }
  HRESULT get_Store(IKsCertStore**) override { return E_NOTIMPL; }
  int calls = 0;

 private:
  uint32_t size_;
  HRESULT result_;
};

TEST(ClientContext, KeyPasswordProvider) {
  Ctx t;
  IKsCertSecurityProvider* provider = t.context.Get();
  pincChar* password = reinterpret_cast<pincChar*>(1);
  HashOnlyCert cert(20);
  EXPECT_EQ(provider->GetPrivateKeyPassword(&cert, nullptr), E_POINTER);
  EXPECT_EQ(provider->GetPrivateKeyPassword(nullptr, &password), E_INVALIDARG);
  EXPECT_EQ(provider->GetPrivateKeyPassword(&cert, &password), S_OK);
  EXPECT_EQ(password, nullptr);  // the observer knows none
  t.observer.keyPassword = "k\xC3\xA9y";
  EXPECT_EQ(provider->GetPrivateKeyPassword(&cert, &password), S_OK);
  ASSERT_NE(password, nullptr);
  EXPECT_EQ(pincStringLen(password), 3u);
  EXPECT_EQ(password[1], u'\u00e9');
  pincFreeString(password);
  ASSERT_EQ(t.observer.keyPasswordHashes.size(), 2u);
  EXPECT_EQ(t.observer.keyPasswordHashes[0], ref::Bytes(20, 0x5A));
  HashOnlyCert big(32);  // grows its buffer, then finds no 20-byte hash
  EXPECT_EQ(provider->GetPrivateKeyPassword(&big, &password), S_OK);
  EXPECT_EQ(big.calls, 2);
  EXPECT_EQ(password, nullptr);
  HashOnlyCert failing(20, E_FAIL);
  EXPECT_THROW(provider->GetPrivateKeyPassword(&failing, &password), dcfRunTimeException);
  byte buffer[4] = {1, 2, 3, 4};
  EXPECT_EQ(provider->ReleaseBuffer(0, 3, buffer), S_OK);
  EXPECT_EQ(ref::Bytes(buffer, buffer + 4), ref::Bytes({0, 0, 0, 4}));
  EXPECT_EQ(provider->ReleaseBuffer(0, 3, nullptr), E_POINTER);
  void* out = nullptr;
  EXPECT_EQ(provider->QueryInterface(dcfIIDOf<IUnknown>(), &out), E_NOINTERFACE);
}

TEST(ClientContext, SigningCallbackNeverThrows) {
  Ctx t;
  int length = 99;
  unsigned char sig[64];
  const unsigned char hash[36] = {};
  // No crypto identity: refused.
  EXPECT_EQ(kestraneClientInfo::SignCallback(t.context.Get(), 114, 0, hash, 36, nullptr, 0, sig, 64,
                                             &length),
            -1);
  EXPECT_EQ(length, 0);
  dcfComPtr<kestraneCryptoIdentity> crypto;
  crypto.Attach(new kestraneCryptoIdentity());
  const byte thumb[20] = {7};
  crypto->SetThumbprint(thumb);
  t.identity->SetCryptoIdentity(true, crypto.Get());
  t.observer.signature = std::vector<uint8_t>({1, 2, 3});
  EXPECT_EQ(kestraneClientInfo::SignCallback(t.context.Get(), 114, 0, hash, 36, nullptr, 0, sig, 64,
                                             &length),
            0);
  EXPECT_EQ(length, 3);
  // The observer signs nothing and there is no certificate: refused.
  t.observer.signature = std::vector<uint8_t>();
  EXPECT_EQ(kestraneClientInfo::SignCallback(t.context.Get(), 116, 0, hash, 20, nullptr, 0, sig, 64,
                                             &length),
            -1);
  // A transform that fails raises inside; the callback reports it and refuses.
  HashOnlyCert cert(20);
  crypto->SetCertificate(&cert);
  testing::internal::CaptureStderr();
  EXPECT_EQ(kestraneClientInfo::SignCallback(t.context.Get(), 114, 0, hash, 36, nullptr, 0, sig, 64,
                                             &length),
            -1);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("HANDLED "), std::string::npos);
  EXPECT_EQ(length, 0);
  crypto->SetCertificate(nullptr);
  EXPECT_EQ(t.observer.signIds, std::vector<int>({114, 116, 114}));
}

// The whole signing road: the observer leaves the signature to the certificate library, which
// asks the context (its key-password provider) for the pass phrase of the PKCS#12 file.
TEST(ClientContext, LibrarySignsWithThePassPhraseTheObserverGives) {
  using hs::testing::eap::runProgram;
  char pattern[] = "/tmp/eap-sign-XXXXXX";
  const std::string dir = mkdtemp(pattern);
  ASSERT_TRUE(runProgram({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
                          dir + "/client.key", "-out", dir + "/client.pem", "-days", "2", "-subj",
                          "/CN=handset client"}));
  ASSERT_TRUE(runProgram({"openssl", "x509", "-in", dir + "/client.pem", "-outform", "DER", "-out",
                          dir + "/client.cer"}));
  ASSERT_TRUE(
      runProgram({"openssl", "pkcs12", "-export", "-in", dir + "/client.pem", "-inkey",
                  dir + "/client.key", "-passout", "pass:k3y-pass", "-out", dir + "/client.pfx"}));
  dcfComPtr<CComObject<CKsCertLib>> lib;
  dcfCreateInstance<CKsCertLib>(lib);
  dcfComPtr<IKsCertStore> store;
  ASSERT_EQ(lib->OpenCertStore(nullptr, 0, nullptr, &store), S_OK);
  dcfComPtr<IKsCert> cert;
  testing::internal::CaptureStdout();  // the library reports the key it found
  const HRESULT loaded =
      store->GetCertByName((dir + "/client.cer").c_str(), (dir + "/client.pfx").c_str(), &cert);
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(loaded, S_OK);
  ASSERT_FALSE(cert.IsNull());

  Ctx t;
  dcfComPtr<kestraneCryptoIdentity> crypto;
  crypto.Attach(new kestraneCryptoIdentity());
  const byte thumb[20] = {0x11};
  crypto->SetThumbprint(thumb);
  crypto->SetCertificate(cert.Get());
  t.identity->SetCryptoIdentity(true, crypto.Get());
  t.observer.signature = std::vector<uint8_t>();  // "no signature of mine": the library signs
  t.observer.keyPassword = "k3y-pass";
  unsigned char hash[36];
  for (int i = 0; i < 36; ++i) hash[i] = static_cast<unsigned char>(i * 7);
  unsigned char sig[256];
  int length = 0;
  testing::internal::CaptureStdout();
  const int rc = kestraneClientInfo::SignCallback(t.context.Get(), 114, 2048, hash, 36, nullptr, 0,
                                                  sig, sizeof sig, &length);
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(rc, 0);
  ASSERT_EQ(length, 256);
  ASSERT_EQ(t.observer.keyPasswordHashes.size(), 1u);
  byte certHash[20];
  int32_t hashSize = 0;
  ASSERT_EQ(cert->get_Hash(certHash, 20, &hashSize), S_OK);
  EXPECT_EQ(t.observer.keyPasswordHashes[0], ref::Bytes(certHash, certHash + 20));

  // An independent check of the signature: PKCS #1 v1.5 over the 36 bytes, no digest info.
  FILE* f = fopen((dir + "/client.pem").c_str(), "r");
  ASSERT_NE(f, nullptr);
  X509* x = PEM_read_X509(f, nullptr, nullptr, nullptr);
  fclose(f);
  ASSERT_NE(x, nullptr);
  EVP_PKEY* key = X509_get_pubkey(x);
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
  ASSERT_EQ(EVP_PKEY_verify_init(ctx), 1);
  ASSERT_EQ(EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING), 1);
  EXPECT_EQ(EVP_PKEY_verify(ctx, sig, 256, hash, 36), 1);
  EVP_PKEY_CTX_free(ctx);
  EVP_PKEY_free(key);
  X509_free(x);

  // A wrong pass phrase: the library cannot open the key and the callback refuses.
  t.observer.keyPassword = "wrong";
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_EQ(kestraneClientInfo::SignCallback(t.context.Get(), 114, 2048, hash, 36, nullptr, 0, sig,
                                             sizeof sig, &length),
            -1);
  testing::internal::GetCapturedStdout();
  testing::internal::GetCapturedStderr();
  std::filesystem::remove_all(dir);
}

}  // namespace

namespace {

// Configured sessions of the identity's plain TLS identity for each TLS-based type; the other
// cases answer the credential status or the crypto identity's own.
TEST(ClientContext, TlsSessionsForTheTlsTypes) {
  ASSERT_EQ(KS_Initialize(), 0);
  kslibCrypto* crypto = nullptr;
  ASSERT_EQ(KS_CryptoCreate(&crypto), 0);
  kslibIdentity* tls = nullptr;
  ASSERT_EQ(KS_ClientCreate(crypto, &tls), 0);
  ASSERT_EQ(KS_ClientInitialize(tls), 0);
  Ctx t;
  dcfComPtr<kestraneCryptoIdentity> plain;
  plain.Attach(new kestraneCryptoIdentity());
  plain->SetTlsIdentity(tls);  // takes the reference
  t.identity->SetCryptoIdentity(false, plain.Get());
  t.context->SetResumptionLifetime(600);
  for (uint32_t type : {13u, 21u, 25u, 43u}) {
    SCOPED_TRACE(type);
    kslibSession* session = nullptr;
    ASSERT_EQ(t.context->CreateTlsSession(type, false, &session), 0u);
    ASSERT_NE(session, nullptr);
    KS_SessionRelease(session);
  }
  kslibSession* none = nullptr;
  EXPECT_EQ(t.context->CreateTlsSession(4, false, &none), 0x6000u);  // not a TLS type
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(t.context->CreateTlsSession(13, true, &none), 0x6000u);  // no certificate identity
  dcfComPtr<kestraneCryptoIdentity> unusable;
  unusable.Attach(new kestraneCryptoIdentity());
  unusable->SetStatus(0xC000);
  t.identity->SetCryptoIdentity(true, unusable.Get());
  EXPECT_EQ(t.context->CreateTlsSession(13, true, &none), 0xC000u);  // its own status
  t.identity->SetCryptoIdentity(false, nullptr);
  plain = nullptr;
  KS_CryptoRelease(crypto);
  KS_Cleanup();
}

}  // namespace
