#include "support/cert_fixtures.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>

extern char** environ;

namespace kscert_test {

namespace {

std::string g_dir;

std::string RunProgram(const std::vector<std::string>& argv, const std::string& input,
                       int* status) {
  int out[2];
  int in[2];
  if (pipe(out) != 0 || pipe(in) != 0) return "";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  // Reports such as "pkcs12 -info" go to the error stream: both are read.
  posix_spawn_file_actions_adddup2(&actions, out[1], 2);
  posix_spawn_file_actions_addclose(&actions, in[1]);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(in[0]);
  close(out[1]);
  if (rc == 0 && !input.empty()) {
    ssize_t ignored = write(in[1], input.data(), input.size());
    (void)ignored;
  }
  close(in[1]);
  std::string text;
  char buffer[4096];
  ssize_t n;
  while ((n = read(out[0], buffer, sizeof(buffer))) > 0)
    text.append(buffer, static_cast<size_t>(n));
  close(out[0]);
  *status = -1;
  if (rc == 0) waitpid(pid, status, 0);
  return text;
}

const char kCaConfig[] =
    "[ req ]\n"
    "distinguished_name = req_dn\n"
    "[ req_dn ]\n"
    "[ ca ]\n"
    "default_ca = CA_default\n"
    "[ CA_default ]\n"
    "database = index.txt\n"
    "new_certs_dir = newcerts\n"
    "serial = serial\n"
    "default_md = sha256\n"
    "policy = policy_any\n"
    "unique_subject = no\n"
    "email_in_dn = yes\n"
    "[ policy_any ]\n"
    "commonName = optional\n"
    "[ ca_ext ]\n"
    "basicConstraints = critical,CA:TRUE\n"
    "keyUsage = critical,keyCertSign,cRLSign\n"
    "[ server_ext ]\n"
    "basicConstraints = CA:FALSE\n"
    "keyUsage = digitalSignature,keyEncipherment\n"
    "extendedKeyUsage = serverAuth\n"
    "[ client_ext ]\n"
    "basicConstraints = CA:FALSE\n"
    "keyUsage = digitalSignature\n"
    "extendedKeyUsage = clientAuth,serverAuth\n"
    "subjectAltName = otherName:1.3.6.1.4.1.311.20.2.3;UTF8:user@example.com,DNS:client.example\n"
    "[ clientonly_ext ]\n"
    "basicConstraints = CA:FALSE\n"
    "keyUsage = digitalSignature,keyEncipherment\n"
    "extendedKeyUsage = clientAuth\n"
    "[ plain_ext ]\n"
    "basicConstraints = CA:FALSE\n"
    "[ certsign_ext ]\n"
    "basicConstraints = CA:FALSE\n"
    "keyUsage = keyCertSign\n";

void Openssl(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"openssl"};
  argv.insert(argv.end(), args.begin(), args.end());
  int status = 0;
  RunProgram(argv, "", &status);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "openssl " << args[0] << " " << (args.size() > 1 ? args[1] : "");
}

void Key(const std::string& name, const std::string& type) {
  std::string key = g_dir + "/" + name + ".key";
  if (type == "dsa") {
    Openssl({"genpkey", "-genparam", "-algorithm", "DSA", "-pkeyopt", "dsa_paramgen_bits:1024",
             "-pkeyopt", "dsa_paramgen_q_bits:160", "-out", g_dir + "/dsa.param"});
    Openssl({"genpkey", "-paramfile", g_dir + "/dsa.param", "-out", key});
  } else {
    Openssl({"genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:" + type, "-out", key});
  }
}

void Der(const std::string& name) {
  Openssl({"x509", "-in", g_dir + "/" + name + ".pem", "-outform", "DER", "-out",
           g_dir + "/" + name + ".der"});
  std::filesystem::copy_file(g_dir + "/" + name + ".der", g_dir + "/" + name + ".cer");
}

void SelfSigned(const std::string& name, const std::string& bits, const std::string& subject,
                const std::string& ext) {
  Key(name, bits);
  Openssl({"req", "-x509", "-new", "-key", g_dir + "/" + name + ".key", "-subj", subject, "-days",
           "3650", "-config", g_dir + "/ca.cnf", "-extensions", ext, "-out",
           g_dir + "/" + name + ".pem"});
  Der(name);
}

// A certificate issued by the CA "issuer", valid from start to end.
void Issued(const std::string& name, const std::string& keyType, const std::string& subject,
            const std::string& issuer, const std::string& ext,
            const std::string& start = "20200101000000Z",
            const std::string& end = "20491231000000Z") {
  Key(name, keyType);
  Openssl({"req", "-new", "-key", g_dir + "/" + name + ".key", "-subj", subject, "-out",
           g_dir + "/" + name + ".csr"});
  Openssl({"ca",          "-batch",
           "-notext",     "-preserveDN",
           "-config",     g_dir + "/ca.cnf",
           "-cert",       g_dir + "/" + issuer + ".pem",
           "-keyfile",    g_dir + "/" + issuer + ".key",
           "-in",         g_dir + "/" + name + ".csr",
           "-out",        g_dir + "/" + name + ".pem",
           "-startdate",  start,
           "-enddate",    end,
           "-extensions", ext});
  Der(name);
}

void Pfx(const std::string& name, const std::string& file, bool legacy,
         const std::string& password) {
  std::vector<std::string> args = {"pkcs12",   "-export",
                                   "-in",      g_dir + "/" + name + ".pem",
                                   "-inkey",   g_dir + "/" + name + ".key",
                                   "-passout", "pass:" + password,
                                   "-out",     g_dir + "/" + file};
  if (legacy) args.push_back("-legacy");
  Openssl(args);
}

void Build() {
  std::string templ = std::filesystem::temp_directory_path().string() + "/kscert-fixtures-XXXXXX";
  ASSERT_NE(mkdtemp(&templ[0]), nullptr);
  g_dir = templ;
  std::ofstream(g_dir + "/ca.cnf") << kCaConfig;
  std::ofstream(g_dir + "/index.txt");
  std::ofstream(g_dir + "/serial") << "1000\n";
  std::filesystem::create_directory(g_dir + "/newcerts");
  // openssl ca resolves its database relative to the working directory.
  std::string previous = std::filesystem::current_path();
  std::filesystem::current_path(g_dir);

  SelfSigned("root", "2048", "/C=US/O=Test/CN=Test Root", "ca_ext");
  Issued("inter", "2048", "/C=US/O=Test/CN=Test Intermediate", "root", "ca_ext");
  Issued("server", "1024", "/C=US/O=Test/CN=server.example", "inter", "server_ext");
  Issued("client", "2048", "/C=US/CN=client", "inter", "client_ext");
  Issued("clientonly", "1024", "/C=US/CN=clientonly.example", "inter", "clientonly_ext");
  Issued("expired", "1024", "/C=US/CN=expired.example", "inter", "server_ext", "20000101000000Z",
         "20010101000000Z");
  Issued("future", "1024", "/C=US/CN=future.example", "inter", "server_ext", "20900101000000Z",
         "20910101000000Z");
  Issued("interexpired", "2048", "/C=US/CN=Expired Intermediate", "root", "ca_ext",
         "20000101000000Z", "20010101000000Z");
  Issued("underexpired", "1024", "/C=US/CN=under.example", "interexpired", "server_ext");
  Issued("dsa", "dsa", "/C=US/CN=dsa.example", "inter", "client_ext");
  Issued("plain", "1024", "/OU=Plain Unit/O=Test", "inter", "plain_ext");
  Issued("certsign", "1024", "/CN=certsign.example", "inter", "certsign_ext");
  SelfSigned("root2", "1024", "/C=US/CN=Other Root", "ca_ext");
  Issued("server2", "1024", "/C=US/CN=server2.example", "root2", "server_ext");
  SelfSigned("selfserver", "1024", "/C=US/CN=self.example", "server_ext");

  // A version-1 certificate: no extensions at all.
  Key("v1", "1024");
  Openssl({"req", "-new", "-key", g_dir + "/v1.key", "-subj", "/CN=v1.example", "-out",
           g_dir + "/v1.csr"});
  Openssl({"x509", "-req", "-in", g_dir + "/v1.csr", "-signkey", g_dir + "/v1.key", "-days", "30",
           "-out", g_dir + "/v1.pem"});
  Der("v1");

  Pfx("client", "client_legacy.pfx", true, "pomz");
  Pfx("client", "client_default.pfx", false, "secret");
  Pfx("server", "server_legacy.pfx", true, "pomz");
  Pfx("dsa", "dsa_legacy.pfx", true, "pomz");
  std::filesystem::current_path(previous);
}

struct Cleanup {
  ~Cleanup() {
    if (!g_dir.empty()) {
      std::error_code ec;
      std::filesystem::remove_all(g_dir, ec);
    }
  }
} g_cleanup;

}  // namespace

const std::string& FixtureDir() {
  static std::once_flag once;
  std::call_once(once, [] { Build(); });
  return g_dir;
}

std::string FixturePath(const std::string& file) {
  return FixtureDir() + "/" + file;
}

std::vector<unsigned char> ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(f), {});
}

void WriteFile(const std::string& path, const std::vector<unsigned char>& bytes) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<unsigned char> Der(const std::string& name) {
  return ReadFile(FixturePath(name + ".der"));
}

std::string RunOpenssl(const std::vector<std::string>& args, const std::string& input) {
  std::vector<std::string> argv = {"openssl"};
  argv.insert(argv.end(), args.begin(), args.end());
  int status = 0;
  std::string out = RunProgram(argv, input, &status);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "openssl " << args[0];
  return out;
}

std::string OpensslThumbprint(const std::string& name) {
  std::string out =
      RunOpenssl({"x509", "-in", FixturePath(name + ".pem"), "-noout", "-fingerprint", "-sha1"});
  std::string hex;
  for (size_t i = out.find('=') + 1; i < out.size(); ++i) {
    char c = out[i];
    if (isxdigit(static_cast<unsigned char>(c))) hex.push_back(static_cast<char>(tolower(c)));
  }
  return hex;
}

std::string Hex(const unsigned char* p, size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s.push_back(digits[p[i] >> 4]);
    s.push_back(digits[p[i] & 15]);
  }
  return s;
}

dcfComPtr<IKsCert> LoadCert(const dcfComPtr<IKsCertLib>& lib, const std::string& name,
                            const std::string& pfx) {
  dcfComPtr<IKsCertStore> store;
  EXPECT_EQ(lib->OpenCertStore(nullptr, 0, nullptr, &store), S_OK);
  dcfComPtr<IKsCert> cert;
  std::string cer = FixturePath(name + ".cer");
  std::string key = pfx.empty() ? FixturePath(name + ".pfx") : FixturePath(pfx);
  EXPECT_EQ(store->GetCertByName(cer.c_str(), key.c_str(), &cert), S_OK) << name;
  return cert;
}

dcfComPtr<IKsCertLib> NewLibrary() {
  dcfComPtr<CComObject<CKsCertLib>> lib;
  dcfCreateInstance<CKsCertLib>(lib);
  return dcfComPtr<IKsCertLib>(lib->AsLib());
}

pincUnicodeString Text(const char* ascii) {
  return pincUnicodeString(ascii);
}

std::string Narrow(const pincChar* s) {
  std::string out;
  for (uint32_t i = 0; s != nullptr && i < pincStringLen(s); ++i)
    out.push_back(static_cast<char>(s[i]));
  return out;
}

HRESULT FakeProvider::GetPrivateKeyPassword(IKsCert*, pincChar** pbstrPassword) {
  ++calls;
  *pbstrPassword = nullptr;
  if (dcfFailed(result)) return result;
  pincUnicodeString p(password.c_str());
  *pbstrPassword = p.Detach();
  return result;
}

dcfComPtr<CComObject<FakeProvider>> NewProvider(const std::string& password, HRESULT result) {
  dcfComPtr<CComObject<FakeProvider>> p;
  dcfCreateInstance<FakeProvider>(p);
  p->password = password;
  p->result = result;
  return p;
}

}  // namespace kscert_test
