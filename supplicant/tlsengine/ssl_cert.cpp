// Own certificate and key, the outside-key placeholder, certificate lists on
// the wire and peer chain verification with its override hooks.
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/rand.h>

#include "hs/bytes.h"
#include "ssl_locl.h"

int SSL_CTX_use_certificate(SSL_CTX* ctx, X509* x) {
  if (!x || !X509_up_ref(x)) {
    SSL_PUT_ERR(SSL_F_SSL_CTX_USE_CERTIFICATE, SSL_R_X509_LIB);
    return 0;
  }
  X509_free(ctx->cert);
  ctx->cert = x;
  // A key that does not belong to the new certificate is dropped.
  ERR_set_mark();
  if (ctx->privatekey && X509_check_private_key(x, ctx->privatekey) != 1) {
    EVP_PKEY_free(ctx->privatekey);
    ctx->privatekey = nullptr;
  }
  ERR_pop_to_mark();
  return 1;
}

int SSL_CTX_use_PrivateKey(SSL_CTX* ctx, EVP_PKEY* pkey) {
  if (!pkey || !EVP_PKEY_up_ref(pkey)) {
    SSL_PUT_ERR(SSL_F_SSL_CTX_USE_PRIVATEKEY, SSL_R_NO_PRIVATE_KEY_ASSIGNED);
    return 0;
  }
  if (ctx->cert && X509_check_private_key(ctx->cert, pkey) != 1) {
    EVP_PKEY_free(pkey);
    SSL_PUT_ERR(SSL_F_SSL_CTX_USE_PRIVATEKEY, SSL_R_X509_LIB);
    return 0;
  }
  EVP_PKEY_free(ctx->privatekey);
  ctx->privatekey = pkey;
  return 1;
}

int SSL_CTX_check_private_key(const SSL_CTX* ctx) {
  return ctx->cert && ctx->privatekey && X509_check_private_key(ctx->cert, ctx->privatekey) == 1;
}

// --- outside private keys ----------------------------------------------------------

int ssl_cert_install_placeholder_key(SSL_CTX* ctx) {
  if (!ctx->cert || ctx->privatekey) return -1;
  EVP_PKEY* pub = X509_get_pubkey(ctx->cert);
  if (!pub) return -1;
  EVP_PKEY* key = EVP_PKEY_new();
  int ok = 0;
  if (key && EVP_PKEY_get_base_id(pub) == EVP_PKEY_RSA) {
    const RSA* r = EVP_PKEY_get0_RSA(pub);
    RSA* pr = RSA_new();
    // libcrypto refuses an RSA key without a public exponent, so the
    // placeholder carries the certificate's; it has no private parts.
    BIGNUM* n = BN_dup(RSA_get0_n(r));
    BIGNUM* e = BN_dup(RSA_get0_e(r));
    if (pr && n && e && RSA_set0_key(pr, n, e, nullptr)) {
      ok = EVP_PKEY_assign_RSA(key, pr);
      if (!ok) RSA_free(pr);
    } else {
      BN_free(n);
      BN_free(e);
      RSA_free(pr);
    }
  } else if (key && EVP_PKEY_get_base_id(pub) == EVP_PKEY_DSA) {
    const DSA* d = EVP_PKEY_get0_DSA(pub);
    DSA* pd = DSA_new();
    BIGNUM* p = BN_dup(DSA_get0_p(d));
    BIGNUM* q = BN_dup(DSA_get0_q(d));
    BIGNUM* g = BN_dup(DSA_get0_g(d));
    if (pd && p && q && g && DSA_set0_pqg(pd, p, q, g)) {
      ok = EVP_PKEY_assign_DSA(key, pd);
      if (!ok) DSA_free(pd);
    } else {
      BN_free(p);
      BN_free(q);
      BN_free(g);
      DSA_free(pd);
    }
  }
  EVP_PKEY_free(pub);
  if (!ok) {
    EVP_PKEY_free(key);
    return -1;
  }
  ctx->privatekey = key;
  return 1;
}

int SSL_CTX_set_private_key_hook(SSL_CTX* ctx, SSL_private_key_hook_fn hook, void* arg) {
  ctx->private_key_hook = hook;
  ctx->private_key_hook_arg = arg;
  if (!hook) return 1;
  return ssl_cert_install_placeholder_key(ctx);
}

int SSL_CTX_set_sign_hook(SSL_CTX* ctx, SSL_sign_hook_fn hook) {
  if (!ctx->cert || ctx->privatekey) return 1;
  ctx->sign_hook = hook;
  return hook ? ssl_cert_install_placeholder_key(ctx) : 1;
}

void SSL_set_verify_override(SSL* s, SSL_verify_fn fn, void* arg) {
  s->verify_override = fn;
  s->verify_override_arg = arg;
}

void SSL_set_post_verify(SSL* s, SSL_verify_fn fn, void* arg) {
  s->post_verify = fn;
  s->post_verify_arg = arg;
}

void ssl_dh_preset_private_key(SSL* s, DH* dh) {
  const int bits = s->ctx->dh_private_bits;
  const BIGNUM* p = nullptr;
  const BIGNUM* priv = nullptr;
  DH_get0_pqg(dh, &p, nullptr, nullptr);
  DH_get0_key(dh, nullptr, &priv);
  if (bits <= 0 || priv || !p) return;
  if (bits >= BN_num_bits(p)) return;
  BIGNUM* x = BN_new();
  // Top bit not forced, any parity: a uniformly random value below 2^bits.
  if (!x || !BN_priv_rand(x, bits, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) ||
      !DH_set0_key(dh, nullptr, x)) {
    BN_clear_free(x);
    return;
  }
}

bool ssl_dh_pub_key_in_range(const BIGNUM* y, const BIGNUM* p) {
  BIGNUM* pm1 = y && p ? BN_dup(p) : nullptr;
  const bool ok = pm1 && BN_sub_word(pm1, 1) && BN_cmp(y, BN_value_one()) > 0 && BN_cmp(y, pm1) < 0;
  BN_free(pm1);
  return ok;
}

// --- verification ---------------------------------------------------------------------

int ssl_verify_cert_chain(SSL* s, STACK_OF(X509) * chain) {
  if (!chain || sk_X509_num(chain) == 0) return 0;
  X509_STORE_CTX* ctx = X509_STORE_CTX_new();
  if (!ctx || !X509_STORE_CTX_init(ctx, s->ctx->cert_store, sk_X509_value(chain, 0), chain)) {
    X509_STORE_CTX_free(ctx);
    SSL_PUT_ERR(SSL_F_SSL_VERIFY_CERT_CHAIN, SSL_R_X509_LIB);
    return 0;
  }
  // A server checks client certificates, a client server certificates.
  X509_STORE_CTX_set_default(ctx, s->server ? "ssl_client" : "ssl_server");
  if (s->ctx->verify_depth >= 0) X509_STORE_CTX_set_depth(ctx, s->ctx->verify_depth);
  if (s->verify_callback) X509_STORE_CTX_set_verify_cb(ctx, s->verify_callback);
  int r;
  if (s->ctx->app_verify_callback)
    r = s->ctx->app_verify_callback(ctx, s->ctx->app_verify_arg);
  else if (s->verify_override)
    r = s->verify_override(ctx, s->verify_override_arg);
  else
    r = X509_verify_cert(ctx);
  if (r > 0 && s->post_verify) r = s->post_verify(ctx, s->post_verify_arg);
  s->verify_result = X509_STORE_CTX_get_error(ctx);
  X509_STORE_CTX_free(ctx);
  return r;
}

int ssl_verify_alarm_type(long err) {
  switch (err) {
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_CERT_UNTRUSTED:
      return SSL_AD_UNKNOWN_CA;
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_CRL_HAS_EXPIRED:
      return SSL_AD_CERTIFICATE_EXPIRED;
    case X509_V_ERR_CERT_REVOKED:
      return SSL_AD_CERTIFICATE_REVOKED;
    case X509_V_ERR_OUT_OF_MEM:
      return SSL_AD_INTERNAL_ERROR;
    default:
      return SSL_AD_BAD_CERTIFICATE;
  }
}

// Verifies a received chain as the connection's mode asks; -1 after a fatal alert.
int ssl_verify_peer_chain(SSL* s, STACK_OF(X509) * chain, int func) {
  ERR_set_mark();
  const int r = ssl_verify_cert_chain(s, chain);
  ERR_pop_to_mark();
  if (r <= 0 && (s->verify_mode & SSL_VERIFY_PEER)) {
    const int alert = ssl_verify_alarm_type(s->verify_result);
    return ssl3_fatal(s, func, SSL_R_CERTIFICATE_VERIFY_FAILED, alert);
  }
  return 1;
}

STACK_OF(X509) * ssl_take_peer_chain(SSL* s, int func) {
  size_t alert = 0;
  STACK_OF(X509)* chain = ssl_parse_cert_list(s->s3->msg, alert);
  if (!chain) {
    ssl3_fatal(s, func, SSL_R_CERT_LENGTH_MISMATCH, static_cast<int>(alert));
    return nullptr;
  }
  sk_X509_pop_free(s->s3->tmp.peer_chain, X509_free);
  s->s3->tmp.peer_chain = chain;
  return chain;
}

void ssl_set_session_peer(SSL* s, X509* leaf) {
  X509_up_ref(leaf);
  X509_free(s->session->peer);
  s->session->peer = leaf;
  s->session->verify_result = s->verify_result;
}

bool ssl_verify_md5_sha1(EVP_PKEY* pk, int type, const unsigned char md[36],
                         const unsigned char* sig, size_t len) {
  bool ok = false;
  ERR_set_mark();  // a failed check's own errors are replaced by the caller's
  if (pk && type == EVP_PKEY_RSA) {
    RSA* rsa = const_cast<RSA*>(EVP_PKEY_get0_RSA(pk));
    ok = rsa && RSA_verify(NID_md5_sha1, md, 36, sig, static_cast<unsigned>(len), rsa) == 1;
  } else if (pk && type == EVP_PKEY_DSA) {
    DSA* dsa = const_cast<DSA*>(EVP_PKEY_get0_DSA(pk));
    ok = dsa && DSA_verify(0, md + 16, 20, sig, static_cast<int>(len), dsa) == 1;
  }
  ERR_pop_to_mark();
  return ok;
}

// Parses a Certificate message body; on failure sets bad to the alert.
STACK_OF(X509) * ssl_parse_cert_list(const std::vector<unsigned char>& body, size_t& bad) {
  hs::ByteReader r(body);
  hs::ByteReader list = r.u24bePrefixed();
  if (!r.ok() || r.remaining() != 0) {
    bad = SSL_AD_DECODE_ERROR;
    return nullptr;
  }
  STACK_OF(X509)* sk = sk_X509_new_null();
  if (!sk) {
    bad = SSL_AD_INTERNAL_ERROR;
    return nullptr;
  }
  while (list.remaining() > 0) {
    hs::ByteReader cert = list.u24bePrefixed();
    const size_t len = cert.size();
    std::string_view der = cert.view(len);
    if (!list.ok()) {
      bad = SSL_AD_DECODE_ERROR;
      sk_X509_pop_free(sk, X509_free);
      return nullptr;
    }
    const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
    X509* x = d2i_X509(nullptr, &p, static_cast<long>(len));
    if (!x || p != reinterpret_cast<const unsigned char*>(der.data()) + len) {
      X509_free(x);
      bad = SSL_AD_BAD_CERTIFICATE;
      sk_X509_pop_free(sk, X509_free);
      return nullptr;
    }
    sk_X509_push(sk, x);
  }
  return sk;
}

// Own certificate, then the context's extra chain certificates.
bool ssl_add_cert_chain(SSL* s, std::vector<unsigned char>& body) {
  hs::ByteWriter w;
  std::vector<X509*> certs;
  if (s->ctx->cert) certs.push_back(s->ctx->cert);
  for (int i = 0; s->ctx->extra_certs && i < sk_X509_num(s->ctx->extra_certs); ++i)
    certs.push_back(sk_X509_value(s->ctx->extra_certs, i));
  {
    auto list = w.u24bePrefixed();
    for (X509* x : certs) {
      unsigned char* der = nullptr;
      const int len = i2d_X509(x, &der);
      if (len <= 0) return false;
      list.u24bePrefixed().bytes(der, len);
      OPENSSL_free(der);
    }
  }
  body = w.take();
  return w.ok();
}

int SSL_CTX_use_certificate_chain_file(SSL_CTX* ctx, const char* file) {
  BIO* in = BIO_new_file(file, "r");
  if (!in) {
    SSL_PUT_ERR(SSL_F_SSL_CTX_USE_CERTIFICATE, SSL_R_X509_LIB);
    return 0;
  }
  X509* x = PEM_read_bio_X509_AUX(in, nullptr, nullptr, nullptr);
  int ok = x && SSL_CTX_use_certificate(ctx, x);
  X509_free(x);
  if (ok) {
    sk_X509_pop_free(ctx->extra_certs, X509_free);
    ctx->extra_certs = nullptr;
    ERR_set_mark();
    while (X509* ca = PEM_read_bio_X509(in, nullptr, nullptr, nullptr)) {
      if (!SSL_CTX_add_extra_chain_cert(ctx, ca)) {
        X509_free(ca);
        ok = 0;
        break;
      }
    }
    // Running out of PEM blocks ends the chain; it is not an error.
    const unsigned long e = ERR_peek_last_error();
    if (ok && ERR_GET_LIB(e) == ERR_LIB_PEM && ERR_GET_REASON(e) == PEM_R_NO_START_LINE)
      ERR_pop_to_mark();
    else
      ERR_clear_last_mark();
  }
  BIO_free(in);
  return ok;
}

int SSL_CTX_load_verify_locations(SSL_CTX* ctx, const char* file, const char* path) {
  return X509_STORE_load_locations(ctx->cert_store, file, path);
}
