// The running handshake digests (MD5 and SHA-1) behind Finished and
// CertificateVerify, and the transcript kept beside them.
#include "ssl_locl.h"

void CipherState::reset() {
  EVP_CIPHER_CTX_free(ctx);
  ctx = nullptr;
  md = nullptr;
  mac_secret.clear();
  seq = 0;
  block_size = 0;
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

bool ssl_start_transcript(SSL* s) {
  BIO_free(s->handshake_transcript);
  s->handshake_transcript = BIO_new(BIO_s_mem());
  return s->handshake_transcript != nullptr;
}
