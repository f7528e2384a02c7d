// libFuzzer entry: arbitrary bytes as the peer's first flight, to a server
// (first byte even) or to a client that has sent its ClientHello (odd); bit 3
// of the first byte picks the SSL 3.0 / TLS 1.0 negotiating methods, bit 4
// SPEKE-configured contexts (the hello block and messages 128 to 133), where
// bit 5 has the server install only a public value (the verifier path).
#include <openssl/err.h>

#include <cstddef>
#include <cstdint>

#include "../tests/support/tls_fixtures.h"

namespace {

SSL_CTX* speke(SSL_CTX* ctx) {
  SSL_CTX_set_cipher_list(ctx, "SPEKE:AES128-SHA");
  SSL_CTX_add_speke_group(ctx, 2);
  SSL_CTX_add_speke_group(ctx, 1);
  SSL_CTX_add_speke_mode(ctx, 1);
  SSL_CTX_add_speke_mode(ctx, 0);
  return ctx;
}

struct Contexts {
  Contexts() {
    server = tlstest::serverCtx(tlstest::pki().rsaServer, "ALL:ADH:eNULL");
    client = tlstest::clientCtx("ALL:ADH:eNULL");
    anyServer =
        tlstest::serverCtx(tlstest::pki().rsaServer, "ALL:ADH:eNULL", SSLv23_server_method());
    anyClient = tlstest::clientCtx("ALL:ADH:eNULL", SSLv23_client_method());
    spekeServer = speke(tlstest::serverCtx(tlstest::pki().rsaServer, nullptr));
    spekeClient = speke(tlstest::clientCtx(nullptr));
  }
  SSL_CTX* server;
  SSL_CTX* client;
  SSL_CTX* anyServer;
  SSL_CTX* anyClient;
  SSL_CTX* spekeServer;
  SSL_CTX* spekeClient;
};

// Runs a side's handshake, answering the SPEKE waits as an application would.
void drive(SSL* s, bool public_only) {
  static const unsigned char kGenerator[] = {0x5A, 0x17, 0x33, 0x91};
  static const unsigned char kPremaster[] = {1, 2, 3, 4, 5, 6, 7, 8};
  for (int i = 0; i < 4; ++i) {
    const int r = SSL_do_handshake(s);
    const int e = SSL_get_error(s, r);
    if (e == SSL_ERROR_WANT_SPEKE_KEY) {
      if (public_only)
        SSL_set_speke_public(s, kGenerator, sizeof kGenerator);
      else
        ssl3_speke_make_key(s, kGenerator, sizeof kGenerator);
    } else if (e == SSL_ERROR_WANT_SPEKE_SECRET) {
      SSL_set_speke_premaster(s, kPremaster, sizeof kPremaster);
    } else {
      return;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Contexts ctxs;
  if (size < 1) return 0;
  const bool to_server = (data[0] & 1) == 0;
  const bool any = (data[0] & 8) != 0;
  const bool spk = (data[0] & 16) != 0;
  const bool public_only = (data[0] & 32) != 0;
  SSL_CTX* c = spk ? ctxs.spekeClient : any ? ctxs.anyClient : ctxs.client;
  SSL_CTX* s = spk ? ctxs.spekeServer : any ? ctxs.anyServer : ctxs.server;
  tlstest::Pair p(c, s);
  SSL_set_eap_fast(p.client, (data[0] & 2) ? 1 : 0);
  SSL_set_eap_fast(p.server, (data[0] & 4) ? 1 : 0);
  SSL_set_speke_identity(p.client, reinterpret_cast<const unsigned char*>("fuzz"), 4);
  if (to_server) {
    BIO_write(p.c2s, data + 1, static_cast<int>(size - 1));
    drive(p.server, public_only);
  } else {
    drive(p.client, false);
    BIO_write(p.s2c, data + 1, static_cast<int>(size - 1));
    drive(p.client, false);
  }
  ERR_clear_error();
  return 0;
}
