#include "tls_fixtures.h"

#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <fstream>
#include <stdexcept>

namespace tlstest {

namespace {

EVP_PKEY* makeRsa(int bits) {
  return EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(bits));
}

EVP_PKEY* makeDsa() {
  DSA* dsa = DSA_new();
  if (!DSA_generate_parameters_ex(dsa, 1024, nullptr, 0, nullptr, nullptr, nullptr) ||
      !DSA_generate_key(dsa))
    throw std::runtime_error("dsa");
  EVP_PKEY* k = EVP_PKEY_new();
  EVP_PKEY_assign_DSA(k, dsa);
  return k;
}

X509* makeCert(EVP_PKEY* key, const char* cn, EVP_PKEY* signer, X509* issuer, bool ca) {
  X509* x = X509_new();
  X509_set_version(x, 2);
  static long serial = 1;
  ASN1_INTEGER_set(X509_get_serialNumber(x), serial++);
  X509_gmtime_adj(X509_getm_notBefore(x), -3600);
  X509_gmtime_adj(X509_getm_notAfter(x), 3600L * 24 * 365);
  X509_set_pubkey(x, key);
  X509_NAME* n = X509_get_subject_name(x);
  X509_NAME_add_entry_by_txt(n, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn), -1,
                             -1, 0);
  X509_set_issuer_name(x, issuer ? X509_get_subject_name(issuer) : n);
  X509V3_CTX v3;
  X509V3_set_ctx(&v3, issuer ? issuer : x, x, nullptr, nullptr, 0);
  X509_EXTENSION* e = X509V3_EXT_conf_nid(nullptr, &v3, NID_basic_constraints,
                                          ca ? "critical,CA:TRUE" : "CA:FALSE");
  X509_add_ext(x, e, -1);
  X509_EXTENSION_free(e);
  X509_sign(x, signer, EVP_sha256());
  return x;
}

void makeIdentity(Identity& id, EVP_PKEY* key, const char* cn, Pki& p) {
  id.key = key;
  id.cert = makeCert(key, cn, p.caKey, p.caCert, false);
}

}  // namespace

Identity::~Identity() {
  EVP_PKEY_free(key);
  X509_free(cert);
}

Pki::Pki() {
  SSL_library_init();
  caKey = makeRsa(2048);
  caCert = makeCert(caKey, "Test CA", caKey, nullptr, true);
  makeIdentity(rsaServer, makeRsa(2048), "server.test", *this);
  makeIdentity(dsaServer, makeDsa(), "dss.server.test", *this);
  makeIdentity(rsaClient, makeRsa(1024), "client.test", *this);
  makeIdentity(dsaClient, makeDsa(), "dss.client.test", *this);
}

Pki::~Pki() {
  EVP_PKEY_free(caKey);
  X509_free(caCert);
}

Pki& pki() {
  static Pki* p = new Pki();
  return *p;
}

DH* modp1024() {
  DH* dh = DH_new();
  BIGNUM* p = BN_get_rfc2409_prime_1024(nullptr);
  BIGNUM* g = BN_new();
  BN_set_word(g, 2);
  DH_set0_pqg(dh, p, nullptr, g);
  return dh;
}

std::string toPem(X509* x) {
  BIO* b = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(b, x);
  char* d = nullptr;
  const long n = BIO_get_mem_data(b, &d);
  std::string s(d, n);
  BIO_free(b);
  return s;
}

std::string toPem(EVP_PKEY* k) {
  BIO* b = BIO_new(BIO_s_mem());
  PEM_write_bio_PrivateKey(b, k, nullptr, nullptr, 0, nullptr, nullptr);
  char* d = nullptr;
  const long n = BIO_get_mem_data(b, &d);
  std::string s(d, n);
  BIO_free(b);
  return s;
}

void writeFile(const std::string& path, const std::string& data) {
  std::ofstream(path, std::ios::binary) << data;
}

Pair::Pair(SSL_CTX* cctx, SSL_CTX* sctx) {
  client = SSL_new(cctx);
  server = SSL_new(sctx);
  c2s = BIO_new(BIO_s_mem());
  s2c = BIO_new(BIO_s_mem());
  BIO_set_mem_eof_return(c2s, -1);
  BIO_set_mem_eof_return(s2c, -1);
  BIO_up_ref(c2s);
  BIO_up_ref(s2c);
  SSL_set_bio(client, s2c, c2s);
  SSL_set_bio(server, c2s, s2c);
  SSL_set_connect_state(client);
  SSL_set_accept_state(server);
}

Pair::~Pair() {
  SSL_free(client);
  SSL_free(server);
}

bool Pair::handshake() {
  bool cdone = false, sdone = false;
  for (int round = 0; round < 20 && !(cdone && sdone); ++round) {
    if (!cdone) {
      const int r = SSL_do_handshake(client);
      if (r == 1)
        cdone = true;
      else if (SSL_get_error(client, r) != SSL_ERROR_WANT_READ)
        return false;
    }
    if (!sdone) {
      const int r = SSL_do_handshake(server);
      if (r == 1)
        sdone = true;
      else if (SSL_get_error(server, r) != SSL_ERROR_WANT_READ)
        return false;
    }
  }
  return cdone && sdone;
}

SSL_CTX* serverCtx(const Identity& id, const char* ciphers, const SSL_METHOD* method) {
  SSL_CTX* ctx = SSL_CTX_new(method ? method : TLSv1_server_method());
  if (id.cert) SSL_CTX_use_certificate(ctx, id.cert);
  if (id.key) SSL_CTX_use_PrivateKey(ctx, id.key);
  DH* dh = modp1024();
  SSL_CTX_set_tmp_dh(ctx, dh);
  DH_free(dh);
  if (ciphers) SSL_CTX_set_cipher_list(ctx, ciphers);
  return ctx;
}

SSL_CTX* clientCtx(const char* ciphers, const SSL_METHOD* method) {
  SSL_CTX* ctx = SSL_CTX_new(method ? method : TLSv1_client_method());
  X509_STORE_add_cert(SSL_CTX_get_cert_store(ctx), pki().caCert);
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  if (ciphers) SSL_CTX_set_cipher_list(ctx, ciphers);
  return ctx;
}

std::string firstErrorReason() {
  const unsigned long e = ERR_peek_error();
  if (!e) return "";
  const char* r = ERR_reason_error_string(e);
  return r ? r : "";
}

}  // namespace tlstest
