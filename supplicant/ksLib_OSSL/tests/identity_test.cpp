// Identities from PEM, DER, PKCS#8 and PKCS#12, trusted CAs, cipher lists and
// role checks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kslibEapTls.h"
#include "support/ks_fixtures.h"

namespace {

using Bytes = std::vector<unsigned char>;
::testing::Environment* const g_env =
    ::testing::AddGlobalTestEnvironment(new kstest::KsEnvironment);

class Identity : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(0, KS_CryptoCreate(&crypto));
    ASSERT_EQ(0, KS_ClientCreate(crypto, &client));
    ASSERT_EQ(0, KS_ServerCreate(crypto, &server));
  }
  void TearDown() override {
    KS_IdentityRelease(client);
    KS_IdentityRelease(server);
    KS_CryptoRelease(crypto);
  }
  static Bytes file(const char* name) { return kstest::pki().bytes(name); }
  static std::string path(const char* name) { return kstest::pki().path(name); }
  int setCert(kslibIdentity* id, int format, const char* name) {
    const Bytes b = file(name);
    return KS_IdentitySetCertificate(id, format, b.data(), static_cast<uint32_t>(b.size()));
  }
  int setKey(kslibIdentity* id, int flags, const char* name, const char* password) {
    const Bytes b = file(name);
    return KS_IdentitySetPrivateKey(id, flags, b.data(), static_cast<uint32_t>(b.size()), password,
                                    -1);
  }
  int setP12(kslibIdentity* id, const char* name, const char* password) {
    const Bytes b = file(name);
    return KS_IdentitySetPkcs12(id, KS_FORMAT_PKCS12, b.data(), static_cast<uint32_t>(b.size()),
                                password, -1);
  }
  kslibCrypto* crypto = nullptr;
  kslibIdentity* client = nullptr;
  kslibIdentity* server = nullptr;
};

TEST_F(Identity, CertificateFormats) {
  EXPECT_EQ(4, setCert(client, KS_FORMAT_PKCS8, "client.pem"));
  EXPECT_EQ(6, setCert(client, KS_FORMAT_PEM, "client.der"));
  EXPECT_EQ(7, setCert(client, KS_FORMAT_DER, "client.pem"));
  EXPECT_EQ(0, setCert(client, KS_FORMAT_DER, "client.der"));
  EXPECT_EQ(0, setCert(client, KS_FORMAT_PEM, "client.pem"));
  EXPECT_EQ(0, KS_IdentitySetCertificateFile(client, KS_FORMAT_DER, path("client.der").c_str()));
  EXPECT_EQ(3, KS_IdentitySetCertificateFile(client, KS_FORMAT_DER, path("missing.der").c_str()));
  const Bytes ca = file("ca.der");
  EXPECT_EQ(0, KS_IdentityAddChainCert(client, KS_FORMAT_DER, ca.data(),
                                       static_cast<uint32_t>(ca.size())));
  EXPECT_EQ(0, KS_IdentityAddChainCertFile(client, KS_FORMAT_PEM, path("ca.pem").c_str()));
}

TEST_F(Identity, CertificateChains) {
  const std::string chain = kstest::pki().read("client.pem") + kstest::pki().read("ca.pem");
  EXPECT_EQ(4, KS_IdentitySetCertificateChain(client, KS_FORMAT_DER,
                                              reinterpret_cast<const unsigned char*>(chain.data()),
                                              static_cast<uint32_t>(chain.size())));
  EXPECT_EQ(0, KS_IdentitySetCertificateChain(client, KS_FORMAT_PEM,
                                              reinterpret_cast<const unsigned char*>(chain.data()),
                                              static_cast<uint32_t>(chain.size())));
  EXPECT_EQ(6, KS_IdentitySetCertificateChain(client, KS_FORMAT_PEM,
                                              reinterpret_cast<const unsigned char*>("junk"), 4));
  EXPECT_EQ(3,
            KS_IdentitySetCertificateChainFile(client, KS_FORMAT_PEM, path("missing.pem").c_str()));
  EXPECT_EQ(6,
            KS_IdentitySetCertificateChainFile(client, KS_FORMAT_PEM, path("client.der").c_str()));
  EXPECT_EQ(0,
            KS_IdentitySetCertificateChainFile(server, KS_FORMAT_PEM, path("server.pem").c_str()));
}

TEST_F(Identity, PrivateKeys) {
  ASSERT_EQ(0, setCert(client, KS_FORMAT_PEM, "client.pem"));
  EXPECT_EQ(4, setKey(client, 0, "client.key", nullptr));
  EXPECT_EQ(8, setKey(client, KS_FORMAT_PEM, "client.der", nullptr));
  EXPECT_EQ(9, setKey(client, KS_FORMAT_DER, "client.key", nullptr));
  EXPECT_EQ(18, setKey(client, KS_FORMAT_PEM, "server.key", nullptr));  // another certificate's key
  EXPECT_EQ(0, setKey(client, KS_FORMAT_PEM, "client.key", nullptr));
  EXPECT_EQ(0, setKey(client, KS_FORMAT_DER, "client.key.der", nullptr));
  EXPECT_EQ(5, setKey(client, KS_FORMAT_PEM, "client.enc.key", "wrong"));
  EXPECT_EQ(0, setKey(client, KS_FORMAT_PEM, "client.enc.key", "secret"));
  EXPECT_EQ(5, setKey(client, KS_FORMAT_PEM | KS_FORMAT_PKCS8, "client.p8.pem", "wrong"));
  EXPECT_EQ(10, setKey(client, KS_FORMAT_PEM | KS_FORMAT_PKCS8, "client.key", "secret"));
  EXPECT_EQ(11, setKey(client, KS_FORMAT_DER | KS_FORMAT_PKCS8, "client.pem", "secret"));
  EXPECT_EQ(4, setKey(client, KS_FORMAT_PKCS8, "client.p8.pem", "secret"));
  EXPECT_EQ(0, setKey(client, KS_FORMAT_PEM | KS_FORMAT_PKCS8, "client.p8.pem", "secret"));
  EXPECT_EQ(0, setKey(client, KS_FORMAT_DER | KS_FORMAT_PKCS8, "client.p8.der", "secret"));
  EXPECT_EQ(0, KS_IdentitySetPrivateKeyFile(client, KS_FORMAT_PEM, path("client.enc.key").c_str(),
                                            "secretXX", 6));
  EXPECT_EQ(
      3, KS_IdentitySetPrivateKeyFile(client, KS_FORMAT_PEM, path("none.key").c_str(), nullptr, 0));
}

TEST_F(Identity, Pkcs12) {
  EXPECT_EQ(4, KS_IdentitySetPkcs12(client, KS_FORMAT_DER, nullptr, 0, "secret", -1));
  EXPECT_EQ(13, setP12(client, "client.pem", "secret"));
  EXPECT_EQ(5, setP12(client, "client.p12", "wrong"));
  EXPECT_EQ(18, setP12(client, "selfsigned.p12", "secret"));  // the only certificate is dropped
  EXPECT_EQ(65, setP12(client, "expired.p12", "secret"));
  EXPECT_EQ(0, setP12(client, "client.p12", "secret"));
  // RC2-40 protected certificates need the legacy provider.
  EXPECT_EQ(0, setP12(server, "client-legacy.p12", "secret"));
  EXPECT_EQ(0, KS_IdentitySetPkcs12File(client, KS_FORMAT_PKCS12, path("client.p12").c_str(),
                                        "secret", 6));
  EXPECT_EQ(
      3, KS_IdentitySetPkcs12File(client, KS_FORMAT_PKCS12, path("no.p12").c_str(), "secret", 6));
}

TEST_F(Identity, DefaultCipherListsDependOnTheFirstRole) {
  dcfDumbStringImp<char> list;
  ASSERT_EQ(0, KS_ClientInitialize(client));
  EXPECT_EQ(21u, crypto->m_suites.GetLength());
  kslibCipherList(crypto->m_suites, false, &list);
  const std::string clientList = list.GetText();
  EXPECT_EQ(0u, clientList.find("EDH-RSA-DES-CBC3-SHA:EDH-DSS-DES-CBC3-SHA:DHE-DSS-RC4-SHA:"));
  EXPECT_EQ(clientList.size() - strlen("EXP-DES-CBC-SHA:"), clientList.rfind("EXP-DES-CBC-SHA:"));
  // A server built from the same object leaves the export suites out.
  kslibCipherList(crypto->m_suites, true, &list);
  EXPECT_EQ(std::string::npos, std::string(list.GetText()).find("EXP"));

  kslibCrypto* other = nullptr;
  kslibIdentity* s = nullptr;
  ASSERT_EQ(0, KS_CryptoCreate(&other));
  ASSERT_EQ(0, KS_ServerCreate(other, &s));
  ASSERT_EQ(0, KS_ServerInitialize(s));
  EXPECT_EQ(10u, other->m_suites.GetLength());
  KS_IdentityRelease(s);
  KS_CryptoRelease(other);
}

TEST_F(Identity, TrustedCertificatesAndCaFile) {
  const Bytes ca = file("ca.der");
  KS_CryptoAddTrustedCert(crypto, KS_FORMAT_DER, ca.data(), static_cast<uint32_t>(ca.size()));
  KS_CryptoAddTrustedCertFile(crypto, KS_FORMAT_PEM, path("server.pem").c_str());
  EXPECT_EQ(0, KS_ClientInitialize(client));
  KS_CryptoSetCAFile(crypto, KS_FORMAT_DER, path("ca.der").c_str());
  EXPECT_EQ(4, KS_ClientInitialize(client));
  KS_CryptoSetCAFile(crypto, KS_FORMAT_PEM, path("ca.pem").c_str());
  EXPECT_EQ(0, KS_ServerInitialize(server));
  KS_CryptoSetCAFile(crypto, KS_FORMAT_PEM, path("nothing.pem").c_str());
  EXPECT_EQ(3, KS_ClientInitialize(client));
  KS_CryptoSetCAFile(crypto, KS_FORMAT_PEM, "");
  KS_CryptoAddTrustedCert(crypto, KS_FORMAT_PEM, ca.data(), static_cast<uint32_t>(ca.size()));
  EXPECT_EQ(6, KS_ClientInitialize(client));
}

TEST_F(Identity, RoleChecks) {
  EXPECT_EQ(-1, KS_ServerInitialize(client));
  EXPECT_EQ(-1, KS_ClientInitialize(server));
  EXPECT_EQ(-1, KS_IdentitySetName(server, "x"));
  EXPECT_EQ(-1, KS_IdentitySetPassword(server, reinterpret_cast<const unsigned char*>("x"), -1));
  EXPECT_EQ(-1, KS_IdentitySetResumptionLifetime(server, 10));
  EXPECT_EQ(0, KS_IdentitySetName(client, "bob"));
  EXPECT_EQ(0, KS_IdentitySetPassword(client, reinterpret_cast<const unsigned char*>("pw"), -1));
  auto* c = static_cast<kslibIdentityClient*>(client);
  EXPECT_EQ(2u, c->m_password.GetLength());
  EXPECT_EQ(0, KS_IdentitySetResumptionLifetime(client, 120));
  kslibSession* session = nullptr;
  ASSERT_EQ(0, KS_IdentityCreateSession(client, &session));
  EXPECT_EQ(120u, session->m_nResumptionLifetime);
  EXPECT_FALSE(session->IsServer());
  KS_SessionRelease(session);
  ASSERT_EQ(0, KS_IdentityCreateSession(server, &session));
  EXPECT_TRUE(session->IsServer());
  EXPECT_EQ(-1, KS_SessionSetResumeLookup(session, nullptr, nullptr) == 0 ? -1 : 0);
  KS_SessionRelease(session);
}

int keyCallback(int, const unsigned char*, int, unsigned char*, int, int*, void*) {
  return -1;
}

TEST_F(Identity, PrivateKeyCallbackNeedsACertificateWithoutKey) {
  EXPECT_EQ(-1, KS_IdentitySetPrivateKeyCallback(client, keyCallback, nullptr));
  EXPECT_EQ(keyCallback, client->m_context.m_pfnPrivateKey);  // kept all the same
  ASSERT_EQ(0, setCert(client, KS_FORMAT_PEM, "client.pem"));
  EXPECT_EQ(0, KS_IdentitySetPrivateKeyCallback(client, keyCallback, nullptr));
  EXPECT_EQ(0, KS_IdentitySetPrivateKeyCallback(client, nullptr, nullptr));
}

// Initialising with a private-key callback: its hook needs the certificate
// and no loaded key, whenever the callback was set.
TEST_F(Identity, ClientInitializeWithAPrivateKeyCallback) {
  enum Step { kCert, kKey, kCallback };
  struct Case {
    const char* what;
    std::vector<Step> steps;
    int result;
  } cases[] = {
      {"callback before the key", {kCert, kCallback}, 0},
      {"callback after a loaded key", {kCert, kKey, kCallback}, -1},
      {"key loaded after the callback", {kCert, kCallback, kKey}, -1},
      {"no certificate", {kCallback}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    kslibIdentity* id = nullptr;
    ASSERT_EQ(0, KS_ClientCreate(crypto, &id));
    for (Step step : c.steps) {
      if (step == kCert) {
        ASSERT_EQ(0, setCert(id, KS_FORMAT_PEM, "client.pem"));
      } else if (step == kKey) {
        ASSERT_EQ(0, setKey(id, KS_FORMAT_PEM, "client.key", nullptr));
      } else {
        KS_IdentitySetPrivateKeyCallback(id, keyCallback, nullptr);
      }
    }
    EXPECT_EQ(c.result, KS_ClientInitialize(id));
    KS_IdentityRelease(id);
  }
}

}  // namespace
