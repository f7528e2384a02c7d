// EAP-FAST additions: the PAC-Opaque hello, the shortened PAC handshake, the
// key-block tail and anonymous provisioning with its DH checks.
#include <gtest/gtest.h>
#include <openssl/err.h>

#include <cstring>
#include <string>
#include <vector>

#include "../ssl_locl.h"
#include "support/tls_fixtures.h"

namespace {

using tlstest::Pair;
using Bytes = std::vector<unsigned char>;

const Bytes kPacKey(32, 0x5a);

void installPacKey(SSL* s, const unsigned char* opaque, int len) {
  // A real server decrypts the PAC-Opaque; here its first byte says yes.
  if (len > 0 && opaque[0] == 0x01) SSL_set_pac_key(s, kPacKey.data(), 32);
}

struct Fast {
  Fast() {
    static tlstest::Identity none;
    s = tlstest::serverCtx(none, "ALL:ADH");
    c = SSL_CTX_new(TLSv1_client_method());
  }
  ~Fast() {
    SSL_CTX_free(s);
    SSL_CTX_free(c);
    ERR_clear_error();
  }
  SSL_CTX* s;
  SSL_CTX* c;
};

Bytes clientHelloBody(Pair& p) {
  SSL_do_handshake(p.client);
  const unsigned char* d = nullptr;
  const long n = BIO_get_mem_data(p.c2s, &d);
  EXPECT_GE(n, 9);
  EXPECT_EQ(SSL3_RT_HANDSHAKE, d[0]);
  EXPECT_EQ(SSL3_MT_CLIENT_HELLO, d[5]);
  return Bytes(d + 9, d + n);
}

TEST(FastHello, PacOpaqueExtensionAndSingleSuite) {
  Fast f;
  Bytes opaque(100);
  for (int i = 0; i < 100; ++i) opaque[i] = static_cast<unsigned char>(i);
  {
    Pair p(f.c, f.s);
    p.client->eap_fast = 1;
    SSL_set_pac_opaque(p.client, opaque.data(), 100);
    const Bytes b = clientHelloBody(p);
    // version, random, empty session id, AES128-SHA then RC4-SHA, null compression, extension.
    ASSERT_EQ(2u + 32 + 1 + 6 + 2 + 6 + 100, b.size());
    EXPECT_EQ((Bytes{0x03, 0x01}), Bytes(b.begin(), b.begin() + 2));
    EXPECT_EQ((Bytes{0x00, 0x00, 0x04, 0x00, 0x2F, 0x00, 0x05, 0x01, 0x00, 0x00, 0x68, 0x00, 0x23,
                     0x00, 0x64}),
              Bytes(b.begin() + 34, b.begin() + 49));
    EXPECT_EQ(opaque, Bytes(b.begin() + 49, b.end()));
  }
  {
    Pair p(f.c, f.s);
    p.client->eap_fast = 1;
    const Bytes b = clientHelloBody(p);
    ASSERT_EQ(2u + 32 + 1 + 4 + 2, b.size());
    EXPECT_EQ((Bytes{0x00, 0x00, 0x02, 0x00, 0x34, 0x01, 0x00}), Bytes(b.begin() + 34, b.end()));
  }
}

// Expected tail: the 72 key-block bytes after the first n.
Bytes expectedTail(SSL* s, size_t n) {
  Bytes kb(n + 72);
  tls1_PRF(s->session->master_key, 48, reinterpret_cast<const unsigned char*>("key expansion"), 13,
           s->s3->server_random, 32, s->s3->client_random, 32, kb.data(), kb.size());
  return Bytes(kb.begin() + n, kb.end());
}

TEST(FastHandshake, ShortenedWithPacKeyServerFinishesFirst) {
  Fast f;
  Pair p(f.c, f.s);
  p.client->eap_fast = 1;
  p.server->eap_fast = 1;
  p.server->pac_opaque_hook = installPacKey;
  const Bytes opaque = {0x01, 0x02, 0x03};
  SSL_set_pac_opaque(p.client, opaque.data(), 3);
  SSL_set_pac_key(p.client, kPacKey.data(), 32);
  ASSERT_TRUE(p.handshake()) << tlstest::firstErrorReason();
  EXPECT_EQ(1, p.client->server_finishes_first);
  EXPECT_EQ(1, p.server->server_finishes_first);
  EXPECT_STREQ("AES128-SHA", SSL_CIPHER_get_name(SSL_get_current_cipher(p.client)));
  EXPECT_EQ(opaque, Bytes(p.server->pac_opaque.data, p.server->pac_opaque.data + 3));
  // Master secret from the PAC-Key, and the same 72-byte tail on both sides.
  Bytes seed(p.client->s3->server_random, p.client->s3->server_random + 32);
  seed.insert(seed.end(), p.client->s3->client_random, p.client->s3->client_random + 32);
  Bytes master(48);
  SSL_fast_t_prf(kPacKey.data(), 32, "PAC to master secret label hash", seed.data(), 64,
                 master.data(), 48);
  EXPECT_EQ(master, Bytes(p.client->session->master_key, p.client->session->master_key + 48));
  const Bytes tail = expectedTail(p.client, 104);  // AES128-SHA: 2 x (20 + 16 + 16)
  unsigned char ct[100], st[16];
  SSL_get_key_block_tail(p.client, ct, 100);
  SSL_get_key_block_tail(p.server, st, 16);
  EXPECT_EQ(tail, Bytes(ct, ct + 72));
  EXPECT_EQ(Bytes(tail.begin(), tail.begin() + 16), Bytes(st, st + 16));
  const char msg[] = "inner method";
  ASSERT_EQ(12, SSL_write(p.server, msg, 12));
  char buf[16];
  ASSERT_EQ(12, SSL_read(p.client, buf, sizeof buf));
  EXPECT_EQ(0, memcmp(buf, msg, 12));
}

TEST(FastHandshake, UnknownPacFailsTheHello) {
  Fast f;
  for (bool hook : {true, false}) {
    Pair p(f.c, f.s);
    p.client->eap_fast = 1;
    p.server->eap_fast = 1;
    if (hook) p.server->pac_opaque_hook = installPacKey;
    const Bytes opaque = {0x02};  // the hook does not know it
    SSL_set_pac_opaque(p.client, opaque.data(), 1);
    SSL_set_pac_key(p.client, kPacKey.data(), 32);
    EXPECT_FALSE(p.handshake());
    EXPECT_EQ("ssl handshake failure", tlstest::firstErrorReason());
    SSL_do_handshake(p.client);
    EXPECT_EQ(SSL_AD_BAD_CERTIFICATE, p.client->s3->peer_alert);
    ERR_clear_error();
  }
}

TEST(FastHandshake, ExtensionOutsideFastModeStillRunsTheHook) {
  Fast f;
  Pair p(f.c, f.s);
  p.client->eap_fast = 1;  // sends the extension and offers RC4-SHA
  p.server->pac_opaque_hook = installPacKey;
  const Bytes opaque = {0x01, 0x09};
  SSL_set_pac_opaque(p.client, opaque.data(), 2);
  SSL_do_handshake(p.client);
  EXPECT_EQ(-1, SSL_do_handshake(p.server));  // RC4-SHA needs a certificate this server lacks
  EXPECT_EQ(2, p.server->pac_opaque.length);
  EXPECT_EQ(32, p.server->pac_key.length);
  EXPECT_EQ("no shared cipher", tlstest::firstErrorReason());
}

TEST(FastProvisioning, AnonymousDhWithModpGroup) {
  Fast f;
  Pair p(f.c, f.s);
  p.client->eap_fast = 1;
  p.server->eap_fast = 1;
  ASSERT_TRUE(p.handshake()) << tlstest::firstErrorReason();
  EXPECT_STREQ("ADH-AES128-SHA", SSL_CIPHER_get_name(SSL_get_current_cipher(p.server)));
  EXPECT_EQ(0, p.client->server_finishes_first);
  unsigned char t[72];
  SSL_get_key_block_tail(p.client, t, 72);
  EXPECT_EQ(expectedTail(p.client, 104), Bytes(t, t + 72));  // 2 x (16 + 20 + 16)
}

TEST(FastProvisioning, ServerDhGroupMustBeModpWithGenerator2) {
  struct Case {
    BIGNUM* (*prime)(BIGNUM*);
    int g;
  } cases[] = {{BN_get_rfc2409_prime_768, 2}, {BN_get_rfc2409_prime_1024, 5}};
  for (const Case& c : cases) {
    Fast f;
    DH* dh = DH_new();
    BIGNUM* g = BN_new();
    BN_set_word(g, c.g);
    DH_set0_pqg(dh, c.prime(nullptr), nullptr, g);
    SSL_CTX_set_tmp_dh(f.s, dh);
    DH_free(dh);
    Pair p(f.c, f.s);
    p.client->eap_fast = 1;
    p.server->eap_fast = 1;
    EXPECT_FALSE(p.handshake());
    EXPECT_EQ("bad dh p length", tlstest::firstErrorReason());
    ERR_clear_error();
    SSL_do_handshake(p.server);
    EXPECT_EQ(SSL_AD_INSUFFICIENT_SECURITY, p.server->s3->peer_alert);
  }
}

TEST(FastHandshake, NoFallbackWhenServerAnswersWithAFullHandshake) {
  Fast f;
  Pair p(f.c, f.s);
  p.client->eap_fast = 1;
  p.server->pac_opaque_hook = installPacKey;  // server not in EAP-FAST mode
  SSL_CTX_use_certificate(f.s, tlstest::pki().rsaServer.cert);
  SSL_CTX_use_PrivateKey(f.s, tlstest::pki().rsaServer.key);
  const Bytes opaque = {0x01};
  SSL_set_pac_opaque(p.client, opaque.data(), 1);
  SSL_set_pac_key(p.client, kPacKey.data(), 32);
  EXPECT_FALSE(p.handshake());
  EXPECT_EQ("unexpected message", tlstest::firstErrorReason());
}

}  // namespace

namespace {

// The plain ClientHello: TLS 1.0, gmt time then random, no session, the
// list's suites in order, null compression, no extensions.
TEST(WireFormat, PlainClientHelloLayout) {
  Fast f;
  SSL_CTX_set_cipher_list(f.c, "DHE-RSA-AES256-SHA:RC4-MD5:EXP-DES-CBC-SHA");
  Pair p(f.c, f.s);
  SSL_do_handshake(p.client);
  const unsigned char* d = nullptr;
  const long n = BIO_get_mem_data(p.c2s, &d);
  ASSERT_EQ(5 + 4 + 2 + 32 + 1 + 2 + 6 + 2, n);
  EXPECT_EQ((Bytes{22, 3, 1, 0, 0x31, 1, 0, 0, 0x2d, 3, 1}), Bytes(d, d + 11));
  const uint32_t t = (uint32_t(d[11]) << 24) | (d[12] << 16) | (d[13] << 8) | d[14];
  EXPECT_LE(std::labs(static_cast<long>(t) - static_cast<long>(time(nullptr))), 5);
  EXPECT_EQ((Bytes{0, 0, 6, 0x00, 0x39, 0x00, 0x04, 0x00, 0x08, 1, 0}), Bytes(d + 43, d + n));
}

}  // namespace
