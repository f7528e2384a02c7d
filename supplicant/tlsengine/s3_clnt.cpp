// Client handshake: one function per state of the connect state machine.
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cstring>
#include <ctime>

#include "hs/bytes.h"
#include "ssl_locl.h"

namespace {

constexpr size_t kMaxCertList = 102400;

// A u16-prefixed big-endian number; null when cut short or empty. `bytes`
// receives the number as sent.
BIGNUM* readBignum(hs::ByteReader& r, std::string_view* bytes = nullptr) {
  hs::ByteReader b = r.u16bePrefixed();
  std::string_view v = b.view(b.size());
  if (!r.ok() || v.empty()) return nullptr;
  if (bytes) *bytes = v;
  return BN_bin2bn(reinterpret_cast<const unsigned char*>(v.data()), static_cast<int>(v.size()),
                   nullptr);
}

// The groups and modes offered for SPEKE, right after the compression methods.
void writeSpekeBlock(SSL* s, hs::ByteWriter& w) {
  const SSL_CTX* ctx = s->ctx;
  w.u8Prefixed().bytes("speke");
  {
    auto groups = w.u16bePrefixed();
    for (int i = 0; i < ctx->speke_group_count; ++i) {
      groups.u8(1);
      groups.u32be(static_cast<uint32_t>(ctx->speke_groups[i]));
    }
  }
  auto modes = w.u8Prefixed();
  for (int i = 0; i < ctx->speke_mode_count; ++i) modes.u8(ctx->speke_modes[i]);
}

int clientHello(SSL* s) {
  SSL3_STATE* s3 = s->s3;
  SSL_SESSION* sess = s->session;
  // A first handshake offers the method's highest version; a later one keeps
  // the version the connection runs.
  const SSL_METHOD* meth = s->ctx->method;
  const int offer = s3->init_done ? s->version : meth->version;
  const bool resumable =
      sess && sess->session_id_length && sess->master_key_length && sess->cipher &&
      sess->ssl_version >= meth->min_version && sess->ssl_version <= offer &&
      !(s->renegotiate && (s->options & SSL_OP_NO_SESSION_RESUMPTION_ON_RENEGOTIATION));
  if (!resumable && !ssl_get_new_session(s, false))
    return ssl3_fatal(s, SSL_F_SSL3_CLIENT_HELLO, SSL_R_MALLOC_FAILURE, SSL_AD_INTERNAL_ERROR);
  const uint32_t now = static_cast<uint32_t>(std::time(nullptr));
  hs::storeU32be(s3->client_random, now);
  if (RAND_bytes(s3->client_random + 4, 28) <= 0)
    return ssl3_fatal(s, SSL_F_SSL3_CLIENT_HELLO, SSL_R_INTERNAL_ERROR, SSL_AD_INTERNAL_ERROR);
  s->client_version = offer;

  hs::ByteWriter w;
  w.u16be(static_cast<uint16_t>(offer));
  w.bytes(s3->client_random, 32);
  w.u8Prefixed().bytes(s->session->session_id, s->session->session_id_length);
  if (s->eap_fast) {
    // EAP-FAST with a PAC offers AES128-SHA, then RC4-SHA (servers on current
    // TLS libraries no longer speak RC4, RFC 7465); without one only the
    // anonymous provisioning suite.
    SSL_set_cipher_list(s, s->pac_opaque.length ? "AES128-SHA:RC4-SHA:" : "ADH-AES128-SHA:");
  }
  const std::vector<const SSL_CIPHER*> offered = ssl_client_ciphers(s);
  {
    auto suites = w.u16bePrefixed();
    for (const SSL_CIPHER* c : offered) suites.u16be(static_cast<uint16_t>(c->id));
    if (suites.buffer().empty())
      return ssl3_fatal(s, SSL_F_SSL3_CLIENT_HELLO, SSL_R_NO_CIPHERS_SPECIFIED,
                        SSL_AD_INTERNAL_ERROR);
  }
  w.u8Prefixed().u8(0);  // null compression only
  if (std::any_of(offered.begin(), offered.end(), ssl_cipher_is_speke)) writeSpekeBlock(s, w);
  if (s->eap_fast && s->pac_opaque.length) {
    auto extensions = w.u16bePrefixed();
    extensions.u16be(TLSEXT_TYPE_session_ticket);
    extensions.u16bePrefixed().bytes(s->pac_opaque.data, s->pac_opaque.length);
  }
  if (!w.ok() || w.buffer().size() > SSL3_RT_MAX_PLAIN_LENGTH)
    return ssl3_fatal(s, SSL_F_SSL3_CLIENT_HELLO, SSL_R_INTERNAL_ERROR, SSL_AD_INTERNAL_ERROR);
  if (ssl3_send_handshake(s, SSL3_MT_CLIENT_HELLO, w.buffer()) <= 0) return -1;
  s->state = SSL3_ST_CR_SRVR_HELLO;
  return 1;
}

int getServerHello(SSL* s) {
  const int F = SSL_F_SSL3_GET_SERVER_HELLO;
  const int r = ssl3_get_message(s, F, SSL3_MT_SERVER_HELLO, SSL3_RT_MAX_PLAIN_LENGTH);
  if (r <= 0) return r;
  SSL3_STATE* s3 = s->s3;
  hs::ByteReader m(s3->msg);
  const int version = m.u16be();
  // The server may answer with a lower version the method also speaks.
  if (m.ok() && (version < s->ctx->method->min_version || version > s->client_version ||
                 (s->s3->init_done && version != s->version)))
    return ssl3_fatal(s, F, SSL_R_WRONG_VERSION_NUMBER, SSL_AD_PROTOCOL_VERSION);
  if (m.ok()) s->version = version;
  m.bytes(s3->server_random, 32);
  hs::ByteReader sid_field = m.u8Prefixed();
  const size_t sid_len = sid_field.size();
  std::string_view sid = sid_field.view(sid_len);
  const uint8_t* code = m.current();
  m.skip(2);
  const int comp = m.u8();
  if (!m.ok()) return ssl3_fatal(s, F, SSL_R_LENGTH_MISMATCH, SSL_AD_DECODE_ERROR);
  if (sid_len > SSL_MAX_SSL_SESSION_ID_LENGTH)
    return ssl3_fatal(s, F, SSL_R_BAD_SSL_SESSION_ID_LENGTH, SSL_AD_ILLEGAL_PARAMETER);
  const SSL_CIPHER* c = ssl3_get_cipher_by_char(code);
  const auto mine = ssl_client_ciphers(s);
  if (!c || std::find(mine.begin(), mine.end(), c) == mine.end())
    return ssl3_fatal(s, F, SSL_R_UNKNOWN_CIPHER_RETURNED, SSL_AD_ILLEGAL_PARAMETER);
  if (comp != 0) return ssl3_fatal(s, F, SSL_R_BAD_DECOMPRESSION, SSL_AD_ILLEGAL_PARAMETER);

  SSL_SESSION* sess = s->session;
  if (sid_len && sid_len == sess->session_id_length && sess->master_key_length &&
      std::memcmp(sid.data(), sess->session_id, sid_len) == 0) {
    if (sess->cipher != c)
      return ssl3_fatal(s, F, SSL_R_UNKNOWN_CIPHER_RETURNED, SSL_AD_ILLEGAL_PARAMETER);
    if (sess->ssl_version != version)
      return ssl3_fatal(s, F, SSL_R_WRONG_VERSION_NUMBER, SSL_AD_PROTOCOL_VERSION);
    s->hit = 1;
  } else {
    s->hit = 0;
    if (sess->session_id_length || sess->master_key_length) {
      if (!ssl_get_new_session(s, false))
        return ssl3_fatal(s, F, SSL_R_MALLOC_FAILURE, SSL_AD_INTERNAL_ERROR);
      sess = s->session;
    }
    sess->session_id_length = static_cast<unsigned>(sid_len);
    std::memcpy(sess->session_id, sid.data(), sid_len);
    sess->cipher = c;
    sess->cipher_id = c->id;
    sess->ssl_version = version;
  }
  s3->tmp.new_cipher = c;
  if (s->eap_fast && s->pac_opaque.length) ssl3_pac_master_secret(s);
  // Extensions the server may echo are skipped, but must be well formed.
  if (m.remaining() > 0) {
    m.u16bePrefixed();
    if (!m.ok() || m.remaining() != 0)
      return ssl3_fatal(s, F, SSL_R_LENGTH_MISMATCH, SSL_AD_DECODE_ERROR);
  }
  if (s->hit) {
    s->state = SSL3_ST_CR_CHANGE;
  } else if (ssl_cipher_is_speke(c)) {
    s->state = SSL3_ST_CR_SPEKE_PARAMS_A;
  } else if (s->eap_fast && s->pac_key.length) {
    s->server_finishes_first = 1;
    s->state = SSL3_ST_CR_CHANGE;
  } else {
    s->state = SSL3_ST_CR_CERT;
  }
  return 1;
}

int getServerCertificate(SSL* s) {
  const int F = SSL_F_SSL3_GET_SERVER_CERTIFICATE;
  const SSL_CIPHER* c = s->s3->tmp.new_cipher;
  if (c->algorithms & SSL_aNULL) {
    s->state = SSL3_ST_CR_KEY_EXCH;
    return 1;
  }
  const int r = ssl3_get_message(s, F, SSL3_MT_CERTIFICATE, kMaxCertList);
  if (r <= 0) return r;
  STACK_OF(X509)* chain = ssl_take_peer_chain(s, F);
  if (!chain) return -1;
  if (sk_X509_num(chain) == 0)
    return ssl3_fatal(s, F, SSL_R_NO_CERTIFICATES_RETURNED, SSL_AD_HANDSHAKE_FAILURE);
  if (ssl_verify_peer_chain(s, chain, F) <= 0) return -1;
  X509* leaf = sk_X509_value(chain, 0);
  const int type = EVP_PKEY_get_base_id(X509_get0_pubkey(leaf));
  if (((c->algorithms & SSL_aRSA) && type != EVP_PKEY_RSA) ||
      ((c->algorithms & SSL_aDSS) && type != EVP_PKEY_DSA))
    return ssl3_fatal(s, SSL_F_SSL3_CHECK_CERT_AND_ALGORITHM, SSL_R_UNKNOWN_CERTIFICATE_TYPE,
                      SSL_AD_UNSUPPORTED_CERTIFICATE);
  ssl_set_session_peer(s, leaf);
  s->state = SSL3_ST_CR_KEY_EXCH;
  return 1;
}

int verifyParamsSignature(SSL* s, const unsigned char* params, size_t plen, hs::ByteReader& m) {
  const int F = SSL_F_SSL3_GET_KEY_EXCHANGE;
  const SSL_CIPHER* c = s->s3->tmp.new_cipher;
  if (c->algorithms & SSL_aNULL) {
    if (m.remaining() != 0)
      return ssl3_fatal(s, F, SSL_R_EXTRA_DATA_IN_MESSAGE, SSL_AD_DECODE_ERROR);
    return 1;
  }
  hs::ByteReader sig_field = m.u16bePrefixed();
  const size_t sl = sig_field.size();
  std::string_view sig = sig_field.view(sl);
  if (!m.ok() || m.remaining() != 0)
    return ssl3_fatal(s, F, SSL_R_WRONG_SIGNATURE_LENGTH, SSL_AD_DECODE_ERROR);
  unsigned char hash[36];
  if (!ssl3_params_hash(s, params, plen, hash))
    return ssl3_fatal(s, F, SSL_R_INTERNAL_ERROR, SSL_AD_INTERNAL_ERROR);
  // The suite, not the certificate, says which kind of signature to expect.
  const int type = (c->algorithms & SSL_aRSA)   ? EVP_PKEY_RSA
                   : (c->algorithms & SSL_aDSS) ? EVP_PKEY_DSA
                                                : EVP_PKEY_NONE;
  if (!ssl_verify_md5_sha1(X509_get0_pubkey(s->session->peer), type, hash,
                           reinterpret_cast<const unsigned char*>(sig.data()), sl))
    return ssl3_fatal(s, F, SSL_R_BAD_SIGNATURE, SSL_AD_DECRYPT_ERROR);
  return 1;
}

int getKeyExchange(SSL* s) {
  const int F = SSL_F_SSL3_GET_KEY_EXCHANGE;
  SSL3_STATE* s3 = s->s3;
  const SSL_CIPHER* c = s3->tmp.new_cipher;
  const int r = ssl3_get_message(s, F, -1, SSL3_RT_MAX_PLAIN_LENGTH);
  if (r <= 0) return r;
  if (s3->msg_type != SSL3_MT_SERVER_KEY_EXCHANGE) {
    if (c->algorithms & SSL_kEDH)
      return ssl3_fatal(s, F, SSL_R_UNEXPECTED_MESSAGE, SSL_AD_UNEXPECTED_MESSAGE);
    s3->reuse_message = true;
    s->state = SSL3_ST_CR_CERT_REQ;
    return 1;
  }
  hs::ByteReader m(s3->msg);
  if (c->algorithms & SSL_kRSA) {
    // Only export suites carry a temporary RSA key.
    BIGNUM* n = readBignum(m);
    BIGNUM* e = readBignum(m);
    const size_t plen = m.pos();
    RSA* rsa = RSA_new();
    if (!n || !e || !rsa || !RSA_set0_key(rsa, n, e, nullptr)) {
      BN_free(n);
      BN_free(e);
      RSA_free(rsa);
      return ssl3_fatal(s, F, SSL_R_LENGTH_MISMATCH, SSL_AD_DECODE_ERROR);
    }
    EVP_PKEY* pk = EVP_PKEY_new();
    if (!pk || !EVP_PKEY_assign_RSA(pk, rsa)) {
      EVP_PKEY_free(pk);
      RSA_free(rsa);
      return ssl3_fatal(s, F, SSL_R_RSA_LIB, SSL_AD_INTERNAL_ERROR);
    }
    EVP_PKEY_free(s3->tmp.peer_rsa_tmp);
    s3->tmp.peer_rsa_tmp = pk;
    if (verifyParamsSignature(s, s3->msg.data(), plen, m) <= 0) return -1;
  } else if (c->algorithms & SSL_kEDH) {
    std::string_view p_bytes;
    BIGNUM* p = readBignum(m, &p_bytes);
    BIGNUM* g = readBignum(m);
    BIGNUM* y = readBignum(m);
    const size_t plen = m.pos();
    DH* dh = DH_new();
    if (!p || !g || !y || !dh || !DH_set0_pqg(dh, p, nullptr, g)) {
      BN_free(p);
      BN_free(g);
      BN_free(y);
      DH_free(dh);
      return ssl3_fatal(s, F, SSL_R_LENGTH_MISMATCH, SSL_AD_DECODE_ERROR);
    }
    if (!DH_set0_key(dh, y, nullptr)) {
      BN_free(y);
      DH_free(dh);
      return ssl3_fatal(s, F, SSL_R_DH_LIB, SSL_AD_INTERNAL_ERROR);
    }
    DH_free(s3->tmp.peer_dh);
    s3->tmp.peer_dh = dh;
    if (s->eap_fast) {
      const unsigned char* pb = reinterpret_cast<const unsigned char*>(p_bytes.data());
      if (ssl3_fast_check_dh_prime(s, pb, static_cast<int>(p_bytes.size())) != 0 ||
          !BN_is_word(g, 2))
        return ssl3_fatal(s, F, SSL_R_BAD_DH_P_LENGTH, SSL_AD_INSUFFICIENT_SECURITY);
    }
    if (!ssl_dh_pub_key_in_range(y, p))
      return ssl3_fatal(s, F, SSL_R_BAD_DH_PUB_KEY_LENGTH, SSL_AD_ILLEGAL_PARAMETER);
    if (verifyParamsSignature(s, s3->msg.data(), plen, m) <= 0) return -1;
  } else {
    return ssl3_fatal(s, F, SSL_R_UNEXPECTED_MESSAGE, SSL_AD_UNEXPECTED_MESSAGE);
  }
  s->state = SSL3_ST_CR_CERT_REQ;
  return 1;
}

int getCertificateRequest(SSL* s) {
  const int F = SSL_F_SSL3_GET_CERTIFICATE_REQUEST;
  SSL3_STATE* s3 = s->s3;
  const int r = ssl3_get_message(s, F, -1, kMaxCertList);
  if (r <= 0) return r;
  s->state = SSL3_ST_CR_SRVR_DONE;
  if (s3->msg_type != SSL3_MT_CERTIFICATE_REQUEST) {
    s3->reuse_message = true;
    return 1;
  }
  if (s3->tmp.new_cipher->algorithms & SSL_aNULL)
    return ssl3_fatal(s, F, SSL_R_UNEXPECTED_MESSAGE, SSL_AD_HANDSHAKE_FAILURE);
  hs::ByteReader m(s3->msg);
  hs::ByteReader type_field = m.u8Prefixed();
  std::string_view types = type_field.view(type_field.size());
  hs::ByteReader list = m.u16bePrefixed();
  if (!m.ok() || m.remaining() != 0)
    return ssl3_fatal(s, F, SSL_R_LENGTH_MISMATCH, SSL_AD_DECODE_ERROR);
  STACK_OF(X509_NAME)* names = sk_X509_NAME_new_null();
  while (names && list.remaining() > 0) {
    hs::ByteReader name = list.u16bePrefixed();
    const size_t l = name.size();
    std::string_view der = name.view(l);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
    X509_NAME* n = list.ok() ? d2i_X509_NAME(nullptr, &p, static_cast<long>(l)) : nullptr;
    if (!n || p != reinterpret_cast<const unsigned char*>(der.data()) + l) {
      X509_NAME_free(n);
      sk_X509_NAME_pop_free(names, X509_NAME_free);
      return ssl3_fatal(s, F, SSL_R_LENGTH_MISMATCH, SSL_AD_DECODE_ERROR);
    }
    sk_X509_NAME_push(names, n);
  }
  sk_X509_NAME_pop_free(s3->tmp.ca_names, X509_NAME_free);
  s3->tmp.ca_names = names;
  s3->tmp.ctype.assign(types.begin(), types.end());
  s3->tmp.cert_req = true;
  return 1;
}

int getServerDone(SSL* s) {
  const int F = SSL_F_SSL3_GET_SERVER_DONE;
  const int r = ssl3_get_message(s, F, SSL3_MT_SERVER_DONE, 30);
  if (r <= 0) return r;
  if (!s->s3->msg.empty()) return ssl3_fatal(s, F, SSL_R_LENGTH_MISMATCH, SSL_AD_DECODE_ERROR);
  if (s->s3->tmp.cert_req)
    s->state = SSL3_ST_CW_CERT;
  else if (ssl_cipher_is_speke(s->s3->tmp.new_cipher))
    s->state = SSL3_ST_CW_SPEKE_IDENTITY_A;
  else
    s->state = SSL3_ST_CW_KEY_EXCH;
  return 1;
}

int sendClientCertificate(SSL* s) {
  std::vector<unsigned char> body;
  const bool have = s->ctx->cert && s->ctx->privatekey;
  if (have) {
    if (!ssl_add_cert_chain(s, body))
      return ssl3_fatal(s, SSL_F_SSL3_SEND_CLIENT_CERTIFICATE, SSL_R_X509_LIB,
                        SSL_AD_INTERNAL_ERROR);
  } else if (s->version == SSL3_VERSION) {
    // SSL 3.0 says "no certificate" with a warning instead of a message.
    s->s3->tmp.cert_sent = false;
    ssl3_send_alert(s, SSL3_AL_WARNING, SSL_AD_NO_CERTIFICATE);
    s->state = SSL3_ST_CW_KEY_EXCH;
    return 1;
  } else {
    body = {0, 0, 0};  // TLS: an empty list says "no certificate"
  }
  s->s3->tmp.cert_sent = have;
  if (ssl3_send_handshake(s, SSL3_MT_CERTIFICATE, body) <= 0) return -1;
  s->state = SSL3_ST_CW_KEY_EXCH;
  return 1;
}

int sendClientKeyExchange(SSL* s) {
  const int F = SSL_F_SSL3_SEND_CLIENT_KEY_EXCHANGE;
  SSL3_STATE* s3 = s->s3;
  const unsigned long alg = s3->tmp.new_cipher->algorithms;
  hs::ByteWriter w;
  SecureBytes pre;
  if (alg & SSL_kRSA) {
    EVP_PKEY* pk = s3->tmp.peer_rsa_tmp ? s3->tmp.peer_rsa_tmp : X509_get0_pubkey(s->session->peer);
    RSA* rsa = pk ? const_cast<RSA*>(EVP_PKEY_get0_RSA(pk)) : nullptr;
    if (!rsa) return ssl3_fatal(s, F, SSL_R_MISSING_RSA_CERTIFICATE, SSL_AD_INTERNAL_ERROR);
    pre.resize(48);
    hs::storeU16be(pre.data(), static_cast<uint16_t>(s->client_version));
    if (RAND_bytes(pre.data() + 2, 46) <= 0)
      return ssl3_fatal(s, F, SSL_R_INTERNAL_ERROR, SSL_AD_INTERNAL_ERROR);
    std::vector<unsigned char> enc(RSA_size(rsa));
    const int n = RSA_public_encrypt(48, pre.data(), enc.data(), rsa, RSA_PKCS1_PADDING);
    if (n <= 0) return ssl3_fatal(s, F, SSL_R_BAD_RSA_ENCRYPT, SSL_AD_INTERNAL_ERROR);
    // SSL 3.0 sends the encrypted premaster bare, TLS with its length.
    if (s->version != SSL3_VERSION)
      w.u16bePrefixed().bytes(enc.data(), n);
    else
      w.bytes(enc.data(), n);
  } else if (alg & SSL_kEDH) {
    DH* peer = s3->tmp.peer_dh;
    if (!peer) return ssl3_fatal(s, F, SSL_R_MISSING_DH_KEY, SSL_AD_HANDSHAKE_FAILURE);
    const BIGNUM *p, *g, *y;
    DH_get0_pqg(peer, &p, nullptr, &g);
    DH_get0_key(peer, &y, nullptr);
    DH* dh = DH_new();
    BIGNUM* pc = BN_dup(p);
    BIGNUM* gc = BN_dup(g);
    if (!dh || !pc || !gc || !DH_set0_pqg(dh, pc, nullptr, gc)) {
      BN_free(pc);
      BN_free(gc);
      DH_free(dh);
      return ssl3_fatal(s, F, SSL_R_DH_LIB, SSL_AD_INTERNAL_ERROR);
    }
    ssl_dh_preset_private_key(s, dh);
    pre.resize(DH_size(dh));
    const int n = DH_generate_key(dh) ? DH_compute_key(pre.data(), y, dh) : -1;
    if (n <= 0) {
      DH_free(dh);
      return ssl3_fatal(s, F, SSL_R_DH_LIB, SSL_AD_INTERNAL_ERROR);
    }
    pre.resize(n);
    const BIGNUM* pub = nullptr;
    DH_get0_key(dh, &pub, nullptr);
    std::vector<unsigned char> pb(BN_num_bytes(pub));
    BN_bn2bin(pub, pb.data());
    DH_free(dh);
    w.u16bePrefixed().bytes(pb);
  } else {
    return ssl3_fatal(s, F, SSL_R_INTERNAL_ERROR, SSL_AD_HANDSHAKE_FAILURE);
  }
  if (ssl3_send_handshake(s, SSL3_MT_CLIENT_KEY_EXCHANGE, w.buffer()) <= 0) return -1;
  if (!ssl_generate_master_secret(s, pre.data(), pre.size()))
    return ssl3_fatal(s, F, SSL_R_INTERNAL_ERROR, SSL_AD_INTERNAL_ERROR);
  s->state = s3->tmp.cert_sent ? SSL3_ST_CW_CERT_VRFY : SSL3_ST_CW_CHANGE;
  return 1;
}

int sendClientVerify(SSL* s) {
  const int F = SSL_F_SSL3_SEND_CLIENT_VERIFY;
  SSL_CTX* ctx = s->ctx;
  EVP_PKEY* key = ctx->privatekey;
  const int type = EVP_PKEY_get_base_id(key);
  if (type != EVP_PKEY_RSA && type != EVP_PKEY_DSA)
    return ssl3_fatal(s, F, SSL_R_INTERNAL_ERROR, SSL_AD_HANDSHAKE_FAILURE);
  const bool rsa = type == EVP_PKEY_RSA;
  const int reason = rsa ? SSL_R_RSA_LIB : SSL_R_DSA_LIB;
  unsigned char md[36];
  if (!ssl_cert_verify_hash(s, md)) return ssl3_fatal(s, F, reason, SSL_AD_HANDSHAKE_FAILURE);
  const unsigned char* hash = rsa ? md : md + 16;
  const int hlen = rsa ? 36 : 20;
  const int sig_type = rsa ? NID_md5_sha1 : type;
  const int space = SSL3_RT_MAX_PLAIN_LENGTH - 6;
  std::vector<unsigned char> sig(space);
  int slen = 0;
  int rc = 0;
  if (ctx->sign_hook || ctx->private_key_hook) {
    // The hooks see the hash followed by the whole transcript so far.
    SecureBytes buf(hash, hash + hlen);
    const unsigned char* tp = nullptr;
    const long tlen = s->handshake_transcript ? BIO_get_mem_data(s->handshake_transcript, &tp) : 0;
    if (tlen > 0) buf.insert(buf.end(), tp, tp + tlen);
    const int t = static_cast<int>(tlen > 0 ? tlen : 0);
    if (ctx->sign_hook) {
      const int key_size = rsa ? RSA_size(EVP_PKEY_get0_RSA(key)) : 0;
      rc = ctx->sign_hook(s, sig_type, key_size, buf.data(), hlen, buf.data() + hlen, t, sig.data(),
                          space, &slen);
    } else {
      rc = ctx->private_key_hook(sig_type, buf.data(), hlen + t, sig.data(), space, &slen,
                                 ctx->private_key_hook_arg);
    }
    if (rc == 0 && (slen <= 0 || slen > space)) rc = -1;
  } else if (rsa) {
    unsigned int l = 0;
    rc = RSA_sign(NID_md5_sha1, hash, hlen, sig.data(), &l,
                  const_cast<RSA*>(EVP_PKEY_get0_RSA(key))) == 1
             ? 0
             : -1;
    slen = static_cast<int>(l);
  } else {
    unsigned int l = 0;
    rc = DSA_sign(type, hash, hlen, sig.data(), &l, const_cast<DSA*>(EVP_PKEY_get0_DSA(key))) == 1
             ? 0
             : -1;
    slen = static_cast<int>(l);
  }
  OPENSSL_cleanse(md, sizeof md);
  if (rc != 0) return ssl3_fatal(s, F, reason, SSL_AD_HANDSHAKE_FAILURE);
  hs::ByteWriter w;
  w.u16bePrefixed().bytes(sig.data(), slen);
  if (ssl3_send_handshake(s, SSL3_MT_CERTIFICATE_VERIFY, w.buffer()) <= 0) return -1;
  s->state = SSL3_ST_CW_CHANGE;
  return 1;
}

// --- SPEKE ---------------------------------------------------------------------------

constexpr int kSpekeF = SSL_F_SSL3_GET_KEY_EXCHANGE;

// Message 128: the server's group and mode, in mode 1 with its
// identity-protection parameters.
int getSpekeParams(SSL* s) {
  SSL3_STATE* s3 = s->s3;
  const int r = ssl3_get_message(s, kSpekeF, SSL3_MT_SPEKE_PARAMS, SSL3_RT_MAX_PLAIN_LENGTH);
  if (r <= 0) return r;
  hs::ByteReader m(s3->msg);
  const int group = m.u8();
  const int mode = m.u8();
  if (!m.ok()) return ssl3_fatal(s, kSpekeF, SSL_R_LENGTH_MISMATCH, SSL_AD_DECODE_ERROR);
  if (mode != 0 && mode != 1) return ssl3_fatal(s, kSpekeF, SSL_R_BN_LIB, SSL_AD_HANDSHAKE_FAILURE);
  BIGNUM* prime = ssl3_speke_group_bn(group);
  // Only what this side offered may be chosen.
  if (!prime || !ssl3_speke_group_allowed(s, group) || !ssl3_speke_mode_allowed(s, mode)) {
    BN_free(prime);
    return ssl3_fatal(s, kSpekeF, SSL_R_BN_LIB, SSL_AD_HANDSHAKE_FAILURE);
  }
  BN_free(s3->speke_prime);
  s3->speke_prime = prime;
  s3->speke_group = group;
  s3->speke_mode = mode;
  if (mode == 1) {
    BIGNUM* p = readBignum(m);
    BIGNUM* g = readBignum(m);
    BIGNUM* y = readBignum(m);
    if (!p || !g || !y) {
      BN_free(p);
      BN_free(g);
      BN_free(y);
      return ssl3_fatal(s, kSpekeF, SSL_R_LENGTH_MISMATCH, SSL_AD_DECODE_ERROR);
    }
    // The identity is protected in the negotiated group with generator 2.
    const bool group_params = BN_cmp(p, prime) == 0 && BN_is_word(g, 2);
    const bool in_range = ssl3_speke_check_public(y, p) > 0;
    DH* dh = group_params && in_range ? DH_new() : nullptr;
    if (dh && !DH_set0_pqg(dh, p, nullptr, g)) {
      DH_free(dh);
      dh = nullptr;
    } else if (dh) {
      p = g = nullptr;
    }
    BN_free(p);
    BN_free(g);
    if (!dh) {
      BN_free(y);
      if (!group_params) return ssl3_fatal(s, kSpekeF, SSL_R_BN_LIB, SSL_AD_HANDSHAKE_FAILURE);
      if (!in_range) return ssl3_fatal(s, kSpekeF, SSL_R_BN_LIB, SSL_AD_ACCESS_DENIED);
      return ssl3_fatal(s, kSpekeF, SSL_R_MALLOC_FAILURE, SSL_AD_INTERNAL_ERROR);
    }
    DH_free(s3->speke_id_dh);
    s3->speke_id_dh = dh;
    BN_free(s3->speke_id_peer_public);
    s3->speke_id_peer_public = y;
  }
  s->state = SSL3_ST_CR_CERT_REQ;
  return 1;
}

// Message 129: the identity, once the application has installed the key.
int sendSpekeIdentity(SSL* s) {
  SSL3_STATE* s3 = s->s3;
  if (s3->speke_key_state == 0) return ssl3_speke_wait(s, SSL_SPEKE_KEY_LOOKUP);
  s->rwstate = SSL_NOTHING;
  hs::ByteWriter w;
  if (s3->speke_mode == 0) {
    w.u16bePrefixed().bytes(s3->speke_identity, s3->speke_identity_length);
  } else if (s3->speke_mode == 1) {
    if (ssl3_speke_encrypt_identity(s, w) <= 0)
      return ssl3_fatal(s, kSpekeF, SSL_R_MALLOC_FAILURE, SSL_AD_HANDSHAKE_FAILURE);
  } else {
    return ssl3_fatal(s, SSL_F_SSL3_CHECK_CERT_AND_ALGORITHM, SSL_R_PEER_ERROR,
                      SSL_AD_HANDSHAKE_FAILURE);
  }
  if (!w.ok()) return ssl3_fatal(s, kSpekeF, SSL_R_MALLOC_FAILURE, SSL_AD_HANDSHAKE_FAILURE);
  if (ssl3_send_handshake(s, SSL3_MT_SPEKE_IDENTITY, w.buffer()) <= 0) return -1;
  s->state = SSL3_ST_CW_SPEKE_PUBLIC_A;
  return 1;
}

// Message 130: the client's public value.
int sendSpekePublic(SSL* s) {
  if (!s->s3->speke_public) return ssl3_fatal(s, kSpekeF, SSL_R_BN_LIB, SSL_AD_INTERNAL_ERROR);
  hs::ByteWriter w;
  ssl3_put_bignum(w, s->s3->speke_public);
  if (ssl3_send_handshake(s, SSL3_MT_SPEKE_CLIENT_PUBLIC, w.buffer()) <= 0) return -1;
  s->state = SSL3_ST_CR_SPEKE_PUBLIC_A;
  return 1;
}

// Message 131: the server's public value, then the premaster.
int getSpekeServerPublic(SSL* s) {
  SSL3_STATE* s3 = s->s3;
  const int r = ssl3_speke_get_public(s, SSL3_MT_SPEKE_SERVER_PUBLIC);
  if (r <= 0) return r;
  if (ssl3_speke_compute_premaster(s, s3->speke_public) <= 0)
    return ssl3_fatal(s, kSpekeF, SSL_R_BN_LIB, SSL_AD_INTERNAL_ERROR);
  s->state = SSL3_ST_CR_SPEKE_NEXT_A;
  return 1;
}

// A verifier request, or the server's ChangeCipherSpec and Finished when it
// confirms the key first.
int getSpekeNext(SSL* s) {
  SSL3_STATE* s3 = s->s3;
  s3->ccs_ok = true;
  const int r = ssl3_get_message(s, kSpekeF, -1, SSL3_RT_MAX_PLAIN_LENGTH);
  if (r <= 0) return r;
  if (s3->msg_type == SSL3_MT_SPEKE_VERIFIER_REQUEST) {
    s3->ccs_ok = false;
    s->state = SSL3_ST_CW_SPEKE_VERIFIER_A;
    return 1;
  }
  s3->reuse_message = true;
  s->server_finishes_first = 1;
  s->state = SSL3_ST_CR_CHANGE;
  return 1;
}

// Message 132: the client's verifier.
int sendSpekeVerifier(SSL* s) {
  SSL3_STATE* s3 = s->s3;
  if (!s3->speke_public || !s3->speke_dh || !s3->speke_verifier)
    return ssl3_fatal(s, kSpekeF, SSL_R_BN_LIB, SSL_AD_INTERNAL_ERROR);
  hs::ByteWriter w;
  w.u16bePrefixed().bytes(s3->speke_verifier, s3->speke_verifier_length);
  if (ssl3_send_handshake(s, SSL3_MT_SPEKE_VERIFIER, w.buffer()) <= 0) return -1;
  s->state = SSL3_ST_CW_CHANGE;
  return 1;
}

void startHandshake(SSL* s) {
  SSL3_STATE* s3 = s->s3;
  s->in_handshake = 1;
  s->hit = 0;
  // Set again by the handshake that needs it; left over, it would skip
  // messages of a later full handshake.
  s->server_finishes_first = 0;
  s3->tmp.key_block.clear();
  s3->tmp.cert_req = s3->tmp.cert_sent = false;
  s3->reuse_message = false;
  ssl_start_transcript(s);
  ssl3_init_finished_mac(s);
}

}  // namespace

// Shared driver of both machines: run states until done, a retry or an
// error. States only queue their records; the queue is written when the
// machine next waits for the peer (the record layer's read) and when the
// handshake ends, so each flight leaves in one write.
int ssl3_run_states(SSL* s, int (*step)(SSL*)) {
  SSL3_STATE* s3 = s->s3;
  if (s3->fatal_alert_sent || (s->shutdown & SSL_RECEIVED_SHUTDOWN)) {
    SSL_PUT_ERR(s->server ? SSL_F_SSL3_ACCEPT : SSL_F_SSL3_CONNECT, SSL_R_PROTOCOL_IS_SHUTDOWN);
    return -1;
  }
  for (;;) {
    if (s->state == SSL_ST_OK) {
      const int r = ssl3_write_flush(s);
      if (r <= 0) return r;
      break;
    }
    const int r = step(s);
    if (r <= 0) return r;
  }
  s->in_handshake = 0;
  s->renegotiate = 0;
  s3->init_done = true;
  ssl_info(s, SSL_CB_HANDSHAKE_DONE, 1);
  s3->tmp.key_block.clear();
  DH_free(s3->tmp.dh);
  s3->tmp.dh = nullptr;
  ssl_update_cache(s);
  return 1;
}

namespace {
int connectStep(SSL* s) {
  switch (s->state) {
    case SSL_ST_BEFORE:
      ssl_info(s, SSL_CB_HANDSHAKE_START, 1);
      startHandshake(s);
      s->state = SSL3_ST_CW_CLNT_HELLO;
      return 1;
    case SSL3_ST_CW_CLNT_HELLO:
      return clientHello(s);
    case SSL3_ST_CR_SRVR_HELLO:
      return getServerHello(s);
    case SSL3_ST_CR_CERT:
      return getServerCertificate(s);
    case SSL3_ST_CR_KEY_EXCH:
      return getKeyExchange(s);
    case SSL3_ST_CR_CERT_REQ:
      return getCertificateRequest(s);
    case SSL3_ST_CR_SRVR_DONE:
      return getServerDone(s);
    case SSL3_ST_CW_CERT:
      return sendClientCertificate(s);
    case SSL3_ST_CW_KEY_EXCH:
      return sendClientKeyExchange(s);
    case SSL3_ST_CW_CERT_VRFY:
      return sendClientVerify(s);
    case SSL3_ST_CW_CHANGE:
      if (ssl3_send_change_cipher_spec(s) <= 0) return -1;
      s->state = SSL3_ST_CW_FINISHED;
      return 1;
    case SSL3_ST_CW_FINISHED:
      if (ssl3_send_finished(s) <= 0) return -1;
      s->state = ssl3_server_finishes_first(s) ? SSL3_ST_CW_FLUSH : SSL3_ST_CR_CHANGE;
      return 1;
    case SSL3_ST_CR_CHANGE: {
      const int r = ssl3_get_change_cipher_spec(s, SSL_F_SSL3_CONNECT);
      if (r <= 0) return r;
      s->state = SSL3_ST_CR_FINISHED;
      return 1;
    }
    case SSL3_ST_CR_FINISHED: {
      const int r = ssl3_get_finished(s, SSL_F_SSL3_CONNECT);
      if (r <= 0) return r;
      s->state = ssl3_server_finishes_first(s) ? SSL3_ST_CW_CHANGE : SSL3_ST_CW_FLUSH;
      return 1;
    }
    case SSL3_ST_CW_FLUSH:
      s->state = SSL_ST_OK;
      return 1;
    case SSL3_ST_CR_SPEKE_PARAMS_A:
      return getSpekeParams(s);
    case SSL3_ST_CW_SPEKE_IDENTITY_A:
      return sendSpekeIdentity(s);
    case SSL3_ST_CW_SPEKE_PUBLIC_A:
      return sendSpekePublic(s);
    case SSL3_ST_CR_SPEKE_PUBLIC_A:
      return getSpekeServerPublic(s);
    case SSL3_ST_CR_SPEKE_NEXT_A:
      return getSpekeNext(s);
    case SSL3_ST_CW_SPEKE_VERIFIER_A:
      return sendSpekeVerifier(s);
    default:
      SSL_PUT_ERR(SSL_F_SSL3_CONNECT, SSL_R_UNKNOWN_PROTOCOL);
      return -1;
  }
}
}  // namespace

int ssl3_connect(SSL* s) {
  return ssl3_run_states(s, connectStep);
}
