// The SPEKE password key exchange: the MODP group table, the configuration
// and key calls an application makes, and the key computations (own key,
// premaster, verifier and master secret, identity protection). The messages
// that carry them are the state machines' (s3_clnt, s3_srvr).
#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <cstring>
#include <mutex>

#include "hs/bytes.h"
#include "ssl_locl.h"

namespace {

constexpr int kMaxGroups = 8;
constexpr int kMaxModes = 2;
constexpr int kExponentBits = 192;

struct SpekeGroup {
  int id;
  unsigned char prime[256];
  int length;
};

// RFC 2409 groups 1 and 2, RFC 3526 groups 5 and 14, then the end mark.
SpekeGroup g_groups[5];
std::once_flag g_groups_once;

void fillGroups() {
  struct Source {
    int id;
    BIGNUM* (*get)(BIGNUM*);
  } const sources[] = {{1, BN_get_rfc2409_prime_768},
                       {2, BN_get_rfc2409_prime_1024},
                       {5, BN_get_rfc3526_prime_1536},
                       {14, BN_get_rfc3526_prime_2048}};
  int n = 0;
  for (const Source& src : sources) {
    BIGNUM* p = src.get(nullptr);
    if (!p) continue;
    g_groups[n].id = src.id;
    g_groups[n].length = BN_bn2bin(p, g_groups[n].prime);
    BN_free(p);
    ++n;
  }
  g_groups[n].id = -1;
}

const SpekeGroup* findGroup(int id) {
  std::call_once(g_groups_once, fillGroups);
  for (const SpekeGroup* g = g_groups; g->id != -1; ++g)
    if (g->id == id) return g;
  return nullptr;
}

const unsigned char kGenerator2 = 2;

// Copies a big-endian number out for the getters: -1 none, 0 too small, 1 copied.
int copyNumber(const BIGNUM* b, unsigned char* out, int space, int* length) {
  if (!b) return -1;
  const int n = BN_num_bytes(b);
  if (length) *length = n;
  if (space < n) return 0;
  BN_bn2bin(b, out);
  return 1;
}

SecureBytes numberBytes(const BIGNUM* b) {
  SecureBytes v(BN_num_bytes(b));
  BN_bn2bin(b, v.data());
  return v;
}

// A fresh 192-bit exponent, top bit not forced; `even` clears the lowest bit.
BIGNUM* randomExponent(bool even) {
  BIGNUM* r = BN_secure_new();
  if (!r || !BN_priv_rand(r, kExponentBits, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) ||
      (even && BN_is_bit_set(r, 0) && !BN_clear_bit(r, 0))) {
    BN_clear_free(r);
    return nullptr;
  }
  return r;
}

// A new DH key with copies of p and g; null on failure.
DH* newDh(const BIGNUM* p, const BIGNUM* g) {
  DH* dh = DH_new();
  BIGNUM* pc = p ? BN_dup(p) : nullptr;
  BIGNUM* gc = g ? BN_dup(g) : nullptr;
  if (!dh || !pc || !gc || !DH_set0_pqg(dh, pc, nullptr, gc)) {
    BN_free(pc);
    BN_free(gc);
    DH_free(dh);
    return nullptr;
  }
  return dh;
}

// Z = peer^x mod p of the key, as DH_compute_key gives it (no leading zeros).
SecureBytes computeShared(DH* own, const BIGNUM* peer) {
  if (!own || !peer) return {};
  SecureBytes z(DH_size(own));
  ERR_set_mark();
  const int n = DH_compute_key(z.data(), peer, own);
  ERR_pop_to_mark();
  if (n <= 0) return {};
  z.resize(n);
  return z;
}

}  // namespace

// --- groups and configuration ---------------------------------------------------

int ssl3_speke_group_prime(int id, const unsigned char** prime, int* length,
                           const unsigned char** generator, int* generator_length) {
  const SpekeGroup* g = findGroup(id);
  if (!g) return -1;
  if (prime) *prime = g->prime;
  if (length) *length = g->length;
  if (generator) *generator = &kGenerator2;
  if (generator_length) *generator_length = 1;
  return 0;
}

BIGNUM* ssl3_speke_group_bn(int id) {
  const SpekeGroup* g = findGroup(id);
  return g ? BN_bin2bn(g->prime, g->length, nullptr) : nullptr;
}

int SSL_CTX_add_speke_group(SSL_CTX* ctx, int id) {
  if (!ctx || ctx->speke_group_count >= kMaxGroups || !findGroup(id)) return -1;
  ctx->speke_groups[ctx->speke_group_count++] = id;
  return 0;
}

int SSL_CTX_add_speke_mode(SSL_CTX* ctx, int mode) {
  if (!ctx || ctx->speke_mode_count >= kMaxModes || mode < 0 || mode > 1) return -1;
  ctx->speke_modes[ctx->speke_mode_count++] = static_cast<unsigned char>(mode);
  return 0;
}

bool ssl3_speke_configured(const SSL_CTX* ctx) {
  return ctx->speke_group_count > 0 && ctx->speke_mode_count > 0;
}

bool ssl3_speke_group_allowed(const SSL* s, int id) {
  for (int i = 0; i < s->ctx->speke_group_count; ++i)
    if (s->ctx->speke_groups[i] == id) return true;
  return false;
}

bool ssl3_speke_mode_allowed(const SSL* s, int mode) {
  for (int i = 0; i < s->ctx->speke_mode_count; ++i)
    if (s->ctx->speke_modes[i] == mode) return true;
  return false;
}

int ssl3_speke_check_public(const BIGNUM* y, const BIGNUM* p) {
  return ssl_dh_pub_key_in_range(y, p) ? 1 : -1;
}

// --- identity and key calls -------------------------------------------------------

int ssl3_speke_store_identity(SSL* s, const unsigned char* id, int length) {
  SSL3_STATE* s3 = s->s3;
  if (s3->speke_identity) OPENSSL_clear_free(s3->speke_identity, s3->speke_identity_length);
  s3->speke_identity = nullptr;
  s3->speke_identity_length = 0;
  if (length <= 0 || !id) return -1;
  s3->speke_identity = static_cast<unsigned char*>(OPENSSL_malloc(length));
  if (!s3->speke_identity) return -1;
  std::memcpy(s3->speke_identity, id, length);
  s3->speke_identity_length = length;
  return 1;
}

int SSL_set_speke_identity(SSL* s, const unsigned char* id, int length) {
  if (!s || !s->s3) return -1;
  return ssl3_speke_store_identity(s, id, length);
}

int SSL_get_speke_identity(SSL* s, unsigned char* out, unsigned int space, int* length) {
  if (!s || !s->s3) return -1;
  const int n = s->s3->speke_identity_length;
  if (length) *length = n;
  if (space < static_cast<unsigned int>(n)) return 0;
  if (n) std::memcpy(out, s->s3->speke_identity, n);
  return 1;
}

int ssl3_speke_make_key(SSL* s, const unsigned char* generator, int length) {
  if (!s || !s->s3) return -1;
  SSL3_STATE* s3 = s->s3;
  if (!s3->speke_prime || !generator || length <= 0) return -1;
  BIGNUM* g = BN_bin2bn(generator, length, nullptr);
  DH* dh = g ? newDh(s3->speke_prime, g) : nullptr;
  BN_clear_free(g);
  BIGNUM* r = randomExponent(false);
  BIGNUM* two_r = BN_secure_new();
  BIGNUM* pub = BN_new();
  BN_CTX* bn = BN_CTX_secure_new();
  const BIGNUM *p = nullptr, *gg = nullptr;
  if (dh) DH_get0_pqg(dh, &p, nullptr, &gg);
  // The public value is g^(2r); the key keeps r, so Z = peer^r.
  const bool ok = dh && r && two_r && pub && bn && BN_lshift1(two_r, r) &&
                  BN_mod_exp(pub, gg, two_r, p, bn) && DH_set0_key(dh, pub, r);
  BN_clear_free(two_r);
  BN_CTX_free(bn);
  if (!ok) {
    BN_clear_free(r);
    BN_free(pub);
    DH_free(dh);
    return -1;
  }
  BIGNUM* copy = BN_dup(pub);
  if (!copy) {
    DH_free(dh);
    return -1;
  }
  DH_free(s3->speke_dh);
  s3->speke_dh = dh;
  BN_clear_free(s3->speke_public);
  s3->speke_public = copy;
  s3->speke_key_state = 1;
  return 1;
}

int SSL_set_speke_public(SSL* s, const unsigned char* value, int length) {
  if (!s || !s->s3) return -1;
  SSL3_STATE* s3 = s->s3;
  if (!value || length <= 0) {
    BN_clear_free(s3->speke_public);
    s3->speke_public = nullptr;
    s3->speke_key_state = -1;
    return 1;
  }
  BIGNUM* v = BN_bin2bn(value, length, nullptr);
  if (!v) return -1;
  BN_clear_free(s3->speke_public);
  s3->speke_public = v;
  s3->speke_key_state = 1;
  return 1;
}

int SSL_set_speke_premaster(SSL* s, const unsigned char* premaster, int length) {
  if (!s || !s->s3) return -1;
  return ssl3_speke_finish_premaster(s, premaster, length, s->s3->speke_peer_public);
}

int SSL_get_speke_peer_verifier(SSL* s, unsigned char* out, int space, int* length) {
  if (!s || !s->s3 || !s->s3->speke_prime) return -1;
  const int n = s->s3->speke_peer_verifier_length;
  if (length) *length = n;
  if (space < n) return 0;
  if (n) std::memcpy(out, s->s3->speke_peer_verifier, n);
  return 1;
}

int SSL_get_speke_prime_size(SSL* s) {
  if (!s || !s->s3 || !s->s3->speke_prime) return -1;
  return BN_num_bytes(s->s3->speke_prime);
}

int SSL_get_speke_prime(SSL* s, unsigned char* out, int space, int* length) {
  if (!s || !s->s3) return -1;
  return copyNumber(s->s3->speke_prime, out, space, length);
}

int SSL_get_speke_peer_public(SSL* s, unsigned char* out, int space, int* length) {
  if (!s || !s->s3) return -1;
  return copyNumber(s->s3->speke_peer_public, out, space, length);
}

int tls1_prf_with_randoms(SSL* s, const char* label, int label_length, const unsigned char* secret,
                          int secret_length, unsigned char* out, int out_length) {
  if (!s || !s->s3 || out_length < 0 || label_length < 0 || secret_length < 0) return -1;
  return tls1_PRF(secret, secret_length, reinterpret_cast<const unsigned char*>(label),
                  label_length, s->s3->client_random, SSL3_RANDOM_SIZE, s->s3->server_random,
                  SSL3_RANDOM_SIZE, out, out_length)
             ? 1
             : -1;
}

// --- premaster, verifier and master secret ----------------------------------------

int ssl3_speke_make_verifier(const unsigned char* z, int z_length, const BIGNUM* pub,
                             SecureBytes& out) {
  if (!z || z_length <= 0 || !pub) return -1;
  const SecureBytes v = numberBytes(pub);
  out.assign(SHA_DIGEST_LENGTH, 0);
  unsigned int n = 0;
  if (!HMAC(EVP_sha1(), z, z_length, v.data(), v.size(), out.data(), &n) ||
      n != SHA_DIGEST_LENGTH) {
    out.clear();
    return -1;
  }
  return 1;
}

int ssl3_speke_finish_premaster(SSL* s, const unsigned char* z, int z_length,
                                const BIGNUM* client_public) {
  SSL3_STATE* s3 = s->s3;
  auto fail = [s3] {
    s3->speke_secret_state = -1;
    return -1;
  };
  if (!z || z_length <= 0) return fail();
  if (client_public) {
    if (s3->speke_verifier) return fail();
    SecureBytes v;
    if (ssl3_speke_make_verifier(z, z_length, client_public, v) <= 0) return fail();
    s3->speke_verifier = static_cast<unsigned char*>(OPENSSL_malloc(v.size()));
    if (!s3->speke_verifier) return fail();
    std::memcpy(s3->speke_verifier, v.data(), v.size());
    s3->speke_verifier_length = static_cast<int>(v.size());
  }
  if (!s->session || !ssl_generate_master_secret(s, z, z_length)) return fail();
  s3->speke_secret_state = 1;
  return 1;
}

int ssl3_speke_compute_premaster(SSL* s, const BIGNUM* client_public) {
  SSL3_STATE* s3 = s->s3;
  if (!s3->speke_dh || !s3->speke_peer_public) return -1;
  const SecureBytes z = computeShared(s3->speke_dh, s3->speke_peer_public);
  if (z.empty()) {
    s3->speke_secret_state = -1;
    return -1;
  }
  return ssl3_speke_finish_premaster(s, z.data(), static_cast<int>(z.size()), client_public);
}

// --- message helpers both machines use --------------------------------------------

int ssl3_speke_wait(SSL* s, int what) {
  if (ssl3_write_flush(s) <= 0) return -1;
  s->rwstate = what;
  return -1;
}

void ssl3_put_bignum(hs::ByteWriter& w, const BIGNUM* b) {
  const SecureBytes v = numberBytes(b);
  w.u16bePrefixed().bytes(v.data(), v.size());
}

int ssl3_speke_get_public(SSL* s, int type) {
  const int F = SSL_F_SSL3_GET_KEY_EXCHANGE;
  SSL3_STATE* s3 = s->s3;
  const int r = ssl3_get_message(s, F, type, SSL3_RT_MAX_PLAIN_LENGTH);
  if (r <= 0) return r;
  hs::ByteReader m(s3->msg);
  hs::ByteReader field = m.u16bePrefixed();
  if (!m.ok()) return ssl3_fatal(s, F, SSL_R_LENGTH_MISMATCH, SSL_AD_DECODE_ERROR);
  BIGNUM* y =
      field.size() ? BN_bin2bn(field.current(), static_cast<int>(field.size()), nullptr) : nullptr;
  // A client needs its own key for the premaster that follows.
  if (!y || (!s->server && !s3->speke_dh)) {
    BN_free(y);
    return ssl3_fatal(s, F, SSL_R_BN_LIB, SSL_AD_INTERNAL_ERROR);
  }
  BN_clear_free(s3->speke_peer_public);
  s3->speke_peer_public = y;
  if (ssl3_speke_check_public(y, s3->speke_prime) <= 0)
    return ssl3_fatal(s, F, SSL_R_BN_LIB, SSL_AD_ACCESS_DENIED);
  return 1;
}

// --- identity protection ------------------------------------------------------------

int ssl3_speke_id_key(SSL* s, DH* own, const BIGNUM* peer, unsigned char key[40]) {
  const SecureBytes zid = computeShared(own, peer);
  if (zid.empty()) return -1;
  static const char kLabel[] = "id key expansion";
  return tls1_prf_with_randoms(s, kLabel, sizeof kLabel - 1, zid.data(),
                               static_cast<int>(zid.size()), key, 40);
}

int ssl3_speke_id_crypt(SSL* s, const unsigned char stream_key[20], unsigned char* data,
                        int length) {
  static const char kLabel[] = "id encrypt";
  SecureBytes ks(length);
  if (tls1_prf_with_randoms(s, kLabel, sizeof kLabel - 1, stream_key, 20, ks.data(), length) <= 0)
    return -1;
  for (int i = 0; i < length; ++i) data[i] ^= ks[i];
  return 1;
}

int ssl3_speke_server_id_key(SSL* s) {
  SSL3_STATE* s3 = s->s3;
  if (!s3->speke_id_dh) {
    s3->speke_id_dh = DH_new();
    if (!s3->speke_id_dh) return -1;
  }
  DH* dh = s3->speke_id_dh;
  const BIGNUM *p = nullptr, *g = nullptr, *pub = nullptr, *priv = nullptr;
  DH_get0_pqg(dh, &p, nullptr, &g);
  if (!p || !g) {
    BIGNUM* np = p ? nullptr : BN_dup(s3->speke_prime);
    BIGNUM* ng = g ? nullptr : BN_new();
    if ((!p && !np) || (!g && (!ng || !BN_set_word(ng, 2))) || !DH_set0_pqg(dh, np, nullptr, ng)) {
      BN_free(np);
      BN_free(ng);
      return -1;
    }
  }
  DH_get0_key(dh, &pub, &priv);
  if (pub && priv) return 1;
  BIGNUM* x = randomExponent(true);
  if (!x || !DH_set0_key(dh, nullptr, x)) {
    BN_clear_free(x);
    return -1;
  }
  return DH_generate_key(dh) ? 1 : -1;
}

int ssl3_speke_encrypt_identity(SSL* s, hs::ByteWriter& w) {
  SSL3_STATE* s3 = s->s3;
  DH* dh = s3->speke_id_dh;
  if (!dh || !s3->speke_id_peer_public) return -1;
  BIGNUM* x = randomExponent(true);
  if (!x || !DH_set0_key(dh, nullptr, x)) {
    BN_clear_free(x);
    return -1;
  }
  if (!DH_generate_key(dh)) return -1;
  const BIGNUM* pub = nullptr;
  DH_get0_key(dh, &pub, nullptr);
  unsigned char k[40];
  if (ssl3_speke_id_key(s, dh, s3->speke_id_peer_public, k) <= 0) {
    OPENSSL_cleanse(k, sizeof k);
    return -1;
  }
  const int id_len = s3->speke_identity_length;
  const int p_len = (id_len + 32) / 32 * 32;
  const int pad = p_len - id_len - 1;
  SecureBytes block(p_len + SHA_DIGEST_LENGTH, 0);
  if (id_len) std::memcpy(block.data(), s3->speke_identity, id_len);
  block[p_len - 1] = static_cast<unsigned char>(pad);
  unsigned int mac_len = 0;
  const bool ok = HMAC(EVP_sha1(), k, 20, block.data(), p_len, block.data() + p_len, &mac_len) &&
                  ssl3_speke_id_crypt(s, k + 20, block.data(), static_cast<int>(block.size())) > 0;
  OPENSSL_cleanse(k, sizeof k);
  if (!ok) return -1;
  ssl3_put_bignum(w, pub);
  w.u16bePrefixed().bytes(block.data(), block.size());
  return w.ok() ? 1 : -1;
}

int ssl3_speke_decrypt_identity(SSL* s, hs::ByteReader& m) {
  SSL3_STATE* s3 = s->s3;
  hs::ByteReader pub_field = m.u16bePrefixed();
  std::string_view pub = pub_field.view(pub_field.size());
  const size_t l = m.u16be();
  std::string_view ct = m.view(l);
  if (!m.ok() || pub.empty()) return SSL_AD_DECODE_ERROR;
  BIGNUM* y = BN_bin2bn(reinterpret_cast<const unsigned char*>(pub.data()),
                        static_cast<int>(pub.size()), nullptr);
  if (!y) return SSL_AD_INTERNAL_ERROR;
  BN_free(s3->speke_id_peer_public);
  s3->speke_id_peer_public = y;
  const BIGNUM* p = nullptr;
  DH_get0_pqg(s3->speke_id_dh, &p, nullptr, nullptr);
  if (ssl3_speke_check_public(y, p) <= 0) return SSL_AD_ACCESS_DENIED;
  unsigned char k[40];
  if (ssl3_speke_id_key(s, s3->speke_id_dh, y, k) <= 0) {
    OPENSSL_cleanse(k, sizeof k);
    return SSL_AD_INTERNAL_ERROR;
  }
  if (l <= SHA_DIGEST_LENGTH) {
    OPENSSL_cleanse(k, sizeof k);
    return SSL_AD_HANDSHAKE_FAILURE;
  }
  SecureBytes block(ct.begin(), ct.end());
  unsigned char mac[SHA_DIGEST_LENGTH];
  unsigned int mac_len = 0;
  const int body = static_cast<int>(l) - SHA_DIGEST_LENGTH;
  bool ok = ssl3_speke_id_crypt(s, k + 20, block.data(), static_cast<int>(l)) > 0 &&
            HMAC(EVP_sha1(), k, 20, block.data(), body, mac, &mac_len);
  OPENSSL_cleanse(k, sizeof k);
  if (!ok) return SSL_AD_INTERNAL_ERROR;
  ok = CRYPTO_memcmp(mac, block.data() + body, SHA_DIGEST_LENGTH) == 0;
  const int pad = block[body - 1];
  if (!ok || pad > body - 1) return SSL_AD_HANDSHAKE_FAILURE;
  if (ssl3_speke_store_identity(s, block.data(), body - 1 - pad) <= 0) return SSL_AD_INTERNAL_ERROR;
  return 0;
}
