// Server handshake: one function per state of the accept state machine.
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cstring>
#include <ctime>

#include "hs/bytes.h"
#include "ssl_locl.h"

namespace {

constexpr size_t kMaxCertList = 102400;

// Reads the hello extensions; 1 go on, -1 after a fatal alert.
int readExtensions(SSL* s, hs::ByteReader& m) {
  if (m.remaining() < 2) return 1;
  // A list that runs past the hello, or has no room for one extension, is
  // passed over.
  hs::ByteReader probe = m;
  hs::ByteReader ext = probe.u16bePrefixed();
  if (!probe.ok() || ext.size() <= 4) return 1;
  m = probe;
  while (ext.remaining() > 4) {
    const int type = ext.u16be();
    hs::ByteReader field = ext.u16bePrefixed();
    const size_t len = field.size();
    std::string_view data = field.view(len);
    if (!ext.ok()) break;  // an extension running past the list is ignored
    // An empty SessionTicket extension (RFC 5077) only says the client
    // understands tickets; it names no PAC.
    if (type == TLSEXT_TYPE_session_ticket && len > 0) {
      SSL_set_pac_opaque(s, reinterpret_cast<const unsigned char*>(data.data()),
                         static_cast<int>(len));
      if (s->pac_opaque_hook) s->pac_opaque_hook(s, s->pac_opaque.data, s->pac_opaque.length);
      if (!s->pac_key.length)
        return ssl3_fatal(s, SSL_F_SSL3_GET_CLIENT_HELLO, SSL_R_SSL_HANDSHAKE_FAILURE,
                          SSL_AD_BAD_CERTIFICATE);
    }
  }
  return 1;
}

// The client's SPEKE block, when the hello carries one right after the
// compression methods: its group entries and modes (views into the hello).
struct SpekeBlock {
  bool present = false;
  hs::ByteReader groups;
  hs::ByteReader modes;
};

// Recognises and frames the block; 1 go on, -1 after a fatal alert.
int readSpekeBlock(SSL* s, hs::ByteReader& m, SpekeBlock& b) {
  static const unsigned char kName[6] = {5, 's', 'p', 'e', 'k', 'e'};
  if (m.remaining() < sizeof kName || std::memcmp(m.current(), kName, sizeof kName) != 0) return 1;
  m.skip(sizeof kName);
  b.groups = m.u16bePrefixed();
  b.modes = m.u8Prefixed();
  if (!m.ok())
    return ssl3_fatal(s, SSL_F_SSL3_GET_CLIENT_HELLO, SSL_R_SSL_HANDSHAKE_FAILURE,
                      SSL_AD_DECODE_ERROR);
  b.present = true;
  return 1;
}

// One group entry: the id of a type-1 entry, -2 for an entry of another
// known type (skipped), -1 when malformed.
long ssl3_get_speke_group_entry(hs::ByteReader& g) {
  switch (g.u8()) {
    case 0:
      g.u16bePrefixed();
      return g.ok() ? -2 : -1;
    case 1: {
      const uint32_t id = g.u32be();
      return g.ok() && id <= 0x7FFFFFFF ? static_cast<long>(id) : -1;
    }
    case 2:
      return g.skip(8) ? -2 : -1;
    default:
      return -1;
  }
}

// Chooses the group (client's order) and mode; 0, or the alert to send.
int ssl3_get_speke_hello_block(SSL* s, SpekeBlock& b) {
  SSL3_STATE* s3 = s->s3;
  s3->speke_group = -1;
  s3->speke_mode = -1;
  while (b.groups.remaining() > 0 && s3->speke_group < 0) {
    const long id = ssl3_get_speke_group_entry(b.groups);
    if (id == -1) return SSL_AD_DECODE_ERROR;
    if (id >= 0 && ssl3_speke_group_allowed(s, static_cast<int>(id))) {
      BIGNUM* prime = ssl3_speke_group_bn(static_cast<int>(id));
      if (!prime) return SSL_AD_INTERNAL_ERROR;
      BN_free(s3->speke_prime);
      s3->speke_prime = prime;
      s3->speke_group = static_cast<int>(id);
    }
  }
  if (s3->speke_group < 0) return SSL_AD_HANDSHAKE_FAILURE;
  while (b.modes.remaining() > 0 && s3->speke_mode < 0) {
    const int mode = b.modes.u8();
    if (ssl3_speke_mode_allowed(s, mode)) s3->speke_mode = mode;
  }
  return s3->speke_mode < 0 ? SSL_AD_HANDSHAKE_FAILURE : 0;
}

int getClientHello(SSL* s) {
  const int F = SSL_F_SSL3_GET_CLIENT_HELLO;
  const int r = ssl3_get_message(s, F, SSL3_MT_CLIENT_HELLO, SSL3_RT_MAX_PLAIN_LENGTH);
  if (r <= 0) return r;
  SSL3_STATE* s3 = s->s3;
  hs::ByteReader m(s3->msg);
  const int version = m.u16be();
  m.bytes(s3->client_random, 32);
  hs::ByteReader sid_field = m.u8Prefixed();
  const size_t sid_len = sid_field.size();
  std::string_view sid = sid_field.view(sid_len);
  hs::ByteReader cs_field = m.u16bePrefixed();
  const size_t cs_len = cs_field.size();
  std::string_view cs = cs_field.view(cs_len);
  hs::ByteReader comp_field = m.u8Prefixed();
  std::string_view comp = comp_field.view(comp_field.size());
  if (!m.ok()) return ssl3_fatal(s, F, SSL_R_LENGTH_MISMATCH, SSL_AD_DECODE_ERROR);
  // The answer is the client's version, capped at the method's highest; a
  // later handshake on the connection must stay at the version it runs.
  const SSL_METHOD* meth = s->ctx->method;
  const int answer = std::min(version, meth->version);
  if (version < meth->min_version || (s3->init_done && answer != s->version))
    return ssl3_fatal(s, F, SSL_R_WRONG_VERSION_NUMBER, SSL_AD_PROTOCOL_VERSION);
  if (sid_len > SSL_MAX_SSL_SESSION_ID_LENGTH)
    return ssl3_fatal(s, F, SSL_R_BAD_SSL_SESSION_ID_LENGTH, SSL_AD_ILLEGAL_PARAMETER);
  if (cs_len < 2 || cs_len % 2)
    return ssl3_fatal(s, F, SSL_R_NO_CIPHERS_SPECIFIED, SSL_AD_ILLEGAL_PARAMETER);
  if (comp.find('\0') == std::string_view::npos)
    return ssl3_fatal(s, F, SSL_R_NO_COMPRESSION_SPECIFIED, SSL_AD_DECODE_ERROR);
  s->client_version = version;
  s->version = answer;
  std::vector<const SSL_CIPHER*> offered;
  for (size_t i = 0; i < cs_len; i += 2) {
    const SSL_CIPHER* c =
        ssl3_get_cipher_by_char(reinterpret_cast<const unsigned char*>(cs.data()) + i);
    if (c && c->valid) offered.push_back(c);
  }
  // Our clients put the SPEKE block straight after the compression methods,
  // before any extensions.
  SpekeBlock speke;
  if (readSpekeBlock(s, m, speke) <= 0) return -1;
  if (readExtensions(s, m) <= 0) return -1;

  s->hit = 0;
  SSL_SESSION* prev =
      ssl_get_prev_session(s, reinterpret_cast<const unsigned char*>(sid.data()), sid_len);
  if (prev && prev->ssl_version == s->version &&
      std::find(offered.begin(), offered.end(), prev->cipher) != offered.end()) {
    SSL_SESSION_free(s->session);
    s->session = prev;
    s->hit = 1;
  } else {
    SSL_SESSION_free(prev);
    if (!ssl_get_new_session(s, true))
      return ssl3_fatal(s, F, SSL_R_MALLOC_FAILURE, SSL_AD_INTERNAL_ERROR);
    s->session->ciphers = offered;
  }

  const SSL_CIPHER* chosen = s->hit ? s->session->cipher : nullptr;
  if (!s->hit && !s->eap_fast) {
    chosen = ssl3_choose_cipher(s, offered, speke.present && ssl3_speke_configured(s->ctx));
    if (!chosen) return ssl3_fatal(s, F, SSL_R_NO_SHARED_CIPHER, SSL_AD_HANDSHAKE_FAILURE);
  }
  if (s->eap_fast) {
    // With a PAC the first of AES128-SHA and RC4-SHA the client offers; else
    // the anonymous provisioning suite.
    const SSL_CIPHER* found = nullptr;
    for (const SSL_CIPHER* c : s->session->ciphers) {
      const bool wanted = s->pac_opaque.length ? (c->id == 0x0300002FUL || c->id == 0x03000005UL)
                                               : c->id == 0x03000034UL;
      if (wanted) {
        found = c;
        break;
      }
    }
    if (found) chosen = found;
    if (!chosen) return ssl3_fatal(s, F, SSL_R_NO_SHARED_CIPHER, SSL_AD_HANDSHAKE_FAILURE);
  }
  if (!s->hit && ssl_cipher_is_speke(chosen)) {
    const int alert = ssl3_get_speke_hello_block(s, speke);
    if (alert) return ssl3_fatal(s, F, SSL_R_SSL_HANDSHAKE_FAILURE, alert);
  }
  s3->tmp.new_cipher = chosen;
  s->session->cipher = chosen;
  s->session->cipher_id = chosen->id;
  s->state = SSL3_ST_SW_SRVR_HELLO;
  return 1;
}

int sendServerHello(SSL* s) {
  SSL3_STATE* s3 = s->s3;
  hs::storeU32be(s3->server_random, static_cast<uint32_t>(std::time(nullptr)));
  if (RAND_bytes(s3->server_random + 4, 28) <= 0)
    return ssl3_fatal(s, SSL_F_SSL3_SEND_SERVER_HELLO, SSL_R_INTERNAL_ERROR, SSL_AD_INTERNAL_ERROR);
  hs::ByteWriter w;
  w.u16be(static_cast<uint16_t>(s->version));
  w.bytes(s3->server_random, 32);
  w.u8Prefixed().bytes(s->session->session_id, s->session->session_id_length);
  w.u16be(static_cast<uint16_t>(s3->tmp.new_cipher->id));
  w.u8(0);
  if (ssl3_send_handshake(s, SSL3_MT_SERVER_HELLO, w.buffer()) <= 0) return -1;
  if (s->eap_fast && s->pac_key.length) ssl3_pac_master_secret(s);
  if (s->hit) {
    s->state = SSL3_ST_SW_CHANGE;
  } else if (ssl_cipher_is_speke(s3->tmp.new_cipher)) {
    s->state = SSL3_ST_SW_SPEKE_PARAMS_A;
  } else if (s->eap_fast && s->pac_key.length) {
    s->server_finishes_first = 1;
    s->state = SSL3_ST_SW_CHANGE;
  } else {
    s->state = SSL3_ST_SW_CERT;
  }
  return 1;
}

int sendServerCertificate(SSL* s) {
  s->state = SSL3_ST_SW_KEY_EXCH;
  if (s->s3->tmp.new_cipher->algorithms & SSL_aNULL) return 1;
  std::vector<unsigned char> body;
  if (!s->ctx->cert || !ssl_add_cert_chain(s, body))
    return ssl3_fatal(s, SSL_F_SSL3_SEND_SERVER_CERTIFICATE, SSL_R_MISSING_RSA_CERTIFICATE,
                      SSL_AD_INTERNAL_ERROR);
  return ssl3_send_handshake(s, SSL3_MT_CERTIFICATE, body);
}

// Signs the key-exchange parameters and appends the signature.
int signParams(SSL* s, hs::ByteWriter& w) {
  const int F = SSL_F_SSL3_SEND_SERVER_KEY_EXCHANGE;
  const unsigned long alg = s->s3->tmp.new_cipher->algorithms;
  if (alg & SSL_aNULL) return 1;
  SSL_CTX* ctx = s->ctx;
  unsigned char hash[36];
  if (!ssl3_params_hash(s, w.buffer().data(), w.buffer().size(), hash))
    return ssl3_fatal(s, F, SSL_R_INTERNAL_ERROR, SSL_AD_INTERNAL_ERROR);
  const bool rsa = (alg & SSL_aRSA) != 0;
  const int op = rsa ? NID_md5_sha1 : EVP_PKEY_DSA;
  const unsigned char* in = rsa ? hash : hash + 16;
  const int in_len = rsa ? 36 : 20;
  const int space = SSL3_RT_MAX_PLAIN_LENGTH - static_cast<int>(w.buffer().size()) - 2;
  std::vector<unsigned char> sig(space > 0 ? space : 0);
  int slen = 0;
  if (ctx->private_key_hook) {
    const int rc =
        ctx->private_key_hook(op, in, in_len, sig.data(), space, &slen, ctx->private_key_hook_arg);
    if (rc != 0 || slen <= 0 || slen > space)
      return ssl3_fatal(s, F, SSL_R_RSA_LIB, SSL_AD_HANDSHAKE_FAILURE);
  } else {
    unsigned int l = 0;
    EVP_PKEY* key = ctx->privatekey;
    const int ok =
        rsa ? RSA_sign(NID_md5_sha1, in, in_len, sig.data(), &l,
                       const_cast<RSA*>(EVP_PKEY_get0_RSA(key)))
            : DSA_sign(op, in, in_len, sig.data(), &l, const_cast<DSA*>(EVP_PKEY_get0_DSA(key)));
    if (ok != 1) {
      SSL_PUT_ERR(F, rsa ? SSL_R_RSA_LIB : SSL_R_DSA_LIB);
      return -1;
    }
    slen = static_cast<int>(l);
  }
  w.u16bePrefixed().bytes(sig.data(), slen);
  return 1;
}

int sendServerKeyExchange(SSL* s) {
  const int F = SSL_F_SSL3_SEND_SERVER_KEY_EXCHANGE;
  SSL3_STATE* s3 = s->s3;
  const SSL_CIPHER* c = s3->tmp.new_cipher;
  s->state = SSL3_ST_SW_CERT_REQ;
  hs::ByteWriter w;
  if (c->algorithms & SSL_kEDH) {
    DH* params = s->tmp_dh ? s->tmp_dh : s->ctx->tmp_dh;
    if (!params) return ssl3_fatal(s, F, SSL_R_MISSING_TMP_DH_KEY, SSL_AD_HANDSHAKE_FAILURE);
    DH_free(s3->tmp.dh);
    s3->tmp.dh = DHparams_dup(params);
    if (!s3->tmp.dh) return ssl3_fatal(s, F, SSL_R_DH_LIB, SSL_AD_INTERNAL_ERROR);
    ssl_dh_preset_private_key(s, s3->tmp.dh);
    if (!DH_generate_key(s3->tmp.dh)) return ssl3_fatal(s, F, SSL_R_DH_LIB, SSL_AD_INTERNAL_ERROR);
    const BIGNUM *p, *g, *pub;
    DH_get0_pqg(s3->tmp.dh, &p, nullptr, &g);
    DH_get0_key(s3->tmp.dh, &pub, nullptr);
    ssl3_put_bignum(w, p);
    ssl3_put_bignum(w, g);
    ssl3_put_bignum(w, pub);
  } else if ((c->algorithms & SSL_kRSA) && ssl_cipher_is_export(c)) {
    const int limit = (c->algo_strength & SSL_EXP56) ? 1024 : 512;
    EVP_PKEY* pub = X509_get0_pubkey(s->ctx->cert);
    if (EVP_PKEY_get_bits(pub) <= limit && !(s->options & SSL_OP_EPHEMERAL_RSA)) return 1;
    if (!s3->tmp.rsa_tmp) {
      if (s->ctx->tmp_rsa) {
        RSA_up_ref(s->ctx->tmp_rsa);
        s3->tmp.rsa_tmp = s->ctx->tmp_rsa;
      } else {
        RSA* rsa = RSA_new();
        BIGNUM* e = BN_new();
        if (!rsa || !e || !BN_set_word(e, RSA_F4) || !RSA_generate_key_ex(rsa, 512, e, nullptr)) {
          RSA_free(rsa);
          BN_free(e);
          return ssl3_fatal(s, F, SSL_R_MISSING_TMP_RSA_KEY, SSL_AD_HANDSHAKE_FAILURE);
        }
        BN_free(e);
        s3->tmp.rsa_tmp = rsa;
      }
    }
    ssl3_put_bignum(w, RSA_get0_n(s3->tmp.rsa_tmp));
    ssl3_put_bignum(w, RSA_get0_e(s3->tmp.rsa_tmp));
  } else {
    return 1;
  }
  if (signParams(s, w) <= 0) return -1;
  return ssl3_send_handshake(s, SSL3_MT_SERVER_KEY_EXCHANGE, w.buffer());
}

int sendCertificateRequest(SSL* s) {
  SSL3_STATE* s3 = s->s3;
  s->state = SSL3_ST_SW_SRVR_DONE;
  const bool once_done = s3->init_done && (s->verify_mode & SSL_VERIFY_CLIENT_ONCE);
  if (!(s->verify_mode & SSL_VERIFY_PEER) || (s3->tmp.new_cipher->algorithms & SSL_aNULL) ||
      once_done)
    return 1;
  hs::ByteWriter w;
  {
    auto types = w.u8Prefixed();
    types.u8(1);  // rsa_sign
    types.u8(2);  // dss_sign
  }
  {
    auto names = w.u16bePrefixed();
    for (int i = 0; s->ctx->client_CA && i < sk_X509_NAME_num(s->ctx->client_CA); ++i) {
      unsigned char* der = nullptr;
      const int l = i2d_X509_NAME(sk_X509_NAME_value(s->ctx->client_CA, i), &der);
      if (l <= 0) continue;
      names.u16bePrefixed().bytes(der, l);
      OPENSSL_free(der);
    }
  }
  s3->tmp.cert_req = true;
  return ssl3_send_handshake(s, SSL3_MT_CERTIFICATE_REQUEST, w.buffer());
}

int getClientCertificate(SSL* s) {
  const int F = SSL_F_SSL3_GET_CLIENT_CERTIFICATE;
  SSL3_STATE* s3 = s->s3;
  const int r = ssl3_get_message(s, F, -1, kMaxCertList);
  if (r <= 0) return r;
  s->state = SSL3_ST_SR_KEY_EXCH;
  const bool required = (s->verify_mode & SSL_VERIFY_FAIL_IF_NO_PEER_CERT) != 0;
  if (s3->msg_type != SSL3_MT_CERTIFICATE) {
    if (required)
      return ssl3_fatal(s, F, SSL_R_PEER_DID_NOT_RETURN_A_CERTIFICATE, SSL_AD_HANDSHAKE_FAILURE);
    s3->reuse_message = true;
    return 1;
  }
  STACK_OF(X509)* chain = ssl_take_peer_chain(s, F);
  if (!chain) return -1;
  if (sk_X509_num(chain) == 0) {
    // An SSL 3.0 client without a certificate sends an alert, never an
    // empty list.
    if (s->version == SSL3_VERSION)
      return ssl3_fatal(s, F, SSL_R_NO_CERTIFICATES_RETURNED, SSL_AD_HANDSHAKE_FAILURE);
    if (required)
      return ssl3_fatal(s, F, SSL_R_PEER_DID_NOT_RETURN_A_CERTIFICATE, SSL_AD_HANDSHAKE_FAILURE);
    return 1;
  }
  if (ssl_verify_peer_chain(s, chain, F) <= 0) return -1;
  X509* leaf = sk_X509_value(chain, 0);
  ssl_set_session_peer(s, leaf);
  s3->tmp.peer_cert_verify_needed = true;
  return 1;
}

int getClientKeyExchange(SSL* s) {
  const int F = SSL_F_SSL3_GET_CLIENT_KEY_EXCHANGE;
  SSL3_STATE* s3 = s->s3;
  const int r = ssl3_get_message(s, F, SSL3_MT_CLIENT_KEY_EXCHANGE, 4096);
  if (r <= 0) return r;
  const unsigned long alg = s3->tmp.new_cipher->algorithms;
  hs::ByteReader m(s3->msg);
  // SSL 3.0 sends the encrypted premaster bare; every other value carries
  // its length.
  const bool bare = (alg & SSL_kRSA) && s->version == SSL3_VERSION;
  hs::ByteReader field = bare ? m.sub(m.remaining()) : m.u16bePrefixed();
  const size_t n = field.size();
  std::string_view v = field.view(n);
  if (!m.ok() || m.remaining() != 0 || n == 0)
    return ssl3_fatal(s, F, SSL_R_LENGTH_MISMATCH, SSL_AD_DECODE_ERROR);
  const unsigned char* in = reinterpret_cast<const unsigned char*>(v.data());
  SecureBytes pre;
  if (alg & SSL_kRSA) {
    SecureBytes buf(in, in + n);
    bool good = false;
    if (!s3->tmp.rsa_tmp && !(s->options & SSL_OP_EPHEMERAL_RSA) && s->ctx->private_key_hook) {
      int out_len = 0;
      const int rc = s->ctx->private_key_hook(SSL_PKEY_OP_RSA_DECRYPT, buf.data(),
                                              static_cast<int>(n), buf.data(), static_cast<int>(n),
                                              &out_len, s->ctx->private_key_hook_arg);
      if (rc != 0 || out_len != 48)
        return ssl3_fatal(s, F, SSL_R_BAD_RSA_DECRYPT, SSL_AD_DECRYPT_ERROR);
      pre.assign(buf.begin(), buf.begin() + 48);
      good = true;
    } else {
      RSA* rsa = s3->tmp.rsa_tmp ? s3->tmp.rsa_tmp
                                 : const_cast<RSA*>(EVP_PKEY_get0_RSA(s->ctx->privatekey));
      if (!rsa) return ssl3_fatal(s, F, SSL_R_MISSING_RSA_CERTIFICATE, SSL_AD_HANDSHAKE_FAILURE);
      SecureBytes out(RSA_size(rsa));
      ERR_set_mark();
      const int l =
          RSA_private_decrypt(static_cast<int>(n), buf.data(), out.data(), rsa, RSA_PKCS1_PADDING);
      ERR_pop_to_mark();
      if (l == 48) {
        pre.assign(out.begin(), out.begin() + 48);
        good = true;
      }
    }
    // A bad block or version gets a random premaster, so the failure shows
    // only at Finished and reveals nothing about the padding.
    if (good && (pre[0] != (s->client_version >> 8) || pre[1] != (s->client_version & 0xFF)))
      good = false;
    if (!good) {
      pre.assign(48, 0);
      if (RAND_bytes(pre.data(), 48) <= 0)
        return ssl3_fatal(s, F, SSL_R_INTERNAL_ERROR, SSL_AD_INTERNAL_ERROR);
    }
  } else if (alg & SSL_kEDH) {
    DH* dh = s3->tmp.dh;
    if (!dh) return ssl3_fatal(s, F, SSL_R_MISSING_TMP_DH_KEY, SSL_AD_HANDSHAKE_FAILURE);
    BIGNUM* y = BN_bin2bn(in, static_cast<int>(n), nullptr);
    const BIGNUM* p = nullptr;
    DH_get0_pqg(dh, &p, nullptr, nullptr);
    if (!ssl_dh_pub_key_in_range(y, p)) {
      BN_free(y);
      return ssl3_fatal(s, F, SSL_R_BAD_DH_PUB_KEY_LENGTH, SSL_AD_ILLEGAL_PARAMETER);
    }
    pre.resize(DH_size(dh));
    const int l = DH_compute_key(pre.data(), y, dh);
    BN_free(y);
    if (l <= 0) return ssl3_fatal(s, F, SSL_R_DH_LIB, SSL_AD_INTERNAL_ERROR);
    pre.resize(l);
  } else {
    return ssl3_fatal(s, F, SSL_R_INTERNAL_ERROR, SSL_AD_HANDSHAKE_FAILURE);
  }
  if (!ssl_generate_master_secret(s, pre.data(), pre.size()))
    return ssl3_fatal(s, F, SSL_R_INTERNAL_ERROR, SSL_AD_INTERNAL_ERROR);
  s->state = s3->tmp.peer_cert_verify_needed ? SSL3_ST_SR_CERT_VRFY : SSL3_ST_SR_CHANGE;
  return 1;
}

int getCertVerify(SSL* s) {
  const int F = SSL_F_SSL3_GET_CERT_VERIFY;
  SSL3_STATE* s3 = s->s3;
  const int r = ssl3_get_message(s, F, SSL3_MT_CERTIFICATE_VERIFY, SSL3_RT_MAX_PLAIN_LENGTH);
  if (r <= 0) return r;
  hs::ByteReader m(s3->msg);
  hs::ByteReader sig_field = m.u16bePrefixed();
  const size_t n = sig_field.size();
  std::string_view sig = sig_field.view(n);
  if (!m.ok() || m.remaining() != 0)
    return ssl3_fatal(s, F, SSL_R_LENGTH_MISMATCH, SSL_AD_DECODE_ERROR);
  EVP_PKEY* pk = X509_get0_pubkey(s->session->peer);
  const int type = pk ? EVP_PKEY_get_base_id(pk) : EVP_PKEY_NONE;
  if (!ssl_verify_md5_sha1(pk, type, s3->tmp.cert_verify_md,
                           reinterpret_cast<const unsigned char*>(sig.data()), n))
    return ssl3_fatal(s, F, SSL_R_BAD_SIGNATURE, SSL_AD_DECRYPT_ERROR);
  s->state = SSL3_ST_SR_CHANGE;
  return 1;
}

// --- SPEKE ---------------------------------------------------------------------------

constexpr int kSpekeF = SSL_F_SSL3_GET_KEY_EXCHANGE;

// Message 128 (in mode 1 with the identity-protection key), then
// ServerHelloDone.
int ssl3_send_speke_params(SSL* s) {
  SSL3_STATE* s3 = s->s3;
  hs::ByteWriter w;
  w.u8(static_cast<uint8_t>(s3->speke_group));
  w.u8(static_cast<uint8_t>(s3->speke_mode));
  if (s3->speke_mode == 1) {
    if (ssl3_speke_server_id_key(s) <= 0)
      return ssl3_fatal(s, kSpekeF, SSL_R_MALLOC_FAILURE, SSL_AD_INTERNAL_ERROR);
    const BIGNUM *p, *g, *pub;
    DH_get0_pqg(s3->speke_id_dh, &p, nullptr, &g);
    DH_get0_key(s3->speke_id_dh, &pub, nullptr);
    ssl3_put_bignum(w, p);
    ssl3_put_bignum(w, g);
    ssl3_put_bignum(w, pub);
  }
  if (ssl3_send_handshake(s, SSL3_MT_SPEKE_PARAMS, w.buffer()) <= 0 ||
      ssl3_send_handshake(s, SSL3_MT_SERVER_DONE, {}) <= 0)
    return -1;
  s->state = SSL3_ST_SR_SPEKE_IDENTITY_A;
  return 1;
}

// Message 129: the client's identity, in the clear or encrypted.
int ssl3_get_speke_identity(SSL* s) {
  const int F = SSL_F_SSL3_GET_CLIENT_CERTIFICATE;
  SSL3_STATE* s3 = s->s3;
  const int r = ssl3_get_message(s, F, SSL3_MT_SPEKE_IDENTITY, SSL3_RT_MAX_PLAIN_LENGTH);
  if (r <= 0) return r;
  hs::ByteReader m(s3->msg);
  int alert = 0;
  if (s3->speke_mode == 0) {
    hs::ByteReader id = m.u16bePrefixed();
    if (!m.ok())
      alert = SSL_AD_DECODE_ERROR;
    else if (ssl3_speke_store_identity(s, id.current(), static_cast<int>(id.size())) <= 0)
      alert = SSL_AD_INTERNAL_ERROR;
  } else if (s3->speke_mode == 1) {
    alert = ssl3_speke_decrypt_identity(s, m);
  } else {
    alert = SSL_AD_INTERNAL_ERROR;
  }
  if (alert == SSL_AD_ACCESS_DENIED) return ssl3_fatal(s, F, SSL_R_BN_LIB, alert);
  if (alert) return ssl3_fatal(s, F, SSL_R_LENGTH_MISMATCH, alert);
  s->state = SSL3_ST_SR_SPEKE_PUBLIC_A;
  return 1;
}

// Message 130: the client's public value.
int ssl3_get_speke_client_public(SSL* s) {
  const int r = ssl3_speke_get_public(s, SSL3_MT_SPEKE_CLIENT_PUBLIC);
  if (r <= 0) return r;
  s->state = SSL3_ST_SW_SPEKE_PUBLIC_A;
  return 1;
}

// Message 131, once the application has looked the identity up and
// installed a key or a public value.
int ssl3_send_speke_server_public(SSL* s) {
  SSL3_STATE* s3 = s->s3;
  if (s3->speke_key_state == 0) return ssl3_speke_wait(s, SSL_SPEKE_KEY_LOOKUP);
  s->rwstate = SSL_NOTHING;
  if (!s3->speke_public) return ssl3_fatal(s, kSpekeF, SSL_R_BN_LIB, SSL_AD_ACCESS_DENIED);
  if (s3->speke_secret_state == 0 && s3->speke_dh)
    ssl3_speke_compute_premaster(s, s3->speke_peer_public);
  if (s3->speke_secret_state == -1)
    return ssl3_fatal(s, kSpekeF, SSL_R_BN_LIB, SSL_AD_ACCESS_DENIED);
  hs::ByteWriter w;
  ssl3_put_bignum(w, s3->speke_public);
  if (ssl3_send_handshake(s, SSL3_MT_SPEKE_SERVER_PUBLIC, w.buffer()) <= 0) return -1;
  if (s3->speke_secret_state == 1) {
    // With the key here the Finished messages confirm it, ours first.
    s->server_finishes_first = 1;
    s->state = SSL3_ST_SW_CHANGE;
  } else {
    s->state = SSL3_ST_SW_SPEKE_VERIFIER_REQUEST_A;
  }
  return 1;
}

// Message 132: the client's verifier.
int ssl3_get_speke_verifier(SSL* s) {
  SSL3_STATE* s3 = s->s3;
  const int r = ssl3_get_message(s, kSpekeF, SSL3_MT_SPEKE_VERIFIER, SSL3_RT_MAX_PLAIN_LENGTH);
  if (r <= 0) return r;
  hs::ByteReader m(s3->msg);
  hs::ByteReader field = m.u16bePrefixed();
  if (!m.ok()) return ssl3_fatal(s, kSpekeF, SSL_R_LENGTH_MISMATCH, SSL_AD_DECODE_ERROR);
  if (s3->speke_peer_verifier)
    OPENSSL_clear_free(s3->speke_peer_verifier, s3->speke_peer_verifier_length);
  s3->speke_peer_verifier = nullptr;
  s3->speke_peer_verifier_length = 0;
  if (field.size()) {
    s3->speke_peer_verifier = static_cast<unsigned char*>(OPENSSL_malloc(field.size()));
    if (!s3->speke_peer_verifier)
      return ssl3_fatal(s, kSpekeF, SSL_R_BN_LIB, SSL_AD_INTERNAL_ERROR);
    std::memcpy(s3->speke_peer_verifier, field.current(), field.size());
    s3->speke_peer_verifier_length = static_cast<int>(field.size());
  }
  s->state = SSL3_ST_SR_SPEKE_CHECK;
  return 1;
}

// The client proves the key: its verifier must equal ours, computed once the
// application has installed the premaster.
int spekeCheck(SSL* s) {
  SSL3_STATE* s3 = s->s3;
  if (s3->speke_secret_state == 0) return ssl3_speke_wait(s, SSL_SPEKE_SECRET_LOOKUP);
  s->rwstate = SSL_NOTHING;
  const bool same =
      s3->speke_secret_state == 1 && s3->speke_verifier && s3->speke_peer_verifier &&
      s3->speke_verifier_length > 0 &&
      s3->speke_verifier_length == s3->speke_peer_verifier_length &&
      CRYPTO_memcmp(s3->speke_verifier, s3->speke_peer_verifier, s3->speke_verifier_length) == 0;
  if (!same) return ssl3_fatal(s, kSpekeF, SSL_R_BN_LIB, SSL_AD_ACCESS_DENIED);
  s->state = SSL3_ST_SR_CHANGE;
  return 1;
}

int acceptStep(SSL* s) {
  SSL3_STATE* s3 = s->s3;
  switch (s->state) {
    case SSL_ST_BEFORE:
      ssl_info(s, SSL_CB_HANDSHAKE_START, 1);
      s->in_handshake = 1;
      s->hit = 0;
      s->server_finishes_first = 0;
      s3->tmp.key_block.clear();
      s3->tmp.cert_req = false;
      s3->tmp.peer_cert_verify_needed = false;
      s3->reuse_message = false;
      ssl3_init_finished_mac(s);
      s->state = SSL3_ST_SR_CLNT_HELLO;
      return 1;
    case SSL3_ST_SR_CLNT_HELLO:
      return getClientHello(s);
    case SSL3_ST_SW_SRVR_HELLO:
      return sendServerHello(s);
    case SSL3_ST_SW_CERT:
      return sendServerCertificate(s);
    case SSL3_ST_SW_KEY_EXCH:
      return sendServerKeyExchange(s);
    case SSL3_ST_SW_CERT_REQ:
      return sendCertificateRequest(s);
    case SSL3_ST_SW_SRVR_DONE:
      if (ssl3_send_handshake(s, SSL3_MT_SERVER_DONE, {}) <= 0) return -1;
      s->state = s3->tmp.cert_req ? SSL3_ST_SR_CERT : SSL3_ST_SR_KEY_EXCH;
      return 1;
    case SSL3_ST_SR_CERT:
      return getClientCertificate(s);
    case SSL3_ST_SR_KEY_EXCH:
      return getClientKeyExchange(s);
    case SSL3_ST_SR_CERT_VRFY:
      return getCertVerify(s);
    case SSL3_ST_SR_CHANGE: {
      const int r = ssl3_get_change_cipher_spec(s, SSL_F_SSL3_ACCEPT);
      if (r <= 0) return r;
      s->state = SSL3_ST_SR_FINISHED;
      return 1;
    }
    case SSL3_ST_SR_FINISHED: {
      const int r = ssl3_get_finished(s, SSL_F_SSL3_ACCEPT);
      if (r <= 0) return r;
      s->state = ssl3_server_finishes_first(s) ? SSL3_ST_SW_FLUSH : SSL3_ST_SW_CHANGE;
      return 1;
    }
    case SSL3_ST_SW_CHANGE:
      if (ssl3_send_change_cipher_spec(s) <= 0) return -1;
      s->state = SSL3_ST_SW_FINISHED;
      return 1;
    case SSL3_ST_SW_FINISHED:
      if (ssl3_send_finished(s) <= 0) return -1;
      s->state = ssl3_server_finishes_first(s) ? SSL3_ST_SR_CHANGE : SSL3_ST_SW_FLUSH;
      return 1;
    case SSL3_ST_SW_FLUSH:
      s->state = SSL_ST_OK;
      return 1;
    case SSL3_ST_SW_SPEKE_PARAMS_A:
      return ssl3_send_speke_params(s);
    case SSL3_ST_SR_SPEKE_IDENTITY_A:
      return ssl3_get_speke_identity(s);
    case SSL3_ST_SR_SPEKE_PUBLIC_A:
      return ssl3_get_speke_client_public(s);
    case SSL3_ST_SW_SPEKE_PUBLIC_A:
      return ssl3_send_speke_server_public(s);
    case SSL3_ST_SW_SPEKE_VERIFIER_REQUEST_A:
      if (ssl3_send_handshake(s, SSL3_MT_SPEKE_VERIFIER_REQUEST, {}) <= 0) return -1;
      s->state = SSL3_ST_SR_SPEKE_VERIFIER_A;
      return 1;
    case SSL3_ST_SR_SPEKE_VERIFIER_A:
      return ssl3_get_speke_verifier(s);
    case SSL3_ST_SR_SPEKE_CHECK:
      return spekeCheck(s);
    default:
      SSL_PUT_ERR(SSL_F_SSL3_ACCEPT, SSL_R_UNKNOWN_PROTOCOL);
      return -1;
  }
}

}  // namespace

int ssl3_accept(SSL* s) {
  return ssl3_run_states(s, acceptStep);
}
