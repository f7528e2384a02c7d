// The signed certificate the enrolment imports, and the authority file beside it: checked,
// read for its fields, verified against the authority and the pending key, and imported into
// the PKCS#12 file. Input: a byte whose bit 0 takes a real certificate of the pending key in
// place of the input's (so the authority bytes reach the import), then the certificate after
// a 16-bit length, the rest the authority file.
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "certenroll/certenroll.h"

namespace {

constexpr char kSigned[] = "/flash0/sec/usr/misc/signed.cer";
constexpr char kAuthority[] = "/flash0/sec/usr/misc/ca.cer";
constexpr char kUserKey[] = "/flash0/sec/usr/keys/phoneKey.pvtPKCS8";

std::string g_root;
std::vector<unsigned char> g_realCert;

void writeFile(const char* devicePath, const unsigned char* data, size_t size) {
  FILE* f = std::fopen((g_root + devicePath).c_str(), "wb");
  if (f == nullptr) abort();
  if (size > 0 && std::fwrite(data, 1, size, f) != size) abort();
  std::fclose(f);
}

// A pending key stored as the enrolment stores it, and a certificate for it.
void setUp() {
  char tmpl[] = "/tmp/certenroll-signed.XXXXXX";
  if (!mkdtemp(tmpl)) abort();
  g_root = tmpl;
  setenv("HANDSET_ROOT", tmpl, 1);
  std::atexit([] { std::filesystem::remove_all(g_root); });
  for (const char* d : {"/flash0", "/flash0/sec", "/flash0/sec/usr", "/flash0/sec/usr/keys",
                        "/flash0/sec/usr/certs", "/flash0/sec/usr/misc", "/flash0/sec/misc"})
    mkdir((g_root + d).c_str(), 0700);
  EVP_PKEY* key = EVP_RSA_gen(1024);
  PKCS8_PRIV_KEY_INFO* p8 = key ? EVP_PKEY2PKCS8(key) : nullptr;
  unsigned char* der = nullptr;
  const int n = p8 ? i2d_PKCS8_PRIV_KEY_INFO(p8, &der) : -1;
  if (n <= 0 || WriteDataToEncryptFile(der, n, kUserKey) != 0) abort();
  OPENSSL_free(der);
  PKCS8_PRIV_KEY_INFO_free(p8);
  X509* x = X509_new();
  X509_set_version(x, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(x), 7);
  X509_gmtime_adj(X509_getm_notBefore(x), -3600);
  X509_gmtime_adj(X509_getm_notAfter(x), 3600L * 24 * 365);
  X509_NAME* name = X509_get_subject_name(x);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("phone-1"), -1, -1, 0);
  X509_set_issuer_name(x, name);
  X509_set_pubkey(x, key);
  if (X509_sign(x, key, EVP_sha256()) <= 0) abort();
  unsigned char* cert = nullptr;
  const int m = i2d_X509(x, &cert);
  if (m <= 0) abort();
  g_realCert.assign(cert, cert + m);
  OPENSSL_free(cert);
  X509_free(x);
  EVP_PKEY_free(key);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (g_root.empty()) setUp();
  if (size < 3) return 0;
  size_t certLength = size_t(data[1]) << 8 | data[2];
  if (certLength > size - 3) certLength = size - 3;
  const unsigned char* cert = data + 3;
  const unsigned char* authority = cert + certLength;
  const size_t authorityLength = size - 3 - certLength;
  if (data[0] & 1)
    writeFile(kSigned, g_realCert.data(), g_realCert.size());
  else
    writeFile(kSigned, cert, certLength);
  writeFile(kAuthority, authority, authorityLength);

  IsBERCert(kSigned);
  CheckForCertFileFormat(kSigned);
  CertDataInfo info;
  getCertDataByFileName(kSigned, &info);
  getCertDataByFileName(kAuthority, &info);
  VerifySignedCert(kSigned, kAuthority);
  verifyCertWithPvtKey(kSigned, kUserKey);
  ImportSignedCertificate(kSigned, kAuthority);
  // The import copies the files on success; the next input starts from the pending key alone.
  for (const char* f : {"/flash0/sec/usr/certs/phone.cer", "/flash0/sec/usr/certs/root.cer",
                        "/flash0/sec/usr/keys/phoneKey.pfx"})
    std::remove((g_root + f).c_str());
  return 0;
}
