// Keys, certificates and an in-memory transport for engine tests.
#pragma once

#include <openssl/bio.h>

#include <string>
#include <vector>

#include "tlsengine/ssl.h"

namespace tlstest {

// An RSA or DSA key with a certificate signed by a test CA.
struct Identity {
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;
  ~Identity();
};

struct Pki {
  Pki();
  ~Pki();
  EVP_PKEY* caKey = nullptr;
  X509* caCert = nullptr;
  Identity rsaServer, dsaServer, rsaClient, dsaClient;
};
// One shared set per process: key generation is the slow part of these tests.
Pki& pki();

// The 1024-bit MODP group with generator 2.
DH* modp1024();

std::string toPem(X509* x);
std::string toPem(EVP_PKEY* k);
void writeFile(const std::string& path, const std::string& data);

// A client and server connection joined by two memory BIOs.
struct Pair {
  Pair(SSL_CTX* cctx, SSL_CTX* sctx);
  ~Pair();
  // Runs both handshakes to completion; false when either fails or stalls.
  bool handshake();
  SSL* client = nullptr;
  SSL* server = nullptr;
  BIO* c2s = nullptr;  // what the client wrote, not yet read by the server
  BIO* s2c = nullptr;
};

// TLS 1.0 contexts unless another method is given.
SSL_CTX* serverCtx(const Identity& id, const char* ciphers, const SSL_METHOD* method = nullptr);
SSL_CTX* clientCtx(const char* ciphers, const SSL_METHOD* method = nullptr);

// First queued engine error reason text, "" when none.
std::string firstErrorReason();

}  // namespace tlstest
