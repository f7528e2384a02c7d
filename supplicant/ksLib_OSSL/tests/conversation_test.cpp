// Whole EAP-TLS, PEAP-style and EAP-FAST-style conversations between a client
// session and a server session of the TLS layer, in memory.
#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <cstring>
#include <ctime>
#include <vector>

#include "kslibEapTls.h"
#include "support/ks_fixtures.h"

namespace {

using Bytes = std::vector<unsigned char>;
using kstest::Conversation;
using kstest::Endpoints;
using kstest::stateOf;

::testing::Environment* const g_env =
    ::testing::AddGlobalTestEnvironment(new kstest::KsEnvironment);

// The MSK of RFC 5216 section 2.3, computed with libcrypto's own TLS 1.0 PRF
// from what the server's engine connection holds.
Bytes independentMsk(kslibSession* server) {
  SSL* ssl = server->m_connection->m_pSsl;
  unsigned char master[48];
  EXPECT_EQ(48u, SSL_SESSION_get_master_key(SSL_get_session(ssl), master, sizeof master));
  const char label[] = "client EAP encryption";
  Bytes seed(label, label + strlen(label));
  seed.insert(seed.end(), SSL_get_client_random(ssl), SSL_get_client_random(ssl) + 32);
  seed.insert(seed.end(), SSL_get_server_random(ssl), SSL_get_server_random(ssl) + 32);
  EVP_KDF* kdf = EVP_KDF_fetch(nullptr, "TLS1-PRF", nullptr);
  EVP_KDF_CTX* ctx = EVP_KDF_CTX_new(kdf);
  char digest[] = "MD5-SHA1";
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SECRET, master, 48),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SEED, seed.data(), seed.size()),
      OSSL_PARAM_construct_end(),
  };
  Bytes out(64);
  EXPECT_EQ(1, EVP_KDF_derive(ctx, out.data(), out.size(), params));
  EVP_KDF_CTX_free(ctx);
  EVP_KDF_free(kdf);
  return out;
}

Bytes exportKey(kslibSession* s, const char* label, uint32_t n) {
  Bytes out(n);
  EXPECT_EQ(0, KS_SessionExportKey(s, label, out.data(), n));
  return out;
}

TEST(EapTlsConversation, HandshakeKeysAndPeerCertificate) {
  Endpoints e;
  kstest::makeEndpoints(&e);
  Conversation c(e.clientId, e.serverId, "tls");
  ASSERT_TRUE(c.start());
  int resumed = 7;
  EXPECT_EQ(-1, KS_SessionIsResumed(c.client, &resumed));
  char text[64];
  uint32_t n = 99;
  EXPECT_EQ(-1, KS_SessionGetPeerSubject(c.client, text, sizeof text, &n));
  EXPECT_EQ(0u, n);
  ASSERT_TRUE(c.run(1020));
  EXPECT_GT(c.packets, 3);  // the server's certificate flight needs several fragments
  EXPECT_EQ(1u, stateOf(c.client));
  EXPECT_EQ(1u, c.clientStates.back());

  const Bytes msk = exportKey(c.client, "client EAP encryption", 64);
  EXPECT_EQ(msk, exportKey(c.server, "client EAP encryption", 64));
  EXPECT_EQ(msk, independentMsk(c.server));
  EXPECT_NE(msk, exportKey(c.client, "ttls keying material", 64));
  Bytes sink(8);
  EXPECT_EQ(-1, KS_SessionExportKey(c.client, std::string(300, 'x').c_str(), sink.data(), 8));

  EXPECT_EQ(0, KS_SessionIsResumed(c.client, &resumed));
  EXPECT_EQ(0, resumed);
  uint16_t suite = 0;
  EXPECT_EQ(0, KS_SessionGetCipherSuite(c.client, &suite));
  EXPECT_EQ(0x0016, suite);  // the first suite of both default lists
  uint32_t code = 1;
  EXPECT_EQ(0, KS_SessionGetError(c.client, &code));
  EXPECT_EQ(0u, code);

  ASSERT_EQ(0, KS_SessionGetPeerSubject(c.client, text, sizeof text, &n));
  EXPECT_STREQ(";C=US;O=Example;CN=radius", text);
  EXPECT_EQ(26u, n);
  EXPECT_EQ(36, KS_SessionGetPeerSubject(c.client, text, 25, &n));
  EXPECT_EQ(26u, n);
  ASSERT_EQ(0, KS_SessionGetPeerIssuer(c.client, text, sizeof text, &n));
  EXPECT_STREQ(";C=US;O=Example;CN=Test CA", text);
  ASSERT_EQ(0, KS_SessionGetPeerSerial(c.client, text, sizeof text, &n));
  EXPECT_STREQ("0123456789ABCDEF", text);
  ASSERT_EQ(0, KS_SessionGetPeerDnsName(c.client, text, sizeof text, &n));
  EXPECT_STREQ("radius.example.com", text);
  ASSERT_EQ(0, KS_SessionGetPeerUpn(c.client, text, sizeof text, &n));
  EXPECT_STREQ("host@example.com", text);
  ASSERT_EQ(0, KS_SessionGetPeerTemplateName(c.client, text, sizeof text, &n));
  EXPECT_STREQ("Machine", text);

  const Bytes der = kstest::pki().bytes("server.der");
  kslibCert* cert = nullptr;
  ASSERT_EQ(0, KS_SessionGetPeerCert(c.client, &cert));
  EXPECT_EQ(der,
            Bytes(KS_CertGetData(cert, 0), KS_CertGetData(cert, 0) + KS_CertGetLength(cert, 0)));
  KS_CertRelease(cert, 0);
  unsigned char sha1[20], md5[16], digest[20];
  EVP_Digest(der.data(), der.size(), sha1, nullptr, EVP_sha1(), nullptr);
  EVP_Digest(der.data(), der.size(), md5, nullptr, EVP_md5(), nullptr);
  ASSERT_EQ(0, KS_SessionGetPeerThumbprint(c.client, 64, digest, 20, &n));
  EXPECT_EQ(0, memcmp(sha1, digest, 20));
  ASSERT_EQ(0, KS_SessionGetPeerThumbprint(c.client, 4, digest, 16, &n));
  EXPECT_EQ(0, memcmp(md5, digest, 16));
  EXPECT_EQ(36, KS_SessionGetPeerThumbprint(c.client, 64, digest, 16, &n));
  EXPECT_EQ(20u, n);
  EXPECT_EQ(37, KS_SessionGetPeerThumbprint(c.client, 672, digest, 20, &n));
  // The server asked for no client certificate.
  EXPECT_EQ(22, KS_SessionGetPeerSerial(c.server, text, sizeof text, &n));
}

TEST(EapTlsConversation, ConfiguredSuiteIsNegotiated) {
  Endpoints e;
  kstest::makeEndpoints(&e);
  kslibCrypto* crypto = nullptr;
  kslibIdentity* id = nullptr;
  ASSERT_EQ(0, KS_CryptoCreate(&crypto));
  KS_CryptoAddCipherSuite(crypto, 0x000A);
  ASSERT_EQ(0, KS_ClientCreate(crypto, &id));
  ASSERT_EQ(0, KS_ClientInitialize(id));
  {
    Conversation c(id, e.serverId, "tls");
    ASSERT_TRUE(c.start());
    ASSERT_TRUE(c.run(1400));
    uint16_t suite = 0;
    EXPECT_EQ(0, KS_SessionGetCipherSuite(c.client, &suite));
    EXPECT_EQ(0x000A, suite);
  }
  KS_IdentityRelease(id);
  KS_CryptoRelease(crypto);
}

int g_validatorCalls = 0;
Bytes g_firstCert;
int validator(void* arg, const KS_CERT_BLOB* certs, uint32_t count) {
  ++g_validatorCalls;
  if (count > 0) g_firstCert.assign(certs[0].data, certs[0].data + certs[0].length);
  return *static_cast<int*>(arg);
}

TEST(EapTlsConversation, ValidatorVerdictDecides) {
  Endpoints e;
  kstest::makeEndpoints(&e);
  for (int verdict : {0, 2}) {
    g_validatorCalls = 0;
    Conversation c(e.clientId, e.serverId, "tls");
    ASSERT_TRUE(c.start());
    ASSERT_EQ(0, KS_SessionSetCertValidator(c.client, validator, &verdict));
    const bool ok = c.run();
    EXPECT_EQ(1, g_validatorCalls);
    EXPECT_EQ(kstest::pki().bytes("server.der"), g_firstCert);
    uint32_t code = 0, alert = 0;
    KS_SessionGetError(c.client, &code);
    KS_SessionGetAlert(c.client, &alert);
    if (verdict == 0) {
      EXPECT_TRUE(ok);
      EXPECT_EQ(0u, code);
    } else {
      EXPECT_FALSE(ok);
      EXPECT_EQ(65u, code);
      EXPECT_EQ(0x2100u, alert & 0xFF00u);  // the client sent the alert
      EXPECT_EQ(0u, stateOf(c.client));
    }
  }
}

TEST(EapTlsConversation, NoSharedCipherFailsBothSides) {
  Endpoints e;
  kstest::makeEndpoints(&e);
  kslibCrypto* crypto = nullptr;
  kslibIdentity* id = nullptr;
  ASSERT_EQ(0, KS_CryptoCreate(&crypto));
  KS_CryptoAddCipherSuite(crypto, 0x002F);  // not among the server's defaults
  ASSERT_EQ(0, KS_ClientCreate(crypto, &id));
  ASSERT_EQ(0, KS_ClientInitialize(id));
  {
    Conversation c(id, e.serverId, "tls");
    ASSERT_TRUE(c.start());
    EXPECT_FALSE(c.run());
    uint32_t code = 0, alert = 0;
    KS_SessionGetError(c.server, &code);
    EXPECT_EQ(57u, code);
    KS_SessionGetAlert(c.server, &alert);
    EXPECT_EQ(0x2228u, alert);
    KS_SessionGetError(c.client, &code);
    EXPECT_EQ(39u, code);
    KS_SessionGetAlert(c.client, &alert);
    EXPECT_EQ(0x2228u, alert);
  }
  KS_IdentityRelease(id);
  KS_CryptoRelease(crypto);
}

EVP_PKEY* clientKey() {
  FILE* f = fopen(kstest::pki().path("client.key").c_str(), "r");
  EVP_PKEY* k = PEM_read_PrivateKey(f, nullptr, nullptr, nullptr);
  fclose(f);
  return k;
}

int g_signCalls = 0;
int signWithClientKey(void* object, int type, int keySize, const unsigned char* hash,
                      int hashLength, const unsigned char*, int, unsigned char* sig, int space,
                      int* sigLength) {
  ++g_signCalls;
  EVP_PKEY* key = static_cast<EVP_PKEY*>(object);
  if (type != 114 || hashLength != 36 || keySize != EVP_PKEY_get_size(key) || space < keySize)
    return -1;
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
  size_t n = static_cast<size_t>(space);
  const bool ok = EVP_PKEY_sign_init(ctx) == 1 &&
                  EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) == 1 &&
                  EVP_PKEY_CTX_set_signature_md(ctx, EVP_md5_sha1()) == 1 &&
                  EVP_PKEY_sign(ctx, sig, &n, hash, 36) == 1;
  EVP_PKEY_CTX_free(ctx);
  *sigLength = static_cast<int>(n);
  return ok ? 0 : -1;
}

TEST(EapTlsConversation, ClientCertificateSignedOutsideTheLayer) {
  Endpoints e;
  kstest::makeEndpoints(&e);
  KS_IdentitySetVerifyPeer(e.serverId, 1);
  // The supplicant's way: the certificate as DER, no private key.
  kslibCrypto* crypto = nullptr;
  kslibIdentity* id = nullptr;
  ASSERT_EQ(0, KS_CryptoCreate(&crypto));
  ASSERT_EQ(0, KS_ClientCreate(crypto, &id));
  const Bytes der = kstest::pki().bytes("client.der");
  ASSERT_EQ(0, KS_IdentitySetCertificate(id, KS_FORMAT_DER, der.data(),
                                         static_cast<uint32_t>(der.size())));
  ASSERT_EQ(0, KS_ClientInitialize(id));
  EVP_PKEY* key = clientKey();
  {
    Conversation c(id, e.serverId, "tls");
    KS_SessionSetSignCallback(c.client, signWithClientKey, key);
    ASSERT_TRUE(c.start());
    g_signCalls = 0;
    ASSERT_TRUE(c.run());
    EXPECT_EQ(1, g_signCalls);
    char text[64];
    uint32_t n = 0;
    ASSERT_EQ(0, KS_SessionGetPeerSubject(c.server, text, sizeof text, &n));
    EXPECT_STREQ(";O=Example;CN=handset", text);
    ASSERT_EQ(0, KS_SessionGetPeerUpn(c.server, text, sizeof text, &n));
    EXPECT_EQ(0u, n);  // only an rfc822Name there
    ASSERT_EQ(0, KS_SessionGetPeerDnsName(c.server, text, sizeof text, &n));
    EXPECT_EQ(0u, n);
  }
  EVP_PKEY_free(key);
  KS_IdentityRelease(id);
  KS_CryptoRelease(crypto);
}

EVP_PKEY* serverKey() {
  FILE* f = fopen(kstest::pki().path("server.key").c_str(), "r");
  EVP_PKEY* k = PEM_read_PrivateKey(f, nullptr, nullptr, nullptr);
  fclose(f);
  return k;
}

std::vector<int> g_keyOps;
int serverKeyOperation(int op, const unsigned char* in, int inLength, unsigned char* out, int space,
                       int* outLength, void* arg) {
  g_keyOps.push_back(op);
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(static_cast<EVP_PKEY*>(arg), nullptr);
  size_t n = static_cast<size_t>(space);
  bool ok = false;
  if (op == 6) {
    // The result may overwrite the input, so decrypt into a buffer first.
    std::vector<unsigned char> plain(space);
    ok = EVP_PKEY_decrypt_init(ctx) == 1 &&
         EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) == 1 &&
         EVP_PKEY_decrypt(ctx, plain.data(), &n, in, static_cast<size_t>(inLength)) == 1;
    if (ok) memcpy(out, plain.data(), n);
  } else if (op == 114) {
    ok = EVP_PKEY_sign_init(ctx) == 1 &&
         EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) == 1 &&
         EVP_PKEY_CTX_set_signature_md(ctx, EVP_md5_sha1()) == 1 &&
         EVP_PKEY_sign(ctx, out, &n, in, static_cast<size_t>(inLength)) == 1;
  }
  EVP_PKEY_CTX_free(ctx);
  *outLength = static_cast<int>(n);
  return ok ? 0 : -1;
}

TEST(EapTlsConversation, ServerKeyStaysOutsideTheLayer) {
  kstest::Endpoints e;
  kstest::makeEndpoints(&e);
  EVP_PKEY* key = serverKey();
  kslibCrypto* crypto = nullptr;
  kslibIdentity* server = nullptr;
  ASSERT_EQ(0, KS_CryptoCreate(&crypto));
  const Bytes prime = kstest::modp1024();
  const unsigned char g = 2;
  KS_CryptoSetDHParameters(crypto, prime.data(), static_cast<uint32_t>(prime.size()), &g, 1);
  ASSERT_EQ(0, KS_ServerCreate(crypto, &server));
  const Bytes cert = kstest::pki().bytes("server.pem");
  ASSERT_EQ(0, KS_IdentitySetCertificate(server, KS_FORMAT_PEM, cert.data(),
                                         static_cast<uint32_t>(cert.size())));
  ASSERT_EQ(0, KS_IdentitySetPrivateKeyCallback(server, serverKeyOperation, key));
  ASSERT_EQ(0, KS_ServerInitialize(server));
  for (unsigned short suite : {0x000A, 0x0016}) {
    kslibCrypto* cc = nullptr;
    kslibIdentity* client = nullptr;
    ASSERT_EQ(0, KS_CryptoCreate(&cc));
    KS_CryptoAddCipherSuite(cc, suite);
    ASSERT_EQ(0, KS_ClientCreate(cc, &client));
    ASSERT_EQ(0, KS_ClientInitialize(client));
    g_keyOps.clear();
    {
      Conversation c(client, server, "tls");
      ASSERT_TRUE(c.start());
      ASSERT_TRUE(c.run());
      EXPECT_EQ(exportKey(c.client, "client EAP encryption", 64),
                exportKey(c.server, "client EAP encryption", 64));
    }
    EXPECT_EQ(std::vector<int>{suite == 0x000A ? 6 : 114}, g_keyOps);
    KS_IdentityRelease(client);
    KS_CryptoRelease(cc);
  }
  KS_IdentityRelease(server);
  KS_CryptoRelease(crypto);
  EVP_PKEY_free(key);
}

// --- resumption ---------------------------------------------------------------

struct Resumable : ::testing::Test {
  void SetUp() override { kstest::makeEndpoints(&e); }
  kslibTlsContext& slot() { return e.clientId->m_context; }
  // One authentication with the identity's slot; returns whether it resumed.
  int authenticate(bool cache, const char* method = "tls", uint32_t lifetime = 300) {
    Conversation c(e.clientId, e.serverId, method);
    KS_SessionSetResumptionLifetime(c.client, lifetime);
    if (!c.start() || !c.run()) return -1;
    int resumed = -1;
    KS_SessionIsResumed(c.client, &resumed);
    if (cache) {
      EXPECT_EQ(0, KS_SessionCacheForResumption(c.client));
    }
    packets = c.packets;
    return resumed;
  }
  Endpoints e;
  int packets = 0;
};

TEST_F(Resumable, CachedSessionGivesTheAbbreviatedHandshake) {
  ASSERT_EQ(0, authenticate(true));
  const int fullPackets = packets;
  ASSERT_NE(nullptr, slot().m_pCachedSession);
  slot().m_nCacheTime -= 100;
  const uint32_t cachedAt = slot().m_nCacheTime;
  ASSERT_EQ(1, authenticate(true));
  EXPECT_LT(packets, fullPackets);
  EXPECT_EQ(cachedAt, slot().m_nCacheTime);  // the lifetime counts from the full handshake
}

TEST_F(Resumable, LargestServerCacheTimeOutStillResumes) {
  KS_IdentitySetSessionCache(e.serverId, SSL_SESS_CACHE_SERVER, 0xFFFFFFFFu, 10);
  ASSERT_EQ(0, authenticate(true));
  EXPECT_EQ(1, authenticate(true));
}

TEST_F(Resumable, LifetimeBoundsTheOffer) {
  ASSERT_EQ(0, authenticate(true));
  slot().m_nCacheTime = static_cast<uint32_t>(time(nullptr)) - 250;
  EXPECT_EQ(1, authenticate(false, "tls", 300));
  slot().m_nCacheTime = static_cast<uint32_t>(time(nullptr)) - 301;
  EXPECT_EQ(0, authenticate(false, "tls", 300));
  EXPECT_EQ(0, authenticate(false, "tls", 0));
}

TEST_F(Resumable, FlushForgetsOnlyTheSlotsOwnSession) {
  ASSERT_EQ(0, authenticate(true));
  SSL_SESSION* cached = slot().m_pCachedSession;
  {
    // A fresh session that fails leaves the slot alone.
    Conversation c(e.clientId, e.serverId, "tls");
    ASSERT_TRUE(c.start());
    ASSERT_EQ(0, KS_SessionFlushResumption(c.client));
    EXPECT_EQ(cached, slot().m_pCachedSession);
  }
  {
    Conversation c(e.clientId, e.serverId, "tls");
    KS_SessionSetResumptionLifetime(c.client, 300);
    ASSERT_TRUE(c.start());
    ASSERT_TRUE(c.run());
    kslibResumption* r = nullptr;
    ASSERT_EQ(0, KS_SessionGetResumption(c.client, &r));
    ASSERT_NE(nullptr, r);
    unsigned char id[32];
    uint32_t n = 0;
    EXPECT_EQ(36, KS_ResumptionGetSessionId(r, id, 16, &n));
    EXPECT_EQ(32u, n);
    ASSERT_EQ(0, KS_ResumptionGetSessionId(r, id, 32, &n));
    EXPECT_EQ(0, memcmp(id, SSL_SESSION_get_id(cached, nullptr), 32));
    KS_ResumptionRelease(r);
    EXPECT_EQ(0, KS_SessionFlushResumption(c.client));  // resumed, then the method failed
    EXPECT_EQ(nullptr, slot().m_pCachedSession);
  }
  Conversation server(e.clientId, e.serverId, "tls");
  ASSERT_TRUE(server.start());
  EXPECT_EQ(-1, KS_SessionCacheForResumption(server.server));
  EXPECT_EQ(-1, KS_SessionCacheForResumption(server.client));  // not established
}

kslibResumption* g_serverHeld = nullptr;
int g_lookups = 0;
Bytes g_lookedUp;
int lookup(void*, const unsigned char* id, uint32_t length, kslibResumption** out) {
  ++g_lookups;
  g_lookedUp.assign(id, id + length);
  if (g_serverHeld == nullptr) return 1;
  KS_ResumptionAddRef(g_serverHeld);
  *out = g_serverHeld;
  return 0;
}

TEST_F(Resumable, ServerFindsSessionsThroughItsLookup) {
  // A server without a cache of its own: only the lookup can resume.
  KS_IdentitySetSessionCache(e.serverId, 0, 0, 0);
  {
    Conversation c(e.clientId, e.serverId, "tls");
    ASSERT_TRUE(c.start());
    ASSERT_TRUE(c.run());
    ASSERT_EQ(0, KS_SessionCacheForResumption(c.client));
    ASSERT_EQ(0, KS_SessionGetResumption(c.server, &g_serverHeld));
    ASSERT_NE(nullptr, g_serverHeld);
  }
  for (bool answer : {false, true}) {
    kslibResumption* held = g_serverHeld;
    if (!answer) g_serverHeld = nullptr;
    g_lookups = 0;
    Conversation c(e.clientId, e.serverId, "tls");
    KS_SessionSetResumptionLifetime(c.client, 300);
    EXPECT_EQ(-1, KS_SessionSetResumeLookup(c.client, lookup, nullptr));
    ASSERT_EQ(0, KS_SessionSetResumeLookup(c.server, lookup, nullptr));
    ASSERT_TRUE(c.start());
    ASSERT_TRUE(c.run());
    g_serverHeld = held;
    EXPECT_EQ(1, g_lookups);
    const unsigned char* id = SSL_SESSION_get_id(slot().m_pCachedSession, nullptr);
    EXPECT_EQ(Bytes(id, id + 32), g_lookedUp);
    int resumed = -1;
    ASSERT_EQ(0, KS_SessionIsResumed(c.server, &resumed));
    EXPECT_EQ(answer ? 1 : 0, resumed);
    if (!answer) {
      // The fresh session replaces what the client offered.
      ASSERT_EQ(0, KS_SessionCacheForResumption(c.client));
      KS_ResumptionRelease(g_serverHeld);
      g_serverHeld = nullptr;
      ASSERT_EQ(0, KS_SessionGetResumption(c.server, &g_serverHeld));
    }
  }
  KS_ResumptionRelease(g_serverHeld);
  g_serverHeld = nullptr;
}

// --- tunnels ------------------------------------------------------------------

TEST(TunnelConversation, PeapVersionZeroInnerPackets) {
  Endpoints e;
  kstest::makeEndpoints(&e);
  Conversation c(e.clientId, e.serverId, "peap");
  KS_SessionSetVersionRange(c.server, 0, 0);
  ASSERT_TRUE(c.start());
  ASSERT_TRUE(c.runUntilServerTunnel());
  uint8_t version = 9;
  ASSERT_EQ(0, KS_SessionGetVersion(c.client, &version));
  EXPECT_EQ(0, version);
  EXPECT_EQ(7u, c.clientStates.back());

  // Identity request: the inner header does not travel.
  const Bytes request = {1, 9, 0, 5, 1};
  ASSERT_EQ(0, KS_SessionWriteTunnel(c.server, request.data(), 5));
  ASSERT_TRUE(kstest::serverToClient(c));
  EXPECT_EQ(7u, stateOf(c.client));
  unsigned char buf[64];
  uint32_t n = 0;
  EXPECT_EQ(36, KS_SessionReadTunnel(c.client, buf, 4, &n));
  EXPECT_EQ(5u, n);
  EXPECT_EQ(0, KS_SessionReadTunnel(c.client, buf, sizeof buf, &n));
  EXPECT_EQ(0u, n);  // the too-small read dropped it
  ASSERT_EQ(0, KS_SessionWriteTunnel(c.server, request.data(), 5));
  ASSERT_TRUE(kstest::clientToServer(c));  // the client's acknowledgement
  ASSERT_TRUE(kstest::serverToClient(c));
  ASSERT_EQ(0, KS_SessionReadTunnel(c.client, buf, sizeof buf, &n));
  // The inner request takes the identifier of the outer request it came in.
  EXPECT_EQ((Bytes{1, c.server->m_nIdentifier, 0, 5, 1}), Bytes(buf, buf + n));

  const Bytes response = {2, 2, 0, 8, 1, 'b', 'o', 'b'};
  EXPECT_EQ(-1, KS_SessionWriteTunnel(c.client, response.data(), 3));
  const Bytes bad = {5, 2, 0, 4};
  EXPECT_EQ(-1, KS_SessionWriteTunnel(c.client, bad.data(), 4));
  ASSERT_EQ(0, KS_SessionWriteTunnel(c.client, response.data(), 8));
  ASSERT_TRUE(kstest::clientToServer(c));
  ASSERT_EQ(0, KS_SessionReadTunnel(c.server, buf, sizeof buf, &n));
  EXPECT_EQ((Bytes{2, 9, 0, 8, 1, 'b', 'o', 'b'}), Bytes(buf, buf + n));

  // Success goes out as a Result TLV and comes back as a Success.
  const Bytes success = {3, 9, 0, 4};
  ASSERT_EQ(0, KS_SessionWriteTunnel(c.server, success.data(), 4));
  ASSERT_TRUE(kstest::serverToClient(c));
  ASSERT_EQ(0, KS_SessionReadTunnel(c.client, buf, sizeof buf, &n));
  EXPECT_EQ((Bytes{3, 9, 0, 4}), Bytes(buf, buf + n));
}

TEST(TunnelConversation, ResumedPeapReportsTunnelAfterTheFinishedHasGone) {
  Endpoints e;
  kstest::makeEndpoints(&e);
  {
    Conversation c(e.clientId, e.serverId, "peap");
    ASSERT_TRUE(c.start());
    ASSERT_TRUE(c.runUntilServerTunnel());
    ASSERT_EQ(0, KS_SessionCacheForResumption(c.client));
  }
  Conversation c(e.clientId, e.serverId, "peap");
  KS_SessionSetResumptionLifetime(c.client, 300);
  ASSERT_TRUE(c.start());
  ASSERT_TRUE(c.runUntilServerTunnel());
  int resumed = 0;
  ASSERT_EQ(0, KS_SessionIsResumed(c.client, &resumed));
  EXPECT_EQ(1, resumed);
  // The client's Finished was still to go when its handshake completed.
  ASSERT_GE(c.clientStates.size(), 1u);
  EXPECT_EQ(3u, c.clientStates.back());
}

int g_pacOpaqueCalls = 0;
Bytes g_aid;
const Bytes kPacKey(32, 0x5A);

int onPacOpaque(void* arg, const unsigned char* data, uint32_t length) {
  ++g_pacOpaqueCalls;
  EXPECT_EQ((Bytes{0, 0x0B, 0, 3, 'p', 'a', 'c'}), Bytes(data, data + length));
  return KS_SessionSetPacKey(static_cast<kslibSession*>(arg), kPacKey.data(), 32);
}

int onFastStart(void*, const unsigned char* data, uint32_t length) {
  g_aid.assign(data, data + length);
  return 0;
}

TEST(TunnelConversation, FastWithPacShortensTheHandshake) {
  Endpoints e;
  kstest::makeEndpoints(&e);
  Conversation c(e.clientId, e.serverId, "fast");
  const Bytes aid = {0, 4, 0, 2, 0xA1, 0xD0};
  KS_SessionSetAuthorityId(c.server, aid.data(), static_cast<uint32_t>(aid.size()));
  KS_SessionSetFastStartCallback(c.client, onFastStart, nullptr);
  KS_SessionSetPacOpaqueCallback(c.server, onPacOpaque, c.server);
  ASSERT_TRUE(c.start());
  const Bytes opaque = {0, 0x0B, 0, 3, 'p', 'a', 'c'};
  ASSERT_EQ(0, KS_SessionSetPacKey(c.client, kPacKey.data(), 32));
  ASSERT_EQ(0,
            KS_SessionSetPacOpaque(c.client, opaque.data(), static_cast<uint32_t>(opaque.size())));
  g_pacOpaqueCalls = 0;
  ASSERT_TRUE(c.runUntilServerTunnel());
  EXPECT_EQ(1, g_pacOpaqueCalls);
  EXPECT_EQ(aid, g_aid);
  uint8_t version = 0;
  ASSERT_EQ(0, KS_SessionGetVersion(c.client, &version));
  EXPECT_EQ(1, version);
  Bytes clientTail(72), serverTail(72);
  ASSERT_EQ(0, KS_SessionGetKeyBlockTail(c.client, clientTail.data(), 72));
  ASSERT_EQ(0, KS_SessionGetKeyBlockTail(c.server, serverTail.data(), 72));
  EXPECT_EQ(clientTail, serverTail);
  EXPECT_NE(Bytes(72, 0), clientTail);
  Bytes key(64), again(64);
  ASSERT_EQ(0, KS_SessionFastPrf(nullptr, clientTail.data(), 40, "Session Key Generating Function",
                                 nullptr, 0, key.data(), 64));
  ASSERT_EQ(0, KS_SessionFastPrf(c.server, serverTail.data(), 40, "Session Key Generating Function",
                                 nullptr, 0, again.data(), 64));
  EXPECT_EQ(key, again);

  // Inner data both ways, unchanged.
  const Bytes tlv = {0x80, 0x03, 0, 2, 0, 1};
  ASSERT_EQ(0, KS_SessionWriteTunnel(c.server, tlv.data(), 6));
  ASSERT_TRUE(kstest::serverToClient(c));
  unsigned char buf[32];
  uint32_t n = 0;
  ASSERT_EQ(0, KS_SessionReadTunnel(c.client, buf, sizeof buf, &n));
  EXPECT_EQ(tlv, Bytes(buf, buf + n));
  ASSERT_EQ(0, KS_SessionWriteTunnel(c.client, tlv.data(), 6));
  ASSERT_TRUE(kstest::clientToServer(c));
  ASSERT_EQ(0, KS_SessionReadTunnel(c.server, buf, sizeof buf, &n));
  EXPECT_EQ(tlv, Bytes(buf, buf + n));
}

}  // namespace
