// Engine features through its calls, in memory: the cipher table and list
// language, resumption, client certificates, renegotiation, the transcript,
// the outside-key hooks, verification hooks and the error paths.
#include <gtest/gtest.h>
#include <openssl/err.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "../ssl_locl.h"
#include "hs/bytes.h"
#include "hs/testing/temp_root.h"
#include "support/tls_fixtures.h"

namespace {

using tlstest::Pair;
using tlstest::pki;
using Bytes = std::vector<unsigned char>;

struct Ctxs {
  Ctxs(const tlstest::Identity& id, const char* ciphers)
      : s(tlstest::serverCtx(id, "ALL:ADH")), c(tlstest::clientCtx(ciphers)) {}
  ~Ctxs() {
    SSL_CTX_free(s);
    SSL_CTX_free(c);
    ERR_clear_error();
  }
  SSL_CTX* s;
  SSL_CTX* c;
};

bool roundTrip(Pair& p, const std::string& text) {
  if (SSL_write(p.client, text.data(), static_cast<int>(text.size())) != int(text.size()))
    return false;
  std::string got(text.size(), '\0');
  size_t n = 0;
  while (n < text.size()) {
    const int r = SSL_read(p.server, &got[n], static_cast<int>(text.size() - n));
    if (r <= 0) return false;
    n += r;
  }
  return got == text;
}

// --- cipher table and list language ----------------------------------------------

TEST(CipherTable, SizeSpekeCodesAndStrengthOrder) {
  SSL_library_init();
  EXPECT_EQ(51, ssl3_num_ciphers());
  const unsigned char codes[3][2] = {{0x80, 0x01}, {0x80, 0x02}, {0x80, 0x03}};
  const char* names[3] = {"SPEKE-RC4-SHA", "SPEKE-DES-CBC-SHA", "SPEKE-DES-CBC3-SHA"};
  for (int i = 0; i < 3; ++i) {
    const SSL_CIPHER* c = ssl3_get_cipher_by_char(codes[i]);
    ASSERT_NE(nullptr, c);
    EXPECT_STREQ(names[i], c->name);
    EXPECT_NE(0UL, c->algorithms & SSL_kSPEKE);
  }
  std::vector<const SSL_CIPHER*> list;
  ASSERT_TRUE(ssl_create_cipher_list("SPEKE:DES-CBC3-SHA:AES128-SHA:DES-CBC-SHA:@STRENGTH", list));
  std::vector<std::string> got;
  for (auto* c : list) got.push_back(c->name);
  // Equal strengths keep their order; SPEKE-RC4-SHA counts as 168 bits.
  EXPECT_EQ((std::vector<std::string>{"SPEKE-RC4-SHA", "SPEKE-DES-CBC3-SHA", "DES-CBC3-SHA",
                                      "AES128-SHA", "SPEKE-DES-CBC-SHA", "DES-CBC-SHA"}),
            got);
}

TEST(CipherList, DefaultAndOperators) {
  std::vector<const SSL_CIPHER*> list;
  ASSERT_TRUE(ssl_create_cipher_list("ALL:!ADH:+RC4:@STRENGTH", list));
  for (size_t i = 1; i < list.size(); ++i)
    EXPECT_GE(list[i - 1]->strength_bits, list[i]->strength_bits);
  for (auto* c : list) {
    EXPECT_FALSE((c->algorithms & SSL_kEDH) && (c->algorithms & SSL_aNULL)) << c->name;
    EXPECT_NE(SSL_eNULL, c->algorithms & SSL_ENC_MASK) << c->name;
    EXPECT_TRUE(c->valid) << c->name;
  }
  // "+" moves to the end, "-" removes but lets a later rule add back, "!" kills.
  ASSERT_TRUE(ssl_create_cipher_list("RC4-MD5:AES128-SHA:RC4-SHA:+RC4", list));
  ASSERT_EQ(3u, list.size());
  EXPECT_STREQ("AES128-SHA", list[0]->name);
  ASSERT_TRUE(ssl_create_cipher_list("AES:-AES256-SHA:AES256-SHA:!ADH", list));
  EXPECT_STREQ("AES256-SHA", list.back()->name);
  ASSERT_TRUE(ssl_create_cipher_list("RSA+AES", list));
  EXPECT_EQ(2u, list.size());
  EXPECT_FALSE(ssl_create_cipher_list("NOSUCH", list));
  EXPECT_EQ("no cipher match", tlstest::firstErrorReason());
  ERR_clear_error();
}

// --- sessions, certificates, renegotiation -----------------------------------------

TEST(Sessions, ResumedByIdFromTheServerCache) {
  Ctxs x(pki().rsaServer, "DHE-RSA-AES128-SHA");
  SSL_SESSION* sess = nullptr;
  {
    Pair p(x.c, x.s);
    ASSERT_TRUE(p.handshake());
    EXPECT_EQ(0, SSL_session_reused(p.client));
    sess = SSL_get1_session(p.client);
    EXPECT_EQ(32u, sess->session_id_length);
  }
  {
    Pair p(x.c, x.s);
    SSL_set_session(p.client, sess);
    ASSERT_TRUE(p.handshake());
    EXPECT_EQ(1, SSL_session_reused(p.client));
    EXPECT_EQ(1, SSL_session_reused(p.server));
    EXPECT_TRUE(roundTrip(p, "after resumption"));
  }
  // A session the server no longer knows gives a full handshake.
  SSL_CTX_remove_session(x.s, x.s->sessions.begin()->second);
  {
    Pair p(x.c, x.s);
    SSL_set_session(p.client, sess);
    ASSERT_TRUE(p.handshake());
    EXPECT_EQ(0, SSL_session_reused(p.client));
  }
  SSL_SESSION_free(sess);
}

TEST(ClientCertificates, RsaAndDsaVerifyAndRequiredCertificate) {
  for (const tlstest::Identity* id : {&pki().rsaClient, &pki().dsaClient}) {
    Ctxs x(pki().rsaServer, "AES128-SHA");
    X509_STORE_add_cert(SSL_CTX_get_cert_store(x.s), pki().caCert);
    SSL_CTX_set_verify(x.s, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
    SSL_CTX_use_certificate(x.c, id->cert);
    SSL_CTX_use_PrivateKey(x.c, id->key);
    Pair p(x.c, x.s);
    ASSERT_TRUE(p.handshake()) << tlstest::firstErrorReason();
    X509* peer = SSL_get_peer_certificate(p.server);
    ASSERT_NE(nullptr, peer);
    EXPECT_EQ(0, X509_cmp(peer, id->cert));
    X509_free(peer);
  }
  Ctxs x(pki().rsaServer, "AES128-SHA");
  SSL_CTX_set_verify(x.s, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
  Pair p(x.c, x.s);
  EXPECT_FALSE(p.handshake());
  SSL_do_handshake(p.client);  // reads the server's alert
  EXPECT_EQ(SSL_AD_HANDSHAKE_FAILURE, p.client->s3->peer_alert);
}

TEST(Renegotiation, ClientAndServerInitiated) {
  Ctxs x(pki().rsaServer, "DHE-RSA-AES256-SHA:AES128-SHA");
  Pair p(x.c, x.s);
  ASSERT_TRUE(p.handshake());
  SSL_CTX_set_options(x.s, 0);
  // Client-initiated: the new handshake runs under the current keys; the
  // server takes it up in its next read.
  ASSERT_EQ(1, SSL_renegotiate(p.client));
  EXPECT_EQ(-1, SSL_do_handshake(p.client));
  char buf[8];
  EXPECT_EQ(-1, SSL_read(p.server, buf, sizeof buf));
  EXPECT_EQ(SSL_ERROR_WANT_READ, SSL_get_error(p.server, -1));
  ASSERT_TRUE(p.handshake()) << tlstest::firstErrorReason();
  EXPECT_EQ(1, SSL_session_reused(p.client));
  EXPECT_TRUE(roundTrip(p, "after client renegotiation"));
  // Server-initiated: HelloRequest, then the client answers on its next read.
  ASSERT_EQ(1, SSL_renegotiate(p.server));
  EXPECT_EQ(-1, SSL_read(p.client, buf, sizeof buf));  // sends ClientHello, waits
  EXPECT_EQ(SSL_ERROR_WANT_READ, SSL_get_error(p.client, -1));
  EXPECT_EQ(-1, SSL_read(p.server, buf, sizeof buf));  // answers the handshake
  ASSERT_TRUE(p.handshake());
  EXPECT_TRUE(roundTrip(p, "after server renegotiation"));
}

// --- the handshake transcript and outside key operations --------------------------

struct HookLog {
  int calls = 0;
  int in_len = 0;
  int hash_len = 0;
  Bytes transcript;
  EVP_PKEY* key = nullptr;
  int result = 0;
  int force_len = -1;
};
HookLog g_log;

// Signs as the certificate library would: RSA over MD5||SHA-1, DSA over SHA-1.
int signWith(EVP_PKEY* key, const unsigned char* hash, int hlen, unsigned char* sig, int* sig_len) {
  unsigned int l = 0;
  const int ok =
      EVP_PKEY_get_base_id(key) == EVP_PKEY_RSA
          ? RSA_sign(NID_md5_sha1, hash, hlen, sig, &l, const_cast<RSA*>(EVP_PKEY_get0_RSA(key)))
          : DSA_sign(0, hash, hlen, sig, &l, const_cast<DSA*>(EVP_PKEY_get0_DSA(key)));
  *sig_len = static_cast<int>(l);
  return ok == 1 ? 0 : -1;
}

int privateKeyHook(int op, const unsigned char* in, int in_len, unsigned char* out, int,
                   int* out_len, void*) {
  ++g_log.calls;
  g_log.in_len = in_len;
  if (op == SSL_PKEY_OP_RSA_DECRYPT) {
    Bytes tmp(in, in + in_len);
    const int n = RSA_private_decrypt(
        in_len, tmp.data(), out, const_cast<RSA*>(EVP_PKEY_get0_RSA(g_log.key)), RSA_PKCS1_PADDING);
    *out_len = g_log.force_len >= 0 ? g_log.force_len : n;
    return n > 0 ? g_log.result : -1;
  }
  const int hlen = op == SSL_PKEY_OP_RSA_SIGN ? 36 : 20;
  g_log.transcript.assign(in + hlen, in + in_len);
  return signWith(g_log.key, in, hlen, out, out_len) == 0 ? g_log.result : -1;
}

int signHook(SSL*, int, int, const unsigned char* hash, int hash_len, const unsigned char* t,
             int t_len, unsigned char* sig, int, int* sig_len) {
  ++g_log.calls;
  g_log.hash_len = hash_len;
  g_log.transcript.assign(t, t + t_len);
  return signWith(g_log.key, hash, hash_len, sig, sig_len);
}

// Handshake message types in a transcript, checking each length on the way.
std::vector<int> messageTypes(const Bytes& t) {
  std::vector<int> types;
  size_t i = 0;
  while (i + 4 <= t.size()) {
    const size_t l = (size_t(t[i + 1]) << 16) | (t[i + 2] << 8) | t[i + 3];
    types.push_back(t[i]);
    i += 4 + l;
  }
  if (i != t.size()) types.push_back(-1);
  return types;
}

TEST(OutsideKeys, ClientHooksGetHashAndTranscript) {
  for (const tlstest::Identity* id : {&pki().rsaClient, &pki().dsaClient}) {
    for (bool use_sign_hook : {false, true}) {
      Ctxs x(pki().rsaServer, "DHE-RSA-AES128-SHA");
      X509_STORE_add_cert(SSL_CTX_get_cert_store(x.s), pki().caCert);
      SSL_CTX_set_verify(x.s, SSL_VERIFY_PEER, nullptr);
      SSL_CTX_use_certificate(x.c, id->cert);
      // The private key stays outside: the hooks install a placeholder.
      ASSERT_EQ(1, SSL_CTX_set_private_key_hook(x.c, privateKeyHook, nullptr));
      ASSERT_NE(nullptr, x.c->privatekey);
      if (use_sign_hook) {
        // A placeholder now fills the slot, so set the field as the layer above does.
        x.c->sign_hook = signHook;
      }
      g_log = HookLog{};
      g_log.key = id->key;
      Pair p(x.c, x.s);
      ASSERT_TRUE(p.handshake()) << tlstest::firstErrorReason();
      EXPECT_EQ(1, g_log.calls);  // with both set only the signing hook runs
      const int hlen = EVP_PKEY_get_base_id(id->key) == EVP_PKEY_RSA ? 36 : 20;
      if (use_sign_hook)
        EXPECT_EQ(hlen, g_log.hash_len);
      else
        EXPECT_EQ(hlen + static_cast<int>(g_log.transcript.size()), g_log.in_len);
      // ClientHello, ServerHello, Certificate, ServerKeyExchange,
      // CertificateRequest, ServerHelloDone, Certificate, ClientKeyExchange.
      EXPECT_EQ((std::vector<int>{1, 2, 11, 12, 13, 14, 11, 16}), messageTypes(g_log.transcript));
    }
  }
}

TEST(OutsideKeys, HookSettersAndPlaceholders) {
  SSL_CTX* ctx = SSL_CTX_new(TLSv1_method());
  // No certificate: the signing hook is not stored.
  EXPECT_EQ(1, SSL_CTX_set_sign_hook(ctx, signHook));
  EXPECT_EQ(nullptr, ctx->sign_hook);
  SSL_CTX_use_certificate(ctx, pki().rsaClient.cert);
  SSL_CTX_use_PrivateKey(ctx, pki().rsaClient.key);
  // A real key in the slot: the signing hook is ignored, the key hook kept with -1.
  EXPECT_EQ(1, SSL_CTX_set_sign_hook(ctx, signHook));
  EXPECT_EQ(nullptr, ctx->sign_hook);
  EXPECT_EQ(-1, SSL_CTX_set_private_key_hook(ctx, privateKeyHook, nullptr));
  EXPECT_EQ(privateKeyHook, ctx->private_key_hook);
  EXPECT_EQ(pki().rsaClient.key, ctx->privatekey);
  SSL_CTX_free(ctx);
  // DSA placeholder: p, q and g only.
  ctx = SSL_CTX_new(TLSv1_method());
  SSL_CTX_use_certificate(ctx, pki().dsaClient.cert);
  EXPECT_EQ(1, SSL_CTX_set_sign_hook(ctx, signHook));
  const DSA* d = EVP_PKEY_get0_DSA(ctx->privatekey);
  ASSERT_NE(nullptr, d);
  EXPECT_NE(nullptr, DSA_get0_p(d));
  EXPECT_EQ(nullptr, DSA_get0_pub_key(d));
  EXPECT_EQ(nullptr, DSA_get0_priv_key(d));
  SSL_CTX_free(ctx);
}

TEST(OutsideKeys, ServerDecryptAndSignThroughTheHook) {
  static tlstest::Identity certOnly;
  certOnly.cert = pki().rsaServer.cert;
  X509_up_ref(certOnly.cert);
  for (const char* suite : {"AES128-SHA", "DHE-RSA-AES128-SHA"}) {
    Ctxs x(certOnly, suite);
    ASSERT_EQ(1, SSL_CTX_set_private_key_hook(x.s, privateKeyHook, nullptr));
    g_log = HookLog{};
    g_log.key = pki().rsaServer.key;
    Pair p(x.c, x.s);
    ASSERT_TRUE(p.handshake()) << suite << tlstest::firstErrorReason();
    EXPECT_EQ(1, g_log.calls);
    EXPECT_TRUE(roundTrip(p, "hook"));
  }
  // A decryption that reports success with 47 bytes fails the handshake.
  Ctxs x(certOnly, "AES128-SHA");
  SSL_CTX_set_private_key_hook(x.s, privateKeyHook, nullptr);
  g_log = HookLog{};
  g_log.key = pki().rsaServer.key;
  g_log.force_len = 47;
  Pair p(x.c, x.s);
  EXPECT_FALSE(p.handshake());
  EXPECT_EQ("bad rsa decrypt", tlstest::firstErrorReason());
  SSL_do_handshake(p.client);
  EXPECT_EQ(SSL_AD_DECRYPT_ERROR, p.client->s3->peer_alert);
}

// --- verification hooks ------------------------------------------------------------

int g_override_calls, g_post_calls, g_post_result;
int acceptAll(X509_STORE_CTX*, void*) {
  ++g_override_calls;
  return 1;
}
int post(X509_STORE_CTX*, void*) {
  ++g_post_calls;
  return g_post_result;
}

TEST(VerifyHooks, OverrideAndPostVerify) {
  struct Case {
    bool trusted, override_, post_set;
    int post_result;
    bool ok;
    int post_calls;
  } cases[] = {
      {true, false, true, 1, true, 1},   {true, false, true, 0, false, 1},
      {false, false, true, 1, false, 0},  // not called after a failed verification
      {false, true, true, 1, true, 1},   {false, true, false, 0, true, 0},
  };
  for (const Case& c : cases) {
    SSL_CTX* s = tlstest::serverCtx(pki().rsaServer, "ALL");
    SSL_CTX* cl = SSL_CTX_new(TLSv1_client_method());
    if (c.trusted) X509_STORE_add_cert(SSL_CTX_get_cert_store(cl), pki().caCert);
    SSL_CTX_set_verify(cl, SSL_VERIFY_PEER, nullptr);
    g_override_calls = g_post_calls = 0;
    g_post_result = c.post_result;
    {
      Pair p(cl, s);
      if (c.override_) SSL_set_verify_override(p.client, acceptAll, nullptr);
      if (c.post_set) SSL_set_post_verify(p.client, post, nullptr);
      EXPECT_EQ(c.ok, p.handshake()) << c.trusted << c.override_ << c.post_result;
      EXPECT_EQ(c.post_calls, g_post_calls);
      EXPECT_EQ(c.override_ ? 1 : 0, g_override_calls);
    }
    SSL_CTX_free(s);
    SSL_CTX_free(cl);
    ERR_clear_error();
  }
}

TEST(DhPrivateBits, PresetExponentLength) {
  SSL_CTX* ctx = SSL_CTX_new(TLSv1_method());
  SSL* s = SSL_new(ctx);
  ctx->dh_private_bits = 160;
  DH* dh = tlstest::modp1024();
  ssl_dh_preset_private_key(s, dh);
  ASSERT_EQ(1, DH_generate_key(dh));
  const BIGNUM* priv = nullptr;
  DH_get0_key(dh, nullptr, &priv);
  EXPECT_LE(BN_num_bits(priv), 160);
  DH_free(dh);
  // A prime shorter than the setting keeps the default choice (no preset).
  DH* small = DH_new();
  BIGNUM* p = BN_new();
  BN_set_bit(p, 127);
  BN_add_word(p, 1);
  BIGNUM* g = BN_new();
  BN_set_word(g, 2);
  DH_set0_pqg(small, p, nullptr, g);
  ssl_dh_preset_private_key(s, small);
  DH_get0_key(small, nullptr, &priv);
  EXPECT_EQ(nullptr, priv);
  DH_free(small);
  SSL_free(s);
  SSL_CTX_free(ctx);
}

// --- bad input ---------------------------------------------------------------------

// Feeds bytes to a fresh server connection and runs its handshake once.
int feedServer(SSL_CTX* sctx, const Bytes& bytes, SSL** out = nullptr) {
  SSL* s = SSL_new(sctx);
  BIO* in = BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size()));
  BIO* o = BIO_new(BIO_s_mem());
  SSL_set_bio(s, in, o);
  SSL_set_accept_state(s);
  const int r = SSL_do_handshake(s);
  if (out)
    *out = s;
  else
    SSL_free(s);
  return r;
}

Bytes record(int type, const Bytes& body) {
  hs::ByteWriter w;
  w.u8(static_cast<uint8_t>(type));
  w.u16be(TLS1_VERSION);
  w.u16be(static_cast<uint16_t>(body.size()));
  w.bytes(body);
  return w.take();
}

// The last alert the connection wrote, as (level, description).
std::pair<int, int> lastAlert(SSL* s) {
  const unsigned char* p = nullptr;
  const long n = BIO_get_mem_data(s->wbio, &p);
  if (n < 7 || p[n - 7] != SSL3_RT_ALERT) return {-1, -1};
  return {p[n - 2], p[n - 1]};
}

TEST(BadInput, RecordsAndMessagesEndWithTheirAlerts) {
  SSL_CTX* sctx = tlstest::serverCtx(pki().rsaServer, "ALL");
  struct Case {
    const char* what;
    Bytes bytes;
    int alert;
    const char* reason;
  } cases[] = {
      {"record longer than the protocol allows",
       {22, 3, 1, 0x48, 0x01},
       SSL_AD_RECORD_OVERFLOW,
       "packet length too long"},
      {"ClientHello cut short", record(22, {1, 0, 0, 3, 3, 1, 0}), SSL_AD_DECODE_ERROR,
       "length mismatch"},
      {"message longer than allowed", record(22, {1, 0x01, 0, 0}), SSL_AD_ILLEGAL_PARAMETER,
       "excessive message size"},
      {"ChangeCipherSpec first", record(20, {1}), SSL_AD_UNEXPECTED_MESSAGE, "ccs received early"},
      {"application data first", record(23, {1, 2, 3}), SSL_AD_UNEXPECTED_MESSAGE,
       "unexpected record"},
      {"wrong first message", record(22, {2, 0, 0, 0}), SSL_AD_UNEXPECTED_MESSAGE,
       "wrong message type"},
      {"bad alert length", record(21, {2}), SSL_AD_DECODE_ERROR, "bad alert record"},
  };
  for (const Case& c : cases) {
    SSL* s = nullptr;
    EXPECT_EQ(-1, feedServer(sctx, c.bytes, &s)) << c.what;
    EXPECT_EQ(std::make_pair(int(SSL3_AL_FATAL), c.alert), lastAlert(s)) << c.what;
    EXPECT_EQ(c.reason, tlstest::firstErrorReason()) << c.what;
    EXPECT_EQ(SSL_ERROR_SSL, SSL_get_error(s, -1));
    SSL_free(s);
    ERR_clear_error();
  }
  SSL_CTX_free(sctx);
}

// Deterministic mutations of real flights: no crash, no read past the data
// (the suite runs under the sanitizers), every failure reported.
TEST(BadInput, MutatedFlightsNeverCrash) {
  Ctxs x(pki().rsaServer, "DHE-RSA-AES128-SHA:AES128-SHA");
  Bytes hello, flight;
  {
    Pair p(x.c, x.s);
    SSL_do_handshake(p.client);
    const unsigned char* d = nullptr;
    long n = BIO_get_mem_data(p.c2s, &d);
    hello.assign(d, d + n);
    SSL_do_handshake(p.server);
    n = BIO_get_mem_data(p.s2c, &d);
    flight.assign(d, d + n);
  }
  uint32_t seed = 12345;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
  for (int i = 0; i < 400; ++i) {
    Bytes m = hello;
    for (int k = 0; k < 1 + i % 4; ++k)
      m[next() % m.size()] ^= static_cast<unsigned char>(next() | 1);
    if (i % 7 == 0) m.resize(next() % m.size());
    const int r = feedServer(x.s, m);
    EXPECT_NE(1, r);
    ERR_clear_error();
  }
  for (int i = 0; i < 400; ++i) {
    Bytes m = flight;
    for (int k = 0; k < 1 + i % 4; ++k)
      m[next() % m.size()] ^= static_cast<unsigned char>(next() | 1);
    if (i % 5 == 0) m.resize(next() % m.size());
    Pair p(x.c, x.s);
    SSL_do_handshake(p.client);
    BIO_write(p.s2c, m.data(), static_cast<int>(m.size()));
    EXPECT_NE(1, SSL_do_handshake(p.client));
    ERR_clear_error();
  }
}

// The same for the client's second flight (certificate, key exchange,
// verify, ChangeCipherSpec, Finished) reaching a server that asked for a
// certificate.
TEST(BadInput, MutatedSecondFlightNeverCrashes) {
  for (const char* suite : {"AES128-SHA", "DHE-RSA-AES128-SHA"}) {
    Ctxs x(pki().rsaServer, suite);
    X509_STORE_add_cert(SSL_CTX_get_cert_store(x.s), pki().caCert);
    SSL_CTX_set_verify(x.s, SSL_VERIFY_PEER, nullptr);
    SSL_CTX_use_certificate(x.c, pki().rsaClient.cert);
    SSL_CTX_use_PrivateKey(x.c, pki().rsaClient.key);
    uint32_t seed = 777;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
    for (int i = 0; i < 300; ++i) {
      Pair p(x.c, x.s);
      SSL_do_handshake(p.client);
      SSL_do_handshake(p.server);
      SSL_do_handshake(p.client);  // second flight now waits in c2s
      const unsigned char* d = nullptr;
      const long n = BIO_get_mem_data(p.c2s, &d);
      Bytes m(d, d + n);
      (void)BIO_reset(p.c2s);
      for (int k = 0; k < 1 + i % 3; ++k)
        m[next() % m.size()] ^= static_cast<unsigned char>(next() | 1);
      if (i % 6 == 0) m.resize(next() % m.size());
      BIO_write(p.c2s, m.data(), static_cast<int>(m.size()));
      EXPECT_NE(1, SSL_do_handshake(p.server));
      ERR_clear_error();
    }
  }
}

TEST(BadInput, TamperedApplicationRecordIsABadMac) {
  for (const char* suite : {"AES128-SHA", "RC4-SHA", "DES-CBC3-SHA"}) {
    Ctxs x(pki().rsaServer, suite);
    Pair p(x.c, x.s);
    ASSERT_TRUE(p.handshake());
    ASSERT_EQ(5, SSL_write(p.client, "hello", 5));
    unsigned char* d = nullptr;
    const long n = BIO_get_mem_data(p.c2s, reinterpret_cast<char**>(&d));
    d[n - 1] ^= 0x01;
    char buf[16];
    EXPECT_EQ(-1, SSL_read(p.server, buf, sizeof buf)) << suite;
    EXPECT_EQ("bad mac decode", tlstest::firstErrorReason()) << suite;
    ERR_clear_error();
    EXPECT_EQ(-1, SSL_read(p.client, buf, sizeof buf));  // the encrypted alert arrives
    EXPECT_EQ(SSL_AD_BAD_RECORD_MAC, p.client->s3->peer_alert) << suite;
  }
}

TEST(RecordLayer, EmptyFragmentBeforeCbcDataAndFragmentSizes) {
  Ctxs x(pki().rsaServer, "AES128-SHA");
  Pair p(x.c, x.s);
  ASSERT_TRUE(p.handshake());
  Bytes big(20000, 'x');
  ASSERT_EQ(20000, SSL_write(p.client, big.data(), 20000));
  const unsigned char* d = nullptr;
  const long n = BIO_get_mem_data(p.c2s, &d);
  // Records: empty fragment (MAC + pad = 32 bytes), 16384 bytes, the rest.
  std::vector<size_t> lens;
  for (long i = 0; i + 5 <= n;) {
    EXPECT_EQ(SSL3_RT_APPLICATION_DATA, d[i]);
    const size_t l = (d[i + 3] << 8) | d[i + 4];
    lens.push_back(l);
    i += 5 + l;
  }
  EXPECT_EQ((std::vector<size_t>{32, 16384 + 20 + 12, 3616 + 20 + 12}), lens);
  Bytes got(20000);
  size_t g = 0;
  while (g < got.size()) {
    const int r = SSL_read(p.server, got.data() + g, static_cast<int>(got.size() - g));
    ASSERT_GT(r, 0);
    g += r;
  }
  EXPECT_EQ(big, got);
}

TEST(Shutdown, CloseNotifyBothWays) {
  Ctxs x(pki().rsaServer, "RC4-MD5");
  Pair p(x.c, x.s);
  ASSERT_TRUE(p.handshake());
  EXPECT_EQ(0, SSL_shutdown(p.client));
  char buf[4];
  EXPECT_EQ(0, SSL_read(p.server, buf, sizeof buf));
  EXPECT_EQ(SSL_ERROR_ZERO_RETURN, SSL_get_error(p.server, 0));
  EXPECT_EQ(1, SSL_shutdown(p.server));
}

}  // namespace

namespace {

TEST(Errors, SpekeWaitResultsOnlyForNegativeReturns) {
  SSL_CTX* ctx = SSL_CTX_new(TLSv1_method());
  SSL* s = SSL_new(ctx);
  ERR_clear_error();
  for (int wait : {SSL_SPEKE_KEY_LOOKUP, SSL_SPEKE_SECRET_LOOKUP}) {
    s->rwstate = wait;
    EXPECT_EQ(wait, SSL_get_error(s, -1));
    EXPECT_EQ(SSL_ERROR_SYSCALL, SSL_get_error(s, 0));
  }
  // A queued error wins, with the engine's function and reason texts.
  ssl_put_error(SSL_F_SSL3_GET_KEY_EXCHANGE, SSL_R_BAD_DH_P_LENGTH, "f.cpp", 1);
  EXPECT_EQ(SSL_ERROR_SSL, SSL_get_error(s, -1));
  const char* func = nullptr;
  const unsigned long e = ERR_peek_error_func(&func);
  EXPECT_EQ(SSL_error_library(), ERR_GET_LIB(e));
  EXPECT_STREQ("SSL3_GET_KEY_EXCHANGE", func);
  char text[256];
  ERR_error_string_n(e, text, sizeof text);
  EXPECT_NE(nullptr, strstr(text, "bad dh p length")) << text;
  ERR_clear_error();
  SSL_free(s);
  SSL_CTX_free(ctx);
}

TEST(Errors, OneReasonListGivesNamesTextsAndTheLookup) {
  SSL_library_init();
  struct Row {
    int reason;
    const char* text;
  };
  const Row rows[] = {
#define ROW(name, number, text) {SSL_R_##name, text},
      SSL_REASON_LIST(ROW)
#undef ROW
  };
  for (const Row& r : rows) {
    EXPECT_STREQ(r.text, SSL_reason_text(r.reason));
    ERR_clear_error();
    ssl_put_error(SSL_F_SSL3_CONNECT, r.reason, "f.cpp", 1);
    const unsigned long e = ERR_peek_error();
    EXPECT_STREQ(r.text, ERR_reason_error_string(e));
    EXPECT_EQ(r.reason, SSL_error_reason(e));
  }
  // The numbers the layer's failure table depends on are OpenSSL's.
  EXPECT_EQ(134, SSL_R_CERTIFICATE_VERIFY_FAILED);
  EXPECT_EQ(161, SSL_R_LIBRARY_HAS_NO_CIPHERS);
  EXPECT_EQ(178, SSL_R_NO_CERTIFICATE_RETURNED);
  EXPECT_EQ(65, SSL_R_MALLOC_FAILURE);
  // A peer's alert has its own text but is no listed reason; another
  // library's error is not the engine's.
  ERR_clear_error();
  ssl_put_error(SSL_F_SSL3_READ_BYTES, SSL_R_PEER_ALERT_BASE + SSL_AD_HANDSHAKE_FAILURE, "f.cpp",
                1);
  EXPECT_STREQ("tlsv1 alert handshake failure", ERR_reason_error_string(ERR_peek_error()));
  EXPECT_EQ(-1, SSL_error_reason(ERR_peek_error()));
  ERR_clear_error();
  ERR_raise(ERR_LIB_BN, ERR_R_MALLOC_FAILURE);
  EXPECT_EQ(-1, SSL_error_reason(ERR_peek_error()));
  EXPECT_EQ(nullptr, SSL_reason_text(1));
  ERR_clear_error();
}

TEST(Lifecycle, ClearReleasesSpekeStateAndBuffersAreOwned) {
  SSL_CTX* ctx = SSL_CTX_new(TLSv1_method());
  SSL* s = SSL_new(ctx);
  s->s3->speke_dh = DH_new();
  s->s3->speke_public = BN_new();
  s->s3->speke_group = 14;
  s->s3->speke_verifier = static_cast<unsigned char*>(OPENSSL_zalloc(20));
  s->s3->speke_verifier_length = 20;
  SSL_clear(s);
  EXPECT_EQ(nullptr, s->s3->speke_dh);
  EXPECT_EQ(nullptr, s->s3->speke_public);
  EXPECT_EQ(nullptr, s->s3->speke_verifier);
  EXPECT_EQ(0, s->s3->speke_group);
  const unsigned char k[3] = {1, 2, 3};
  SSL_set_pac_key(s, k, 3);
  EXPECT_NE(k, s->pac_key.data);
  EXPECT_EQ(3, s->pac_key.length);
  SSL_set_pac_key(s, k, 0);
  EXPECT_EQ(nullptr, s->pac_key.data);
  EXPECT_EQ(0, s->pac_key.length);
  SSL_free(s);
  SSL_CTX_free(ctx);
}

}  // namespace

namespace {

std::vector<std::pair<int, int>> g_info;
void recordInfo(const SSL* s, int where, int ret) {
  if (where & SSL_CB_ALERT) g_info.push_back({(s->server ? 0x100 : 0) | where, ret});
}

TEST(Callbacks, AlertsReachTheInfoCallbackOnBothSides) {
  Ctxs x(pki().rsaServer, "ADH-AES128-SHA");  // the server refuses anonymous suites
  SSL_CTX_set_cipher_list(x.s, "ALL:!ADH");
  SSL_CTX_set_info_callback(x.s, recordInfo);
  SSL_CTX_set_info_callback(x.c, recordInfo);
  g_info.clear();
  Pair p(x.c, x.s);
  EXPECT_FALSE(p.handshake());
  SSL_do_handshake(p.client);
  EXPECT_EQ((std::vector<std::pair<int, int>>{{0x100 | SSL_CB_WRITE_ALERT, 0x228},
                                              {SSL_CB_READ_ALERT, 0x228}}),
            g_info);
}

SSL_SESSION* g_stored;
SSL_SESSION* lookup(SSL*, unsigned char* id, int len, int* copy) {
  *copy = 0;
  if (!g_stored || len != int(g_stored->session_id_length) ||
      memcmp(id, g_stored->session_id, len) != 0)
    return nullptr;
  ++g_stored->references;  // handed over with a reference of its own
  return g_stored;
}

TEST(Sessions, LookupCallbackTimeoutAndCacheSize) {
  Ctxs x(pki().rsaServer, "AES128-SHA");
  SSL_CTX_set_session_cache_mode(x.s, SSL_SESS_CACHE_OFF);
  SSL_CTX_sess_set_get_cb(x.s, lookup);
  SSL_SESSION* sess = nullptr;
  {
    Pair p(x.c, x.s);
    ASSERT_TRUE(p.handshake());
    sess = SSL_get1_session(p.client);
    g_stored = SSL_get1_session(p.server);
  }
  EXPECT_TRUE(x.s->sessions.empty());
  {
    Pair p(x.c, x.s);
    SSL_set_session(p.client, sess);
    ASSERT_TRUE(p.handshake());
    EXPECT_EQ(1, SSL_session_reused(p.server));
  }
  g_stored->timeout = 0;  // expired: a full handshake
  {
    Pair p(x.c, x.s);
    SSL_set_session(p.client, sess);
    ASSERT_TRUE(p.handshake());
    EXPECT_EQ(0, SSL_session_reused(p.server));
  }
  SSL_SESSION_free(g_stored);
  g_stored = nullptr;
  SSL_SESSION_free(sess);
  // A cache of one keeps only the newest session.
  SSL_CTX_set_session_cache_mode(x.s, SSL_SESS_CACHE_SERVER);
  SSL_CTX_sess_set_cache_size(x.s, 1);
  for (int i = 0; i < 3; ++i) {
    Pair p(x.c, x.s);
    ASSERT_TRUE(p.handshake());
    EXPECT_EQ(1u, x.s->sessions.size());
  }
}

TEST(Certificates, ChainFileSendsTheWholeChain) {
  hs::testing::TempRoot root;
  const std::string file = root.dir() + "/chain.pem";
  tlstest::writeFile(file, tlstest::toPem(pki().rsaServer.cert) + tlstest::toPem(pki().caCert));
  static tlstest::Identity none;
  Ctxs x(none, "AES128-SHA");
  ASSERT_EQ(1, SSL_CTX_use_certificate_chain_file(x.s, file.c_str()));
  ASSERT_EQ(1, SSL_CTX_use_PrivateKey(x.s, pki().rsaServer.key));
  EXPECT_EQ(0u, ERR_peek_error());
  Pair p(x.c, x.s);
  ASSERT_TRUE(p.handshake());
  EXPECT_EQ(2, sk_X509_num(p.client->s3->tmp.peer_chain));
}

}  // namespace

namespace {

// Moves what each side's network end holds to the other side.
void pump(BIO* cnet, BIO* snet) {
  char buf[512];
  for (BIO* from : {cnet, snet}) {
    BIO* to = from == cnet ? snet : cnet;
    for (;;) {
      const size_t room = BIO_ctrl_get_write_guarantee(to);
      if (room == 0) break;
      const int n = BIO_read(from, buf, static_cast<int>(std::min(room, sizeof buf)));
      if (n <= 0) break;
      BIO_write(to, buf, n);
    }
  }
}

TEST(Transport, SmallBioPairsWithPartialWrites) {
  Ctxs x(pki().rsaServer, "DHE-RSA-AES128-SHA");
  SSL* c = SSL_new(x.c);
  SSL* s = SSL_new(x.s);
  BIO *cint, *cnet, *sint, *snet;
  ASSERT_EQ(1, BIO_new_bio_pair(&cint, 700, &cnet, 700));
  ASSERT_EQ(1, BIO_new_bio_pair(&sint, 700, &snet, 700));
  SSL_set_bio(c, cint, cint);
  SSL_set_bio(s, sint, sint);
  SSL_set_connect_state(c);
  SSL_set_accept_state(s);
  bool cdone = false, sdone = false;
  int wants_write = 0;
  for (int i = 0; i < 500 && !(cdone && sdone); ++i) {
    for (SSL* t : {c, s}) {
      bool& done = t == c ? cdone : sdone;
      if (done) continue;
      const int r = SSL_do_handshake(t);
      if (r == 1) {
        done = true;
        continue;
      }
      const int e = SSL_get_error(t, r);
      ASSERT_TRUE(e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE)
          << e << tlstest::firstErrorReason();
      wants_write += e == SSL_ERROR_WANT_WRITE;
    }
    pump(cnet, snet);
  }
  ASSERT_TRUE(cdone && sdone);
  EXPECT_GT(wants_write, 0);  // the certificate flight does not fit at once
  std::string out(30000, '\0');
  for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<char>('A' + i % 23);
  std::string in;
  bool written = false;
  char buf[4096];
  for (int i = 0; i < 2000 && in.size() < out.size(); ++i) {
    if (!written) {
      const int r = SSL_write(c, out.data(), static_cast<int>(out.size()));
      if (r > 0)
        written = true;
      else
        ASSERT_EQ(SSL_ERROR_WANT_WRITE, SSL_get_error(c, r));
    }
    pump(cnet, snet);
    const int r = SSL_read(s, buf, sizeof buf);
    if (r > 0) in.append(buf, r);
  }
  EXPECT_EQ(out, in);
  SSL_free(c);
  SSL_free(s);
  BIO_free(cnet);
  BIO_free(snet);
}

}  // namespace

namespace {

long countWrites(BIO* b, int oper, const char*, size_t, int, long, int ret, size_t* processed) {
  if (oper == (BIO_CB_WRITE | BIO_CB_RETURN) && ret > 0 && processed && *processed > 0) {
    auto* n = reinterpret_cast<int*>(BIO_get_callback_arg(b));
    ++*n;
  }
  return ret;
}

// Runs one side's handshake call and returns how many transport writes it made.
int writesOf(SSL* side, int* counter) {
  *counter = 0;
  const int r = SSL_do_handshake(side);
  EXPECT_TRUE(r == 1 || SSL_get_error(side, r) == SSL_ERROR_WANT_READ)
      << tlstest::firstErrorReason();
  return *counter;
}

TEST(Transport, EachFlightLeavesInOneWrite) {
  struct Case {
    const char* what;
    bool client_cert;
    bool resume;
    // Writes of each call in turn: client hello, server flight, client
    // flight, server's last flight, the client reading it.
    int writes[5];
  } cases[] = {
      {"full handshake", false, false, {1, 1, 1, 1, 0}},
      {"with a client certificate", true, false, {1, 1, 1, 1, 0}},
      {"resumed", false, true, {1, 1, 1, 0, 0}},
  };
  for (const Case& k : cases) {
    Ctxs x(pki().rsaServer, "DHE-RSA-AES128-SHA");
    if (k.client_cert) {
      SSL_CTX_use_certificate(x.c, pki().rsaClient.cert);
      SSL_CTX_use_PrivateKey(x.c, pki().rsaClient.key);
      SSL_CTX_set_verify(x.s, SSL_VERIFY_PEER, [](int, X509_STORE_CTX*) { return 1; });
    }
    SSL_SESSION* sess = nullptr;
    if (k.resume) {
      Pair first(x.c, x.s);
      ASSERT_TRUE(first.handshake());
      sess = SSL_get1_session(first.client);
    }
    Pair p(x.c, x.s);
    if (sess) SSL_set_session(p.client, sess);
    SSL_SESSION_free(sess);
    int c2s = 0, s2c = 0;
    BIO_set_callback_ex(p.c2s, countWrites);
    BIO_set_callback_arg(p.c2s, reinterpret_cast<char*>(&c2s));
    BIO_set_callback_ex(p.s2c, countWrites);
    BIO_set_callback_arg(p.s2c, reinterpret_cast<char*>(&s2c));
    EXPECT_EQ(k.writes[0], writesOf(p.client, &c2s)) << k.what;
    EXPECT_EQ(k.writes[1], writesOf(p.server, &s2c)) << k.what;
    EXPECT_EQ(k.writes[2], writesOf(p.client, &c2s)) << k.what;
    EXPECT_EQ(k.writes[3], writesOf(p.server, &s2c)) << k.what;
    EXPECT_EQ(k.writes[4], writesOf(p.client, &c2s)) << k.what;
    EXPECT_EQ(1, SSL_is_init_finished(p.client)) << k.what;
    EXPECT_EQ(1, SSL_is_init_finished(p.server)) << k.what;
    EXPECT_EQ(k.resume ? 1 : 0, SSL_session_reused(p.server)) << k.what;
    BIO_set_callback_ex(p.c2s, nullptr);
    BIO_set_callback_ex(p.s2c, nullptr);
  }
}

}  // namespace
