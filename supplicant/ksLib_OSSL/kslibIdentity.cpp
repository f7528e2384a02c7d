// Crypto objects, identities and their engine contexts; certificate and key
// loading.
#include <openssl/err.h>
#include <openssl/evperr.h>
#include <openssl/pem.h>
#include <openssl/pemerr.h>
#include <openssl/pkcs12.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <ctime>

#include "kslibEapTls.h"
#include "kslibInternal.h"
#include "kslibTls_OSSL.h"

// --- crypto -------------------------------------------------------------------

kslibCrypto::~kslibCrypto() {
  while (!m_trusted.IsEmpty()) m_trusted.Remove(m_trusted.First())->Release();
  while (!m_trustedFiles.IsEmpty()) m_trustedFiles.Remove(m_trustedFiles.First())->Release();
}

// --- context ------------------------------------------------------------------

namespace {

int privateKeyTrampoline(int op, const unsigned char* in, int inLength, unsigned char* out,
                         int space, int* outLength, void* arg) {
  auto* context = static_cast<kslibTlsContext*>(arg);
  if (context == nullptr || context->m_pfnPrivateKey == nullptr) return -1;
  return context->m_pfnPrivateKey(op, in, inLength, out, space, outLength,
                                  context->m_pPrivateKeyArg);
}

int signingRoute(SSL* ssl, int type, int keySize, const unsigned char* hash, int hashLength,
                 const unsigned char* transcript, int transcriptLength, unsigned char* sig,
                 int space, int* sigLength) {
  kslibTlsConnection* connection = kslibTlsConnection::FromSsl(ssl);
  if (connection == nullptr || connection->m_pfnSign == nullptr) return -1;
  return connection->m_pfnSign(connection->m_pSignObject, type, keySize, hash, hashLength,
                               transcript, transcriptLength, sig, space, sigLength);
}

}  // namespace

kslibTlsContext::~kslibTlsContext() {
  if (m_pCachedSession != nullptr) SSL_SESSION_free(m_pCachedSession);
  if (m_pCtx != nullptr) {
    SSL_CTX_set_private_key_hook(m_pCtx, nullptr, nullptr);
    SSL_CTX_free(m_pCtx);
  }
  if (m_pDH != nullptr) DH_free(m_pDH);
}

int kslibTlsContext::Create(bool server, uint32_t dhBits) {
  m_bServer = server ? 1 : 0;
  m_nDHBits = dhBits;
  ERR_clear_error();
  m_pCtx = SSL_CTX_new(server ? TLSv1_server_method() : TLSv1_client_method());
  if (m_pCtx == nullptr) {
    const unsigned long e = ERR_get_error();
    if (kslibIsMallocFailure(e)) return KS_E_NO_MEMORY;
    if (kslibLegacyReason(e) == SSL_R_LIBRARY_HAS_NO_CIPHERS) return KS_E_NO_CIPHERS;
    return KS_E_CONTEXT;
  }
  SSL_CTX_set_private_key_hook(m_pCtx, nullptr, this);
  SSL_CTX_set_mode(m_pCtx, SSL_MODE_AUTO_RETRY);
  if (server) {
    ApplySessionCache(0, 0, 0);
    SSL_CTX_set_options(m_pCtx, SSL_OP_SINGLE_DH_USE);
  } else {
    SSL_CTX_set_session_cache_mode(m_pCtx, SSL_SESS_CACHE_CLIENT);
  }
  SSL_CTX_sess_set_get_cb(m_pCtx, kslibSessionLookup);
  SSL_CTX_set_info_callback(m_pCtx, kslibAlertCapture);
  SSL_CTX_set_dh_private_bits(m_pCtx, static_cast<int>(dhBits));
  return KS_OK;
}

void kslibTlsContext::ApplySessionCache(uint32_t mode, uint32_t timeout, uint32_t size) {
  m_nCacheMode = mode;
  m_nSessionTimeout = timeout;
  m_nCacheSize = size;
  if (!m_bServer) {
    SSL_CTX_set_session_cache_mode(m_pCtx, SSL_SESS_CACHE_CLIENT);
    return;
  }
  SSL_CTX_set_session_cache_mode(m_pCtx, static_cast<long>(mode));
  if ((mode & SSL_SESS_CACHE_SERVER) == 0) return;
  const unsigned char context = 0;
  SSL_CTX_set_session_id_context(m_pCtx, &context, 1);
  const bool single = (mode & SSL_SESS_CACHE_NO_AUTO_CLEAR) != 0;
  SSL_CTX_sess_set_cache_size(m_pCtx, single ? 1 : static_cast<long>(size));
  // A 32-bit long would turn a time-out above 2^31 s negative, and every
  // cached session would count as expired; that long is already forever.
  const uint32_t longMax = static_cast<uint32_t>(std::min<unsigned long>(LONG_MAX, UINT32_MAX));
  SSL_CTX_set_timeout(m_pCtx, static_cast<long>(std::min(timeout, longMax)));
}

void kslibTlsContext::SetDH(DH* dh) {
  if (m_pDH != nullptr) DH_free(m_pDH);
  m_pDH = dh;
  if (m_pCtx != nullptr && dh != nullptr) SSL_CTX_set_tmp_dh(m_pCtx, dh);
}

// --- identities ---------------------------------------------------------------

kslibIdentity::kslibIdentity(kslibCrypto* crypto) : m_crypto(crypto) {}

kslibIdentity::~kslibIdentity() {
  m_context.m_keyPassword.Clear();
}

int kslibIdentity::SetResumptionLifetime(uint32_t) {
  return KS_E_FAIL;
}
int kslibIdentity::SetName(const char*) {
  return KS_E_FAIL;
}
int kslibIdentity::Reserved1() {
  return KS_E_FAIL;
}
int kslibIdentity::SetPassword(const unsigned char*, int) {
  return KS_E_FAIL;
}
int kslibIdentity::Reserved2() {
  return KS_E_FAIL;
}
int kslibIdentity::InitializeClient() {
  return KS_E_FAIL;
}
int kslibIdentity::InitializeServer() {
  return KS_E_FAIL;
}

kslibIdentityClient::~kslibIdentityClient() {
  m_password.Clear();
}

int kslibIdentityClient::SetResumptionLifetime(uint32_t seconds) {
  m_nResumptionLifetime = seconds;
  return KS_OK;
}

int kslibIdentityClient::SetName(const char* name) {
  m_name.Assign(name == nullptr ? "" : name);
  return KS_OK;
}

int kslibIdentityClient::SetPassword(const unsigned char* bytes, int length) {
  if (bytes == nullptr) {
    m_password.Clear();
    return KS_OK;
  }
  const uint32_t n = length < 0
                         ? static_cast<uint32_t>(strlen(reinterpret_cast<const char*>(bytes)))
                         : static_cast<uint32_t>(length);
  m_password.Assign(bytes, n);
  return KS_OK;
}

int kslibIdentityClient::InitializeClient() {
  return Initialize();
}
int kslibIdentityServer::InitializeServer() {
  return Initialize();
}

int kslibIdentityClient::CreateSession(kslibSession** out) {
  auto* session = new kslibSessionClient(this);
  session->m_nResumptionLifetime = m_nResumptionLifetime;
  *out = session;
  return KS_OK;
}

int kslibIdentityServer::CreateSession(kslibSession** out) {
  *out = new kslibSessionServer(this);
  return KS_OK;
}

// --- loading ------------------------------------------------------------------

namespace {

struct BioFree {
  void operator()(BIO* b) const { BIO_free(b); }
};
using BioPtr = std::unique_ptr<BIO, BioFree>;

// A memory BIO over a copy of the bytes, or the code of the failing step.
int memoryBio(const unsigned char* bytes, uint32_t length, BioPtr* out) {
  BIO* b = BIO_new(BIO_s_mem());
  if (b == nullptr) return KS_E_NO_MEMORY;
  out->reset(b);
  if (length > 0 && (bytes == nullptr ||
                     BIO_write(b, bytes, static_cast<int>(length)) != static_cast<int>(length)))
    return KS_E_BIO_WRITE;
  return KS_OK;
}

int fileBio(const char* path, BioPtr* out) {
  BIO* b = BIO_new(BIO_s_file());
  if (b == nullptr) return KS_E_NO_MEMORY;
  out->reset(b);
  if (path == nullptr || BIO_read_filename(b, path) <= 0) return KS_E_OPEN_FILE;
  return KS_OK;
}

int readCert(BIO* b, int format, X509** out) {
  *out = nullptr;
  if (format == KS_FORMAT_PEM) {
    *out = PEM_read_bio_X509(b, nullptr, nullptr, nullptr);
    return *out != nullptr ? KS_OK : KS_E_PEM_CERT;
  }
  if (format == KS_FORMAT_DER) {
    *out = d2i_X509_bio(b, nullptr);
    return *out != nullptr ? KS_OK : KS_E_DER_CERT;
  }
  return KS_E_FORMAT;
}

enum class CertUse { Own, Chain, Trusted };

int useCert(kslibTlsContext& context, X509* x, CertUse use) {
  int rc = KS_OK;
  switch (use) {
    case CertUse::Own:
      rc = SSL_CTX_use_certificate(context.m_pCtx, x) == 1 ? KS_OK : KS_E_CERT_REFUSED;
      X509_free(x);
      break;
    case CertUse::Chain:
      // The context keeps this reference.
      if (SSL_CTX_add_extra_chain_cert(context.m_pCtx, x) != 1) {
        X509_free(x);
        rc = KS_E_CHAIN_CERT;
      }
      break;
    case CertUse::Trusted:
      rc = X509_STORE_add_cert(SSL_CTX_get_cert_store(context.m_pCtx), x) == 1 ? KS_OK
                                                                               : KS_E_TRUSTED_CERT;
      X509_free(x);
      break;
  }
  return rc;
}

int loadCert(kslibTlsContext& context, BIO* b, int format, CertUse use) {
  X509* x = nullptr;
  const int rc = readCert(b, format, &x);
  if (rc != KS_OK) return rc;
  return useCert(context, x, use);
}

int loadCertBlob(kslibTlsContext& context, int format, const unsigned char* bytes, uint32_t length,
                 CertUse use) {
  BioPtr b;
  int rc = memoryBio(bytes, length, &b);
  if (rc != KS_OK) return rc;
  return loadCert(context, b.get(), format, use);
}

int loadCertFile(kslibTlsContext& context, int format, const char* path, CertUse use) {
  BioPtr b;
  int rc = fileBio(path, &b);
  if (rc != KS_OK) return rc;
  return loadCert(context, b.get(), format, use);
}

// Hands the stored key password to the PEM reader.
int passwordCallback(char* buf, int size, int, void* arg) {
  auto* password = static_cast<const dcfSecurePrimitiveArray*>(arg);
  if (password == nullptr || size <= 0) return 0;
  const int n = static_cast<int>(password->GetLength()) < size
                    ? static_cast<int>(password->GetLength())
                    : size;
  if (n > 0) memcpy(buf, password->GetData(), n);
  return n;
}

// libcrypto 3 reports a wrong password as a failed decryption, not as a
// password that could not be read.
bool isBadPassword(unsigned long e) {
  const int lib = ERR_GET_LIB(e);
  const int reason = ERR_GET_REASON(e);
  if (kslibLegacyReason(e) == PEM_R_BAD_PASSWORD_READ) return true;
  if (lib == ERR_LIB_PEM && reason == PEM_R_BAD_DECRYPT) return true;
  return (lib == ERR_LIB_EVP || lib == ERR_LIB_PROV) && reason == EVP_R_BAD_DECRYPT;
}

int installKey(kslibTlsContext& context, EVP_PKEY* key) {
  // A key that does not belong to the certificate already loaded is a
  // mismatch, whether or not the engine would take it.
  X509* cert = SSL_CTX_get0_certificate(context.m_pCtx);
  if (cert != nullptr && X509_check_private_key(cert, key) != 1) {
    EVP_PKEY_free(key);
    ERR_clear_error();
    return KS_E_KEY_MISMATCH;
  }
  const int used = SSL_CTX_use_PrivateKey(context.m_pCtx, key);
  EVP_PKEY_free(key);
  if (used != 1) return KS_E_KEY_REFUSED;
  context.m_bPlaceholderKey = false;
  return SSL_CTX_check_private_key(context.m_pCtx) == 1 ? KS_OK : KS_E_KEY_MISMATCH;
}

uint32_t passwordLength(const char* password, int length) {
  if (password == nullptr) return 0;
  return length < 0 ? static_cast<uint32_t>(strlen(password)) : static_cast<uint32_t>(length);
}

int loadKey(kslibTlsContext& context, BIO* b, int flags, const char* password, int pwLength) {
  const uint32_t pwLen = passwordLength(password, pwLength);
  EVP_PKEY* key = nullptr;
  ERR_clear_error();
  if ((flags & KS_FORMAT_PKCS8) != 0) {
    X509_SIG* p8 = nullptr;
    if ((flags & KS_FORMAT_PEM) != 0) {
      p8 = PEM_read_bio_PKCS8(b, nullptr, nullptr, nullptr);
      if (p8 == nullptr) return KS_E_PEM_PKCS8;
    } else if ((flags & KS_FORMAT_DER) != 0) {
      p8 = d2i_PKCS8_bio(b, nullptr);
      if (p8 == nullptr) return KS_E_DER_PKCS8;
    } else {
      return KS_E_FORMAT;
    }
    PKCS8_PRIV_KEY_INFO* info =
        PKCS8_decrypt(p8, password == nullptr ? "" : password, static_cast<int>(pwLen));
    X509_SIG_free(p8);
    if (info == nullptr) return KS_E_BAD_PASSWORD;
    key = EVP_PKCS82PKEY(info);
    PKCS8_PRIV_KEY_INFO_free(info);
    if (key == nullptr) return KS_E_PKCS8_CONVERT;
    return installKey(context, key);
  }
  context.m_keyPassword.Assign(reinterpret_cast<const byte*>(password), pwLen);
  if ((flags & KS_FORMAT_PEM) != 0) {
    key = PEM_read_bio_PrivateKey(b, nullptr, passwordCallback, &context.m_keyPassword);
    if (key == nullptr) return isBadPassword(ERR_get_error()) ? KS_E_BAD_PASSWORD : KS_E_PEM_KEY;
  } else if ((flags & KS_FORMAT_DER) != 0) {
    key = d2i_PrivateKey_bio(b, nullptr);
    if (key == nullptr) return KS_E_DER_KEY;
  } else {
    return KS_E_FORMAT;
  }
  return installKey(context, key);
}

bool isSelfSigned(X509* x) {
  if (X509_NAME_cmp(X509_get_issuer_name(x), X509_get_subject_name(x)) != 0) return false;
  EVP_PKEY* pub = X509_get0_pubkey(x);
  return pub != nullptr && X509_verify(x, pub) == 1;
}

int loadPkcs12(kslibTlsContext& context, BIO* b, const char* password, int pwLength) {
  const uint32_t pwLen = passwordLength(password, pwLength);
  const char* pw = password == nullptr ? "" : password;
  PKCS12* p12 = d2i_PKCS12_bio(b, nullptr);
  if (p12 == nullptr) return KS_E_PKCS12;
  if (PKCS12_verify_mac(p12, pw, static_cast<int>(pwLen)) != 1) {
    PKCS12_free(p12);
    return KS_E_BAD_PASSWORD;
  }
  STACK_OF(PKCS7)* safes = PKCS12_unpack_authsafes(p12);
  PKCS12_free(p12);
  if (safes == nullptr) return KS_E_PKCS12_UNPACK;

  EVP_PKEY* key = nullptr;
  STACK_OF(X509)* certs = sk_X509_new_null();
  for (int i = 0; i < sk_PKCS7_num(safes); ++i) {
    PKCS7* p7 = sk_PKCS7_value(safes, i);
    STACK_OF(PKCS12_SAFEBAG)* bags = nullptr;
    const int nid = OBJ_obj2nid(p7->type);
    if (nid == NID_pkcs7_data) {
      bags = PKCS12_unpack_p7data(p7);
    } else if (nid == NID_pkcs7_encrypted) {
      bags = PKCS12_unpack_p7encdata(p7, pw, static_cast<int>(pwLen));
    }
    if (bags == nullptr) continue;
    for (int j = 0; j < sk_PKCS12_SAFEBAG_num(bags); ++j) {
      PKCS12_SAFEBAG* bag = sk_PKCS12_SAFEBAG_value(bags, j);
      switch (PKCS12_SAFEBAG_get_nid(bag)) {
        case NID_keyBag:
          if (key == nullptr) key = EVP_PKCS82PKEY(PKCS12_SAFEBAG_get0_p8inf(bag));
          break;
        case NID_pkcs8ShroudedKeyBag:
          if (key == nullptr) {
            PKCS8_PRIV_KEY_INFO* info = PKCS12_decrypt_skey(bag, pw, static_cast<int>(pwLen));
            if (info != nullptr) {
              key = EVP_PKCS82PKEY(info);
              PKCS8_PRIV_KEY_INFO_free(info);
            }
          }
          break;
        case NID_certBag:
          if (PKCS12_SAFEBAG_get_bag_nid(bag) == NID_x509Certificate) {
            X509* x = PKCS12_SAFEBAG_get1_cert(bag);
            if (x != nullptr) sk_X509_push(certs, x);
          }
          break;
        default:
          break;
      }
    }
    sk_PKCS12_SAFEBAG_pop_free(bags, PKCS12_SAFEBAG_free);
  }
  sk_PKCS7_pop_free(safes, PKCS7_free);

  int rc = KS_OK;
  X509* own = nullptr;
  for (int i = 0; i < sk_X509_num(certs) && rc == KS_OK; ++i) {
    X509* x = sk_X509_value(certs, i);
    if (isSelfSigned(x)) continue;
    if ((X509_get_extension_flags(x) & EXFLAG_CA) != 0) {
      X509_up_ref(x);
      if (SSL_CTX_add_extra_chain_cert(context.m_pCtx, x) != 1) {
        X509_free(x);
        rc = KS_E_CHAIN_CERT;
      }
    } else {
      own = x;
    }
  }
  if (rc == KS_OK) {
    if (key == nullptr || own == nullptr) {
      rc = KS_E_KEY_MISMATCH;
    } else if (X509_check_private_key(own, key) != 1) {
      rc = KS_E_KEY_MISMATCH;
    } else if (X509_cmp_current_time(X509_get0_notBefore(own)) > 0) {
      rc = KS_E_TLS_NOT_YET_VALID;
    } else if (X509_cmp_current_time(X509_get0_notAfter(own)) < 0) {
      rc = KS_E_TLS_EXPIRED;
    } else if (SSL_CTX_use_certificate(context.m_pCtx, own) != 1) {
      rc = KS_E_CERT_REFUSED;
    } else if (SSL_CTX_use_PrivateKey(context.m_pCtx, key) != 1) {
      rc = KS_E_KEY_REFUSED;
    } else {
      context.m_bPlaceholderKey = false;
    }
  }
  EVP_PKEY_free(key);
  sk_X509_pop_free(certs, X509_free);
  ERR_clear_error();
  return rc;
}

}  // namespace

int KS_IdentitySetCertificate(kslibIdentity* id, int format, const unsigned char* bytes,
                              uint32_t length) {
  return guarded(
      [&]() -> int { return loadCertBlob(id->m_context, format, bytes, length, CertUse::Own); });
}

int KS_IdentitySetCertificateFile(kslibIdentity* id, int format, const char* path) {
  return guarded([&]() -> int { return loadCertFile(id->m_context, format, path, CertUse::Own); });
}

int KS_IdentityAddChainCert(kslibIdentity* id, int format, const unsigned char* bytes,
                            uint32_t length) {
  return guarded(
      [&]() -> int { return loadCertBlob(id->m_context, format, bytes, length, CertUse::Chain); });
}

int KS_IdentityAddChainCertFile(kslibIdentity* id, int format, const char* path) {
  return guarded(
      [&]() -> int { return loadCertFile(id->m_context, format, path, CertUse::Chain); });
}

namespace {

int loadChainPem(kslibTlsContext& context, BIO* b, bool fromFile) {
  ERR_clear_error();
  X509* first = PEM_read_bio_X509(b, nullptr, nullptr, nullptr);
  if (first == nullptr) {
    if (!fromFile) return KS_E_PEM_CERT;
    const unsigned long e = ERR_get_error();
    if (kslibIsMallocFailure(e)) return KS_E_NO_MEMORY;
    if (ERR_GET_LIB(e) == ERR_LIB_SYS) return KS_E_OPEN_FILE;
    if (isBadPassword(e)) return KS_E_BAD_PASSWORD;
    return KS_E_PEM_CERT;
  }
  int rc = useCert(context, first, CertUse::Own);
  if (rc != KS_OK) return rc;
  for (;;) {
    X509* x = PEM_read_bio_X509(b, nullptr, nullptr, nullptr);
    if (x == nullptr) break;
    rc = useCert(context, x, CertUse::Chain);
    if (rc != KS_OK) break;
  }
  ERR_clear_error();
  return rc;
}

}  // namespace

int KS_IdentitySetCertificateChain(kslibIdentity* id, int format, const unsigned char* bytes,
                                   uint32_t length) {
  return guarded([&]() -> int {
    if (format != KS_FORMAT_PEM) return KS_E_FORMAT;
    BioPtr b;
    const int rc = memoryBio(bytes, length, &b);
    if (rc != KS_OK) return rc;
    return loadChainPem(id->m_context, b.get(), false);
  });
}

int KS_IdentitySetCertificateChainFile(kslibIdentity* id, int format, const char* path) {
  return guarded([&]() -> int {
    if (format != KS_FORMAT_PEM) return KS_E_FORMAT;
    BioPtr b;
    const int rc = fileBio(path, &b);
    if (rc == KS_E_NO_MEMORY) return rc;
    if (rc != KS_OK) return KS_E_OPEN_FILE;
    return loadChainPem(id->m_context, b.get(), true);
  });
}

int KS_IdentitySetPrivateKey(kslibIdentity* id, int flags, const unsigned char* bytes,
                             uint32_t length, const char* password, int pwLength) {
  return guarded([&]() -> int {
    BioPtr b;
    const int rc = memoryBio(bytes, length, &b);
    if (rc != KS_OK) return rc;
    return loadKey(id->m_context, b.get(), flags, password, pwLength);
  });
}

int KS_IdentitySetPrivateKeyFile(kslibIdentity* id, int flags, const char* path,
                                 const char* password, int pwLength) {
  return guarded([&]() -> int {
    BioPtr b;
    const int rc = fileBio(path, &b);
    if (rc != KS_OK) return rc;
    return loadKey(id->m_context, b.get(), flags, password, pwLength);
  });
}

int KS_IdentitySetPkcs12(kslibIdentity* id, int format, const unsigned char* bytes, uint32_t length,
                         const char* password, int pwLength) {
  return guarded([&]() -> int {
    if (format != KS_FORMAT_PKCS12) return KS_E_FORMAT;
    BioPtr b;
    const int rc = memoryBio(bytes, length, &b);
    if (rc != KS_OK) return rc;
    return loadPkcs12(id->m_context, b.get(), password, pwLength);
  });
}

int KS_IdentitySetPkcs12File(kslibIdentity* id, int format, const char* path, const char* password,
                             int pwLength) {
  return guarded([&]() -> int {
    if (format != KS_FORMAT_PKCS12) return KS_E_FORMAT;
    BioPtr b;
    const int rc = fileBio(path, &b);
    if (rc != KS_OK) return rc;
    return loadPkcs12(id->m_context, b.get(), password, pwLength);
  });
}

int KS_IdentitySetPrivateKeyCallback(kslibIdentity* id, KS_PRIVATE_KEY_CALLBACK function,
                                     void* arg) {
  kslibTlsContext& context = id->m_context;
  context.m_pfnPrivateKey = function;
  context.m_pPrivateKeyArg = arg;
  const int r = SSL_CTX_set_private_key_hook(
      context.m_pCtx, function != nullptr ? privateKeyTrampoline : nullptr, &context);
  if (function != nullptr && r == 1) context.m_bPlaceholderKey = true;
  return r == 1 ? KS_OK : KS_E_FAIL;
}

int KS_IdentitySetVerifyPeer(kslibIdentity* id, int flag) {
  int mode;
  if (id->IsServer()) {
    mode = flag != 0 ? (SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT) : SSL_VERIFY_PEER;
  } else {
    mode = flag != 0 ? SSL_VERIFY_PEER : SSL_VERIFY_NONE;
  }
  SSL_CTX_set_verify(id->m_context.m_pCtx, mode, nullptr);
  return KS_OK;
}

// --- cipher list and initialisation -------------------------------------------

namespace {

struct SuiteName {
  unsigned short code;
  const char* name;
  bool exportSuite;
};

const SuiteName kSuites[] = {
    {0x0003, "EXP-RC4-MD5:", true},
    {0x0004, "RC4-MD5:", false},
    {0x0005, "RC4-SHA:", false},
    {0x0006, "EXP-RC2-CBC-MD5:", true},
    {0x0007, "IDEA-CBC-SHA:", false},
    {0x0008, "EXP-DES-CBC-SHA:", true},
    {0x0009, "DES-CBC-SHA:", false},
    {0x000A, "DES-CBC3-SHA:", false},
    {0x0011, "EXP-EDH-DSS-DES-CBC-SHA:", true},
    {0x0012, "EDH-DSS-DES-CBC-SHA:", false},
    {0x0013, "EDH-DSS-DES-CBC3-SHA:", false},
    {0x0014, "EXP-EDH-RSA-DES-CBC-SHA:", true},
    {0x0015, "EDH-RSA-DES-CBC-SHA:", false},
    {0x0016, "EDH-RSA-DES-CBC3-SHA:", false},
    {0x002F, "AES128-SHA:", false},
    {0x0030, "DH-DSS-AES128-SHA:", false},
    {0x0031, "DH-RSA-AES128-SHA:", false},
    {0x0032, "DHE-DSS-AES128-SHA:", false},
    {0x0033, "DHE-RSA-AES128-SHA:", false},
    {0x0034, "ADH-AES128-SHA:", false},
    {0x0035, "AES256-SHA:", false},
    {0x0036, "DH-DSS-AES256-SHA:", false},
    {0x0037, "DH-RSA-AES256-SHA:", false},
    {0x0038, "DHE-DSS-AES256-SHA:", false},
    {0x0039, "DHE-RSA-AES256-SHA:", false},
    {0x003A, "ADH-AES256-SHA:", false},
    {0x0060, "EXP1024-RC4-MD5:", true},
    {0x0061, "EXP1024-RC2-CBC-MD5:", true},
    {0x0062, "EXP1024-DES-CBC-SHA:", true},
    {0x0063, "EXP1024-DHE-DSS-DES-CBC-SHA:", true},
    {0x0064, "EXP1024-RC4-SHA:", true},
    {0x0065, "EXP1024-DHE-DSS-RC4-SHA:", true},
    {0x0066, "DHE-DSS-RC4-SHA:", false},
    {0x8001, "SPEKE-RC4-SHA:", false},
    {0x8002, "SPEKE-DES-CBC-SHA:", false},
    {0x8003, "SPEKE-DES-CBC3-SHA:", false},
};

const unsigned short kServerDefault[] = {0x0016, 0x0013, 0x0066, 0x0015, 0x0012,
                                         0x000A, 0x0005, 0x0004, 0x0007, 0x0009};
const unsigned short kClientExtra[] = {0x0063, 0x0065, 0x0060, 0x0062, 0x0061, 0x0064,
                                       0x0014, 0x0011, 0x0003, 0x0006, 0x0008};

DH* dhFromBytes(const dcfPrimitiveArrayBase<byte>& prime,
                const dcfPrimitiveArrayBase<byte>& generator) {
  DH* dh = DH_new();
  if (dh == nullptr) return nullptr;
  BIGNUM* p = BN_bin2bn(prime.GetData(), static_cast<int>(prime.GetLength()), nullptr);
  BIGNUM* g = BN_bin2bn(generator.GetData(), static_cast<int>(generator.GetLength()), nullptr);
  if (p == nullptr || g == nullptr || DH_set0_pqg(dh, p, nullptr, g) != 1) {
    BN_free(p);
    BN_free(g);
    DH_free(dh);
    return nullptr;
  }
  return dh;
}

}  // namespace

void kslibCipherList(const dcfPrimitiveArrayBase<unsigned short>& suites, bool server,
                     dcfDumbStringImp<char>* out) {
  out->Assign("");
  for (uint32_t i = 0; i < suites.GetLength(); ++i) {
    for (const SuiteName& s : kSuites) {
      if (s.code != suites[i]) continue;
      if (!(server && s.exportSuite)) out->Append(s.name);
      break;
    }
  }
}

DH* kslibDHForGroup(uint32_t) {
  // No group parameters are defined: a group number stands for an empty DH
  // object, which the engine refuses to use rather than guessing a prime.
  return DH_new();
}

DH* kslibDHFromBytes(const dcfPrimitiveArrayBase<byte>& prime,
                     const dcfPrimitiveArrayBase<byte>& generator) {
  return dhFromBytes(prime, generator);
}

int kslibIdentity::Initialize() {
  kslibCrypto& crypto = *m_crypto;
  if (crypto.m_suites.IsEmpty()) {
    crypto.m_suites.Append(kServerDefault, sizeof kServerDefault / sizeof kServerDefault[0]);
    if (!IsServer())
      crypto.m_suites.Append(kClientExtra, sizeof kClientExtra / sizeof kClientExtra[0]);
  }
  dcfDumbStringImp<char> list;
  kslibCipherList(crypto.m_suites, IsServer(), &list);
  ERR_clear_error();
  if (SSL_CTX_set_cipher_list(m_context.m_pCtx, list.GetText()) != 1) {
    ERR_clear_error();
    return KS_E_CIPHER_LIST;
  }
  if (crypto.m_caFile.GetLength() > 0) {
    if (crypto.m_nCAFileFormat != KS_FORMAT_PEM) return KS_E_FORMAT;
    if (X509_STORE_load_file(SSL_CTX_get_cert_store(m_context.m_pCtx), crypto.m_caFile.GetText()) !=
        1) {
      const unsigned long e = ERR_get_error();
      ERR_clear_error();
      return ERR_GET_LIB(e) == ERR_LIB_SYS || kslibLegacyReason(e) == (ERR_R_SYS_LIB & 0xFFF)
                 ? KS_E_OPEN_FILE
                 : KS_E_PEM_CERT;
    }
  }
  for (kslibCertFile* f = crypto.m_trustedFiles.First(); f != nullptr;
       f = crypto.m_trustedFiles.Next(f)) {
    const int rc = loadCertFile(m_context, f->m_nFormat, f->m_path.GetText(), CertUse::Trusted);
    if (rc != KS_OK) return rc;
  }
  for (kslibCert* c = crypto.m_trusted.First(); c != nullptr; c = crypto.m_trusted.Next(c)) {
    const int rc = loadCertBlob(m_context, c->m_nFormat, c->m_bytes.GetData(),
                                c->m_bytes.GetLength(), CertUse::Trusted);
    if (rc != KS_OK) return rc;
  }
  if (IsServer()) {
    if (crypto.m_nDHGroup != 0) {
      m_context.SetDH(kslibDHForGroup(crypto.m_nDHGroup));
    } else if (!crypto.m_dhPrime.IsEmpty() && !crypto.m_dhGenerator.IsEmpty()) {
      DH* dh = dhFromBytes(crypto.m_dhPrime, crypto.m_dhGenerator);
      if (dh != nullptr) m_context.SetDH(dh);
    }
  }
  int r;
  if (m_context.m_pfnPrivateKey != nullptr && m_context.m_bPlaceholderKey &&
      SSL_CTX_get_private_key_hook(m_context.m_pCtx) == privateKeyTrampoline &&
      SSL_CTX_get0_privatekey(m_context.m_pCtx) != nullptr) {
    // Installed with its placeholder key when the callback was set; a key
    // loaded since (or before) leaves no room for the hook, which fails below.
    r = 1;
  } else if (m_context.m_pfnPrivateKey != nullptr) {
    r = SSL_CTX_set_private_key_hook(m_context.m_pCtx, privateKeyTrampoline, &m_context);
  } else {
    r = SSL_CTX_set_sign_hook(m_context.m_pCtx, signingRoute);
  }
  ERR_clear_error();
  return r == 1 ? KS_OK : KS_E_FAIL;
}
