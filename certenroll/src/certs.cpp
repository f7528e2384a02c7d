// Certificate import, export and deletion: the signed user certificate with its private key
// into PKCS#12, authority roots, the authentication-server roots, listings and descriptions.
#include <dirent.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "bsafe/certc.h"
#include "bsafe/cryptoc.h"
#include "certenroll/certenroll.h"
#include "internal.h"
#include "lib5347/fips.h"
#include "root_name.h"
#include "sysport/sysport.h"
#include "vuze/vuze.h"

using namespace certenroll;

namespace {

constexpr char kUserCert[] = "/flash0/sec/usr/certs/phone.cer";
constexpr char kUserRoot[] = "/flash0/sec/usr/certs/root.cer";
constexpr char kUserPfx[] = "/flash0/sec/usr/keys/phoneKey.pfx";
constexpr char kUserPkcs8[] = "/flash0/sec/usr/keys/phoneKey.pvtPKCS8";
constexpr char kUserPkcs1[] = "/flash0/sec/usr/keys/phoneKey.pvtPKCS1";
constexpr char kPendingRoot[] = "/flash0/sec/usr/misc/root.cer";
constexpr char kPending[] = "/flash0/sec/usr/misc/CERT_INSTALL_PENDING";
constexpr char kCsr[] = "/flash0/sec/usr/misc/phone.csr";
constexpr char kMicCert[] = "/flash0/sec/mic/certs/phone.cer";
constexpr char kMicRoot[] = "/flash0/sec/mic/certs/root.cer";
constexpr char kMicCa[] = "/flash0/sec/mic/certs/mic_ca.cer";
constexpr char kMicKey[] = "/flash1/tvqeCert/keys/phoneKey.pvtPKCS8";
constexpr char kMicPfx[] = "/flash0/sec/mic/keys/phoneKey.pfx";
constexpr char kLscCert[] = "/flash0/sec/lsc0/phone.crt";
constexpr char kLscRoot[] = "/flash0/sec/lsc0/root.cer";
constexpr char kLscKey[] = "/flash0/sec/lsc0/phoneKey.pvtPKCS8";
constexpr char kLscPfx[] = "/flash0/sec/lsc0/keys/phoneKey.pfx";
constexpr char kRootDir[] = "/flash0/sec/misc";
constexpr char kRootPrefix[] = "authsrvroot";
constexpr int kMaxRoots = 10;

struct App {
  CsrAppContext app{};
  int status = 0;
  App() { status = csr_app_init(&app); }
  ~App() { cleanup_csr_app(app.ctx); }
  bool ok() const { return status == 0; }
};

using Cert = Owned<CERT_OBJ, bsafe::C_DestroyCertObject>;
using Key = Owned<B_KEY_OBJ, bsafe::B_DestroyKeyObject>;
using List = Owned<LIST_OBJ, bsafe::C_DestroyListObject>;
using Service = Owned<SERVICE, bsafe::C_UnbindService>;
using Item = OwnedItem;
struct X509Ptr {
  vuze::TC_X509* p = nullptr;
  ~X509Ptr() { vuze::TC_X509_free(p); }
};
struct PkeyPtr {
  vuze::EVP_PKEY* p = nullptr;
  ~PkeyPtr() { vuze::EVP_PKEY_free(p); }
};
// The protection password from lib5347, zeroed and freed at the end.
struct Password {
  char* text = nullptr;
  Password() {
    if (GetCertProtectPassword(&text) != 0) text = nullptr;
  }
  ~Password() {
    if (text) secureFree(text, strlen(text));
  }
};

vuze::TC_X509* parseCert(const ITEM& der) {
  const unsigned char* p = der.data;
  return vuze::d2i_TC_X509(nullptr, &p, static_cast<long>(der.len));
}

std::string rootFileName(long id) {
  if (id == 0) return std::string(kRootDir) + "/" + kRootPrefix + ".cer";
  return std::string(kRootDir) + "/" + kRootPrefix + std::to_string(id) + ".cer";
}

bool startsWithRootPrefix(const char* name) {
  return strncmp(name, kRootPrefix, sizeof kRootPrefix - 1) == 0;
}

struct Dir {
  DIR* d = nullptr;
  explicit Dir(const char* devicePath) : d(opendir(hostPath(devicePath).c_str())) {}
  ~Dir() {
    if (d) closedir(d);
  }
};

// Builds the PKCS#12 file of a certificate with the protection password; -1 without one.
int exportWithProtectPassword(CERTC_CTX ctx, const char* cert, const char* key, const char* root,
                              const char* pfx) {
  Password password;
  if (!password.text) {
    syslog(LOG_ERR, "PKCS12 ExportKeyAndCertsToPKCS12 st=%x", static_cast<unsigned>(-1));
    return -1;
  }
  return ExportKeyAndCertsToPKCS12(ctx, password.text, cert, key, root, pfx);
}

// Reads and parses a DER certificate file: 0, -1 missing, -2 unreadable, -3 not a certificate.
int readCertFile(const char* path, X509Ptr& cert) {
  if (!path || !fileExists(path)) {
    syslog(LOG_DEBUG, "Certificate file %s does not exists", path ? path : "");
    return -1;
  }
  Item der;
  if (getBERdataFromFile(&der.item, path) != 0) {
    syslog(LOG_ERR, "Error reading certificate file or not exist=%s", path);
    return -2;
  }
  cert.p = parseCert(der.item);
  if (!cert.p) {
    syslog(LOG_ERR, "failed to create  cert struct");
    return -3;
  }
  return 0;
}

}  // namespace

int ImportSignedCertificate(const char* certPath, const char* rootPath) {
  App app;
  if (!app.ok()) {
    syslog(LOG_ERR, "csr_app_init failed");
    return -1;
  }
  int st = exportWithProtectPassword(app.app.ctx, certPath, kUserPkcs8, rootPath, kUserPfx);
  if (st == 0) {
    CopyFile(certPath, kUserCert);
    CopyFile(rootPath, kUserRoot);
    removeFile(kPending);
    removeFile(kCsr);
    removeFile(kPendingRoot);
  }
  return st;
}

int ImportCARootCertificate(const char* path) {
  syslog(LOG_DEBUG, "ImportCARootCertificate<------%s", path ? path : "");
  {
    App app;
    if (!app.ok()) {
      syslog(LOG_ERR, "csr_app_init failed");
      syslog(LOG_ERR, "Certificate %s is not in DER format. CA Certificate import failed",
             path ? path : "");
      return -1;
    }
    Cert cert;
    int st = csr_loadCert(&cert.obj, path, app.app.ctx);
    if (st != 0) {
      syslog(LOG_ERR, "Loading cert: %s failed(err=%x), Certificate is not in DER format",
             path ? path : "", static_cast<unsigned>(st));
      syslog(LOG_ERR, "Certificate %s is not in DER format. CA Certificate import failed",
             path ? path : "");
      return -1;
    }
  }
  if (CheckForCertFileFormat(path) != 0) return -2;
  syslog(LOG_DEBUG, "ImportCARootCertificat------>");
  return CopyFile(path, kPendingRoot);
}

int ImportAuthSrvRootCertificate(const char* path) {
  int count = 0;
  long maxId = getMaxAuthCACertId(&count);
  if (count >= kMaxRoots) {
    syslog(LOG_INFO,
           "Error: Importing Authentication Server CA certificate (Maximum limit (%d) reached",
           kMaxRoots);
    return -100;
  }
  if (CheckForCertFileFormat(path) != 0) return -2;
  long id = maxId + 1;
  syslog(LOG_DEBUG, "%s next Id to be used =%ld", "ImportAuthSrvRootCertificate", id);
  std::string name = rootFileName(id);
  syslog(LOG_DEBUG, "%s file name used =%s", "ImportAuthSrvRootCertificate", name.c_str());
  return CopyFile(path, name.c_str());
}

long getMaxAuthCACertId(int* count) {
  Dir dir(kRootDir);
  if (!dir.d) return -1;
  long maxId = -1;
  int n = 0;
  while (struct dirent* e = readdir(dir.d)) {
    if (!startsWithRootPrefix(e->d_name)) continue;
    long id = authRootIdFromName(e->d_name);
    if (id < 0) continue;
    syslog(LOG_DEBUG, "getCertDataByFileName %s\n", e->d_name);
    ++n;
    if (id > maxId) maxId = id;
  }
  if (count) *count = n;
  return maxId;
}

int loadAuthCACertList(CertDataInfo list[10], int* count) {
  syslog(LOG_DEBUG, "%s", "loadAuthCACertList");
  if (count) *count = 0;
  Dir dir(kRootDir);
  if (!dir.d) {
    syslog(LOG_ERR, "Certificate directory %s  no exist ", kRootDir);
    return -1;
  }
  if (!list || !count) return -1;
  while (struct dirent* e = readdir(dir.d)) {
    if (*count >= kMaxRoots) {
      syslog(LOG_INFO, "loadCACertList max num of cert loaded");
      break;
    }
    syslog(LOG_INFO, "file  =%s", e->d_name);
    if (!startsWithRootPrefix(e->d_name)) continue;
    syslog(LOG_DEBUG, "getCertDataByFileName %s\n", e->d_name);
    long id = authRootIdFromName(e->d_name);
    if (id < 0) continue;
    syslog(LOG_DEBUG, "getCertDataByFileName %s\n", e->d_name);
    std::string path = std::string(kRootDir) + "/" + e->d_name;
    CertDataInfo& info = list[*count];
    if (getCertDataByFileName(path.c_str(), &info) == 0) {
      syslog(LOG_DEBUG, "getCertDataByFileName '%s' done\n", path.c_str());
      info.id = static_cast<int32_t>(id);
      ++*count;
    } else {
      syslog(LOG_ERR, "getCertDataByFileName for %s failed\n", path.c_str());
    }
  }
  return 0;
}

int getCertData(int kind, CertDataInfo* info) {
  static const char* const kPaths[6] = {
      kMicCert, kLscCert, kUserCert, "/flash0/sec/misc/authsrvroot.cer", kMicRoot, kMicCa};
  if (kind < 0 || kind > 5) {
    syslog(LOG_ERR, "Invalid cert Type=%d", kind);
    return -1;
  }
  if (!info) return -1;
  info->valid = 0;
  return getCertDataByFileName(kPaths[kind], info);
}

int getCertDataByFileName(const char* path, CertDataInfo* info) {
  if (!path || !info) return -1;
  X509Ptr cert;
  int st = readCertFile(path, cert);
  if (st != 0) return st;
  info->valid = 1;
  memset(info->subject, 0, sizeof info->subject);
  memset(info->issuer, 0, sizeof info->issuer);
  vuze::TC_X509_get_subject_oneline(cert.p, info->subject, sizeof info->subject);
  vuze::TC_X509_get_issuer_oneline(cert.p, info->issuer, sizeof info->issuer);
  syslog(LOG_DEBUG, "getCertData cert =%s subject= %s", path, info->subject);
  syslog(LOG_DEBUG, "getCertData cert =%s Issuer= %s", path, info->issuer);
  uint32_t notBefore = 0, notAfter = 0;
  vuze::TC_X509_get_validity_seconds(cert.p, &notBefore, &notAfter);
  info->notBefore = notBefore;
  info->notAfter = notAfter;
  return 0;
}

int IsCertificateInstallationComplete(void) {
  if (fileExists(kCsr)) {
    syslog(LOG_INFO, "User Certificate Installation not complete.");
    return 0;
  }
  return 1;
}

int IsBERCert(const char* path) {
  App app;
  if (!app.ok()) {
    syslog(LOG_ERR, "csr_app_init failed");
    return 0;
  }
  Cert cert;
  int st = csr_loadCert(&cert.obj, path, app.app.ctx);
  if (st != 0) {
    syslog(LOG_ERR, "Loading cert: %s failed(err=%x), Certificate is not in DER format",
           path ? path : "", static_cast<unsigned>(st));
    return 0;
  }
  return 1;
}

int CheckForCertFileFormat(const char* path) {
  X509Ptr cert;
  return readCertFile(path, cert);
}

int VerifySignedCert(const char* certPath, const char* caPath) {
  App app;
  if (!app.ok()) {
    syslog(LOG_ERR, "csr_app_init failed");
    return -1;
  }
  if (IsBERCert(certPath) == 0) {
    syslog(LOG_ERR, "Phone Certificate import failed, Phone certificate is not in DER format\n");
    return 1;
  }
  Cert cert, ca;
  int st = csr_loadCert(&cert.obj, certPath, app.app.ctx);
  if (st != 0) {
    syslog(LOG_ERR, "Loading cert: %s failed(err=%x)", certPath, static_cast<unsigned>(st));
    return st;
  }
  st = csr_loadCert(&ca.obj, caPath, app.app.ctx);
  if (st != 0) {
    syslog(LOG_ERR, "Loading cert: %s failed(err=%x)", caPath ? caPath : "",
           static_cast<unsigned>(st));
    return st;
  }
  return verifyCert(cert.obj, ca.obj);
}

int verifyCert(CERT_OBJ certObj, CERT_OBJ caObj) {
  ITEM der{nullptr, 0}, caDer{nullptr, 0};
  if (bsafe::C_GetCertDER(certObj, &der.data, &der.len) != 0) {
    syslog(LOG_ERR, "verifyCert (SSLCME): C_getCertDER failed for cert");
    return 1;
  }
  X509Ptr cert, ca;
  cert.p = parseCert(der);
  if (!cert.p) {
    syslog(LOG_ERR, "verifyCert (SSLCME): SSLCERT_from_binary failed for cert");
    return 1;
  }
  if (bsafe::C_GetCertDER(caObj, &caDer.data, &caDer.len) != 0) {
    syslog(LOG_ERR, "verifyCert (SSLCME): C_getCertDER failed for caCert");
    return 1;
  }
  ca.p = parseCert(caDer);
  if (!ca.p) {
    syslog(LOG_ERR, "verifyCert  SSLCERT_from_binary failed for caCert");
    return 1;
  }
  PkeyPtr key;
  key.p = vuze::TC_X509_get_pubkey(ca.p);
  if (!key.p) {
    syslog(LOG_ERR, "verifyCert: SSLCERT_get_pubkey failed for caCert");
    return 1;
  }
  if (vuze::TC_X509_verify(cert.p, key.p)) {
    syslog(LOG_INFO, "Cert verification success");
    return 0;
  }
  syslog(LOG_INFO, "Cert verification failed");
  return 1;
}

int verifyCertWithPvtKey(const char* certPath, const char* keyPath) {
  Item der;
  if (!certPath || getBERdataFromFile(&der.item, certPath) != 0) {
    syslog(LOG_ERR, "Error reading certificate file=%s", certPath ? certPath : "");
    return -1;
  }
  X509Ptr cert;
  cert.p = parseCert(der.item);
  if (!cert.p) {
    syslog(LOG_ERR, "failed to create  cert struct");
    return -3;
  }
  Item keyBer;
  if (!keyPath || getBERdataFromEncryptFile(&keyBer.item, keyPath) != 0) {
    syslog(LOG_ERR, "Error reading private key file=%s", keyPath ? keyPath : "");
    return -2;
  }
  PkeyPtr key;
  const unsigned char* p = keyBer.item.data;
  key.p =
      vuze::d2i_TC_PrivateKey(vuze::PK_TYPE_RSA, nullptr, &p, static_cast<long>(keyBer.item.len));
  if (!key.p) {
    syslog(LOG_ERR, "failed to create  pvt key struct");
    return -4;
  }
  if (vuze::TC_X509_check_private_key(cert.p, key.p)) {
    syslog(LOG_INFO, "Private key and certificate verification success");
    return 0;
  }
  syslog(LOG_ERR, "** cert and pkey don't match**");
  return -5;
}

int DeleteUserCertificate(void) {
  for (const char* path : {kUserCert, kUserPfx, kUserRoot, kUserPkcs8, kUserPkcs1, kCsr, kPending})
    removeFile(path);
  return 0;
}

int DeleteAuthSrvRootCertificate(void) {
  removeFile(rootFileName(0).c_str());
  return 0;
}

int DeleteAuthCACertById(long id) {
  std::string name = rootFileName(id);
  syslog(LOG_DEBUG, "Deleting certificate file %s", name.c_str());
  if (fileExists(name.c_str())) removeFile(name.c_str());
  return 0;
}

namespace {
int exportManufacturing(char* out, const char* file, const char* exported, const char* found,
                        const char* missing) {
  if (out && fileExists(file)) {
    memcpy(out, exported, strlen(exported) + 1);
    syslog(LOG_INFO, found, out);
    return 0;
  }
  syslog(LOG_INFO, "%s", missing);
  if (out) out[0] = 0;
  return -1;
}
}  // namespace

int ExportManufacturingCACert(char* path) {
  return exportManufacturing(path, "/htdocs/zorvaCA.cer", "/FS/zorvaCA.cer",
                             "MIC CA path for export %s", "MIC CA does not exist");
}

int ExportManufacturingRootCert(char* path) {
  return exportManufacturing(path, "/htdocs/zorvaRoot.cer", "/FS/zorvaRoot.cer",
                             "MIC Root  path for export %s", "MIC Root does not exist");
}

int ExportKeyAndCertsToPKCS12(CERTC_CTX ctx, const char* password, const char* certPath,
                              const char* keyPath, const char* rootPath, const char* pfxPath) {
  auto fail = [](int st) {
    syslog(LOG_ERR, "PKCS12 ExportKeyAndCertsToPKCS12 st=%x", static_cast<unsigned>(st));
    return st;
  };
  if (!password || !*password) return fail(-1);
  if (!ctx || !certPath || !keyPath || !rootPath || !pfxPath) return fail(BSAFE_E_ARGUMENT);
  SecureBuffer plain;  // the working copy of the password
  plain.bytes.assign(password, password + strlen(password) + 1);
  Service db;
  int st = bsafe::C_BindService(ctx, SPT_DATABASE, "PKCS #12 export database", &db.obj);
  if (st != 0) return fail(st);
  Cert cert;
  Key key;
  st = GetCertAndPvtKey(ctx, certPath, keyPath, &cert.obj, &key.obj);
  if (st == 0) st = bsafe::C_InsertCert(db.obj, cert.obj);
  if (st == 0) st = bsafe::C_InsertPrivateKey(db.obj, cert.obj, key.obj);
  bsafe::CertFields fields;
  if (st == 0) st = bsafe::C_GetCertFields(cert.obj, &fields);
  if (st != 0) return fail(st);
  List roots, crls;
  st = bsafe::C_CreateListObject(&roots.obj);
  if (st == 0) st = AddCertsToListPrompt(ctx, rootPath, roots.obj);
  if (st == 0) st = bsafe::C_InsertCertList(db.obj, roots.obj);
  if (st == 0) st = bsafe::C_CreateListObject(&crls.obj);
  if (st == 0) st = bsafe::C_InsertCRLList(db.obj, crls.obj);
  if (st != 0) return fail(st);
  Item formatted, pfx;
  st = RSA_FormatPkcs12Password(reinterpret_cast<const char*>(plain.bytes.data()), &formatted.item);
  explicit_bzero(plain.bytes.data(), plain.bytes.size());
  if (st == 0) st = bsafe::C_ExportPKCS12(db.obj, &formatted.item, &pfx.item);
  if (st != 0) return fail(st);
  AtomicFile file(hostPath(pfxPath));
  if (!file.opened() || !file.ownerOnly() || !file.write(pfx.item.data, pfx.item.len) ||
      !file.commit())
    return fail(BSAFE_E_FILE);
  return 0;
}

int Convert_LSC_To_PKCS12(int force) {
  if (!force && fileExists(kLscPfx)) {
    syslog(LOG_INFO, "PFX file exist for LSC");
    return 0;
  }
  if (!fileExists(kLscCert)) {
    syslog(LOG_INFO, "Phone LSC issued by ENRP not exist");
    return 0;
  }
  App app;
  if (!app.ok()) {
    syslog(LOG_ERR, "csr_app_init failed");
    return -1;
  }
  int st = exportWithProtectPassword(app.app.ctx, kLscCert, kLscKey, kLscRoot, kLscPfx);
  if (st == 0) syslog(LOG_INFO, "PFX file for  LSC(ENRP Issued) cert is created");
  return st;
}

int Convert_MIC_To_PKCS12(void) {
  if (fileExists(kMicPfx)) {
    syslog(LOG_INFO, "PFX file exist for MIC");
    return 0;
  }
  syslog(LOG_INFO, "Starting exporting MIC key to PFX formart");
  App app;
  if (!app.ok()) {
    syslog(LOG_ERR, "csr_app_init failed");
    return -1;
  }
  int st = exportWithProtectPassword(app.app.ctx, kMicCert, kMicKey, kMicCa, kMicPfx);
  if (st == 0) syslog(LOG_INFO, "PFX file for MIC created");
  return st;
}

int RSA_FormatPkcs12Password(const char* password, ITEM* out) {
  if (!password || !out) return BSAFE_E_ARGUMENT;
  size_t n = strlen(password);
  auto* bytes = static_cast<unsigned char*>(bsafe::T_malloc(2 * n + 2));
  if (!bytes) {
    syslog(LOG_ERR, "RSA_FormatPkcs12Password");
    return BSAFE_E_ALLOC;
  }
  for (size_t i = 0; i < n; ++i) bytes[2 * i + 1] = static_cast<unsigned char>(password[i]);
  *out = ITEM{bytes, static_cast<unsigned int>(2 * n + 2)};
  return 0;
}

int csr_loadCert(CERT_OBJ* out, const char* path, CERTC_CTX ctx) {
  if (!out || !path || !ctx) {
    syslog(LOG_ERR, "loadCert: null args");
    return BSAFE_E_ARGUMENT;
  }
  bsafe::C_DestroyCertObject(out);
  Item der;
  int st = getBERdataFromFile(&der.item, path);
  if (st != 0) {
    syslog(LOG_ERR, "loadCert:getBERdataFromFile failed <%s>", path);
    return st;
  }
  Cert cert;
  st = bsafe::C_CreateCertObject(&cert.obj, ctx);
  if (st != 0) {
    syslog(LOG_ERR, "csr_loadCert: C_CreateCertObject failed <%s>", path);
    return st;
  }
  st = bsafe::C_SetCertBER(cert.obj, der.item.data, der.item.len);
  if (st != 0) {
    syslog(LOG_ERR,
           "loadCert: C_SetCertBER failed <%s>,(err=%x) Invalid or Unsupported File format. "
           "Expecting DER format certificate file",
           path, static_cast<unsigned>(st));
    return st;
  }
  *out = cert.obj;
  cert.obj = nullptr;
  return 0;
}

int csr_loadKey(int type, B_KEY_OBJ* out, const char* path) {
  if (!out || !path) {
    syslog(LOG_ERR, "csr_loadKey: null args");
    return BSAFE_E_ARGUMENT;
  }
  static const bsafe::KeyInfo kForms[2][3] = {
      {bsafe::KI_RSAPublicBER, bsafe::KI_DSAPublicBER, bsafe::KI_DSAPublicX957BER},
      {bsafe::KI_PKCS_RSAPrivateBER, bsafe::KI_DSAPrivateBER, bsafe::KI_DSAPrivateX957BER}};
  if (type != 1 && type != 2) {
    syslog(LOG_ERR, "loadKey: invalid key type");
    return BSAFE_E_ARGUMENT;
  }
  bsafe::B_DestroyKeyObject(out);
  Item ber;
  int st = getBERdataFromEncryptFile(&ber.item, path);
  if (st != 0) {
    syslog(LOG_ERR, "loadKey: getBERdataFromFile failed <%s>", path);
    return st;
  }
  Key key;
  st = bsafe::B_CreateKeyObject(&key.obj);
  if (st != 0) {
    syslog(LOG_ERR, "loadKey: B_CreateKeyObject failed <%s>", path);
    return st;
  }
  for (bsafe::KeyInfo form : kForms[type - 1]) {
    st = bsafe::B_SetKeyInfo(key.obj, form, &ber.item);
    if (st == 0) break;
  }
  if (st != 0) {
    syslog(LOG_ERR, "loadKey: B_SetKeyInfo failed st=%x", static_cast<unsigned>(st));
    return BSAFE_E_KEY_INFO;
  }
  *out = key.obj;
  key.obj = nullptr;
  return 0;
}

int GetCertAndPvtKey(CERTC_CTX ctx, const char* certPath, const char* keyPath, CERT_OBJ* cert,
                     B_KEY_OBJ* key) {
  int st = csr_loadCert(cert, certPath, ctx);
  if (st == 0) st = csr_loadKey(2, key, keyPath);
  return st;
}

int AddCertsToListPrompt(CERTC_CTX ctx, const char* path, LIST_OBJ list) {
  Cert cert;
  int st = csr_loadCert(&cert.obj, path, ctx);
  if (st == 0) st = bsafe::C_AddCertToList(list, cert.obj, nullptr);
  if (st != 0) syslog(LOG_ERR, "AddCertsToListPrompt st=%x", static_cast<unsigned>(st));
  return st;
}

int CopyFile(const char* source, const char* destination) {
  if (!source || !destination) return -1;
  // "--" ends the options: a path beginning with "-" stays a path.
  int status =
      hs::sysport::runProgram({"/bin/cp", "-f", "--", hostPath(source), hostPath(destination)});
  printf("ret=%d\n", status);
  return status;
}
