/*
 * Turns a freshly made PKI into the file stores the client-certificate tests read. MakeClientStore
 * converts each certificate from PEM to DER with the openssl program, hashes the DER bytes, and
 * uses the hash in hex as the file name in "root" and "my". The DER bytes and thumbprints also
 * stay in ClientStore, so a test can name a certificate by hash or by path. The store paths are
 * relative, so the working directory must be set before the call and kept afterwards.
 */
#include "support/client_store.h"

#include <openssl/sha.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace toolkit_test {

namespace fs = std::filesystem;
using hs::testing::eap::runProgram;

Bytes ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), {});
}

Bytes Sha1(const Bytes& data) {
  Bytes h(20);
  SHA1(data.data(), data.size(), h.data());
  return h;
}

std::string Hex(const Bytes& data) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (uint8_t v : data) {
    // High nibble first, so the byte 0x4f gives "4f".
    s += digits[v >> 4];
    s += digits[v & 15];
  }
  return s;
}

namespace {

// The certificate goes through the file out and is read back. An empty result counts as failure,
// which covers a file that can't be opened too, since ReadFile then returns no bytes.
bool Der(const std::string& pem, const std::string& out, Bytes* der) {
  if (!runProgram({"openssl", "x509", "-in", pem, "-outform", "DER", "-out", out})) return false;
  *der = ReadFile(out);
  return !der->empty();
}

bool Pfx(const std::string& cert, const std::string& key, const std::string& out,
         const std::string& passphrase) {
  return runProgram({"openssl", "pkcs12", "-export", "-in", cert, "-inkey", key, "-out", out,
                     "-passout", "pass:" + passphrase});
}

}  // namespace

bool MakeClientStore(const std::string& dir, ClientStore* s) {
  if (!hs::testing::eap::makePki(dir, &s->pki) || !hs::testing::eap::makeClientCerts(s->pki)) {
    return false;
  }
  fs::create_directories("my");
  fs::create_directories("ca");
  fs::create_directories("root");
  if (!Der(s->pki.caCert(), dir + "/ca.der", &s->ca)) return false;
  const std::string root = "root/" + Hex(Sha1(s->ca)) + ".cer";
  // This overload of copy_file throws when it fails, unlike the openssl steps, which make the
  // function return false.
  fs::copy_file(dir + "/ca.der", root, fs::copy_options::overwrite_existing);
  if (!Der(s->pki.clientCert(), dir + "/client.der", &s->client)) return false;
  // The thumbprint has to exist before the two paths below, which are both built from it; ".cer"
  // and ".pfx" thus share one base name.
  s->clientThumbprint = Sha1(s->client);
  s->clientCer = "my/" + Hex(s->clientThumbprint) + ".cer";
  s->clientPfx = "my/" + Hex(s->clientThumbprint) + ".pfx";
  fs::copy_file(dir + "/client.der", s->clientCer, fs::copy_options::overwrite_existing);
  if (!Pfx(s->pki.clientCert(), s->pki.clientKey(), s->clientPfx, s->keyPassphrase)) return false;
  if (!Der(s->pki.rogueCert(), dir + "/rogue.der", &s->rogue)) return false;
  s->rogueThumbprint = Sha1(s->rogue);
  // The rogue files get plain names under dir, so a lookup by hash in "my" or "root" does not meet
  // them.
  s->rogueCer = dir + "/rogue.cer";
  s->roguePfx = dir + "/rogue.pfx";
  fs::copy_file(dir + "/rogue.der", s->rogueCer, fs::copy_options::overwrite_existing);
  return Pfx(s->pki.rogueCert(), s->pki.rogueKey(), s->roguePfx, s->keyPassphrase);
}

}  // namespace toolkit_test
