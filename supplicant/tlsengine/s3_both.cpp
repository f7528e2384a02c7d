// Record layer and the handshake-message plumbing both state machines share:
// fragmenting, MAC-then-encrypt, decryption with its checks, alerts,
// ChangeCipherSpec and Finished.
#include <openssl/err.h>

#include <cstring>

#include "hs/bytes.h"
#include "ssl_locl.h"

namespace {

// Pulls more transport bytes into rbuf: 1 got some, 0 closed, -1 retry/failure.
int fillReadBuffer(SSL* s) {
  if (!s->rbio) {
    SSL_PUT_ERR(SSL_F_SSL3_READ_BYTES, SSL_R_UNINITIALIZED);
    return -1;
  }
  // The records queued so far are the flight the peer answers: they leave
  // in one write before we wait, so a stream transport sends them together
  // rather than one record per round trip.
  if (s->s3->wbuf_off < s->s3->wbuf.size() && ssl3_write_flush(s) <= 0) return -1;
  unsigned char tmp[4096];
  s->rwstate = SSL_READING;
  const int n = BIO_read(s->rbio, tmp, sizeof tmp);
  if (n <= 0) return BIO_should_retry(s->rbio) ? -1 : 0;
  s->rwstate = SSL_NOTHING;
  s->s3->rbuf.insert(s->s3->rbuf.end(), tmp, tmp + n);
  return 1;
}

int recordFatal(SSL* s, int reason, int alert) {
  return ssl3_fatal(s, SSL_F_SSL3_GET_RECORD, reason, alert);
}

// Decrypts and checks one record body in place; returns the content length
// or -1 after a fatal alert.
int openRecord(SSL* s, int type, unsigned char* p, size_t len) {
  CipherState& cs = s->s3->rd;
  if (cs.ctx) {
    if (cs.block_size > 1 && (len % cs.block_size != 0 || len < size_t(cs.block_size)))
      return recordFatal(s, SSL_R_BAD_PACKET_LENGTH, SSL_AD_DECRYPTION_FAILED);
    int outl = 0;
    if (!EVP_CipherUpdate(cs.ctx, p, &outl, p, static_cast<int>(len)) || size_t(outl) != len)
      return recordFatal(s, SSL_R_DECRYPTION_FAILED, SSL_AD_INTERNAL_ERROR);
  }
  const size_t mac_len = cs.md ? EVP_MD_get_size(cs.md) : 0;
  bool bad = false;
  if (cs.ctx && cs.block_size > 1) {
    // Padding bytes all carry the pad length; a bad pad is reported exactly
    // like a bad MAC so the two cannot be told apart.
    if (len < mac_len + 1) return recordFatal(s, SSL_R_BAD_MAC_DECODE, SSL_AD_BAD_RECORD_MAC);
    const size_t pad = p[len - 1];
    if (pad + 1 + mac_len > len || (cs.ssl3 && pad >= size_t(cs.block_size))) {
      bad = true;
      len -= 1;
    } else {
      // SSL 3.0 leaves the padding bytes' values open: only the length counts.
      for (size_t i = 0; !cs.ssl3 && i <= pad; ++i) bad |= p[len - 1 - i] != pad;
      len -= pad + 1;
    }
  }
  if (mac_len) {
    if (len < mac_len) return recordFatal(s, SSL_R_LENGTH_TOO_SHORT, SSL_AD_DECODE_ERROR);
    len -= mac_len;
    unsigned char mac[EVP_MAX_MD_SIZE];
    if (!ssl_record_mac(cs, type, p, len, mac))
      return recordFatal(s, SSL_R_INTERNAL_ERROR, SSL_AD_INTERNAL_ERROR);
    bad |= CRYPTO_memcmp(mac, p + len, mac_len) != 0;
  }
  if (bad) return recordFatal(s, SSL_R_BAD_MAC_DECODE, SSL_AD_BAD_RECORD_MAC);
  if (len > SSL3_RT_MAX_PLAIN_LENGTH)
    return recordFatal(s, SSL_R_DATA_LENGTH_TOO_LONG, SSL_AD_RECORD_OVERFLOW);
  ++cs.seq;
  return static_cast<int>(len);
}

int handleAlert(SSL* s, const unsigned char* p, size_t len) {
  // Alerts are two bytes; anything else is malformed (split alerts never
  // occur in practice and are refused).
  if (len != 2) return recordFatal(s, SSL_R_BAD_ALERT_RECORD, SSL_AD_DECODE_ERROR);
  const int level = p[0];
  const int desc = p[1];
  s->s3->peer_alert = desc;
  ssl_info(s, SSL_CB_READ_ALERT, (level << 8) | desc);
  if (level == SSL3_AL_WARNING) {
    if (desc == SSL_AD_CLOSE_NOTIFY) s->shutdown |= SSL_RECEIVED_SHUTDOWN;
    if (desc == SSL_AD_NO_RENEGOTIATION && !s->server && s->renegotiate && s->s3->init_done) {
      // The server keeps the current keys: the new handshake is dropped and
      // the connection goes on as it was.
      s->state = SSL_ST_OK;
      s->in_handshake = 0;
      s->renegotiate = 0;
      ssl_put_error(SSL_F_SSL3_READ_BYTES, SSL_R_NO_RENEGOTIATION, __FILE__, __LINE__);
      return -1;
    }
    return 1;
  }
  if (level == SSL3_AL_FATAL) {
    s->shutdown |= SSL_RECEIVED_SHUTDOWN;
    s->rwstate = SSL_NOTHING;
    // The peer's alert names the cause.
    ssl_put_error(SSL_F_SSL3_READ_BYTES, SSL_R_PEER_ALERT_BASE + desc, __FILE__, __LINE__);
    if (s->session) SSL_CTX_remove_session(s->ctx, s->session);
    return -1;
  }
  return recordFatal(s, SSL_R_UNKNOWN_ALERT_TYPE, SSL_AD_ILLEGAL_PARAMETER);
}

int handleChangeCipherSpec(SSL* s, const unsigned char* p, size_t len) {
  SSL3_STATE* s3 = s->s3;
  if (len != 1 || p[0] != 1)
    return recordFatal(s, SSL_R_BAD_CHANGE_CIPHER_SPEC, SSL_AD_ILLEGAL_PARAMETER);
  if (!s3->ccs_ok || !s3->hs_in.empty())
    return recordFatal(s, SSL_R_CCS_RECEIVED_EARLY, SSL_AD_UNEXPECTED_MESSAGE);
  if (!tls1_setup_key_block(s) || !tls1_change_cipher_state(s, false)) {
    ssl3_send_alert(s, SSL3_AL_FATAL, SSL_AD_INTERNAL_ERROR);
    return -1;
  }
  s3->ccs_ok = false;
  s3->ccs_received = true;
  return 1;
}

}  // namespace

int ssl3_write_flush(SSL* s) {
  SSL3_STATE* s3 = s->s3;
  while (s3->wbuf_off < s3->wbuf.size()) {
    if (!s->wbio) {
      SSL_PUT_ERR(SSL_F_SSL3_WRITE_BYTES, SSL_R_UNINITIALIZED);
      return -1;
    }
    s->rwstate = SSL_WRITING;
    const int n = BIO_write(s->wbio, s3->wbuf.data() + s3->wbuf_off,
                            static_cast<int>(s3->wbuf.size() - s3->wbuf_off));
    if (n <= 0) return -1;
    s3->wbuf_off += n;
  }
  s3->wbuf.clear();
  s3->wbuf_off = 0;
  s->rwstate = SSL_NOTHING;
  return 1;
}

int ssl3_queue_record(SSL* s, int type, const unsigned char* data, size_t len) {
  CipherState& cs = s->s3->wr;
  const size_t mac_len = cs.md ? EVP_MD_get_size(cs.md) : 0;
  size_t off = 0;
  do {
    const size_t frag = std::min<size_t>(len - off, SSL3_RT_MAX_PLAIN_LENGTH);
    SecureBytes body(data + off, data + off + frag);
    if (mac_len) {
      body.resize(frag + mac_len);
      if (!ssl_record_mac(cs, type, data + off, frag, body.data() + frag)) {
        SSL_PUT_ERR(SSL_F_SSL3_WRITE_BYTES, SSL_R_INTERNAL_ERROR);
        return -1;
      }
    }
    if (cs.ctx) {
      if (cs.block_size > 1) {
        const size_t pad = cs.block_size - 1 - body.size() % cs.block_size;
        body.insert(body.end(), pad + 1, static_cast<unsigned char>(pad));
      }
      int outl = 0;
      if (!EVP_CipherUpdate(cs.ctx, body.data(), &outl, body.data(),
                            static_cast<int>(body.size()))) {
        SSL_PUT_ERR(SSL_F_TLS1_ENC, SSL_R_INTERNAL_ERROR);
        return -1;
      }
    }
    if (cs.md) ++cs.seq;
    hs::ByteWriter w;
    w.u8(static_cast<uint8_t>(type));
    w.u16be(static_cast<uint16_t>(s->version));
    w.u16bePrefixed().bytes(body.data(), body.size());
    const auto& rec = w.buffer();
    s->s3->wbuf.insert(s->s3->wbuf.end(), rec.begin(), rec.end());
    off += frag;
  } while (off < len);
  return 1;
}

int ssl3_read_record(SSL* s) {
  SSL3_STATE* s3 = s->s3;
  while (s3->rbuf.size() < 5) {
    const int r = fillReadBuffer(s);
    if (r <= 0) return r;
  }
  hs::ByteReader hdr(s3->rbuf.data(), 5);
  const int type = hdr.u8();
  const int version = hdr.u16be();
  const size_t len = hdr.u16be();
  if ((version >> 8) != 3) {
    // Not a TLS record at all; no alert can be understood by such a peer.
    SSL_PUT_ERR(SSL_F_SSL3_GET_RECORD, SSL_R_WRONG_VERSION_NUMBER);
    return -1;
  }
  if (s3->first_record_done && version != s->version)
    return recordFatal(s, SSL_R_WRONG_VERSION_NUMBER, SSL_AD_PROTOCOL_VERSION);
  if (len > SSL3_RT_MAX_ENCRYPTED_LENGTH)
    return recordFatal(s, SSL_R_RECORD_TOO_LARGE, SSL_AD_RECORD_OVERFLOW);
  while (s3->rbuf.size() < 5 + len) {
    const int r = fillReadBuffer(s);
    if (r <= 0) return r;
  }
  SecureBytes body(s3->rbuf.begin() + 5, s3->rbuf.begin() + 5 + len);
  s3->rbuf.erase(s3->rbuf.begin(), s3->rbuf.begin() + 5 + len);
  const int clen = openRecord(s, type, body.data(), body.size());
  if (clen < 0) return -1;
  // The first record may carry any 3.x version (a hello that offers more or
  // less); every later one must carry the negotiated version.
  s3->first_record_done = true;
  const unsigned char* p = body.data();
  switch (type) {
    case SSL3_RT_HANDSHAKE:
      if (clen == 0 && !s3->rd.ctx)
        return recordFatal(s, SSL_R_RECORD_LENGTH_MISMATCH, SSL_AD_UNEXPECTED_MESSAGE);
      s3->hs_in.insert(s3->hs_in.end(), p, p + clen);
      return 1;
    case SSL3_RT_APPLICATION_DATA:
      if (!s3->init_done) return recordFatal(s, SSL_R_UNEXPECTED_RECORD, SSL_AD_UNEXPECTED_MESSAGE);
      s3->app_in.insert(s3->app_in.end(), p, p + clen);
      return 1;
    case SSL3_RT_ALERT:
      return handleAlert(s, p, clen);
    case SSL3_RT_CHANGE_CIPHER_SPEC:
      return handleChangeCipherSpec(s, p, clen);
    default:
      return recordFatal(s, SSL_R_UNEXPECTED_RECORD, SSL_AD_UNEXPECTED_MESSAGE);
  }
}

void ssl3_send_alert(SSL* s, int level, int desc) {
  if (s->version == SSL3_VERSION) {
    desc = ssl3_alert_code(desc);
    if (desc < 0) {
      if (level != SSL3_AL_FATAL) return;  // no such warning in SSL 3.0
      desc = SSL_AD_HANDSHAKE_FAILURE;
    }
  }
  if (level == SSL3_AL_FATAL) {
    if (s->s3->fatal_alert_sent) return;
    s->s3->fatal_alert_sent = 1;
    if (s->session) SSL_CTX_remove_session(s->ctx, s->session);
  }
  const unsigned char a[2] = {static_cast<unsigned char>(level), static_cast<unsigned char>(desc)};
  ssl3_queue_record(s, SSL3_RT_ALERT, a, 2);
  ssl_info(s, SSL_CB_WRITE_ALERT, (level << 8) | desc);
  ssl3_write_flush(s);
}

int ssl3_get_message(SSL* s, int func, int type, size_t max) {
  SSL3_STATE* s3 = s->s3;
  if (s3->reuse_message) {
    s3->reuse_message = false;
  } else {
    for (;;) {
      while (s3->hs_in.size() < 4) {
        const int r = ssl3_read_record(s);
        if (r <= 0) return r;
        if (s->shutdown & SSL_RECEIVED_SHUTDOWN) {
          SSL_PUT_ERR(func, SSL_R_PROTOCOL_IS_SHUTDOWN);
          return -1;
        }
      }
      hs::ByteReader hdr(s3->hs_in.data(), 4);
      const int t = hdr.u8();
      const size_t l = hdr.u24be();
      if (!s->server && t == SSL3_MT_HELLO_REQUEST) {
        // A HelloRequest inside a handshake is ignored and not hashed.
        if (l != 0) return ssl3_fatal(s, func, SSL_R_BAD_LENGTH, SSL_AD_DECODE_ERROR);
        s3->hs_in.erase(s3->hs_in.begin(), s3->hs_in.begin() + 4);
        continue;
      }
      if (l > max)
        return ssl3_fatal(s, func, SSL_R_EXCESSIVE_MESSAGE_SIZE, SSL_AD_ILLEGAL_PARAMETER);
      while (s3->hs_in.size() < 4 + l) {
        const int r = ssl3_read_record(s);
        if (r <= 0) return r;
        if (s->shutdown & SSL_RECEIVED_SHUTDOWN) {
          SSL_PUT_ERR(func, SSL_R_PROTOCOL_IS_SHUTDOWN);
          return -1;
        }
      }
      if (t == SSL3_MT_FINISHED && s->session && s->session->master_key_length) {
        // The peer's Finished covers everything before itself.
        if (!ssl_final_finish_mac(s, !s->server, s3->tmp.peer_finish_md, &s3->tmp.peer_finish_len))
          return ssl3_fatal(s, func, SSL_R_INTERNAL_ERROR, SSL_AD_INTERNAL_ERROR);
      }
      if (t == SSL3_MT_CERTIFICATE_VERIFY && !ssl_cert_verify_hash(s, s3->tmp.cert_verify_md))
        return ssl3_fatal(s, func, SSL_R_INTERNAL_ERROR, SSL_AD_INTERNAL_ERROR);
      ssl3_finish_mac(s, s3->hs_in.data(), 4 + l);
      s3->msg_type = t;
      s3->msg.assign(s3->hs_in.begin() + 4, s3->hs_in.begin() + 4 + l);
      s3->hs_in.erase(s3->hs_in.begin(), s3->hs_in.begin() + 4 + l);
      break;
    }
  }
  if (type >= 0 && s3->msg_type != type)
    return ssl3_fatal(s, func, SSL_R_WRONG_MESSAGE_TYPE, SSL_AD_UNEXPECTED_MESSAGE);
  return 1;
}

int ssl3_send_handshake(SSL* s, int type, const std::vector<unsigned char>& body) {
  hs::ByteWriter w;
  w.u8(static_cast<uint8_t>(type));
  w.u24bePrefixed().bytes(body);
  const auto& m = w.buffer();
  ssl3_finish_mac(s, m.data(), m.size());
  return ssl3_queue_record(s, SSL3_RT_HANDSHAKE, m.data(), m.size());
}

int ssl3_send_change_cipher_spec(SSL* s) {
  const unsigned char one = 1;
  if (ssl3_queue_record(s, SSL3_RT_CHANGE_CIPHER_SPEC, &one, 1) <= 0) return -1;
  if (!tls1_setup_key_block(s) || !tls1_change_cipher_state(s, true)) {
    ssl3_send_alert(s, SSL3_AL_FATAL, SSL_AD_INTERNAL_ERROR);
    return -1;
  }
  return 1;
}

int ssl3_get_change_cipher_spec(SSL* s, int func) {
  SSL3_STATE* s3 = s->s3;
  s3->ccs_ok = true;
  while (!s3->ccs_received) {
    if (!s3->hs_in.empty())
      return ssl3_fatal(s, func, SSL_R_UNEXPECTED_MESSAGE, SSL_AD_UNEXPECTED_MESSAGE);
    const int r = ssl3_read_record(s);
    if (r <= 0) return r;
    if (s->shutdown & SSL_RECEIVED_SHUTDOWN) {
      SSL_PUT_ERR(func, SSL_R_PROTOCOL_IS_SHUTDOWN);
      return -1;
    }
  }
  s3->ccs_ok = false;
  s3->ccs_received = false;
  return 1;
}

int ssl3_send_finished(SSL* s) {
  unsigned char md[SSL3_FINISH_MAC_LENGTH];
  size_t len = 0;
  if (!ssl_final_finish_mac(s, s->server != 0, md, &len)) {
    SSL_PUT_ERR(SSL_F_SSL3_GET_FINISHED, SSL_R_INTERNAL_ERROR);
    return -1;
  }
  return ssl3_send_handshake(s, SSL3_MT_FINISHED, std::vector<unsigned char>(md, md + len));
}

int ssl3_get_finished(SSL* s, int func) {
  const int r = ssl3_get_message(s, func, SSL3_MT_FINISHED, 64);
  if (r <= 0) return r;
  const auto& m = s->s3->msg;
  // Without a master secret there is no expected value; the check fails.
  size_t want = s->s3->tmp.peer_finish_len;
  if (want == 0)
    want = s->version == SSL3_VERSION ? SSL3_FINISH_MAC_LENGTH : TLS1_FINISH_MAC_LENGTH;
  if (m.size() != want)
    return ssl3_fatal(s, SSL_F_SSL3_GET_FINISHED, SSL_R_BAD_DIGEST_LENGTH, SSL_AD_DECODE_ERROR);
  if (CRYPTO_memcmp(m.data(), s->s3->tmp.peer_finish_md, want) != 0)
    return ssl3_fatal(s, SSL_F_SSL3_GET_FINISHED, SSL_R_DIGEST_CHECK_FAILED, SSL_AD_DECRYPT_ERROR);
  return 1;
}

int ssl3_read_app_data(SSL* s, unsigned char* buf, int len) {
  SSL3_STATE* s3 = s->s3;
  for (;;) {
    if (s3->app_off < s3->app_in.size()) {
      const size_t n = std::min<size_t>(len, s3->app_in.size() - s3->app_off);
      std::memcpy(buf, s3->app_in.data() + s3->app_off, n);
      s3->app_off += n;
      if (s3->app_off == s3->app_in.size()) {
        s3->app_in.clear();
        s3->app_off = 0;
      }
      return static_cast<int>(n);
    }
    if (s->shutdown & SSL_RECEIVED_SHUTDOWN) {
      s->rwstate = SSL_NOTHING;
      return 0;
    }
    if (s3->hs_in.size() >= 4) {
      // The peer starts a new handshake: a HelloRequest from a server, a
      // ClientHello from a client.
      const int t = s3->hs_in[0];
      if (!s->server && t == SSL3_MT_HELLO_REQUEST) {
        s3->hs_in.erase(s3->hs_in.begin(), s3->hs_in.begin() + 4);
        s->state = SSL_ST_BEFORE;
        s->renegotiate = 1;
      } else if (s->server && t == SSL3_MT_CLIENT_HELLO) {
        s->state = SSL_ST_BEFORE;
        s->renegotiate = 1;
      } else {
        return ssl3_fatal(s, SSL_F_SSL3_READ_BYTES, SSL_R_UNEXPECTED_MESSAGE,
                          SSL_AD_UNEXPECTED_MESSAGE);
      }
      const int r = SSL_do_handshake(s);
      if (r <= 0) return r;
      continue;
    }
    const int r = ssl3_read_record(s);
    if (r <= 0) return r;
  }
}
