#include "support/ks_fixtures.h"

#include <fcntl.h>
#include <openssl/bn.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

#include "hs/testing/temp_root.h"

extern char** environ;

namespace kstest {

bool openssl(const std::vector<std::string>& args, const std::string& dir) {
  std::vector<std::string> full = {"openssl"};
  full.insert(full.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : full) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // The command runs in the fixture directory so relative names land there.
  std::string cwd = dir;
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, "openssl", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string Pki::read(const std::string& name) const {
  std::ifstream in(path(name), std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::vector<unsigned char> Pki::bytes(const std::string& name) const {
  const std::string s = read(name);
  return std::vector<unsigned char>(s.begin(), s.end());
}

namespace {

void writeText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// An end-entity certificate whose validity ended an hour ago, with its key,
// as PKCS#12: the openssl command cannot date a certificate in the past.
bool makeExpiredPkcs12(const Pki& p) {
  FILE* f = fopen(p.path("ca.key").c_str(), "r");
  if (f == nullptr) return false;
  EVP_PKEY* caKey = PEM_read_PrivateKey(f, nullptr, nullptr, nullptr);
  fclose(f);
  f = fopen(p.path("ca.pem").c_str(), "r");
  X509* ca = f != nullptr ? PEM_read_X509(f, nullptr, nullptr, nullptr) : nullptr;
  if (f != nullptr) fclose(f);
  f = fopen(p.path("client.key").c_str(), "r");
  EVP_PKEY* key = f != nullptr ? PEM_read_PrivateKey(f, nullptr, nullptr, nullptr) : nullptr;
  if (f != nullptr) fclose(f);
  bool ok = false;
  if (caKey != nullptr && ca != nullptr && key != nullptr) {
    X509* x = X509_new();
    X509_set_version(x, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x), 77);
    X509_gmtime_adj(X509_getm_notBefore(x), -7200);
    X509_gmtime_adj(X509_getm_notAfter(x), -3600);
    X509_NAME* name = X509_NAME_new();
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("expired"), -1, -1, 0);
    X509_set_subject_name(x, name);
    X509_NAME_free(name);
    X509_set_issuer_name(x, X509_get_subject_name(ca));
    X509_set_pubkey(x, key);
    X509_sign(x, caKey, EVP_sha256());
    PKCS12* p12 = PKCS12_create("secret", "expired", key, x, nullptr, 0, 0, 0, 0, 0);
    if (p12 != nullptr) {
      f = fopen(p.path("expired.p12").c_str(), "wb");
      ok = f != nullptr && i2d_PKCS12_fp(f, p12) == 1;
      if (f != nullptr) fclose(f);
      PKCS12_free(p12);
    }
    X509_free(x);
  }
  EVP_PKEY_free(caKey);
  EVP_PKEY_free(key);
  X509_free(ca);
  return ok;
}

struct PkiHolder {
  hs::testing::TempRoot root;
  Pki pki;
  bool ok = false;
  PkiHolder() {
    pki.dir = root.path("/pki");
    root.makeDirs("/pki");
    const std::string& d = pki.dir;
    writeText(pki.path("server.ext"),
              "subjectAltName = DNS:radius.example.com, "
              "otherName:1.3.6.1.4.1.311.20.2.3;UTF8:host@example.com\n"
              "1.3.6.1.4.1.311.20.2 = ASN1:BMPSTRING:Machine\n");
    writeText(pki.path("alt.ext"), "subjectAltName = email:someone@example.com\n");
    writeText(pki.path("ca.ext"), "basicConstraints = critical,CA:TRUE\n");
    ok = openssl({"req", "-x509", "-newkey", "rsa:1024", "-nodes", "-keyout", "ca.key", "-out",
                  "ca.pem", "-subj", "/C=US/O=Example/CN=Test CA", "-days", "30"},
                 d) &&
         openssl({"req", "-newkey", "rsa:1024", "-nodes", "-keyout", "server.key", "-out",
                  "server.csr", "-subj", "/C=US/O=Example/CN=radius"},
                 d) &&
         openssl({"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
                  "-set_serial", "0x0123456789ABCDEF", "-days", "30", "-extfile", "server.ext",
                  "-out", "server.pem"},
                 d) &&
         openssl({"x509", "-in", "server.pem", "-outform", "DER", "-out", "server.der"}, d) &&
         openssl({"req", "-newkey", "rsa:1024", "-nodes", "-keyout", "client.key", "-out",
                  "client.csr", "-subj", "/O=Example/CN=handset"},
                 d) &&
         openssl({"x509", "-req", "-in", "client.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
                  "-set_serial", "5", "-days", "30", "-extfile", "alt.ext", "-out", "client.pem"},
                 d) &&
         openssl({"x509", "-in", "client.pem", "-outform", "DER", "-out", "client.der"}, d) &&
         openssl({"x509", "-in", "ca.pem", "-outform", "DER", "-out", "ca.der"}, d) &&
         openssl({"pkcs8", "-topk8", "-in", "client.key", "-v2", "aes-128-cbc", "-passout",
                  "pass:secret", "-out", "client.p8.pem"},
                 d) &&
         openssl({"pkcs8", "-topk8", "-in", "client.key", "-v2", "aes-128-cbc", "-passout",
                  "pass:secret", "-outform", "DER", "-out", "client.p8.der"},
                 d) &&
         openssl({"rsa", "-in", "client.key", "-aes128", "-passout", "pass:secret", "-out",
                  "client.enc.key"},
                 d) &&
         openssl({"pkey", "-in", "client.key", "-outform", "DER", "-out", "client.key.der"}, d) &&
         openssl({"pkcs12", "-export", "-in", "client.pem", "-inkey", "client.key", "-certfile",
                  "ca.pem", "-passout", "pass:secret", "-out", "client.p12"},
                 d) &&
         openssl({"pkcs12", "-export", "-legacy", "-in", "client.pem", "-inkey", "client.key",
                  "-passout", "pass:secret", "-out", "client-legacy.p12"},
                 d) &&
         openssl({"pkcs12", "-export", "-in", "ca.pem", "-inkey", "ca.key", "-passout",
                  "pass:secret", "-out", "selfsigned.p12"},
                 d) &&
         makeExpiredPkcs12(pki);
  }
};

}  // namespace

const Pki& pki() {
  static PkiHolder holder;
  if (!holder.ok) {
    fprintf(stderr, "test certificates could not be made with the openssl command\n");
    abort();
  }
  return holder.pki;
}

std::vector<unsigned char> modp1024() {
  static const char* hex =
      "FFFFFFFFFFFFFFFFC90FDAA22168C234C4C6628B80DC1CD129024E088A67CC74020BBEA63B139B22514A08798E34"
      "04DDEF9519B3CD"
      "3A431B302B0A6DF25F14374FE1356D6D51C245E485B576625E7EC6F44C42E9A637ED6B0BFF5CB6F406B7EDEE386B"
      "FB5A899FA5AE9F"
      "24117C4B1FE649286651ECE65381FFFFFFFFFFFFFFFF";
  BIGNUM* p = nullptr;
  BN_hex2bn(&p, hex);
  std::vector<unsigned char> out(BN_num_bytes(p));
  BN_bn2bin(p, out.data());
  BN_free(p);
  return out;
}

Endpoints::~Endpoints() {
  KS_IdentityRelease(clientId);
  KS_IdentityRelease(serverId);
  KS_CryptoRelease(clientCrypto);
  KS_CryptoRelease(serverCrypto);
}

void makeEndpoints(Endpoints* e, bool clientVerifies) {
  const Pki& p = pki();
  KS_CryptoCreate(&e->serverCrypto);
  const std::vector<unsigned char> prime = modp1024();
  const unsigned char g = 2;
  KS_CryptoSetDHParameters(e->serverCrypto, prime.data(), static_cast<uint32_t>(prime.size()), &g,
                           1);
  KS_ServerCreate(e->serverCrypto, &e->serverId);
  const std::vector<unsigned char> cert = p.bytes("server.pem");
  const std::vector<unsigned char> key = p.bytes("server.key");
  KS_IdentitySetCertificate(e->serverId, KS_FORMAT_PEM, cert.data(),
                            static_cast<uint32_t>(cert.size()));
  KS_IdentitySetPrivateKey(e->serverId, KS_FORMAT_PEM, key.data(),
                           static_cast<uint32_t>(key.size()), nullptr, 0);
  KS_IdentitySetSessionCache(e->serverId, SSL_SESS_CACHE_SERVER, 300, 10);
  const std::vector<unsigned char> serverCa = p.bytes("ca.pem");
  KS_CryptoAddTrustedCert(e->serverCrypto, KS_FORMAT_PEM, serverCa.data(),
                          static_cast<uint32_t>(serverCa.size()));
  KS_ServerInitialize(e->serverId);

  KS_CryptoCreate(&e->clientCrypto);
  const std::vector<unsigned char> ca = p.bytes("ca.der");
  KS_CryptoAddTrustedCert(e->clientCrypto, KS_FORMAT_DER, ca.data(),
                          static_cast<uint32_t>(ca.size()));
  KS_ClientCreate(e->clientCrypto, &e->clientId);
  KS_IdentitySetVerifyPeer(e->clientId, clientVerifies ? 1 : 0);
  KS_ClientInitialize(e->clientId);
}

Conversation::Conversation(kslibIdentity* clientId, kslibIdentity* serverId, const char* method) {
  KS_IdentityCreateSession(clientId, &client);
  KS_IdentityCreateSession(serverId, &server);
  KS_SessionAddMethod(client, method);
  KS_SessionAddMethod(server, method);
  KS_SessionSetVersionRange(client, 0, 1);
  KS_SessionSetVersionRange(server, 0, 1);
  KS_SessionSetMaxDataSize(client, 65536);
  KS_SessionSetMaxDataSize(server, 65536);
}

Conversation::~Conversation() {
  KS_SessionRelease(client);
  KS_SessionRelease(server);
}

bool Conversation::start() {
  return KS_SessionStart(client) == 0 && KS_SessionStart(server) == 0;
}

bool Conversation::step(uint32_t packetSize, bool* done) {
  std::vector<unsigned char> buf(packetSize);
  uint32_t n = 0;
  *done = false;
  if (KS_SessionBuildOutput(server, buf.data(), packetSize, &n) != 0) return false;
  if (n == 0) {
    *done = true;
    return true;
  }
  ++packets;
  lastClientInput = KS_SessionProcessInput(client, buf.data(), n);
  uint32_t state = 0;
  KS_SessionGetState(client, &state);
  clientStates.push_back(state);
  if (lastClientInput != 0) return false;
  if (beforeClientOutput) beforeClientOutput();
  if (KS_SessionBuildOutput(client, buf.data(), packetSize, &n) != 0) return false;
  lastServerInput = KS_SessionProcessInput(server, buf.data(), n);
  return lastServerInput == 0;
}

bool Conversation::run(uint32_t packetSize) {
  for (int i = 0; i < 400; ++i) {
    bool done = false;
    if (!step(packetSize, &done)) return false;
    if (done) return true;
  }
  return false;
}

uint32_t stateOf(kslibSession* s) {
  uint32_t state = 0;
  KS_SessionGetState(s, &state);
  return state;
}

bool serverToClient(Conversation& c, uint32_t packetSize) {
  std::vector<unsigned char> buf(packetSize);
  uint32_t n = 0;
  if (KS_SessionBuildOutput(c.server, buf.data(), packetSize, &n) != 0 || n == 0) return false;
  return KS_SessionProcessInput(c.client, buf.data(), n) == 0;
}

bool clientToServer(Conversation& c, uint32_t packetSize) {
  std::vector<unsigned char> buf(packetSize);
  uint32_t n = 0;
  if (KS_SessionBuildOutput(c.client, buf.data(), packetSize, &n) != 0 || n == 0) return false;
  return KS_SessionProcessInput(c.server, buf.data(), n) == 0;
}

bool Conversation::runUntilServerTunnel(uint32_t packetSize) {
  for (int i = 0; i < 400; ++i) {
    bool done = false;
    if (!step(packetSize, &done) || done) return false;
    uint32_t state = 0;
    KS_SessionGetState(server, &state);
    if (state == 7) return true;
  }
  return false;
}

}  // namespace kstest
