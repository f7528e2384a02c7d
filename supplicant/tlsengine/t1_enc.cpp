// TLS 1.0 key derivation: PRF, master secret, key block, cipher state
// changes, Finished values and the EAP-FAST derivations.
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <cstring>

#include "hs/bytes.h"
#include "ssl_locl.h"

namespace {

// P_hash of RFC 2246 section 5, XORed into out.
bool pHashXor(const EVP_MD* md, const unsigned char* sec, size_t sec_len, const SecureBytes& seed,
              unsigned char* out, size_t out_len) {
  const int hlen = EVP_MD_get_size(md);
  unsigned char a[EVP_MAX_MD_SIZE];
  unsigned char block[EVP_MAX_MD_SIZE];
  unsigned int alen = 0;
  if (!HMAC(md, sec, static_cast<int>(sec_len), seed.data(), seed.size(), a, &alen)) return false;
  size_t done = 0;
  HMAC_CTX* h = HMAC_CTX_new();
  bool ok = h != nullptr;
  while (ok && done < out_len) {
    unsigned int blen = 0;
    ok = HMAC_Init_ex(h, sec, static_cast<int>(sec_len), md, nullptr) && HMAC_Update(h, a, alen) &&
         HMAC_Update(h, seed.data(), seed.size()) && HMAC_Final(h, block, &blen);
    if (!ok) break;
    for (int i = 0; i < hlen && done < out_len; ++i) out[done++] ^= block[i];
    ok = HMAC(md, sec, static_cast<int>(sec_len), a, alen, a, &alen) != nullptr;
  }
  HMAC_CTX_free(h);
  OPENSSL_cleanse(a, sizeof a);
  OPENSSL_cleanse(block, sizeof block);
  return ok;
}

// Key, IV and export facts of a suite's bulk cipher.
struct BulkInfo {
  int key_material;  // bytes taken from the key block per side
  int key_len;       // bytes the cipher is keyed with
  int iv_len;
};

BulkInfo bulkInfo(const SSL_CIPHER* c) {
  const unsigned long enc = c->algorithms & SSL_ENC_MASK;
  const bool exp = ssl_cipher_is_export(c);
  const int exp_bytes = (c->algo_strength & SSL_EXP56) ? 7 : 5;
  switch (enc) {
    case SSL_RC4:
      return {exp ? exp_bytes : 16, 16, 0};
    case SSL_RC2:
      return {exp ? exp_bytes : 16, 16, 8};
    case SSL_DES:
      return {exp ? exp_bytes : 8, 8, 8};
    case SSL_3DES:
      return {24, 24, 8};
    case SSL_IDEA:
      return {16, 16, 8};
    case SSL_AES:
      return {c->alg_bits / 8, c->alg_bits / 8, 16};
    default:
      return {0, 0, 0};
  }
}

}  // namespace

bool tls1_PRF(const unsigned char* secret, size_t secret_len, const unsigned char* label,
              size_t label_len, const unsigned char* seed1, size_t seed1_len,
              const unsigned char* seed2, size_t seed2_len, unsigned char* out, size_t out_len) {
  SecureBytes seed;
  seed.reserve(label_len + seed1_len + seed2_len);
  seed.insert(seed.end(), label, label + label_len);
  if (seed1_len) seed.insert(seed.end(), seed1, seed1 + seed1_len);
  if (seed2_len) seed.insert(seed.end(), seed2, seed2 + seed2_len);
  // HMAC refuses a null key even when its length is 0 (the export IV block).
  static const unsigned char kNoSecret = 0;
  if (!secret) secret = &kNoSecret;
  const size_t half = (secret_len + 1) / 2;
  std::memset(out, 0, out_len);
  return pHashXor(EVP_md5(), secret, half, seed, out, out_len) &&
         pHashXor(EVP_sha1(), secret + (secret_len - half), half, seed, out, out_len);
}

const EVP_CIPHER* ssl_cipher_evp(const SSL_CIPHER* c) {
  switch (c->algorithms & SSL_ENC_MASK) {
    case SSL_RC4:
      return EVP_rc4();
    case SSL_DES:
      return EVP_des_cbc();
    case SSL_3DES:
      return EVP_des_ede3_cbc();
    case SSL_IDEA:
      return EVP_get_cipherbyname("IDEA-CBC");
    case SSL_RC2:
      return EVP_get_cipherbyname("RC2-CBC");
    case SSL_AES:
      return c->alg_bits == 256 ? EVP_aes_256_cbc() : EVP_aes_128_cbc();
    default:
      return nullptr;
  }
}

const EVP_MD* ssl_cipher_md(const SSL_CIPHER* c) {
  return (c->algorithms & SSL_MD5) ? EVP_md5() : EVP_sha1();
}

int ssl_cipher_key_len(const SSL_CIPHER* c) {
  return bulkInfo(c).key_material;
}

bool ssl_cipher_is_export(const SSL_CIPHER* c) {
  return (c->algo_strength & SSL_EXPORT) != 0;
}

bool tls1_generate_master_secret(SSL* s, const unsigned char* pre, size_t pre_len) {
  static const char kLabel[] = "master secret";
  SSL3_STATE* s3 = s->s3;
  if (!tls1_PRF(pre, pre_len, reinterpret_cast<const unsigned char*>(kLabel), sizeof kLabel - 1,
                s3->client_random, 32, s3->server_random, 32, s->session->master_key, 48))
    return false;
  s->session->master_key_length = 48;
  return true;
}

int tls1_setup_key_block(SSL* s) {
  SSL3_STATE* s3 = s->s3;
  if (!s3->tmp.key_block.empty()) return 1;
  const SSL_CIPHER* c = s3->tmp.new_cipher;
  if (!c) return 0;
  const BulkInfo bi = bulkInfo(c);
  const size_t n = 2 * (bi.key_material + EVP_MD_get_size(ssl_cipher_md(c)) + bi.iv_len);
  const size_t want = s->eap_fast ? n + SSL_FAST_KEY_BLOCK_TAIL : n;
  static const char kLabel[] = "key expansion";
  SecureBytes block(want);
  const bool ok = s->version == SSL3_VERSION
                      ? ssl3_md5_sha_mix(s->session->master_key, s->session->master_key_length,
                                         s3->server_random, s3->client_random, block.data(), want)
                      : tls1_PRF(s->session->master_key, s->session->master_key_length,
                                 reinterpret_cast<const unsigned char*>(kLabel), sizeof kLabel - 1,
                                 s3->server_random, 32, s3->client_random, 32, block.data(), want);
  if (!ok) {
    SSL_PUT_ERR(SSL_F_TLS1_SETUP_KEY_BLOCK, SSL_R_INTERNAL_ERROR);
    return 0;
  }
  if (s->eap_fast) {
    std::memcpy(s->key_block_tail, block.data() + n, SSL_FAST_KEY_BLOCK_TAIL);
    block.resize(n);  // the allocator wipes what is released
    block.shrink_to_fit();
  }
  s3->tmp.key_block = std::move(block);
  // CBC suites get an empty record before each application record so the
  // first block of real data never uses an IV the peer could predict.
  s3->empty_fragment_done = false;
  return 1;
}

int tls1_change_cipher_state(SSL* s, bool write) {
  SSL3_STATE* s3 = s->s3;
  const SSL_CIPHER* c = s3->tmp.new_cipher;
  const BulkInfo bi = bulkInfo(c);
  const EVP_MD* md = ssl_cipher_md(c);
  const size_t mdl = EVP_MD_get_size(md);
  const SecureBytes& kb = s3->tmp.key_block;
  // Client's values come first in each pair of the key block.
  const bool client_side = (write != (s->server != 0));
  const unsigned char* p = kb.data();
  const unsigned char* mac = p + (client_side ? 0 : mdl);
  p += 2 * mdl;
  const unsigned char* key = p + (client_side ? 0 : bi.key_material);
  p += 2 * bi.key_material;
  const unsigned char* iv = p + (client_side ? 0 : bi.iv_len);

  CipherState& cs = write ? s3->wr : s3->rd;
  cs.reset();
  cs.md = md;
  cs.mac_secret.assign(mac, mac + mdl);
  cs.seq = 0;
  cs.ssl3 = s->version == SSL3_VERSION;
  const EVP_CIPHER* evp = ssl_cipher_evp(c);
  if (!evp) return 1;  // NULL encryption

  SecureBytes final_key(key, key + bi.key_material);
  unsigned char ivbuf[32] = {};
  if (bi.iv_len) std::memcpy(ivbuf, iv, bi.iv_len);
  if (ssl_cipher_is_export(c) && cs.ssl3) {
    // SSL 3.0: the client's key is MD5(key + client random + server random),
    // the server's MD5(key + server random + client random); IVs likewise
    // without the key.
    const unsigned char* first = client_side ? s3->client_random : s3->server_random;
    const unsigned char* second = client_side ? s3->server_random : s3->client_random;
    final_key.assign(bi.key_len, 0);
    if (!ssl3_export_key(key, bi.key_material, first, second, final_key.data(), bi.key_len) ||
        (bi.iv_len && !ssl3_export_key(nullptr, 0, first, second, ivbuf, bi.iv_len))) {
      SSL_PUT_ERR(SSL_F_TLS1_CHANGE_CIPHER_STATE, SSL_R_INTERNAL_ERROR);
      return 0;
    }
  } else if (ssl_cipher_is_export(c)) {
    static const char kClient[] = "client write key";
    static const char kServer[] = "server write key";
    static const char kIv[] = "IV block";
    const char* label = client_side ? kClient : kServer;
    final_key.assign(bi.key_len, 0);
    if (!tls1_PRF(key, bi.key_material, reinterpret_cast<const unsigned char*>(label),
                  std::strlen(label), s3->client_random, 32, s3->server_random, 32,
                  final_key.data(), bi.key_len)) {
      SSL_PUT_ERR(SSL_F_TLS1_CHANGE_CIPHER_STATE, SSL_R_INTERNAL_ERROR);
      return 0;
    }
    if (bi.iv_len) {
      unsigned char ivb[64];
      if (!tls1_PRF(nullptr, 0, reinterpret_cast<const unsigned char*>(kIv), sizeof kIv - 1,
                    s3->client_random, 32, s3->server_random, 32, ivb, 2 * bi.iv_len)) {
        SSL_PUT_ERR(SSL_F_TLS1_CHANGE_CIPHER_STATE, SSL_R_INTERNAL_ERROR);
        return 0;
      }
      std::memcpy(ivbuf, ivb + (client_side ? 0 : bi.iv_len), bi.iv_len);
    }
  }
  cs.ctx = EVP_CIPHER_CTX_new();
  bool ok = cs.ctx && EVP_CipherInit_ex(cs.ctx, evp, nullptr, nullptr, nullptr, write ? 1 : 0);
  if (ok && EVP_CIPHER_get_key_length(evp) != bi.key_len)
    ok = EVP_CIPHER_CTX_set_key_length(cs.ctx, bi.key_len) > 0;
  if (ok && (c->algorithms & SSL_ENC_MASK) == SSL_RC2) {
    // RC2's effective key length is the suite's strength: 40 or 56 bits for
    // the export suites, 128 otherwise.
    ok = EVP_CIPHER_CTX_ctrl(cs.ctx, EVP_CTRL_SET_RC2_KEY_BITS, c->strength_bits, nullptr) > 0;
  }
  ok = ok &&
       EVP_CipherInit_ex(cs.ctx, nullptr, nullptr, final_key.data(), bi.iv_len ? ivbuf : nullptr,
                         write ? 1 : 0) &&
       EVP_CIPHER_CTX_set_padding(cs.ctx, 0);
  OPENSSL_cleanse(ivbuf, sizeof ivbuf);
  if (!ok) {
    cs.reset();
    SSL_PUT_ERR(SSL_F_TLS1_CHANGE_CIPHER_STATE, SSL_R_INTERNAL_ERROR);
    return 0;
  }
  cs.block_size = EVP_CIPHER_get_block_size(evp);
  return 1;
}

bool tls1_mac(const CipherState& cs, int type, const unsigned char* data, size_t len,
              unsigned char* out) {
  unsigned char hdr[13];
  hs::ByteWriter hw(hdr, sizeof hdr);
  hw.u64be(cs.seq);
  hw.u8(static_cast<uint8_t>(type));
  hw.u16be(TLS1_VERSION);
  hw.u16be(static_cast<uint16_t>(len));
  HMAC_CTX* h = HMAC_CTX_new();
  unsigned int olen = 0;
  const bool ok = h &&
                  HMAC_Init_ex(h, cs.mac_secret.data(), static_cast<int>(cs.mac_secret.size()),
                               cs.md, nullptr) &&
                  HMAC_Update(h, hdr, sizeof hdr) && HMAC_Update(h, data, len) &&
                  HMAC_Final(h, out, &olen);
  HMAC_CTX_free(h);
  return ok;
}

bool tls1_final_finish_mac(SSL* s, const char* label, unsigned char out[12]) {
  unsigned char hash[36];
  if (!ssl3_cert_verify_mac(s, hash)) return false;
  const bool ok = tls1_PRF(s->session->master_key, s->session->master_key_length,
                           reinterpret_cast<const unsigned char*>(label), std::strlen(label), hash,
                           sizeof hash, nullptr, 0, out, 12);
  OPENSSL_cleanse(hash, sizeof hash);
  return ok;
}

// --- EAP-FAST ------------------------------------------------------------------

void SSL_fast_t_prf(const unsigned char* key, int key_length, const char* label,
                    const unsigned char* seed, int seed_length, unsigned char* out,
                    int out_length) {
  if (out_length <= 0) return;
  SecureBytes s_bytes;
  if (label) s_bytes.insert(s_bytes.end(), label, label + std::strlen(label) + 1);
  if (seed && seed_length > 0) s_bytes.insert(s_bytes.end(), seed, seed + seed_length);
  unsigned char len_be[2];
  hs::storeU16be(len_be, static_cast<uint16_t>(out_length));
  unsigned char t[SHA_DIGEST_LENGTH];
  unsigned int tlen = 0;
  int done = 0;
  HMAC_CTX* h = HMAC_CTX_new();
  for (unsigned counter = 1; h && done < out_length; ++counter) {
    const unsigned char ctr = static_cast<unsigned char>(counter);
    if (!HMAC_Init_ex(h, key, key_length, EVP_sha1(), nullptr) ||
        (counter > 1 && !HMAC_Update(h, t, tlen)) ||
        !HMAC_Update(h, s_bytes.data(), s_bytes.size()) || !HMAC_Update(h, len_be, 2) ||
        !HMAC_Update(h, &ctr, 1) || !HMAC_Final(h, t, &tlen))
      break;
    const int take = std::min<int>(static_cast<int>(tlen), out_length - done);
    std::memcpy(out + done, t, take);
    done += take;
  }
  HMAC_CTX_free(h);
  OPENSSL_cleanse(t, sizeof t);
  // A primitive failure must not leave stale bytes that look like a key.
  if (done < out_length) OPENSSL_cleanse(out, out_length);
}

int ssl3_pac_master_secret(SSL* s) {
  unsigned char seed[64];
  std::memcpy(seed, s->s3->server_random, 32);
  std::memcpy(seed + 32, s->s3->client_random, 32);
  SSL_fast_t_prf(s->pac_key.data, s->pac_key.length, "PAC to master secret label hash", seed,
                 sizeof seed, s->session->master_key, 48);
  s->session->master_key_length = 48;
  return 1;
}

void SSL_get_key_block_tail(SSL* s, unsigned char* out, unsigned int length) {
  std::memcpy(out, s->key_block_tail, std::min<unsigned int>(length, SSL_FAST_KEY_BLOCK_TAIL));
}

void SSL_install_master_secret(SSL* s, const unsigned char server_random[32],
                               const unsigned char client_random[32],
                               const unsigned char master[48]) {
  if (!s->session) {
    s->session = SSL_SESSION_new();
    if (!s->session) return;
  }
  std::memcpy(s->s3->server_random, server_random, 32);
  std::memcpy(s->s3->client_random, client_random, 32);
  std::memcpy(s->session->master_key, master, 48);
  s->session->master_key_length = 48;
}

int ssl3_fast_check_dh_prime(SSL*, const unsigned char* p, int length) {
  // The MODP groups EAP-FAST provisioning accepts: RFC 2409 group 2 and
  // RFC 3526 groups 5 and 14.
  BIGNUM* want = length == 128   ? BN_get_rfc2409_prime_1024(nullptr)
                 : length == 192 ? BN_get_rfc3526_prime_1536(nullptr)
                 : length == 256 ? BN_get_rfc3526_prime_2048(nullptr)
                                 : nullptr;
  if (!want || !p) {
    BN_free(want);
    return -1;
  }
  BIGNUM* got = BN_bin2bn(p, length, nullptr);
  const int r = (got && BN_cmp(want, got) == 0) ? 0 : -1;
  BN_free(want);
  BN_free(got);
  return r;
}
