// Library start-up, the error queue, contexts, connections, sessions and the
// application calls (handshake, read, write, shutdown, errors).
#include <openssl/err.h>
#include <openssl/provider.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>

#include "ssl_locl.h"

namespace {

int g_errlib = 0;

struct ReasonText {
  int reason;
  const char* text;
};

const ReasonText kReasons[] = {
#define SSL_REASON_TEXT(name, number, text) {SSL_R_##name, text},
    SSL_REASON_LIST(SSL_REASON_TEXT)
#undef SSL_REASON_TEXT
};

const ReasonText kAlertTexts[] = {
    {SSL_AD_CLOSE_NOTIFY, "close notify"},
    {SSL_AD_UNEXPECTED_MESSAGE, "unexpected message"},
    {SSL_AD_BAD_RECORD_MAC, "bad record mac"},
    {SSL_AD_DECRYPTION_FAILED, "decryption failed"},
    {SSL_AD_RECORD_OVERFLOW, "record overflow"},
    {SSL_AD_DECOMPRESSION_FAILURE, "decompression failure"},
    {SSL_AD_HANDSHAKE_FAILURE, "handshake failure"},
    {SSL_AD_NO_CERTIFICATE, "no certificate"},
    {SSL_AD_BAD_CERTIFICATE, "bad certificate"},
    {SSL_AD_UNSUPPORTED_CERTIFICATE, "unsupported certificate"},
    {SSL_AD_CERTIFICATE_REVOKED, "certificate revoked"},
    {SSL_AD_CERTIFICATE_EXPIRED, "certificate expired"},
    {SSL_AD_CERTIFICATE_UNKNOWN, "certificate unknown"},
    {SSL_AD_ILLEGAL_PARAMETER, "illegal parameter"},
    {SSL_AD_UNKNOWN_CA, "unknown ca"},
    {SSL_AD_ACCESS_DENIED, "access denied"},
    {SSL_AD_DECODE_ERROR, "decode error"},
    {SSL_AD_DECRYPT_ERROR, "decrypt error"},
    {SSL_AD_EXPORT_RESTRICTION, "export restriction"},
    {SSL_AD_PROTOCOL_VERSION, "protocol version"},
    {SSL_AD_INSUFFICIENT_SECURITY, "insufficient security"},
    {SSL_AD_INTERNAL_ERROR, "internal error"},
    {SSL_AD_USER_CANCELLED, "user cancelled"},
    {SSL_AD_NO_RENEGOTIATION, "no renegotiation"},
};

const char* const kFuncNames[] = {
    "",
    "SSL3_GET_RECORD",
    "SSL3_READ_BYTES",
    "SSL3_WRITE_BYTES",
    "SSL3_GET_MESSAGE",
    "SSL3_GET_FINISHED",
    "SSL3_CONNECT",
    "SSL3_ACCEPT",
    "SSL3_CLIENT_HELLO",
    "SSL3_GET_SERVER_HELLO",
    "SSL3_GET_SERVER_CERTIFICATE",
    "SSL3_GET_KEY_EXCHANGE",
    "SSL3_GET_CERTIFICATE_REQUEST",
    "SSL3_GET_SERVER_DONE",
    "SSL3_SEND_CLIENT_CERTIFICATE",
    "SSL3_SEND_CLIENT_KEY_EXCHANGE",
    "SSL3_SEND_CLIENT_VERIFY",
    "SSL3_GET_CLIENT_HELLO",
    "SSL3_SEND_SERVER_HELLO",
    "SSL3_SEND_SERVER_CERTIFICATE",
    "SSL3_SEND_SERVER_KEY_EXCHANGE",
    "SSL3_GET_CLIENT_CERTIFICATE",
    "SSL3_GET_CLIENT_KEY_EXCHANGE",
    "SSL3_GET_CERT_VERIFY",
    "TLS1_SETUP_KEY_BLOCK",
    "TLS1_CHANGE_CIPHER_STATE",
    "TLS1_ENC",
    "SSL_CTX_NEW",
    "SSL_NEW",
    "SSL_CIPHER_LIST",
    "SSL_CTX_USE_CERTIFICATE",
    "SSL_CTX_USE_PRIVATEKEY",
    "SSL_VERIFY_CERT_CHAIN",
    "SSL_READ",
    "SSL_WRITE",
    "SSL3_CHECK_CERT_AND_ALGORITHM",
};

std::vector<ERR_STRING_DATA> g_strings;
std::vector<std::string> g_alert_strings;

// Held for the life of the process: the engine's suites need them throughout.
OSSL_PROVIDER* g_legacy = nullptr;
OSSL_PROVIDER* g_default = nullptr;

void initOnce() {
  // RC4 and single DES live in the legacy provider; loading it explicitly
  // also requires loading the default one again.
  ERR_set_mark();
  g_legacy = OSSL_PROVIDER_load(nullptr, "legacy");
  g_default = OSSL_PROVIDER_load(nullptr, "default");
  // Released before libcrypto's own exit cleanup (registered earlier, so run
  // later), which would otherwise unload the module under live objects.
  std::atexit([] {
    OSSL_PROVIDER_unload(g_legacy);
    OSSL_PROVIDER_unload(g_default);
  });
  ERR_pop_to_mark();
  g_errlib = ERR_get_next_error_library();
  g_strings.push_back({ERR_PACK(g_errlib, 0, 0), "TLS engine routines"});
  for (const ReasonText& r : kReasons)
    g_strings.push_back({ERR_PACK(g_errlib, 0, r.reason), r.text});
  g_alert_strings.reserve(sizeof kAlertTexts / sizeof kAlertTexts[0]);
  for (const ReasonText& a : kAlertTexts) {
    g_alert_strings.push_back(std::string(a.reason == 0 ? "sslv3" : "tlsv1") + " alert " + a.text);
    g_strings.push_back(
        {ERR_PACK(g_errlib, 0, SSL_R_PEER_ALERT_BASE + a.reason), g_alert_strings.back().c_str()});
  }
  g_strings.push_back({0, nullptr});
  ERR_load_strings(g_errlib, g_strings.data());
}

std::once_flag g_once;

long monotonicSeconds() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long>(ts.tv_sec);
}

const SSL_METHOD kEither = {TLS1_VERSION, -1};
const SSL_METHOD kClient = {TLS1_VERSION, 0};
const SSL_METHOD kServer = {TLS1_VERSION, 1};
const SSL_METHOD kSsl3Either = {SSL3_VERSION, -1, SSL3_VERSION};
const SSL_METHOD kSsl3Client = {SSL3_VERSION, 0, SSL3_VERSION};
const SSL_METHOD kSsl3Server = {SSL3_VERSION, 1, SSL3_VERSION};
const SSL_METHOD kAnyEither = {TLS1_VERSION, -1, SSL3_VERSION};
const SSL_METHOD kAnyClient = {TLS1_VERSION, 0, SSL3_VERSION};
const SSL_METHOD kAnyServer = {TLS1_VERSION, 1, SSL3_VERSION};

}  // namespace

int SSL_library_init() {
  std::call_once(g_once, initOnce);
  return 1;
}
void SSL_load_error_strings() {
  SSL_library_init();
}
int SSL_error_library() {
  SSL_library_init();
  return g_errlib;
}

const char* SSL_reason_text(int reason) {
  for (const ReasonText& r : kReasons)
    if (r.reason == reason) return r.text;
  return nullptr;
}

int SSL_error_reason(unsigned long error) {
  if (error == 0 || static_cast<int>(ERR_GET_LIB(error)) != SSL_error_library()) return -1;
  const int reason = ERR_GET_REASON(error);
  return SSL_reason_text(reason) ? reason : -1;
}

void ssl_put_error(int func, int reason, const char* file, int line) {
  SSL_library_init();
  const int nf = sizeof kFuncNames / sizeof kFuncNames[0];
  ERR_new();
  ERR_set_debug(file, line, (func > 0 && func < nf) ? kFuncNames[func] : "");
  ERR_set_error(g_errlib, reason, nullptr);
}

void ssl_info(const SSL* s, int where, int ret) {
  SSL_info_fn cb = s->info_callback ? s->info_callback : s->ctx->info_callback;
  if (cb) cb(s, where, ret);
}

const SSL_METHOD* TLSv1_method() {
  return &kEither;
}
const SSL_METHOD* TLSv1_client_method() {
  return &kClient;
}
const SSL_METHOD* TLSv1_server_method() {
  return &kServer;
}
const SSL_METHOD* SSLv3_method() {
  return &kSsl3Either;
}
const SSL_METHOD* SSLv3_client_method() {
  return &kSsl3Client;
}
const SSL_METHOD* SSLv3_server_method() {
  return &kSsl3Server;
}
const SSL_METHOD* SSLv23_method() {
  return &kAnyEither;
}
const SSL_METHOD* SSLv23_client_method() {
  return &kAnyClient;
}
const SSL_METHOD* SSLv23_server_method() {
  return &kAnyServer;
}

// --- byte buffers -------------------------------------------------------------------

void ssl_buf_clear(SSL_BUF* buf) {
  if (buf->data) OPENSSL_clear_free(buf->data, buf->length);
  buf->data = nullptr;
  buf->length = 0;
}

void ssl_buf_set(SSL_BUF* buf, const unsigned char* data, int length) {
  ssl_buf_clear(buf);
  if (length <= 0 || !data) return;
  buf->data = static_cast<unsigned char*>(OPENSSL_malloc(length));
  if (!buf->data) return;
  std::memcpy(buf->data, data, length);
  buf->length = length;
}

void SSL_set_pac_key(SSL* s, const unsigned char* key, int length) {
  ssl_buf_set(&s->pac_key, key, length);
}
void SSL_set_pac_opaque(SSL* s, const unsigned char* opaque, int length) {
  ssl_buf_set(&s->pac_opaque, opaque, length);
}
void SSL_set_eap_fast(SSL* s, int on) {
  s->eap_fast = on ? 1 : 0;
}
int SSL_get_eap_fast(const SSL* s) {
  return s->eap_fast;
}
void SSL_set_pac_opaque_hook(SSL* s, SSL_pac_opaque_hook_fn hook) {
  s->pac_opaque_hook = hook;
}

// --- contexts -----------------------------------------------------------------------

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

// --- sessions -----------------------------------------------------------------------

SSL_SESSION* SSL_SESSION_new() {
  SSL_SESSION* s = new ssl_session_st();
  s->references = 1;
  s->ssl_version = TLS1_VERSION;
  s->verify_result = X509_V_OK;
  s->time = monotonicSeconds();
  s->timeout = 300;
  return s;
}

void SSL_SESSION_free(SSL_SESSION* sess) {
  if (!sess || --sess->references > 0) return;
  OPENSSL_cleanse(sess->master_key, sizeof sess->master_key);
  X509_free(sess->peer);
  delete sess;
}

int SSL_SESSION_up_ref(SSL_SESSION* sess) {
  ++sess->references;
  return 1;
}

const unsigned char* SSL_SESSION_get_id(const SSL_SESSION* sess, unsigned int* len) {
  if (len) *len = sess->session_id_length;
  return sess->session_id;
}

size_t SSL_SESSION_get_master_key(const SSL_SESSION* sess, unsigned char* out, size_t outlen) {
  const size_t n = static_cast<size_t>(sess->master_key_length);
  if (outlen == 0) return n;
  const size_t take = std::min(n, outlen);
  std::memcpy(out, sess->master_key, take);
  return take;
}

int SSL_CTX_add_session(SSL_CTX* ctx, SSL_SESSION* sess) {
  if (!sess->session_id_length) return 0;
  const std::string key(reinterpret_cast<const char*>(sess->session_id), sess->session_id_length);
  auto it = ctx->sessions.find(key);
  if (it != ctx->sessions.end()) {
    if (it->second == sess) return 0;
    SSL_SESSION_free(it->second);
    ctx->sessions.erase(it);
  }
  // A full cache drops its oldest entry.
  while (ctx->session_cache_size > 0 &&
         ctx->sessions.size() >= static_cast<size_t>(ctx->session_cache_size)) {
    auto oldest = ctx->sessions.begin();
    for (auto i = ctx->sessions.begin(); i != ctx->sessions.end(); ++i)
      if (i->second->time < oldest->second->time) oldest = i;
    SSL_SESSION_free(oldest->second);
    ctx->sessions.erase(oldest);
  }
  ++sess->references;
  ctx->sessions[key] = sess;
  return 1;
}

int SSL_CTX_remove_session(SSL_CTX* ctx, SSL_SESSION* sess) {
  if (!ctx || !sess || !sess->session_id_length) return 0;
  const std::string key(reinterpret_cast<const char*>(sess->session_id), sess->session_id_length);
  auto it = ctx->sessions.find(key);
  if (it == ctx->sessions.end() || it->second != sess) return 0;
  ctx->sessions.erase(it);
  SSL_SESSION_free(sess);
  return 1;
}

SSL_SESSION* ssl_get_prev_session(SSL* s, const unsigned char* id, size_t len) {
  if (len == 0 || len > SSL_MAX_SSL_SESSION_ID_LENGTH) return nullptr;
  SSL_CTX* ctx = s->ctx;
  SSL_SESSION* found = nullptr;
  auto it = ctx->sessions.find(std::string(reinterpret_cast<const char*>(id), len));
  if (it != ctx->sessions.end()) {
    found = it->second;
    ++found->references;
  } else if (ctx->get_session_cb) {
    unsigned char copy_id[SSL_MAX_SSL_SESSION_ID_LENGTH];
    std::memcpy(copy_id, id, len);
    int copy = 1;
    found = ctx->get_session_cb(s, copy_id, static_cast<int>(len), &copy);
    if (found && copy) ++found->references;
  }
  if (!found) return nullptr;
  const bool expired = monotonicSeconds() - found->time >= found->timeout;
  const bool other_ctx = found->sid_ctx_length != ctx->sid_ctx_length ||
                         std::memcmp(found->sid_ctx, ctx->sid_ctx, ctx->sid_ctx_length) != 0;
  if (expired || other_ctx || !found->master_key_length || !found->cipher) {
    if (expired) SSL_CTX_remove_session(ctx, found);
    SSL_SESSION_free(found);
    return nullptr;
  }
  return found;
}

bool ssl_get_new_session(SSL* s, bool server) {
  SSL_SESSION* sess = SSL_SESSION_new();
  sess->ssl_version = s->version;
  sess->timeout = s->ctx->session_timeout;
  sess->sid_ctx_length = s->ctx->sid_ctx_length;
  std::memcpy(sess->sid_ctx, s->ctx->sid_ctx, sizeof sess->sid_ctx);
  if (server) {
    sess->session_id_length = SSL_MAX_SSL_SESSION_ID_LENGTH;
    if (RAND_bytes(sess->session_id, SSL_MAX_SSL_SESSION_ID_LENGTH) <= 0) {
      SSL_SESSION_free(sess);
      return false;
    }
  }
  SSL_SESSION_free(s->session);
  s->session = sess;
  return true;
}

void ssl_update_cache(SSL* s) {
  if (s->hit || !s->session || !s->session->session_id_length) return;
  const int want = s->server ? SSL_SESS_CACHE_SERVER : SSL_SESS_CACHE_CLIENT;
  if (s->ctx->session_cache_mode & want) SSL_CTX_add_session(s->ctx, s->session);
}

SSL_SESSION* SSL_get_session(const SSL* s) {
  return s->session;
}
SSL_SESSION* SSL_get1_session(SSL* s) {
  if (s->session) ++s->session->references;
  return s->session;
}

int SSL_set_session(SSL* s, SSL_SESSION* sess) {
  if (sess) ++sess->references;
  SSL_SESSION_free(s->session);
  s->session = sess;
  return 1;
}

// --- connections --------------------------------------------------------------------

SSL* SSL_new(SSL_CTX* ctx) {
  if (!ctx) {
    SSL_PUT_ERR(SSL_F_SSL_NEW, SSL_R_NULL_SSL_CTX);
    return nullptr;
  }
  SSL* s = new ssl_st();
  s->ctx = ctx;
  ++ctx->references;
  s->server = ctx->method->server == 1 ? 1 : 0;
  s->version = ctx->method->version;
  s->client_version = ctx->method->version;
  s->verify_mode = ctx->verify_mode;
  s->verify_callback = ctx->default_verify_callback;
  s->options = ctx->options;
  s->mode = ctx->mode;
  s->info_callback = ctx->info_callback;
  s->s3 = new ssl3_state_st();
  if (!ssl3_init_finished_mac(s)) {
    SSL_free(s);
    return nullptr;
  }
  s->state = SSL_ST_BEFORE;
  return s;
}

void SSL_free(SSL* s) {
  if (!s) return;
  if (s->rbio != s->wbio) BIO_free_all(s->wbio);
  BIO_free_all(s->rbio);
  BIO_free(s->handshake_transcript);
  delete s->s3;
  DH_free(s->tmp_dh);
  ssl_buf_clear(&s->pac_key);
  ssl_buf_clear(&s->pac_opaque);
  OPENSSL_cleanse(s->key_block_tail, sizeof s->key_block_tail);
  SSL_SESSION_free(s->session);
  SSL_CTX_free(s->ctx);
  delete s;
}

int SSL_clear(SSL* s) {
  SSL_SESSION_free(s->session);
  s->session = nullptr;
  ssl3_clear(s);
  s->version = s->ctx->method->version;
  s->state = SSL_ST_BEFORE;
  s->rwstate = SSL_NOTHING;
  s->shutdown = 0;
  s->hit = 0;
  s->renegotiate = 0;
  s->in_handshake = 0;
  return 1;
}

void SSL_set_bio(SSL* s, BIO* rbio, BIO* wbio) {
  if (s->rbio != s->wbio) BIO_free_all(s->wbio);
  BIO_free_all(s->rbio);
  s->rbio = rbio;
  s->wbio = wbio;
}

void SSL_set_connect_state(SSL* s) {
  s->server = 0;
  s->state = SSL_ST_BEFORE;
}
void SSL_set_accept_state(SSL* s) {
  s->server = 1;
  s->state = SSL_ST_BEFORE;
}

int SSL_do_handshake(SSL* s) {
  return s->server ? ssl3_accept(s) : ssl3_connect(s);
}
int SSL_connect(SSL* s) {
  if (s->state == SSL_ST_BEFORE) s->server = 0;
  return ssl3_connect(s);
}
int SSL_accept(SSL* s) {
  if (s->state == SSL_ST_BEFORE) s->server = 1;
  return ssl3_accept(s);
}
int SSL_is_init_finished(const SSL* s) {
  return s->state == SSL_ST_OK;
}

int SSL_renegotiate(SSL* s) {
  if (s->state != SSL_ST_OK) return 0;
  s->renegotiate = 1;
  if (s->server) {
    // A server can only ask; the client's ClientHello starts the handshake.
    // HelloRequest is not part of any handshake's digests.
    const unsigned char req[4] = {SSL3_MT_HELLO_REQUEST, 0, 0, 0};
    if (ssl3_queue_record(s, SSL3_RT_HANDSHAKE, req, sizeof req) <= 0) return 0;
    return ssl3_write_flush(s) > 0 ? 1 : 0;
  }
  s->state = SSL_ST_BEFORE;
  return 1;
}

int SSL_read(SSL* s, void* buf, int num) {
  if (num < 0) return -1;
  if (s->state != SSL_ST_OK) {
    const int r = SSL_do_handshake(s);
    if (r <= 0) return r;
  }
  if (num == 0) return 0;
  return ssl3_read_app_data(s, static_cast<unsigned char*>(buf), num);
}

int SSL_pending(const SSL* s) {
  return static_cast<int>(s->s3->app_in.size() - s->s3->app_off);
}

int SSL_write(SSL* s, const void* buf, int num) {
  if (num < 0) return -1;
  SSL3_STATE* s3 = s->s3;
  if (s->shutdown & SSL_SENT_SHUTDOWN) {
    SSL_PUT_ERR(SSL_F_SSL_WRITE, SSL_R_PROTOCOL_IS_SHUTDOWN);
    return -1;
  }
  if (s3->wbuf_off < s3->wbuf.size()) {
    // Finish an earlier write whose records are already sealed.
    const int r = ssl3_write_flush(s);
    if (r <= 0) return r;
    return num;
  }
  if (s->state != SSL_ST_OK) {
    const int r = SSL_do_handshake(s);
    if (r <= 0) return r;
  }
  if (num == 0) return 0;
  if (s3->wr.block_size > 1 && !(s->options & SSL_OP_DONT_INSERT_EMPTY_FRAGMENTS)) {
    if (ssl3_queue_record(s, SSL3_RT_APPLICATION_DATA, nullptr, 0) <= 0) return -1;
  }
  if (ssl3_queue_record(s, SSL3_RT_APPLICATION_DATA, static_cast<const unsigned char*>(buf), num) <=
      0)
    return -1;
  const int r = ssl3_write_flush(s);
  return r <= 0 ? r : num;
}

int SSL_shutdown(SSL* s) {
  if (!(s->shutdown & SSL_SENT_SHUTDOWN)) {
    s->shutdown |= SSL_SENT_SHUTDOWN;
    if (!s->quiet_shutdown) {
      const unsigned char a[2] = {SSL3_AL_WARNING, SSL_AD_CLOSE_NOTIFY};
      if (ssl3_queue_record(s, SSL3_RT_ALERT, a, 2) <= 0) return -1;
      ssl_info(s, SSL_CB_WRITE_ALERT, (SSL3_AL_WARNING << 8) | SSL_AD_CLOSE_NOTIFY);
    }
  }
  const int r = ssl3_write_flush(s);
  if (r <= 0) return r;
  return (s->shutdown & SSL_RECEIVED_SHUTDOWN) ? 1 : 0;
}

int SSL_get_shutdown(const SSL* s) {
  return s->shutdown;
}
void SSL_set_shutdown(SSL* s, int mode) {
  s->shutdown = mode;
}
int SSL_version(const SSL* s) {
  return s->version;
}

int SSL_get_error(const SSL* s, int ret) {
  if (ret > 0) return SSL_ERROR_NONE;
  if (ERR_peek_error() != 0) return SSL_ERROR_SSL;
  if (ret < 0) {
    if (s->rwstate == SSL_READING && s->rbio && BIO_should_retry(s->rbio))
      return SSL_ERROR_WANT_READ;
    if (s->rwstate == SSL_WRITING && s->wbio && BIO_should_retry(s->wbio))
      return SSL_ERROR_WANT_WRITE;
    if (s->rwstate == SSL_X509_LOOKUP) return SSL_ERROR_WANT_X509_LOOKUP;
    if (s->rwstate == SSL_SPEKE_KEY_LOOKUP) return SSL_ERROR_WANT_SPEKE_KEY;
    if (s->rwstate == SSL_SPEKE_SECRET_LOOKUP) return SSL_ERROR_WANT_SPEKE_SECRET;
  }
  if (ret == 0 && (s->shutdown & SSL_RECEIVED_SHUTDOWN) && s->s3->peer_alert == 0)
    return SSL_ERROR_ZERO_RETURN;
  return SSL_ERROR_SYSCALL;
}

int SSL_want(const SSL* s) {
  return s->rwstate;
}

int SSL_set_cipher_list(SSL* s, const char* str) {
  std::vector<const SSL_CIPHER*> list;
  if (!ssl_create_cipher_list(str, list)) return 0;
  s->cipher_list = std::move(list);
  s->has_cipher_list = true;
  return 1;
}

long SSL_set_tmp_dh(SSL* s, DH* dh) {
  DH* copy = dh ? DHparams_dup(dh) : nullptr;
  if (dh && !copy) return 0;
  DH_free(s->tmp_dh);
  s->tmp_dh = copy;
  return 1;
}
long SSL_set_mode(SSL* s, long mode) {
  return s->mode |= mode;
}
void SSL_set_info_callback(SSL* s, SSL_info_fn cb) {
  s->info_callback = cb;
}
long SSL_ctrl(SSL* s, int cmd, long larg, void* parg) {
  switch (cmd) {
    case SSL_CTRL_SET_TMP_DH:
      return SSL_set_tmp_dh(s, static_cast<DH*>(parg));
    case SSL_CTRL_OPTIONS:
      return static_cast<long>(s->options |= larg);
    case SSL_CTRL_MODE:
      return s->mode |= larg;
    default:
      return 0;
  }
}

void SSL_set_verify(SSL* s, int mode, int (*cb)(int, X509_STORE_CTX*)) {
  s->verify_mode = mode;
  if (cb) s->verify_callback = cb;
}
long SSL_get_verify_result(const SSL* s) {
  return s->verify_result;
}
X509* SSL_get_peer_certificate(const SSL* s) {
  if (!s->session || !s->session->peer) return nullptr;
  X509_up_ref(s->session->peer);
  return s->session->peer;
}
STACK_OF(X509) * SSL_get_peer_cert_chain(const SSL* s) {
  return s->s3->tmp.peer_chain;
}
int SSL_in_init(const SSL* s) {
  return s->state != SSL_ST_OK;
}
const SSL_CIPHER* SSL_get_current_cipher(const SSL* s) {
  return s->session ? s->session->cipher : nullptr;
}
const char* SSL_CIPHER_get_name(const SSL_CIPHER* c) {
  return c ? c->name : "(NONE)";
}
unsigned long SSL_CIPHER_get_id(const SSL_CIPHER* c) {
  return c ? c->id : 0;
}
int SSL_CIPHER_get_bits(const SSL_CIPHER* c, int* alg_bits) {
  if (!c) return 0;
  if (alg_bits) *alg_bits = c->alg_bits;
  return c->strength_bits;
}
const char* SSL_get_cipher_list(const SSL* s, int n) {
  const auto& l = ssl_get_ciphers(s);
  return (n >= 0 && size_t(n) < l.size()) ? l[n]->name : nullptr;
}
int SSL_session_reused(const SSL* s) {
  return s->hit;
}
unsigned long SSL_set_options(SSL* s, unsigned long op) {
  return s->options |= op;
}
void SSL_set_app_data(SSL* s, void* arg) {
  s->app_data = arg;
}
void* SSL_get_app_data(const SSL* s) {
  return s->app_data;
}
const unsigned char* SSL_get_client_random(const SSL* s) {
  return s->s3->client_random;
}
const unsigned char* SSL_get_server_random(const SSL* s) {
  return s->s3->server_random;
}
