// The running handshake digests (MD5 and SHA-1) behind Finished and
// CertificateVerify, the transcript kept beside them, and SSL 3.0's own
// derivations (MAC, master secret, key block, export keys, Finished).
#include <openssl/md5.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cstring>

#include "hs/bytes.h"
#include "ssl_locl.h"

namespace {

constexpr unsigned char kPad1 = 0x36;
constexpr unsigned char kPad2 = 0x5c;

// SSL 3.0 pads: 48 bytes for MD5, 40 for SHA-1.
size_t padLength(const EVP_MD* md) {
  return EVP_MD_get_type(md) == NID_md5 ? 48 : 40;
}

struct MdCtx {
  EVP_MD_CTX* c = EVP_MD_CTX_new();
  ~MdCtx() { EVP_MD_CTX_free(c); }
};

// hash(secret + pad2 + inner), the outer step every SSL 3.0 MAC shares.
bool outerHash(EVP_MD_CTX* c, const EVP_MD* md, const unsigned char* secret, size_t secret_len,
               const unsigned char* inner, size_t inner_len, unsigned char* out) {
  unsigned char pad[48];
  std::memset(pad, kPad2, sizeof pad);
  return EVP_DigestInit_ex(c, md, nullptr) && EVP_DigestUpdate(c, secret, secret_len) &&
         EVP_DigestUpdate(c, pad, padLength(md)) && EVP_DigestUpdate(c, inner, inner_len) &&
         EVP_DigestFinal_ex(c, out, nullptr);
}

}  // namespace

void CipherState::reset() {
  EVP_CIPHER_CTX_free(ctx);
  ctx = nullptr;
  md = nullptr;
  mac_secret.clear();
  seq = 0;
  block_size = 0;
  ssl3 = false;
}

bool ssl3_init_finished_mac(SSL* s) {
  SSL3_STATE* s3 = s->s3;
  if (!s3->finish_md5) s3->finish_md5 = EVP_MD_CTX_new();
  if (!s3->finish_sha1) s3->finish_sha1 = EVP_MD_CTX_new();
  return s3->finish_md5 && s3->finish_sha1 &&
         EVP_DigestInit_ex(s3->finish_md5, EVP_md5(), nullptr) &&
         EVP_DigestInit_ex(s3->finish_sha1, EVP_sha1(), nullptr);
}

void ssl3_finish_mac(SSL* s, const unsigned char* data, size_t len) {
  if (s->handshake_transcript) BIO_write(s->handshake_transcript, data, static_cast<int>(len));
  EVP_DigestUpdate(s->s3->finish_md5, data, len);
  EVP_DigestUpdate(s->s3->finish_sha1, data, len);
}

bool ssl3_cert_verify_mac(SSL* s, unsigned char out[36]) {
  EVP_MD_CTX* m = EVP_MD_CTX_new();
  EVP_MD_CTX* h = EVP_MD_CTX_new();
  const bool ok = m && h && EVP_MD_CTX_copy_ex(m, s->s3->finish_md5) &&
                  EVP_MD_CTX_copy_ex(h, s->s3->finish_sha1) &&
                  EVP_DigestFinal_ex(m, out, nullptr) && EVP_DigestFinal_ex(h, out + 16, nullptr);
  EVP_MD_CTX_free(m);
  EVP_MD_CTX_free(h);
  return ok;
}

bool ssl3_params_hash(SSL* s, const unsigned char* params, size_t len, unsigned char out[36]) {
  EVP_MD_CTX* m = EVP_MD_CTX_new();
  bool ok = m != nullptr;
  const EVP_MD* mds[2] = {EVP_md5(), EVP_sha1()};
  unsigned char* dst[2] = {out, out + 16};
  for (int i = 0; ok && i < 2; ++i)
    ok = EVP_DigestInit_ex(m, mds[i], nullptr) && EVP_DigestUpdate(m, s->s3->client_random, 32) &&
         EVP_DigestUpdate(m, s->s3->server_random, 32) && EVP_DigestUpdate(m, params, len) &&
         EVP_DigestFinal_ex(m, dst[i], nullptr);
  EVP_MD_CTX_free(m);
  return ok;
}

bool ssl_start_transcript(SSL* s) {
  BIO_free(s->handshake_transcript);
  s->handshake_transcript = BIO_new(BIO_s_mem());
  return s->handshake_transcript != nullptr;
}

// --- SSL 3.0 --------------------------------------------------------------------

bool ssl3_md5_sha_mix(const unsigned char* secret, size_t secret_len, const unsigned char r1[32],
                      const unsigned char r2[32], unsigned char* out, size_t out_len) {
  // Round i hashes i copies of the letter 'A' + i - 1; 26 rounds of 16 bytes.
  if (out_len > 26 * MD5_DIGEST_LENGTH) return false;
  MdCtx m;
  if (!m.c) return false;
  unsigned char salt[26];
  unsigned char sha[SHA_DIGEST_LENGTH];
  unsigned char md5[MD5_DIGEST_LENGTH];
  bool ok = true;
  for (size_t i = 0, done = 0; ok && done < out_len; ++i) {
    std::memset(salt, 'A' + static_cast<int>(i), i + 1);
    ok = EVP_DigestInit_ex(m.c, EVP_sha1(), nullptr) && EVP_DigestUpdate(m.c, salt, i + 1) &&
         EVP_DigestUpdate(m.c, secret, secret_len) && EVP_DigestUpdate(m.c, r1, 32) &&
         EVP_DigestUpdate(m.c, r2, 32) && EVP_DigestFinal_ex(m.c, sha, nullptr) &&
         EVP_DigestInit_ex(m.c, EVP_md5(), nullptr) && EVP_DigestUpdate(m.c, secret, secret_len) &&
         EVP_DigestUpdate(m.c, sha, sizeof sha) && EVP_DigestFinal_ex(m.c, md5, nullptr);
    const size_t take = std::min<size_t>(sizeof md5, out_len - done);
    if (ok) std::memcpy(out + done, md5, take);
    done += take;
  }
  OPENSSL_cleanse(sha, sizeof sha);
  OPENSSL_cleanse(md5, sizeof md5);
  if (!ok) OPENSSL_cleanse(out, out_len);
  return ok;
}

bool ssl3_mac(const CipherState& cs, int type, const unsigned char* data, size_t len,
              unsigned char* out) {
  // hash(secret + pad2 + hash(secret + pad1 + seq + type + length + data));
  // unlike TLS, no version in the header.
  unsigned char hdr[11];
  hs::ByteWriter h(hdr, sizeof hdr);
  h.u64be(cs.seq);
  h.u8(static_cast<uint8_t>(type));
  h.u16be(static_cast<uint16_t>(len));
  unsigned char pad[48];
  std::memset(pad, kPad1, sizeof pad);
  unsigned char inner[EVP_MAX_MD_SIZE];
  unsigned int inner_len = 0;
  MdCtx m;
  const bool ok =
      m.c && EVP_DigestInit_ex(m.c, cs.md, nullptr) &&
      EVP_DigestUpdate(m.c, cs.mac_secret.data(), cs.mac_secret.size()) &&
      EVP_DigestUpdate(m.c, pad, padLength(cs.md)) && EVP_DigestUpdate(m.c, hdr, sizeof hdr) &&
      EVP_DigestUpdate(m.c, data, len) && EVP_DigestFinal_ex(m.c, inner, &inner_len) &&
      outerHash(m.c, cs.md, cs.mac_secret.data(), cs.mac_secret.size(), inner, inner_len, out);
  OPENSSL_cleanse(inner, sizeof inner);
  return ok;
}

bool ssl3_handshake_mac(SSL* s, const unsigned char* sender, size_t sender_len,
                        unsigned char out[36]) {
  if (!s->session) return false;
  const unsigned char* master = s->session->master_key;
  const size_t mlen = s->session->master_key_length;
  EVP_MD_CTX* const running[2] = {s->s3->finish_md5, s->s3->finish_sha1};
  unsigned char* const dst[2] = {out, out + MD5_DIGEST_LENGTH};
  unsigned char pad[48];
  std::memset(pad, kPad1, sizeof pad);
  unsigned char inner[EVP_MAX_MD_SIZE];
  bool ok = true;
  for (int i = 0; ok && i < 2; ++i) {
    MdCtx m;
    const EVP_MD* md = EVP_MD_CTX_get0_md(running[i]);
    unsigned int inner_len = 0;
    ok = m.c && md && EVP_MD_CTX_copy_ex(m.c, running[i]) &&
         (sender_len == 0 || EVP_DigestUpdate(m.c, sender, sender_len)) &&
         EVP_DigestUpdate(m.c, master, mlen) && EVP_DigestUpdate(m.c, pad, padLength(md)) &&
         EVP_DigestFinal_ex(m.c, inner, &inner_len) &&
         outerHash(m.c, md, master, mlen, inner, inner_len, dst[i]);
  }
  OPENSSL_cleanse(inner, sizeof inner);
  return ok;
}

bool ssl3_export_key(const unsigned char* key, size_t key_len, const unsigned char first[32],
                     const unsigned char second[32], unsigned char* out, size_t out_len) {
  unsigned char md[MD5_DIGEST_LENGTH];
  MdCtx m;
  const bool ok = out_len <= sizeof md && m.c && EVP_DigestInit_ex(m.c, EVP_md5(), nullptr) &&
                  (key_len == 0 || EVP_DigestUpdate(m.c, key, key_len)) &&
                  EVP_DigestUpdate(m.c, first, 32) && EVP_DigestUpdate(m.c, second, 32) &&
                  EVP_DigestFinal_ex(m.c, md, nullptr);
  if (ok) std::memcpy(out, md, out_len);
  OPENSSL_cleanse(md, sizeof md);
  return ok;
}

bool ssl_generate_master_secret(SSL* s, const unsigned char* pre, size_t pre_len) {
  if (s->version != SSL3_VERSION) return tls1_generate_master_secret(s, pre, pre_len);
  if (!ssl3_md5_sha_mix(pre, pre_len, s->s3->client_random, s->s3->server_random,
                        s->session->master_key, SSL3_MASTER_SECRET_SIZE))
    return false;
  s->session->master_key_length = SSL3_MASTER_SECRET_SIZE;
  return true;
}

bool ssl_record_mac(const CipherState& cs, int type, const unsigned char* data, size_t len,
                    unsigned char* out) {
  return cs.ssl3 ? ssl3_mac(cs, type, data, len, out) : tls1_mac(cs, type, data, len, out);
}

bool ssl_final_finish_mac(SSL* s, bool from_server, unsigned char out[36], size_t* len) {
  if (s->version != SSL3_VERSION) {
    *len = TLS1_FINISH_MAC_LENGTH;
    return tls1_final_finish_mac(s, from_server ? "server finished" : "client finished", out);
  }
  static const unsigned char kClient[4] = {0x43, 0x4C, 0x4E, 0x54};  // "CLNT"
  static const unsigned char kServer[4] = {0x53, 0x52, 0x56, 0x52};  // "SRVR"
  *len = SSL3_FINISH_MAC_LENGTH;
  return ssl3_handshake_mac(s, from_server ? kServer : kClient, 4, out);
}

bool ssl_cert_verify_hash(SSL* s, unsigned char out[36]) {
  if (s->version != SSL3_VERSION) return ssl3_cert_verify_mac(s, out);
  return ssl3_handshake_mac(s, nullptr, 0, out);
}

int ssl3_alert_code(int desc) {
  switch (desc) {
    case SSL_AD_CLOSE_NOTIFY:
    case SSL_AD_UNEXPECTED_MESSAGE:
    case SSL_AD_BAD_RECORD_MAC:
    case SSL_AD_DECOMPRESSION_FAILURE:
    case SSL_AD_HANDSHAKE_FAILURE:
    case SSL_AD_NO_CERTIFICATE:
    case SSL_AD_BAD_CERTIFICATE:
    case SSL_AD_UNSUPPORTED_CERTIFICATE:
    case SSL_AD_CERTIFICATE_REVOKED:
    case SSL_AD_CERTIFICATE_EXPIRED:
    case SSL_AD_CERTIFICATE_UNKNOWN:
    case SSL_AD_ILLEGAL_PARAMETER:
      return desc;
    case SSL_AD_DECRYPTION_FAILED:
    case SSL_AD_RECORD_OVERFLOW:
      return SSL_AD_BAD_RECORD_MAC;
    case SSL_AD_UNKNOWN_CA:
      return SSL_AD_BAD_CERTIFICATE;
    case SSL_AD_USER_CANCELLED:
    case SSL_AD_NO_RENEGOTIATION:
      return -1;
    default:
      return SSL_AD_HANDSHAKE_FAILURE;
  }
}
