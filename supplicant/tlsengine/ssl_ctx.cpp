// Contexts: the configuration connections are made from.
#include <openssl/err.h>

#include <cstring>

#include "ssl_locl.h"

SSL_CTX* SSL_CTX_new(const SSL_METHOD* method) {
  SSL_library_init();
  if (!method) {
    SSL_PUT_ERR(SSL_F_SSL_CTX_NEW, SSL_R_NULL_SSL_CTX);
    return nullptr;
  }
  SSL_CTX* ctx = new ssl_ctx_st();
  ctx->method = method;
  ctx->cert_store = X509_STORE_new();
  if (!ctx->cert_store) {
    SSL_PUT_ERR(SSL_F_SSL_CTX_NEW, SSL_R_MALLOC_FAILURE);
    SSL_CTX_free(ctx);
    return nullptr;
  }
  ERR_set_mark();
  if (!ssl_create_cipher_list("ALL:!ADH:+RC4:@STRENGTH", ctx->cipher_list)) {
    ERR_pop_to_mark();
    SSL_PUT_ERR(SSL_F_SSL_CTX_NEW, SSL_R_LIBRARY_HAS_NO_CIPHERS);
    SSL_CTX_free(ctx);
    return nullptr;
  }
  ERR_clear_last_mark();
  return ctx;
}

void SSL_CTX_free(SSL_CTX* ctx) {
  if (!ctx || --ctx->references > 0) return;
  for (auto& kv : ctx->sessions) SSL_SESSION_free(kv.second);
  X509_STORE_free(ctx->cert_store);
  X509_free(ctx->cert);
  EVP_PKEY_free(ctx->privatekey);
  sk_X509_pop_free(ctx->extra_certs, X509_free);
  DH_free(ctx->tmp_dh);
  RSA_free(ctx->tmp_rsa);
  sk_X509_NAME_pop_free(ctx->client_CA, X509_NAME_free);
  delete ctx;
}

int SSL_CTX_set_cipher_list(SSL_CTX* ctx, const char* str) {
  std::vector<const SSL_CIPHER*> list;
  if (!ssl_create_cipher_list(str, list)) return 0;
  ctx->cipher_list = std::move(list);
  return 1;
}

int SSL_CTX_add_extra_chain_cert(SSL_CTX* ctx, X509* x) {
  if (!ctx->extra_certs) ctx->extra_certs = sk_X509_new_null();
  return ctx->extra_certs && sk_X509_push(ctx->extra_certs, x) > 0;
}

long SSL_CTX_set_tmp_dh(SSL_CTX* ctx, DH* dh) {
  DH* copy = dh ? DHparams_dup(dh) : nullptr;
  if (dh && !copy) return 0;
  DH_free(ctx->tmp_dh);
  ctx->tmp_dh = copy;
  return 1;
}

long SSL_CTX_set_tmp_rsa(SSL_CTX* ctx, RSA* rsa) {
  if (rsa && !RSA_up_ref(rsa)) return 0;
  RSA_free(ctx->tmp_rsa);
  ctx->tmp_rsa = rsa;
  return 1;
}

void SSL_CTX_set_verify(SSL_CTX* ctx, int mode, int (*cb)(int, X509_STORE_CTX*)) {
  ctx->verify_mode = mode;
  ctx->default_verify_callback = cb;
}
void SSL_CTX_set_verify_depth(SSL_CTX* ctx, int depth) {
  ctx->verify_depth = depth;
}
void SSL_CTX_set_cert_verify_callback(SSL_CTX* ctx, int (*cb)(X509_STORE_CTX*, void*), void* arg) {
  ctx->app_verify_callback = cb;
  ctx->app_verify_arg = arg;
}
X509_STORE* SSL_CTX_get_cert_store(const SSL_CTX* ctx) {
  return ctx->cert_store;
}

int SSL_CTX_add_client_CA(SSL_CTX* ctx, X509* x) {
  if (!ctx->client_CA) ctx->client_CA = sk_X509_NAME_new_null();
  X509_NAME* n = X509_NAME_dup(X509_get_subject_name(x));
  if (!ctx->client_CA || !n || sk_X509_NAME_push(ctx->client_CA, n) <= 0) {
    X509_NAME_free(n);
    return 0;
  }
  return 1;
}

unsigned long SSL_CTX_set_options(SSL_CTX* ctx, unsigned long op) {
  return ctx->options |= op;
}
long SSL_CTX_ctrl(SSL_CTX* ctx, int cmd, long larg, void* parg) {
  switch (cmd) {
    case SSL_CTRL_SET_TMP_DH:
      return SSL_CTX_set_tmp_dh(ctx, static_cast<DH*>(parg));
    case SSL_CTRL_OPTIONS:
      return static_cast<long>(ctx->options |= larg);
    case SSL_CTRL_MODE:
      return ctx->mode |= larg;
    case SSL_CTRL_SET_SESS_CACHE_SIZE:
      return SSL_CTX_sess_set_cache_size(ctx, larg);
    case SSL_CTRL_SET_SESS_CACHE_MODE:
      return SSL_CTX_set_session_cache_mode(ctx, larg);
    default:
      return 0;
  }
}
long SSL_CTX_set_mode(SSL_CTX* ctx, long mode) {
  return ctx->mode |= mode;
}
long SSL_CTX_sess_set_cache_size(SSL_CTX* ctx, long size) {
  const long old = ctx->session_cache_size;
  ctx->session_cache_size = size;
  return old;
}
long SSL_CTX_set_timeout(SSL_CTX* ctx, long seconds) {
  const long old = ctx->session_timeout;
  ctx->session_timeout = seconds;
  return old;
}
int SSL_CTX_set_session_id_context(SSL_CTX* ctx, const unsigned char* sid_ctx, unsigned int len) {
  if (len > SSL_MAX_SSL_SESSION_ID_LENGTH) return 0;
  ctx->sid_ctx_length = len;
  if (len) std::memcpy(ctx->sid_ctx, sid_ctx, len);
  return 1;
}
void SSL_CTX_sess_set_get_cb(SSL_CTX* ctx, SSL_get_session_fn cb) {
  ctx->get_session_cb = cb;
}
void SSL_CTX_set_info_callback(SSL_CTX* ctx, SSL_info_fn cb) {
  ctx->info_callback = cb;
}

SSL_private_key_hook_fn SSL_CTX_get_private_key_hook(const SSL_CTX* ctx) {
  return ctx->private_key_hook;
}
void SSL_CTX_set_dh_private_bits(SSL_CTX* ctx, int bits) {
  ctx->dh_private_bits = bits;
}
X509* SSL_CTX_get0_certificate(const SSL_CTX* ctx) {
  return ctx->cert;
}
EVP_PKEY* SSL_CTX_get0_privatekey(const SSL_CTX* ctx) {
  return ctx->privatekey;
}

long SSL_CTX_set_session_cache_mode(SSL_CTX* ctx, long mode) {
  const long old = ctx->session_cache_mode;
  ctx->session_cache_mode = static_cast<int>(mode);
  return old;
}
