// Library start-up, the methods and the connections: the application calls
// (handshake, read, write, shutdown, errors) and the connection's settings.
// Errors, contexts and sessions have files of their own.
#include <openssl/err.h>
#include <openssl/provider.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "ssl_locl.h"

namespace {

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
  ssl_load_error_strings();
}

std::once_flag g_once;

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
