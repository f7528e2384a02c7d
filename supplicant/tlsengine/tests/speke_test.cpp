// SPEKE: the configuration and key calls, the hello block, messages 128 to
// 133 and the two waits, our client against our server for every suite and
// mode, and the derivations checked with libcrypto's BIGNUM and TLS1-PRF.
#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/hmac.h>
#include <openssl/kdf.h>
#include <openssl/sha.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "../ssl_locl.h"
#include "support/tls_fixtures.h"

namespace {

using tlstest::Pair;
using tlstest::pki;
using Bytes = std::vector<unsigned char>;

Bytes bnBytes(const BIGNUM* b) {
  Bytes v(BN_num_bytes(b));
  BN_bn2bin(b, v.data());
  return v;
}

BIGNUM* groupPrime(int id) {
  const unsigned char* p = nullptr;
  int n = 0;
  EXPECT_EQ(0, ssl3_speke_group_prime(id, &p, &n, nullptr, nullptr));
  return BN_bin2bn(p, n, nullptr);
}

// The tests' own password mapping: SHA-1 of the password, squared mod p.
Bytes generatorFor(const std::string& password, int group) {
  unsigned char h[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(password.data()), password.size(), h);
  BIGNUM* p = groupPrime(group);
  BIGNUM* g = BN_bin2bn(h, sizeof h, nullptr);
  BN_CTX* bn = BN_CTX_new();
  BN_mod_sqr(g, g, p, bn);
  Bytes out = bnBytes(g);
  BN_free(g);
  BN_free(p);
  BN_CTX_free(bn);
  return out;
}

Bytes tlsPrf(const Bytes& secret, const std::string& label, const Bytes& seed, size_t n) {
  EVP_KDF* kdf = EVP_KDF_fetch(nullptr, "TLS1-PRF", nullptr);
  EVP_KDF_CTX* ctx = EVP_KDF_CTX_new(kdf);
  char digest[] = "MD5-SHA1";
  Bytes s(label.begin(), label.end());
  s.insert(s.end(), seed.begin(), seed.end());
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SECRET,
                                        const_cast<unsigned char*>(secret.data()), secret.size()),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SEED, s.data(), s.size()),
      OSSL_PARAM_construct_end(),
  };
  Bytes out(n);
  EXPECT_EQ(1, EVP_KDF_derive(ctx, out.data(), out.size(), params));
  EVP_KDF_CTX_free(ctx);
  EVP_KDF_free(kdf);
  return out;
}

Bytes randoms(SSL* s) {
  Bytes r(SSL_get_client_random(s), SSL_get_client_random(s) + 32);
  r.insert(r.end(), SSL_get_server_random(s), SSL_get_server_random(s) + 32);
  return r;
}

struct Config {
  std::vector<int> groups;
  std::vector<int> modes;
};

void configure(SSL_CTX* ctx, const Config& c) {
  for (int g : c.groups) ASSERT_EQ(0, SSL_CTX_add_speke_group(ctx, g));
  for (int m : c.modes) ASSERT_EQ(0, SSL_CTX_add_speke_mode(ctx, m));
}

struct Ctxs {
  Ctxs(const char* suites, const Config& client, const Config& server)
      : s(tlstest::serverCtx(pki().rsaServer, "ALL:ADH")), c(tlstest::clientCtx(suites)) {
    configure(c, client);
    configure(s, server);
  }
  ~Ctxs() {
    SSL_CTX_free(s);
    SSL_CTX_free(c);
    ERR_clear_error();
  }
  SSL_CTX* s;
  SSL_CTX* c;
};

// The application on both sides: the client's password and identity, the
// server's password table and how it installs its key.
struct App {
  std::string identity = "alice";
  std::string password = "correct horse";
  std::map<std::string, std::string> accounts = {{"alice", "correct horse"}};
  bool server_public_only = false;
  // Public-value path: the server's exponent, drawn by the test.
  BIGNUM* r = nullptr;
  // Called at the server's secret wait instead of the built-in premaster.
  std::function<void(SSL*)> on_secret;
  int key_waits = 0;
  int secret_waits = 0;
  ~App() { BN_clear_free(r); }

  void clientKey(SSL* c) {
    ++key_waits;
    const Bytes g = generatorFor(password, c->s3->speke_group);
    ASSERT_EQ(1, ssl3_speke_make_key(c, g.data(), static_cast<int>(g.size())));
  }
  void serverKey(SSL* s) {
    ++key_waits;
    unsigned char id[256];
    int n = 0;
    ASSERT_EQ(1, SSL_get_speke_identity(s, id, sizeof id, &n));
    auto it = accounts.find(std::string(reinterpret_cast<char*>(id), n));
    if (it == accounts.end()) {
      SSL_set_speke_public(s, nullptr, 0);  // refuse the unknown name
      return;
    }
    const Bytes g = generatorFor(it->second, s->s3->speke_group);
    if (!server_public_only) {
      ASSERT_EQ(1, ssl3_speke_make_key(s, g.data(), static_cast<int>(g.size())));
      return;
    }
    // Installs g^(2r) computed here, outside the engine.
    BIGNUM* p = groupPrime(s->s3->speke_group);
    BIGNUM* gb = BN_bin2bn(g.data(), static_cast<int>(g.size()), nullptr);
    BN_clear_free(r);
    r = BN_new();
    BN_rand(r, 192, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY);
    BIGNUM* two_r = BN_dup(r);
    BN_lshift1(two_r, two_r);
    BIGNUM* y = BN_new();
    BN_CTX* bn = BN_CTX_new();
    BN_mod_exp(y, gb, two_r, p, bn);
    const Bytes yb = bnBytes(y);
    ASSERT_EQ(1, SSL_set_speke_public(s, yb.data(), static_cast<int>(yb.size())));
    BN_free(p);
    BN_free(gb);
    BN_free(two_r);
    BN_free(y);
    BN_CTX_free(bn);
  }
  // Z = client public ^ r mod p, as the engine would compute it.
  Bytes premaster(SSL* s) {
    unsigned char buf[512];
    int n = 0;
    EXPECT_EQ(1, SSL_get_speke_peer_public(s, buf, sizeof buf, &n));
    BIGNUM* y = BN_bin2bn(buf, n, nullptr);
    BIGNUM* p = groupPrime(s->s3->speke_group);
    BIGNUM* z = BN_new();
    BN_CTX* bn = BN_CTX_new();
    BN_mod_exp(z, y, r, p, bn);
    Bytes out = bnBytes(z);
    BN_free(y);
    BN_free(p);
    BN_free(z);
    BN_CTX_free(bn);
    return out;
  }
  void serverSecret(SSL* s) {
    ++secret_waits;
    if (on_secret) return on_secret(s);
    const Bytes z = premaster(s);
    ASSERT_EQ(1, SSL_set_speke_premaster(s, z.data(), static_cast<int>(z.size())));
  }
};

// Drives both sides to the end, answering the waits as the application.
bool run(Pair& p, App& app) {
  bool cdone = false, sdone = false;
  for (int round = 0; round < 30 && !(cdone && sdone); ++round) {
    for (SSL* side : {p.client, p.server}) {
      bool& done = side == p.client ? cdone : sdone;
      if (done) continue;
      const int r = SSL_do_handshake(side);
      if (r == 1) {
        done = true;
        continue;
      }
      switch (SSL_get_error(side, r)) {
        case SSL_ERROR_WANT_READ:
          break;
        case SSL_ERROR_WANT_SPEKE_KEY:
          if (side == p.client)
            app.clientKey(side);
          else
            app.serverKey(side);
          break;
        case SSL_ERROR_WANT_SPEKE_SECRET:
          app.serverSecret(side);
          break;
        default:
          return false;
      }
    }
  }
  return cdone && sdone;
}

bool roundTrip(SSL* from, SSL* to, const std::string& text) {
  if (SSL_write(from, text.data(), static_cast<int>(text.size())) != int(text.size())) return false;
  std::string got(text.size(), '\0');
  return SSL_read(to, &got[0], static_cast<int>(got.size())) == int(got.size()) && got == text;
}

// Rewrites the plaintext handshake records waiting in a memory BIO: each
// message is offered to `edit` (type, body) and framed again.
void editFlight(BIO* b, const std::function<void(int, Bytes&)>& edit) {
  const unsigned char* d = nullptr;
  const long n = BIO_get_mem_data(b, &d);
  Bytes in(d, d + n), out;
  size_t i = 0;
  bool encrypted = false;  // records after a ChangeCipherSpec pass unchanged
  while (i + 5 <= in.size()) {
    const int type = in[i];
    const size_t len = (size_t(in[i + 3]) << 8) | in[i + 4];
    Bytes body(in.begin() + i + 5, in.begin() + i + 5 + len);
    encrypted |= type == SSL3_RT_CHANGE_CIPHER_SPEC;
    if (type == SSL3_RT_HANDSHAKE && body.size() >= 4 && !encrypted) {
      Bytes msg(body.begin() + 4, body.end());
      edit(body[0], msg);
      const size_t l = msg.size();
      body = {body[0], static_cast<unsigned char>(l >> 16), static_cast<unsigned char>(l >> 8),
              static_cast<unsigned char>(l)};
      body.insert(body.end(), msg.begin(), msg.end());
    }
    out.insert(out.end(), in.begin() + i, in.begin() + i + 3);
    out.push_back(static_cast<unsigned char>(body.size() >> 8));
    out.push_back(static_cast<unsigned char>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    i += 5 + len;
  }
  out.insert(out.end(), in.begin() + i, in.end());
  (void)BIO_reset(b);
  BIO_write(b, out.data(), static_cast<int>(out.size()));
}

// The ClientHello body after the compression methods.
Bytes afterCompression(const Bytes& hello) {
  size_t i = 2 + 32;
  i += 1 + hello[i];
  i += 2 + ((size_t(hello[i]) << 8) | hello[i + 1]);
  i += 1 + hello[i];
  return Bytes(hello.begin() + i, hello.end());
}

Bytes firstMessage(BIO* b) {
  Bytes body;
  editFlight(b, [&](int, Bytes& m) {
    if (body.empty()) body = m;
  });
  return body;
}

// --- the key exchange's pieces ----------------------------------------------------

TEST(SpekeConfig, GroupAndModeLimitsAndTheIdentity) {
  SSL_CTX* ctx = SSL_CTX_new(TLSv1_method());
  EXPECT_EQ(-1, SSL_CTX_add_speke_group(ctx, 3));
  for (int i = 0; i < 8; ++i) EXPECT_EQ(0, SSL_CTX_add_speke_group(ctx, i % 2 ? 2 : 14));
  EXPECT_EQ(-1, SSL_CTX_add_speke_group(ctx, 5));  // a ninth
  EXPECT_EQ(-1, SSL_CTX_add_speke_mode(ctx, 2));
  EXPECT_EQ(0, SSL_CTX_add_speke_mode(ctx, 1));
  EXPECT_EQ(0, SSL_CTX_add_speke_mode(ctx, 1));   // repeated values are taken
  EXPECT_EQ(-1, SSL_CTX_add_speke_mode(ctx, 0));  // a third
  SSL* s = SSL_new(ctx);
  const unsigned char id[] = "bob";
  EXPECT_EQ(1, SSL_set_speke_identity(s, id, 3));
  EXPECT_EQ(-1, SSL_set_speke_identity(s, id, 0));
  int n = -1;
  unsigned char out[8];
  EXPECT_EQ(1, SSL_get_speke_identity(s, out, sizeof out, &n));
  EXPECT_EQ(0, n);
  EXPECT_EQ(-1, ssl3_speke_make_key(s, id, 1));  // no group negotiated yet
  EXPECT_EQ(-1, SSL_get_speke_prime_size(s));
  EXPECT_EQ(-1, SSL_get_speke_peer_verifier(s, out, sizeof out, &n));
  for (int g : {1, 2, 5, 14}) {
    const unsigned char* p = nullptr;
    const unsigned char* gen = nullptr;
    int pl = 0, gl = 0;
    ASSERT_EQ(0, ssl3_speke_group_prime(g, &p, &pl, &gen, &gl));
    EXPECT_EQ(g == 1 ? 96 : g == 2 ? 128 : g == 5 ? 192 : 256, pl);
    EXPECT_EQ(1, gl);
    EXPECT_EQ(2, gen[0]);
  }
  EXPECT_EQ(-1, ssl3_speke_group_prime(3, nullptr, nullptr, nullptr, nullptr));
  SSL_free(s);
  SSL_CTX_free(ctx);
}

TEST(SpekeKeys, PublicValueRange) {
  BIGNUM* p = groupPrime(2);
  struct Case {
    long delta;  // from 0 upwards when from_p is false, else from p
    bool from_p;
    int want;
  } cases[] = {{0, false, -1}, {1, false, -1}, {2, false, 1},
               {-2, true, 1},  {-1, true, -1}, {0, true, -1}};
  for (const Case& c : cases) {
    BIGNUM* y = c.from_p ? BN_dup(p) : BN_new();
    if (c.from_p)
      BN_sub_word(y, static_cast<BN_ULONG>(-c.delta));
    else
      BN_set_word(y, static_cast<BN_ULONG>(c.delta));
    EXPECT_EQ(c.want, ssl3_speke_check_public(y, p)) << c.delta << " " << c.from_p;
    BN_free(y);
  }
  BN_free(p);
}

TEST(SpekeKeys, VerifierIsHmacOverTheClientValueAndMadeOnce) {
  SSL_CTX* ctx = SSL_CTX_new(TLSv1_method());
  SSL* s = SSL_new(ctx);
  ssl_get_new_session(s, false);
  const Bytes z = {1, 2, 3, 4, 5};
  BIGNUM* pub = BN_new();
  BN_set_word(pub, 0x123456);
  ASSERT_EQ(1, ssl3_speke_finish_premaster(s, z.data(), 5, pub));
  unsigned char want[20];
  unsigned int n = 0;
  const unsigned char v[] = {0x12, 0x34, 0x56};
  HMAC(EVP_sha1(), z.data(), 5, v, 3, want, &n);
  ASSERT_EQ(20, s->s3->speke_verifier_length);
  EXPECT_EQ(Bytes(want, want + 20), Bytes(s->s3->speke_verifier, s->s3->speke_verifier + 20));
  EXPECT_EQ(1, s->s3->speke_secret_state);
  EXPECT_EQ(-1, ssl3_speke_finish_premaster(s, z.data(), 5, pub));  // a second time
  EXPECT_EQ(-1, s->s3->speke_secret_state);
  EXPECT_EQ(-1, ssl3_speke_finish_premaster(s, nullptr, 0, nullptr));
  BN_free(pub);
  SSL_free(s);
  SSL_CTX_free(ctx);
}

TEST(SpekeKeys, IdentityCiphertextOfTwentyBytesOrLessIsRefused) {
  SSL_CTX* ctx = SSL_CTX_new(TLSv1_method());
  SSL* s = SSL_new(ctx);
  s->s3->speke_prime = groupPrime(2);
  ASSERT_EQ(1, ssl3_speke_server_id_key(s));
  // The client's value 4, then L = 20 and 20 bytes.
  Bytes msg = {0, 1, 4, 0, 20};
  msg.resize(msg.size() + 20, 0xAA);
  hs::ByteReader m(msg);
  EXPECT_EQ(SSL_AD_HANDSHAKE_FAILURE, ssl3_speke_decrypt_identity(s, m));
  // Cut short, and a public value out of range.
  Bytes cut = {0, 1, 4, 0, 30, 1, 2};
  hs::ByteReader mc(cut);
  EXPECT_EQ(SSL_AD_DECODE_ERROR, ssl3_speke_decrypt_identity(s, mc));
  Bytes one = {0, 1, 1, 0, 21};
  one.resize(one.size() + 21, 0);
  hs::ByteReader mo(one);
  EXPECT_EQ(SSL_AD_ACCESS_DENIED, ssl3_speke_decrypt_identity(s, mo));
  SSL_free(s);
  SSL_CTX_free(ctx);
}

// --- the hello --------------------------------------------------------------------

TEST(SpekeHello, BlockBytesAndSuitesOnlyWhenConfigured) {
  {
    Ctxs x("SPEKE-RC4-SHA:AES128-SHA", {{14, 2}, {1}}, {{2}, {1}});
    Pair p(x.c, x.s);
    SSL_do_handshake(p.client);
    const Bytes hello = firstMessage(p.c2s);
    const Bytes want = {0x05, 's',  'p',  'e',  'k',  'e',  0x00, 0x0A, 0x01, 0x00,
                        0x00, 0x00, 0x0E, 0x01, 0x00, 0x00, 0x00, 0x02, 0x01, 0x01};
    EXPECT_EQ(want, afterCompression(hello));
  }
  {
    // Listed but not configured: neither the suites nor the block go out.
    Ctxs x("SPEKE-RC4-SHA:SPEKE-DES-CBC3-SHA:AES128-SHA", {{}, {}}, {{2}, {1}});
    Pair p(x.c, x.s);
    SSL_do_handshake(p.client);
    const Bytes hello = firstMessage(p.c2s);
    const size_t at = 2 + 32 + 1 + hello[34];
    EXPECT_EQ((Bytes{0x00, 0x02, 0x00, 0x2F, 0x01, 0x00}), Bytes(hello.begin() + at, hello.end()));
  }
}

TEST(SpekeHello, ServerChoosesInTheClientsOrder) {
  struct Case {
    Config client, server;
    int group, mode;
  } cases[] = {
      {{{14, 2}, {1}}, {{2, 5}, {1}}, 2, 1},
      {{{5, 2}, {0}}, {{2, 5}, {0}}, 5, 0},
      {{{2}, {0, 1}}, {{2}, {1, 0}}, 2, 0},
      {{{1}, {1}}, {{14, 1}, {1}}, 1, 1},  // the 768-bit group stays usable
  };
  for (const Case& k : cases) {
    Ctxs x("SPEKE-RC4-SHA", k.client, k.server);
    Pair p(x.c, x.s);
    App app;
    SSL_set_speke_identity(p.client, reinterpret_cast<const unsigned char*>("alice"), 5);
    ASSERT_TRUE(run(p, app)) << tlstest::firstErrorReason();
    EXPECT_EQ(k.group, p.server->s3->speke_group);
    EXPECT_EQ(k.mode, p.server->s3->speke_mode);
    EXPECT_EQ(k.group, p.client->s3->speke_group);
    EXPECT_EQ(k.mode, p.client->s3->speke_mode);
  }
}

TEST(SpekeHello, BlockAbsentOrUnmatchedOrFollowedByExtensions) {
  // No common group, no common mode, a malformed entry.
  struct Bad {
    Config client, server;
    std::function<void(int, Bytes&)> edit;
    int alert;
  } bad[] = {
      {{{2}, {0}}, {{5}, {0}}, nullptr, SSL_AD_HANDSHAKE_FAILURE},
      {{{2}, {0}}, {{2}, {1}}, nullptr, SSL_AD_HANDSHAKE_FAILURE},
      {{{2}, {0}},
       {{2}, {0}},
       [](int t, Bytes& m) {
         if (t == SSL3_MT_CLIENT_HELLO) m[m.size() - 7] = 9;  // the entry's type
       },
       SSL_AD_DECODE_ERROR},
  };
  for (const Bad& b : bad) {
    Ctxs x("SPEKE-RC4-SHA", b.client, b.server);
    Pair p(x.c, x.s);
    SSL_do_handshake(p.client);
    if (b.edit) editFlight(p.c2s, b.edit);
    EXPECT_EQ(-1, SSL_do_handshake(p.server));
    EXPECT_EQ("ssl handshake failure", tlstest::firstErrorReason());
    EXPECT_EQ(1, p.server->s3->fatal_alert_sent);
    const Bytes alert = [&] {
      const unsigned char* d = nullptr;
      const long n = BIO_get_mem_data(p.s2c, &d);
      return Bytes(d, d + n);
    }();
    EXPECT_EQ((Bytes{21, 3, 1, 0, 2, 2, static_cast<unsigned char>(b.alert)}), alert);
    ERR_clear_error();
  }
  // Without the block the server takes another common suite, or none.
  for (const char* server_suites : {"SPEKE-RC4-SHA:AES128-SHA", "SPEKE-RC4-SHA"}) {
    Ctxs x("SPEKE-RC4-SHA:AES128-SHA", {{2}, {0}}, {{2}, {0}});
    SSL_CTX_set_cipher_list(x.s, server_suites);
    Pair p(x.c, x.s);
    SSL_do_handshake(p.client);
    editFlight(p.c2s, [](int t, Bytes& m) {
      if (t == SSL3_MT_CLIENT_HELLO) m.resize(m.size() - 15);
    });
    const int r = SSL_do_handshake(p.server);
    if (std::string(server_suites).find("AES") != std::string::npos) {
      EXPECT_EQ(SSL_ERROR_WANT_READ, SSL_get_error(p.server, r));
      EXPECT_STREQ("AES128-SHA", SSL_CIPHER_get_name(p.server->s3->tmp.new_cipher));
    } else {
      EXPECT_EQ("no shared cipher", tlstest::firstErrorReason());
    }
    ERR_clear_error();
  }
  {
    // The block followed by extensions: both are read.
    Ctxs x("SPEKE-RC4-SHA", {{2}, {0}}, {{2}, {0}});
    Pair p(x.c, x.s);
    static Bytes seen;
    seen.clear();
    SSL_set_pac_opaque_hook(p.server, [](SSL* s, const unsigned char* d, int n) {
      seen.assign(d, d + n);
      const unsigned char key[32] = {};
      SSL_set_pac_key(s, key, 32);
    });
    SSL_do_handshake(p.client);
    editFlight(p.c2s, [](int t, Bytes& m) {
      if (t != SSL3_MT_CLIENT_HELLO) return;
      const Bytes ext = {0, 7, 0, 35, 0, 3, 'p', 'a', 'c'};
      m.insert(m.end(), ext.begin(), ext.end());
    });
    const int r = SSL_do_handshake(p.server);
    EXPECT_EQ(SSL_ERROR_WANT_READ, SSL_get_error(p.server, r)) << tlstest::firstErrorReason();
    EXPECT_EQ((Bytes{'p', 'a', 'c'}), seen);
    EXPECT_EQ(2, p.server->s3->speke_group);
    std::vector<int> types;
    editFlight(p.s2c, [&](int t, Bytes&) { types.push_back(t); });
    EXPECT_EQ((std::vector<int>{SSL3_MT_SERVER_HELLO, SSL3_MT_SPEKE_PARAMS, SSL3_MT_SERVER_DONE}),
              types);
  }
}

// --- whole handshakes -------------------------------------------------------------

TEST(SpekeHandshake, EverySuiteAndModeBothKeyPathsThenRenegotiation) {
  for (const char* suite : {"SPEKE-RC4-SHA", "SPEKE-DES-CBC-SHA", "SPEKE-DES-CBC3-SHA"}) {
    for (int mode : {0, 1}) {
      for (bool public_only : {false, true}) {
        SCOPED_TRACE(std::string(suite) + " mode " + std::to_string(mode) +
                     (public_only ? " public value" : " key"));
        Ctxs x((std::string(suite) + ":AES128-SHA").c_str(), {{2}, {mode}}, {{2}, {mode}});
        Pair p(x.c, x.s);
        App app;
        app.server_public_only = public_only;
        SSL_set_speke_identity(p.client, reinterpret_cast<const unsigned char*>("alice"), 5);
        ASSERT_TRUE(run(p, app)) << tlstest::firstErrorReason();
        EXPECT_STREQ(suite, SSL_CIPHER_get_name(SSL_get_current_cipher(p.client)));
        EXPECT_EQ(public_only ? 0 : 1, p.client->server_finishes_first);
        EXPECT_EQ(2, app.key_waits);
        EXPECT_EQ(public_only ? 1 : 0, app.secret_waits);
        unsigned char id[16];
        int n = 0;
        ASSERT_EQ(1, SSL_get_speke_identity(p.server, id, sizeof id, &n));
        EXPECT_EQ("alice", std::string(reinterpret_cast<char*>(id), n));
        EXPECT_TRUE(roundTrip(p.client, p.server, "to the server"));
        EXPECT_TRUE(roundTrip(p.server, p.client, "to the client"));
        // A new handshake on the connection, to a certificate suite; the
        // server takes it up in its next read.
        SSL_set_cipher_list(p.client, "AES128-SHA");
        ASSERT_EQ(1, SSL_renegotiate(p.client));
        EXPECT_EQ(-1, SSL_do_handshake(p.client));
        char buf[8];
        EXPECT_EQ(-1, SSL_read(p.server, buf, sizeof buf));
        EXPECT_EQ(SSL_ERROR_WANT_READ, SSL_get_error(p.server, -1));
        ASSERT_TRUE(p.handshake()) << tlstest::firstErrorReason();
        EXPECT_STREQ("AES128-SHA", SSL_CIPHER_get_name(SSL_get_current_cipher(p.client)));
        EXPECT_EQ(0, p.client->server_finishes_first);
        EXPECT_TRUE(roundTrip(p.client, p.server, "after"));
        EXPECT_TRUE(roundTrip(p.server, p.client, "renegotiation"));
      }
    }
  }
}

TEST(SpekeHandshake, LargestGroupWithEncryptedIdentity) {
  Ctxs x("SPEKE-DES-CBC3-SHA", {{14}, {1}}, {{14}, {1}});
  Pair p(x.c, x.s);
  App app;
  SSL_set_speke_identity(p.client, reinterpret_cast<const unsigned char*>("alice"), 5);
  ASSERT_TRUE(run(p, app)) << tlstest::firstErrorReason();
  EXPECT_EQ(256, SSL_get_speke_prime_size(p.client));
}

TEST(SpekeHandshake, WaitsQueueNoErrorAndSendNothing) {
  Ctxs x("SPEKE-RC4-SHA", {{2}, {0}}, {{2}, {0}});
  Pair p(x.c, x.s);
  App app;
  app.server_public_only = true;
  SSL_set_speke_identity(p.client, reinterpret_cast<const unsigned char*>("alice"), 5);
  SSL_do_handshake(p.client);
  SSL_do_handshake(p.server);
  // The client has read message 128 and waits for its key.
  for (int i = 0; i < 2; ++i) {
    const int r = SSL_do_handshake(p.client);
    EXPECT_EQ(-1, r);
    EXPECT_EQ(SSL_ERROR_WANT_SPEKE_KEY, SSL_get_error(p.client, r));
    EXPECT_EQ(0u, ERR_peek_error());
    EXPECT_EQ(0, BIO_pending(p.c2s));
    EXPECT_EQ(SSL3_ST_CW_SPEKE_IDENTITY_A, p.client->state);
  }
  app.clientKey(p.client);
  EXPECT_EQ(-1, SSL_do_handshake(p.client));
  EXPECT_EQ(SSL_ERROR_WANT_READ, SSL_get_error(p.client, -1));
  // The server reads 129 and 130 and waits for its key.
  int r = SSL_do_handshake(p.server);
  EXPECT_EQ(SSL_ERROR_WANT_SPEKE_KEY, SSL_get_error(p.server, r));
  app.serverKey(p.server);
  r = SSL_do_handshake(p.server);
  EXPECT_EQ(SSL_ERROR_WANT_READ, SSL_get_error(p.server, r));
  // Only a public value: message 131, then the verifier request 133.
  std::vector<int> types;
  editFlight(p.s2c, [&](int t, Bytes&) { types.push_back(t); });
  EXPECT_EQ((std::vector<int>{SSL3_MT_SPEKE_SERVER_PUBLIC, SSL3_MT_SPEKE_VERIFIER_REQUEST}), types);
  r = SSL_do_handshake(p.client);
  EXPECT_EQ(SSL_ERROR_WANT_READ, SSL_get_error(p.client, r));
  // After message 132 the server waits for the premaster.
  r = SSL_do_handshake(p.server);
  EXPECT_EQ(-1, r);
  EXPECT_EQ(SSL_ERROR_WANT_SPEKE_SECRET, SSL_get_error(p.server, r));
  EXPECT_EQ(0u, ERR_peek_error());
  EXPECT_EQ(SSL3_ST_SR_SPEKE_CHECK, p.server->state);
  EXPECT_EQ(0, BIO_pending(p.s2c));
  app.serverSecret(p.server);
  EXPECT_TRUE(run(p, app));
}

// The server application computes everything on the public-value path with
// BIGNUM and TLS1-PRF; the engine's results must match.
TEST(SpekeHandshake, DerivationsCheckedIndependently) {
  Ctxs x("SPEKE-RC4-SHA", {{2}, {0}}, {{2}, {0}});
  Pair p(x.c, x.s);
  App app;
  app.server_public_only = true;
  SSL_set_speke_identity(p.client, reinterpret_cast<const unsigned char*>("alice"), 5);
  Bytes z, verifier, master;
  app.on_secret = [&](SSL* s) {
    z = app.premaster(s);
    unsigned char buf[512];
    int n = 0;
    ASSERT_EQ(1, SSL_get_speke_peer_public(s, buf, sizeof buf, &n));
    unsigned char mac[20];
    unsigned int ml = 0;
    HMAC(EVP_sha1(), z.data(), static_cast<int>(z.size()), buf, n, mac, &ml);
    unsigned char got[20];
    int gl = 0;
    EXPECT_EQ(0, SSL_get_speke_peer_verifier(s, got, 10, &gl));
    ASSERT_EQ(1, SSL_get_speke_peer_verifier(s, got, sizeof got, &gl));
    EXPECT_EQ(Bytes(mac, mac + 20), Bytes(got, got + gl));
    ASSERT_EQ(1, SSL_set_speke_premaster(s, z.data(), static_cast<int>(z.size())));
  };
  ASSERT_TRUE(run(p, app)) << tlstest::firstErrorReason();
  ASSERT_FALSE(z.empty());
  master = tlsPrf(z, "master secret", randoms(p.client), 48);
  // Keying material exported from the connection's master secret.
  Bytes mine(48), exported(64);
  ASSERT_EQ(48u, SSL_SESSION_get_master_key(SSL_get_session(p.client), mine.data(), 48));
  const char label[] = "client EAP encryption";
  const Bytes r = randoms(p.client);
  ASSERT_TRUE(tls1_PRF(mine.data(), 48, reinterpret_cast<const unsigned char*>(label),
                       sizeof label - 1, r.data(), 64, nullptr, 0, exported.data(), 64));
  EXPECT_EQ(tlsPrf(master, label, r, 64), exported);
  EXPECT_TRUE(roundTrip(p.client, p.server, "checked"));
}

TEST(SpekeHandshake, EncryptedIdentityDecryptedByTheTest) {
  struct Case {
    std::string identity;
    size_t block;  // P
    int pad;
  } cases[] = {{std::string(31, 'a'), 32, 0}, {std::string(32, 'b'), 64, 31}, {"", 32, 31}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.identity.size());
    Ctxs x("SPEKE-RC4-SHA", {{2}, {1}}, {{2}, {1}});
    Pair p(x.c, x.s);
    App app;
    app.accounts[k.identity] = app.password;
    if (!k.identity.empty())
      SSL_set_speke_identity(p.client, reinterpret_cast<const unsigned char*>(k.identity.data()),
                             static_cast<int>(k.identity.size()));
    // The server's identity-protection key, with an exponent the test knows.
    BIGNUM* prime = groupPrime(2);
    BIGNUM* xk = BN_new();
    BN_set_word(xk, 0x1234567);
    BIGNUM* g = BN_new();
    BN_set_word(g, 2);
    BIGNUM* y = BN_new();
    BN_CTX* bn = BN_CTX_new();
    BN_mod_exp(y, g, xk, prime, bn);
    DH* dh = DH_new();
    DH_set0_pqg(dh, BN_dup(prime), nullptr, g);
    DH_set0_key(dh, y, BN_dup(xk));
    p.server->s3->speke_id_dh = dh;
    const bool ok = run(p, app);
    // Message 129 from the client's transcript.
    const unsigned char* t = nullptr;
    const long tl = BIO_get_mem_data(p.client->handshake_transcript, &t);
    Bytes m129;
    for (long i = 0; i + 4 <= tl;) {
      const size_t l = (size_t(t[i + 1]) << 16) | (size_t(t[i + 2]) << 8) | t[i + 3];
      if (t[i] == SSL3_MT_SPEKE_IDENTITY) m129.assign(t + i + 4, t + i + 4 + l);
      i += 4 + l;
    }
    ASSERT_FALSE(m129.empty());
    hs::ByteReader m(m129);
    hs::ByteReader pub = m.u16bePrefixed();
    hs::ByteReader ct = m.u16bePrefixed();
    ASSERT_TRUE(m.ok());
    ASSERT_EQ(k.block + 20, ct.size());
    BIGNUM* cy = BN_bin2bn(pub.current(), static_cast<int>(pub.size()), nullptr);
    BIGNUM* zid = BN_new();
    BN_mod_exp(zid, cy, xk, prime, bn);
    const Bytes kk = tlsPrf(bnBytes(zid), "id key expansion", randoms(p.client), 40);
    const Bytes ks =
        tlsPrf(Bytes(kk.begin() + 20, kk.end()), "id encrypt", randoms(p.client), ct.size());
    Bytes plain(ct.current(), ct.current() + ct.size());
    for (size_t i = 0; i < plain.size(); ++i) plain[i] ^= ks[i];
    unsigned char mac[20];
    unsigned int ml = 0;
    HMAC(EVP_sha1(), kk.data(), 20, plain.data(), k.block, mac, &ml);
    EXPECT_EQ(Bytes(mac, mac + 20), Bytes(plain.begin() + k.block, plain.end()));
    EXPECT_EQ(k.pad, plain[k.block - 1]);
    EXPECT_EQ(k.identity, std::string(plain.begin(), plain.begin() + k.identity.size()));
    if (k.identity.empty()) {
      // A server cannot store an empty identity.
      EXPECT_FALSE(ok);
      const unsigned char* d = nullptr;
      const long n = BIO_get_mem_data(p.s2c, &d);
      ASSERT_GE(n, 7);
      EXPECT_EQ(SSL_AD_INTERNAL_ERROR, d[n - 1]);
    } else {
      EXPECT_TRUE(ok) << tlstest::firstErrorReason();
    }
    BN_free(cy);
    BN_free(zid);
    BN_free(prime);
    BN_free(xk);
    BN_CTX_free(bn);
    ERR_clear_error();
  }
}

// --- refusals ----------------------------------------------------------------------

// The alert the client sent last, -1 when none.
int clientAlert(Pair& p) {
  const unsigned char* d = nullptr;
  const long n = BIO_get_mem_data(p.c2s, &d);
  return n >= 7 && d[n - 7] == SSL3_RT_ALERT ? d[n - 1] : -1;
}

TEST(SpekeRefusals, WrongPassword) {
  for (bool public_only : {true, false}) {
    Ctxs x("SPEKE-RC4-SHA", {{2}, {0}}, {{2}, {0}});
    Pair p(x.c, x.s);
    App app;
    app.password = "wrong";
    app.server_public_only = public_only;
    SSL_set_speke_identity(p.client, reinterpret_cast<const unsigned char*>("alice"), 5);
    EXPECT_FALSE(run(p, app));
    if (public_only) {
      // The server checks the verifier.
      const unsigned char* d = nullptr;
      const long n = BIO_get_mem_data(p.s2c, &d);
      ASSERT_GE(n, 7);
      EXPECT_EQ(SSL_AD_ACCESS_DENIED, d[n - 1]);
    } else {
      // The server's Finished cannot be read with the client's keys.
      EXPECT_EQ(SSL_AD_BAD_RECORD_MAC, clientAlert(p));
    }
    ERR_clear_error();
  }
  // An unknown name is refused by the application: access denied.
  Ctxs x("SPEKE-RC4-SHA", {{2}, {0}}, {{2}, {0}});
  Pair p(x.c, x.s);
  App app;
  SSL_set_speke_identity(p.client, reinterpret_cast<const unsigned char*>("mallory"), 7);
  EXPECT_FALSE(run(p, app));
  const unsigned char* d = nullptr;
  const long n = BIO_get_mem_data(p.s2c, &d);
  ASSERT_GE(n, 7);
  EXPECT_EQ(SSL_AD_ACCESS_DENIED, d[n - 1]);
}

TEST(SpekeRefusals, ClientChecksMessages128And131) {
  BIGNUM* prime = groupPrime(2);
  const Bytes pm1 = [&] {
    BIGNUM* v = BN_dup(prime);
    BN_sub_word(v, 1);
    Bytes b = bnBytes(v);
    BN_free(v);
    return b;
  }();
  BN_free(prime);
  struct Case {
    const char* what;
    int mode;
    int type;
    std::function<void(Bytes&)> edit;
    int alert;
  } cases[] = {
      {"group not offered", 0, SSL3_MT_SPEKE_PARAMS, [](Bytes& m) { m[0] = 5; },
       SSL_AD_HANDSHAKE_FAILURE},
      {"unknown group", 0, SSL3_MT_SPEKE_PARAMS, [](Bytes& m) { m[0] = 3; },
       SSL_AD_HANDSHAKE_FAILURE},
      {"mode not offered", 0, SSL3_MT_SPEKE_PARAMS, [](Bytes& m) { m[1] = 1; },
       SSL_AD_HANDSHAKE_FAILURE},
      {"mode 2", 0, SSL3_MT_SPEKE_PARAMS, [](Bytes& m) { m[1] = 2; }, SSL_AD_HANDSHAKE_FAILURE},
      {"cut short", 0, SSL3_MT_SPEKE_PARAMS, [](Bytes& m) { m.resize(1); }, SSL_AD_DECODE_ERROR},
      {"generator not 2", 1, SSL3_MT_SPEKE_PARAMS, [](Bytes& m) { m[2 + 2 + 128 + 2] = 3; },
       SSL_AD_HANDSHAKE_FAILURE},
      {"prime not the group's", 1, SSL3_MT_SPEKE_PARAMS, [](Bytes& m) { m[2 + 2 + 127] ^= 2; },
       SSL_AD_HANDSHAKE_FAILURE},
      {"identity value 1", 1, SSL3_MT_SPEKE_PARAMS,
       [](Bytes& m) {
         m.resize(2 + 2 + 128 + 2 + 1);
         m.insert(m.end(), {0, 1, 1});
       },
       SSL_AD_ACCESS_DENIED},
      {"server value 1", 0, SSL3_MT_SPEKE_SERVER_PUBLIC,
       [](Bytes& m) {
         m = {0, 1, 1};
       },
       SSL_AD_ACCESS_DENIED},
      {"server value p - 1", 0, SSL3_MT_SPEKE_SERVER_PUBLIC,
       [&](Bytes& m) {
         m = {0, static_cast<unsigned char>(pm1.size())};
         m.insert(m.end(), pm1.begin(), pm1.end());
       },
       SSL_AD_ACCESS_DENIED},
      {"server value cut", 0, SSL3_MT_SPEKE_SERVER_PUBLIC,
       [](Bytes& m) {
         m = {0, 9, 1};
       },
       SSL_AD_DECODE_ERROR},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Ctxs x("SPEKE-RC4-SHA", {{2}, {k.mode}}, {{2, 5}, {0, 1}});
    Pair p(x.c, x.s);
    App app;
    SSL_set_speke_identity(p.client, reinterpret_cast<const unsigned char*>("alice"), 5);
    bool edited = false;
    for (int round = 0; round < 10 && !edited; ++round) {
      int r = SSL_do_handshake(p.client);
      if (SSL_get_error(p.client, r) == SSL_ERROR_WANT_SPEKE_KEY) {
        app.clientKey(p.client);
        SSL_do_handshake(p.client);
      }
      r = SSL_do_handshake(p.server);
      if (SSL_get_error(p.server, r) == SSL_ERROR_WANT_SPEKE_KEY) {
        app.serverKey(p.server);
        SSL_do_handshake(p.server);
      }
      editFlight(p.s2c, [&](int t, Bytes& m) {
        if (t == k.type) {
          k.edit(m);
          edited = true;
        }
      });
    }
    ASSERT_TRUE(edited);
    (void)BIO_reset(p.c2s);
    EXPECT_EQ(-1, SSL_do_handshake(p.client));
    EXPECT_EQ(SSL_ERROR_SSL, SSL_get_error(p.client, -1));
    EXPECT_EQ(k.alert, clientAlert(p));
    ERR_clear_error();
  }
}

TEST(SpekeLifecycle, ClearLeavesNoSpekeState) {
  Ctxs x("SPEKE-RC4-SHA", {{2}, {1}}, {{2}, {1}});
  Pair p(x.c, x.s);
  App app;
  SSL_set_speke_identity(p.client, reinterpret_cast<const unsigned char*>("alice"), 5);
  ASSERT_TRUE(run(p, app));
  for (SSL* s : {p.client, p.server}) {
    ASSERT_NE(nullptr, s->s3->speke_dh);
    SSL_clear(s);
    const SSL3_STATE* s3 = s->s3;
    EXPECT_EQ(nullptr, s3->speke_identity);
    EXPECT_EQ(nullptr, s3->speke_dh);
    EXPECT_EQ(nullptr, s3->speke_public);
    EXPECT_EQ(nullptr, s3->speke_peer_public);
    EXPECT_EQ(nullptr, s3->speke_prime);
    EXPECT_EQ(nullptr, s3->speke_id_dh);
    EXPECT_EQ(nullptr, s3->speke_verifier);
    EXPECT_EQ(0, s3->speke_key_state + s3->speke_secret_state + s3->speke_group + s3->speke_mode);
  }
}

}  // namespace
