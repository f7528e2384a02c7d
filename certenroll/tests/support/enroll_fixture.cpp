#include "enroll_fixture.h"

#include <openssl/evp.h>
#include <openssl/x509v3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

#include "lib5347/fips.h"

namespace enrolltest {

int RecordingPort::reboot(const std::string& argument) {
  reboots.push_back(argument);
  return 0;
}

long RecordingPort::readRandom(void* buffer, size_t n) {
  if (failing) return -1;
  return Port::readRandom(buffer, n);
}

RunResult run(const std::vector<std::string>& argv, const std::string& dir) {
  RunResult r;
  int fds[2];
  if (pipe(fds) != 0) return r;
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 1);
    dup2(fds[1], 2);
    close(fds[0]);
    close(fds[1]);
    if (!dir.empty() && chdir(dir.c_str()) != 0) _exit(126);
    execvp(args[0], args.data());
    _exit(127);
  }
  close(fds[1]);
  char buf[4096];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) r.output.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status))
    r.status = WEXITSTATUS(status);
  return r;
}

RunResult openssl(const std::vector<std::string>& args, const std::string& dir) {
  std::vector<std::string> argv = {"openssl"};
  argv.insert(argv.end(), args.begin(), args.end());
  return run(argv, dir);
}

CsrData csrData(int bits, const char* cn, const char* org, const char* unit, const char* locality,
                const char* state, const char* country, const char* email) {
  CsrData d{};
  auto put = [](char* field, const char* v) { strncpy(field, v, 31); };
  put(d.commonName, cn);
  put(d.organisation, org);
  put(d.organisationalUnit, unit);
  put(d.locality, locality);
  put(d.state, state);
  put(d.country, country);
  put(d.email, email);
  d.keySize = bits;
  return d;
}

bool decryptStored(const hs::testing::TempRoot& root, const std::string& devicePath,
                   std::string& plain) {
  std::string file = root.readFile(devicePath);
  if (file.size() < 8) return false;
  auto u32 = [&](size_t at) {
    const auto* p = reinterpret_cast<const unsigned char*>(file.data() + at);
    return static_cast<uint32_t>(p[0] | (p[1] << 8) | (p[2] << 16) |
                                 (static_cast<uint32_t>(p[3]) << 24));
  };
  uint32_t n = u32(0), m = u32(4);
  if (m != file.size() - 8) return false;
  unsigned char* key = nullptr;
  int keyLength = 0;
  if (GetSystemEncryptKey(devicePath.c_str(), &key, &keyLength) != 0) return false;
  std::vector<unsigned char> out(m + 16);
  int a = 0, b = 0;
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  bool ok = EVP_DecryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, key + 16, key) == 1 &&
            EVP_DecryptUpdate(ctx, out.data(), &a,
                              reinterpret_cast<const unsigned char*>(file.data() + 8),
                              static_cast<int>(m)) == 1 &&
            EVP_DecryptFinal_ex(ctx, out.data() + a, &b) == 1;
  EVP_CIPHER_CTX_free(ctx);
  free(key);
  // The plain bytes are followed by exactly one 0x00.
  if (!ok || static_cast<uint32_t>(a + b) != n + 1 || out[n] != 0) return false;
  plain.assign(reinterpret_cast<char*>(out.data()), n);
  return true;
}

std::string phoneExtensions() {
  STACK_OF(X509_EXTENSION)* exts = sk_X509_EXTENSION_new_null();
  sk_X509_EXTENSION_push(exts, X509V3_EXT_conf_nid(nullptr, nullptr, NID_key_usage,
                                                   "critical,digitalSignature,keyEncipherment"));
  sk_X509_EXTENSION_push(exts,
                         X509V3_EXT_conf_nid(nullptr, nullptr, NID_ext_key_usage, "clientAuth"));
  unsigned char* der = nullptr;
  int n = i2d_X509_EXTENSIONS(exts, &der);
  std::string out(reinterpret_cast<char*>(der), static_cast<size_t>(n));
  OPENSSL_free(der);
  sk_X509_EXTENSION_pop_free(exts, X509_EXTENSION_free);
  return out;
}

void EnrollTest::SetUp() {
  for (const char* d : {"/flash0/sec/usr/keys", "/flash0/sec/usr/misc", "/flash0/sec/usr/certs",
                        "/flash1/tvqeCert/misc", "/flash1/tvqeCert/keys", "/flash0/sec/misc",
                        "/flash0/sec/mic/certs", "/flash0/sec/mic/keys", "/flash0/sec/lsc0/keys",
                        "/etc/preserve", "/htdocs"})
    root.makeDirs(d);
  hs::sysport::setPort(&port);
}

void EnrollTest::TearDown() {
  hs::sysport::setPort(nullptr);
}

void EnrollTest::installExtensions() {
  root.writeFile("/flash1/tvqeCert/misc/phone_extn.ber", phoneExtensions());
}

void EnrollTest::makeCa(const std::string& name, const std::string& subject) {
  root.makeDirs("/" + name);
  std::string dir = host("/" + name);
  RunResult r = openssl({"req", "-x509", "-newkey", "rsa:1024", "-nodes", "-keyout", "ca.key",
                         "-out", "ca.pem", "-subj", subject, "-days", "30"},
                        dir);
  if (r.status != 0) throw std::runtime_error("CA: " + r.output);
  r = openssl({"x509", "-in", "ca.pem", "-outform", "DER", "-out", "ca.der"}, dir);
  if (r.status != 0) throw std::runtime_error("CA DER: " + r.output);
}

void EnrollTest::signRequest(const std::string& csrHost, const std::string& ca,
                             const std::string& hostOut) {
  std::string dir = host("/" + ca);
  RunResult r = openssl({"x509", "-req", "-in", csrHost, "-CA", "ca.pem", "-CAkey", "ca.key",
                         "-CAcreateserial", "-days", "10", "-outform", "DER", "-out", hostOut},
                        dir);
  if (r.status != 0) throw std::runtime_error("sign: " + r.output);
}

}  // namespace enrolltest
