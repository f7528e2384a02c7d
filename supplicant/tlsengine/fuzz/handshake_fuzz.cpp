// libFuzzer entry: arbitrary bytes as the peer's first flight, to a server
// (first byte even) or to a client that has sent its ClientHello (odd); bit 3
// of the first byte picks the SSL 3.0 / TLS 1.0 negotiating methods.
#include <openssl/err.h>

#include <cstddef>
#include <cstdint>

#include "../tests/support/tls_fixtures.h"

namespace {

struct Contexts {
  Contexts() {
    server = tlstest::serverCtx(tlstest::pki().rsaServer, "ALL:ADH:eNULL");
    client = tlstest::clientCtx("ALL:ADH:eNULL");
    anyServer =
        tlstest::serverCtx(tlstest::pki().rsaServer, "ALL:ADH:eNULL", SSLv23_server_method());
    anyClient = tlstest::clientCtx("ALL:ADH:eNULL", SSLv23_client_method());
  }
  SSL_CTX* server;
  SSL_CTX* client;
  SSL_CTX* anyServer;
  SSL_CTX* anyClient;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Contexts ctxs;
  if (size < 1) return 0;
  const bool to_server = (data[0] & 1) == 0;
  const bool any = (data[0] & 8) != 0;
  tlstest::Pair p(any ? ctxs.anyClient : ctxs.client, any ? ctxs.anyServer : ctxs.server);
  SSL_set_eap_fast(p.client, (data[0] & 2) ? 1 : 0);
  SSL_set_eap_fast(p.server, (data[0] & 4) ? 1 : 0);
  if (to_server) {
    BIO_write(p.c2s, data + 1, static_cast<int>(size - 1));
    SSL_do_handshake(p.server);
  } else {
    SSL_do_handshake(p.client);
    BIO_write(p.s2c, data + 1, static_cast<int>(size - 1));
    SSL_do_handshake(p.client);
  }
  ERR_clear_error();
  return 0;
}
