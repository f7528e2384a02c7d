// Sessions: their objects, the server's cache and the choice of a session to
// resume.
#include <openssl/rand.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <string>

#include "ssl_locl.h"

namespace {

long monotonicSeconds() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long>(ts.tv_sec);
}

}  // namespace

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
