// libFuzzer entry: the engine as a client after its first flight. Input bit 0
// of the first byte picks the phase:
//   0  the handshake has reached ServerHello (the server's real one): the rest
//      is raw record bytes (the server's later messages, alerts, early
//      ChangeCipherSpec...);
//   1  the handshake is done (a resumed session, AES128-SHA): the rest is
//      records the server's side seals, each a type byte and a 16-bit length
//      before its plaintext, so the client reads later records, alerts and
//      handshake messages (HelloRequest, a new ServerHello) under the keys.
// Bit 1 has the client ask for a new handshake itself before it reads.
#include <openssl/err.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "../ssl_locl.h"
#include "../tests/support/tls_fixtures.h"

namespace {

struct Contexts {
  Contexts() {
    server = tlstest::serverCtx(tlstest::pki().rsaServer, "AES128-SHA:DES-CBC3-SHA:RC4-SHA");
    client = tlstest::clientCtx("AES128-SHA:DES-CBC3-SHA:RC4-SHA");
    tlstest::Pair p(client, server);
    if (p.handshake()) session = SSL_get1_session(p.client);
  }
  SSL_CTX* server;
  SSL_CTX* client;
  SSL_SESSION* session = nullptr;
};

std::vector<unsigned char> pending(BIO* b) {
  std::vector<unsigned char> out(static_cast<size_t>(BIO_ctrl_pending(b)));
  if (!out.empty()) BIO_read(b, out.data(), static_cast<int>(out.size()));
  return out;
}

// Reads until the client has nothing more to say; its output is dropped.
void drain(tlstest::Pair& p) {
  unsigned char buf[4096];
  for (int i = 0; i < 64; ++i) {
    const int r = SSL_read(p.client, buf, sizeof buf);
    pending(p.c2s);
    if (r > 0) continue;
    const int e = SSL_get_error(p.client, r);
    if (e != SSL_ERROR_WANT_READ || BIO_ctrl_pending(p.s2c) == 0) break;
  }
}

void afterServerHello(const Contexts& c, const uint8_t* data, size_t size) {
  tlstest::Pair p(c.client, c.server);
  SSL_do_handshake(p.client);
  SSL_do_handshake(p.server);
  // The server's flight: pass on its first message, the ServerHello, alone.
  const std::vector<unsigned char> flight = pending(p.s2c);
  if (flight.size() < 9 || flight[0] != SSL3_RT_HANDSHAKE || flight[5] != SSL3_MT_SERVER_HELLO)
    __builtin_trap();
  const size_t hello = 4 + (size_t(flight[6]) << 16 | size_t(flight[7]) << 8 | flight[8]);
  if (5 + hello > flight.size()) __builtin_trap();
  std::vector<unsigned char> record(flight.begin(), flight.begin() + 5);
  record[3] = static_cast<unsigned char>(hello >> 8);
  record[4] = static_cast<unsigned char>(hello);
  record.insert(record.end(), flight.begin() + 5, flight.begin() + 5 + hello);
  BIO_write(p.s2c, record.data(), static_cast<int>(record.size()));
  SSL_do_handshake(p.client);
  pending(p.c2s);
  if (size > 0) BIO_write(p.s2c, data, static_cast<int>(size));
  SSL_do_handshake(p.client);
  drain(p);
}

void afterHandshake(const Contexts& c, bool renegotiate, const uint8_t* data, size_t size) {
  tlstest::Pair p(c.client, c.server);
  if (c.session != nullptr) SSL_set_session(p.client, c.session);
  if (!p.handshake()) __builtin_trap();
  if (renegotiate) {
    SSL_renegotiate(p.client);
    SSL_do_handshake(p.client);
    pending(p.c2s);
  }
  size_t pos = 0;
  while (pos + 3 <= size) {
    const int type = data[pos];
    size_t n = size_t(data[pos + 1]) << 8 | data[pos + 2];
    pos += 3;
    if (n > size - pos) n = size - pos;
    if (ssl3_queue_record(p.server, type, data + pos, n) <= 0 || ssl3_write_flush(p.server) <= 0)
      break;
    pos += n;
    drain(p);
  }
  SSL_shutdown(p.client);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Contexts contexts;
  if (size < 1) return 0;
  if ((data[0] & 1) == 0)
    afterServerHello(contexts, data + 1, size - 1);
  else
    afterHandshake(contexts, (data[0] & 2) != 0, data + 1, size - 1);
  ERR_clear_error();
  return 0;
}
