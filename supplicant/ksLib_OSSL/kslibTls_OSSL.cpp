// The one TLS connection of a session: the engine over a BIO pair, failure
// codes, alert capture and the certificate and PAC-Opaque routes.
#include "kslibTls_OSSL.h"

#include <openssl/err.h>
#include <openssl/x509v3.h>

#include <cstring>
#include <ctime>
#include <vector>

#include "kslibEapTls.h"
#include "kslibInternal.h"

// --- failure codes ------------------------------------------------------------

namespace {

struct LegacyReason {
  const char* text;
  int reason;
};

// The engine's reason texts with their classic numbers.
const LegacyReason kLegacyReasons[] = {
    {"malloc failure", 65},
    {"BN lib", 3},
    {"RSA lib", 4},
    {"DH lib", 5},
    {"EVP lib", 6},
    {"BUF lib", 7},
    {"PEM lib", 9},
    {"DSA lib", 10},
    {"X509 lib", 11},
    {"ASN1 lib", 13},
    {"app data in handshake", 100},
    {"bad change cipher spec", 103},
    {"bad hello request", 105},
    {"bad dh g length", 108},
    {"bad dh pub key length", 109},
    {"bad dh p length", 110},
    {"bad digest length", 111},
    {"bad dsa signature", 112},
    {"bad mac decode", 113},
    {"bad message type", 114},
    {"bad packet length", 115},
    {"bad protocol version number", 116},
    {"bad rsa decrypt", 118},
    {"bad rsa encrypt", 119},
    {"bad rsa e length", 120},
    {"bad rsa modulus length", 121},
    {"bad rsa signature", 122},
    {"bad signature", 123},
    {"block cipher pad is wrong", 129},
    {"ca dn length mismatch", 131},
    {"ca dn too long", 132},
    {"ccs received early", 133},
    {"certificate verify failed", 134},
    {"cert length mismatch", 135},
    {"compressed length too long", 140},
    {"data between ccs and finished", 145},
    {"data length too long", 146},
    {"decryption failed", 147},
    {"digest check failed", 149},
    {"encrypted length too long", 150},
    {"excessive message size", 152},
    {"extra data in message", 153},
    {"got a fin before a ccs", 154},
    {"length mismatch", 159},
    {"length too short", 160},
    {"library has no ciphers", 161},
    {"missing dh dsa cert", 162},
    {"missing dh key", 163},
    {"missing dh rsa cert", 164},
    {"missing dsa signing cert", 165},
    {"missing export tmp dh key", 166},
    {"missing export tmp rsa key", 167},
    {"missing rsa certificate", 168},
    {"missing rsa encrypting cert", 169},
    {"missing rsa signing cert", 170},
    {"missing tmp dh key", 171},
    {"missing tmp rsa key", 172},
    {"missing tmp rsa pkey", 173},
    {"missing verify message", 174},
    {"no certificates returned", 176},
    {"no certificate returned", 178},
    {"no ciphers passed", 182},
    {"no ciphers specified", 183},
    {"no client cert received", 186},
    {"no compression specified", 187},
    {"no shared cipher", 193},
    {"old session cipher not returned", 197},
    {"packet length too long", 198},
    {"peer did not return a certificate", 199},
    {"pre mac length too long", 205},
    {"required cipher missing", 215},
    {"signature for non signing certificate", 220},
    {"ssl3 session id too short", 222},
    {"tls client cert req with anon cipher", 232},
    {"tls peer did not respond with certificate list", 233},
    {"unable to decode dh certs", 236},
    {"unable to find dh parameters", 238},
    {"unexpected message", 244},
    {"unexpected record", 245},
    {"unknown alert type", 246},
    {"unknown cipher returned", 248},
    {"unknown cipher type", 249},
    {"unknown key exchange type", 250},
    {"unknown pkey type", 251},
    {"unsupported compression algorithm", 257},
    {"wrong cipher returned", 261},
    {"wrong message type", 262},
    {"wrong signature length", 264},
    {"wrong ssl version", 266},
    {"attempt to reuse session in different context", 272},
    {"error generating tmp rsa key", 1092},
};

struct ReasonCode {
  int reason;
  uint32_t code;
};

const ReasonCode kFailureCodes[] = {
    {0, 0},    {7, 2},    {65, 2},   {3, 40},   {4, 41},   {10, 42},  {5, 43},    {13, 44},
    {9, 45},   {11, 46},  {6, 47},   {100, 48}, {114, 48}, {133, 48}, {145, 48},  {154, 48},
    {174, 48}, {232, 48}, {244, 48}, {245, 48}, {262, 48}, {113, 49}, {168, 51},  {176, 51},
    {186, 51}, {199, 51}, {233, 51}, {105, 52}, {108, 52}, {109, 52}, {110, 52},  {111, 52},
    {115, 52}, {116, 52}, {120, 52}, {121, 52}, {131, 52}, {132, 52}, {135, 52},  {153, 52},
    {159, 52}, {160, 52}, {187, 52}, {264, 52}, {112, 53}, {118, 53}, {122, 53},  {123, 53},
    {149, 53}, {103, 54}, {152, 54}, {220, 54}, {222, 54}, {246, 54}, {257, 54},  {197, 55},
    {248, 55}, {261, 55}, {272, 55}, {182, 56}, {183, 56}, {193, 57}, {215, 57},  {266, 58},
    {140, 59}, {146, 59}, {150, 59}, {198, 59}, {205, 59}, {119, 60}, {162, 60},  {163, 60},
    {164, 60}, {165, 60}, {166, 60}, {167, 60}, {169, 60}, {170, 60}, {171, 60},  {172, 60},
    {173, 60}, {236, 60}, {238, 60}, {249, 60}, {250, 60}, {251, 60}, {1092, 60}, {129, 62},
    {147, 62},
};

}  // namespace

bool kslibIsMallocFailure(unsigned long error) {
  if (error == 0) return false;
  return ERR_GET_REASON(error) == ERR_R_MALLOC_FAILURE || kslibLegacyReason(error) == 65;
}

int kslibLegacyReason(unsigned long error) {
  if (error == 0) return 0;
  if (ERR_GET_LIB(error) == SSL_error_library()) {
    const char* text = ERR_reason_error_string(error);
    if (text == nullptr) return -1;
    for (const LegacyReason& r : kLegacyReasons) {
      if (strcasecmp(r.text, text) == 0) return r.reason;
    }
    return -1;  // an engine reason without a classic number
  }
  return static_cast<int>(ERR_GET_REASON(error) & 0xFFF);
}

uint32_t kslibVerifyFailureCode(long result) {
  switch (result) {
    case 2:
    case 18:
    case 19:
    case 20:
    case 21:
    case 22:
      return KS_E_TLS_UNKNOWN_CA;
    case 3:
      return KS_E_TLS_NO_CRL;
    case 4:
    case 5:
    case 6:
    case 11:
    case 13:
    case 14:
    case 15:
    case 16:
      return KS_E_TLS_CERT_DECODE;
    case 9:
      return KS_E_TLS_NOT_YET_VALID;
    case 10:
      return KS_E_TLS_EXPIRED;
    case 17:
      return KS_E_NO_MEMORY;
    case 23:
      return KS_E_TLS_REVOKED;
    case 50:
      return KS_E_TLS_APPLICATION;
    default:
      return KS_E_TLS_VERIFY;
  }
}

uint32_t kslibFailureCode(unsigned long error, long verifyResult) {
  if (error == 0) return 0;
  if (ERR_GET_LIB(error) != SSL_error_library() && kslibIsMallocFailure(error))
    return KS_E_NO_MEMORY;
  const int reason = kslibLegacyReason(error);
  if (reason == 134 || reason == 178) return kslibVerifyFailureCode(verifyResult);
  for (const ReasonCode& r : kFailureCodes) {
    if (r.reason == reason) return r.code;
  }
  return KS_E_TLS_OTHER;
}

// --- connection -----------------------------------------------------------------

namespace {

struct DerBlocks {
  std::vector<unsigned char*> blocks;
  std::vector<KS_CERT_BLOB> blobs;
  ~DerBlocks() {
    for (unsigned char* p : blocks) OPENSSL_free(p);
  }
  bool Add(X509* x) {
    unsigned char* der = nullptr;
    const int n = i2d_X509(x, &der);
    if (n <= 0) return false;
    blocks.push_back(der);
    blobs.push_back({der, static_cast<uint32_t>(n)});
    return true;
  }
};

// The peer's certificates in the order received.
void peerChain(X509_STORE_CTX* store, std::vector<X509*>* out) {
  X509* leaf = X509_STORE_CTX_get0_cert(store);
  STACK_OF(X509)* untrusted = X509_STORE_CTX_get0_untrusted(store);
  if (leaf != nullptr && (untrusted == nullptr || sk_X509_num(untrusted) == 0 ||
                          X509_cmp(sk_X509_value(untrusted, 0), leaf) != 0))
    out->push_back(leaf);
  for (int i = 0; untrusted != nullptr && i < sk_X509_num(untrusted); ++i)
    out->push_back(sk_X509_value(untrusted, i));
}

int applyVerdict(X509_STORE_CTX* store, int verdict) {
  int result;
  switch (verdict) {
    case KS_VERDICT_ACCEPT:
      result = X509_V_OK;
      break;
    case KS_VERDICT_NOT_YET_VALID:
      result = X509_V_ERR_CERT_NOT_YET_VALID;
      break;
    case KS_VERDICT_EXPIRED:
      result = X509_V_ERR_CERT_HAS_EXPIRED;
      break;
    case KS_VERDICT_REVOKED:
      result = X509_V_ERR_CERT_REVOKED;
      break;
    case KS_VERDICT_SIGNATURE:
      result = X509_V_ERR_CERT_SIGNATURE_FAILURE;
      break;
    case KS_VERDICT_PURPOSE:
      result = X509_V_ERR_INVALID_PURPOSE;
      break;
    case KS_VERDICT_NOT_TRUSTED:
      result = X509_V_ERR_CERT_UNTRUSTED;
      break;
    case KS_VERDICT_NO_CRL:
      result = X509_V_ERR_UNABLE_TO_GET_CRL;
      break;
    case KS_VERDICT_NO_ISSUER:
      result = X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT;
      break;
    default:
      result = X509_V_ERR_APPLICATION_VERIFICATION;
      break;
  }
  X509_STORE_CTX_set_error(store, result);
  return result == X509_V_OK ? 1 : 0;
}

int chainValidatorAdapter(X509_STORE_CTX* store, void* arg) {
  auto* connection = static_cast<kslibTlsConnection*>(arg);
  if (connection == nullptr || connection->m_pfnValidator == nullptr) return 0;
  std::vector<X509*> chain;
  peerChain(store, &chain);
  DerBlocks der;
  for (X509* x : chain) {
    if (!der.Add(x)) {
      X509_STORE_CTX_set_error(store, X509_V_ERR_OUT_OF_MEM);
      return 0;
    }
  }
  const int verdict = connection->m_pfnValidator(connection->m_pValidatorArg, der.blobs.data(),
                                                 static_cast<uint32_t>(der.blobs.size()));
  return applyVerdict(store, verdict);
}

int chainWithIssuerAdapter(X509_STORE_CTX* store, void* arg) {
  auto* connection = static_cast<kslibTlsConnection*>(arg);
  if (connection == nullptr || connection->m_pfnChainValidator == nullptr) return 1;
  std::vector<X509*> chain;
  peerChain(store, &chain);
  DerBlocks der;
  bool selfIssued = false;
  for (X509* x : chain) {
    if (!der.Add(x)) {
      X509_STORE_CTX_set_error(store, X509_V_ERR_OUT_OF_MEM);
      return 0;
    }
    if (X509_check_issued(x, x) == X509_V_OK) selfIssued = true;
  }
  if (!selfIssued) {
    for (X509* x : chain) {
      X509* issuer = nullptr;
      if (X509_STORE_CTX_get1_issuer(&issuer, store, x) == 1 && issuer != nullptr) {
        const bool added = der.Add(issuer);
        X509_free(issuer);
        if (added) break;
      }
    }
  }
  const int verdict = connection->m_pfnChainValidator(
      connection->m_pChainValidatorArg, der.blobs.data(), static_cast<uint32_t>(der.blobs.size()));
  return applyVerdict(store, verdict);
}

void pacOpaqueRoute(SSL* ssl, const unsigned char* data, int length) {
  kslibTlsConnection* connection = kslibTlsConnection::FromSsl(ssl);
  if (connection == nullptr || connection->m_pfnPacOpaque == nullptr || length < 0) return;
  connection->m_pfnPacOpaque(connection->m_pPacOpaqueArg, data, static_cast<uint32_t>(length));
}

}  // namespace

void kslibAlertCapture(const SSL* ssl, int where, int ret) {
  if ((where & SSL_CB_ALERT) == 0 || ((ret >> 8) & 0xFF) != SSL3_AL_FATAL) return;
  kslibTlsConnection* connection = kslibTlsConnection::FromSsl(ssl);
  if (connection == nullptr) return;
  const bool written = (where & SSL_CB_WRITE) != 0;
  // An alert a server wrote or a client read was sent by the server side.
  connection->NoteAlert(written == (connection->m_bServer != 0), ret & 0xFF);
}

SSL_SESSION* kslibSessionLookup(SSL* ssl, unsigned char* id, int length, int* copy) {
  *copy = 0;
  kslibTlsConnection* connection = kslibTlsConnection::FromSsl(ssl);
  if (connection == nullptr || length < 0) return nullptr;
  kslibSession* session = connection->m_pOwner;
  if (session == nullptr || !session->IsServer() || session->m_pfnLookup == nullptr) return nullptr;
  kslibResumption* handle = nullptr;
  const int rc =
      session->m_pfnLookup(session->m_pLookupArg, id, static_cast<uint32_t>(length), &handle);
  SSL_SESSION* found = nullptr;
  if (rc == 0 && handle != nullptr && handle->m_pSession != nullptr) {
    found = handle->m_pSession;
    SSL_SESSION_up_ref(found);  // handed to the engine, which keeps it
  }
  if (handle != nullptr) handle->Release();
  return found;
}

kslibTlsConnection::kslibTlsConnection(kslibTlsContext* context, kslibSession* owner)
    : m_bServer(context->m_bServer), m_pOwner(owner), m_pContext(context) {}

kslibTlsConnection::~kslibTlsConnection() {
  Reset();
}

kslibTlsConnection* kslibTlsConnection::FromSsl(const SSL* ssl) {
  return ssl == nullptr ? nullptr : static_cast<kslibTlsConnection*>(SSL_get_app_data(ssl));
}

void kslibTlsConnection::Reset() {
  if (m_pSsl != nullptr) {
    // A connection closed this way keeps its TLS session resumable.
    SSL_set_shutdown(m_pSsl, SSL_SENT_SHUTDOWN | SSL_RECEIVED_SHUTDOWN);
    SSL_set_app_data(m_pSsl, nullptr);
    SSL_free(m_pSsl);
    m_pSsl = nullptr;
  }
  if (m_pNetwork != nullptr) {
    BIO_free(m_pNetwork);
    m_pNetwork = nullptr;
  }
  OPENSSL_cleanse(m_keyMaterial, sizeof m_keyMaterial);
  if (m_pDH != nullptr) {
    DH_free(m_pDH);
    m_pDH = nullptr;
  }
}

int kslibTlsConnection::Create() {
  DH* keep = m_pDH;
  m_pDH = nullptr;  // the session's parameters survive the reset
  Reset();
  m_pDH = keep;
  ERR_clear_error();
  m_pSsl = SSL_new(m_pContext->m_pCtx);
  if (m_pSsl == nullptr) {
    const unsigned long e = ERR_peek_error();
    ERR_clear_error();
    return kslibIsMallocFailure(e) ? KS_E_NO_MEMORY : KS_E_CONNECTION;
  }
  SSL_set_app_data(m_pSsl, this);
  BIO* inner = nullptr;
  if (BIO_new_bio_pair(&inner, 0, &m_pNetwork, 0) != 1) {
    SSL_free(m_pSsl);
    m_pSsl = nullptr;
    m_pNetwork = nullptr;
    return KS_E_NO_MEMORY;
  }
  SSL_set_bio(m_pSsl, inner, inner);
  if (m_bServer) {
    SSL_set_accept_state(m_pSsl);
    DH* dh = m_pDH != nullptr ? m_pDH : m_pContext->m_pDH;
    if (dh != nullptr) SSL_ctrl(m_pSsl, SSL_CTRL_SET_TMP_DH, 0, dh);
  } else {
    SSL_set_connect_state(m_pSsl);
    SSL_SESSION* cached = m_pContext->m_pCachedSession;
    if (cached != nullptr) {
      const uint32_t age = static_cast<uint32_t>(time(nullptr)) - m_pContext->m_nCacheTime;
      if (age < m_nResumptionLifetime) SSL_set_session(m_pSsl, cached);
    }
  }
  InstallValidator();
  if (m_pfnPacOpaque != nullptr) SSL_set_pac_opaque_hook(m_pSsl, pacOpaqueRoute);
  m_nState = STATE_HANDSHAKE;
  return KS_OK;
}

void kslibTlsConnection::InstallValidator() {
  if (m_pSsl != nullptr)
    SSL_set_verify_override(m_pSsl, m_pfnValidator != nullptr ? chainValidatorAdapter : nullptr,
                            this);
}

void kslibTlsConnection::InstallChainValidator() {
  if (m_pSsl != nullptr)
    SSL_set_post_verify(m_pSsl, m_pfnChainValidator != nullptr ? chainWithIssuerAdapter : nullptr,
                        this);
}

void kslibTlsConnection::SetEapFast(bool on) {
  if (m_pSsl != nullptr) SSL_set_eap_fast(m_pSsl, on ? 1 : 0);
}

void kslibTlsConnection::SetDHParameters(const dcfPrimitiveArrayBase<byte>& prime,
                                         const dcfPrimitiveArrayBase<byte>& generator) {
  DH* temp = kslibDHFromBytes(prime, generator);
  if (m_pDH != nullptr) DH_free(m_pDH);
  m_pDH = temp != nullptr ? DHparams_dup(temp) : nullptr;
  if (m_bServer && m_pSsl != nullptr) {
    DH* use = m_pDH != nullptr ? m_pDH : m_pContext->m_pDH;
    if (use != nullptr) SSL_ctrl(m_pSsl, SSL_CTRL_SET_TMP_DH, 0, use);
  }
  DH_free(temp);
}

bool kslibTlsConnection::CaptureKeys() {
  SSL_SESSION* session = SSL_get_session(m_pSsl);
  if (session == nullptr ||
      SSL_SESSION_get_master_key(session, nullptr, 0) != SSL3_MASTER_SECRET_SIZE)
    return false;
  SSL_SESSION_get_master_key(session, m_keyMaterial, SSL3_MASTER_SECRET_SIZE);
  memcpy(m_keyMaterial + 48, SSL_get_server_random(m_pSsl), 32);
  memcpy(m_keyMaterial + 80, SSL_get_client_random(m_pSsl), 32);
  return true;
}

void kslibTlsConnection::NoteAlert(bool sentByServerSide, int description) {
  if (m_nAlert != 0 || description < 0) return;
  m_nAlert = (sentByServerSide ? 0x2200u : 0x2100u) + static_cast<uint32_t>(description);
}

int kslibTlsConnection::MapSslError(int ret) {
  const int kind = SSL_get_error(m_pSsl, ret);
  m_nLastErrorKind = kind;
  if (kind == SSL_ERROR_SSL || kind == SSL_ERROR_SYSCALL) {
    if (m_nFailure == 0)
      m_nFailure = kslibFailureCode(ERR_peek_error(), SSL_get_verify_result(m_pSsl));
  } else if (kind == SSL_ERROR_WANT_WRITE) {
    Flush();
  }
  if (kind != SSL_ERROR_WANT_READ && kind != SSL_ERROR_WANT_WRITE) ERR_clear_error();
  return kind;
}

int kslibTlsConnection::Drive() {
  m_nLastErrorKind = 0;
  if (m_pSsl == nullptr) return KS_E_FAIL;
  if (m_nState == STATE_HANDSHAKE) {
    for (;;) {
      const int r = m_bServer ? SSL_accept(m_pSsl) : SSL_connect(m_pSsl);
      if (r == 1) {
        if (!CaptureKeys()) return KS_E_FAIL;
        m_nState = STATE_ESTABLISHED;
        break;
      }
      const int kind = MapSslError(r);
      if (kind == SSL_ERROR_SSL) {
        m_nState = STATE_FAILED;
        return KS_OK;
      }
      if (kind == SSL_ERROR_WANT_READ) return KS_OK;
      if (kind == SSL_ERROR_WANT_WRITE) continue;
      return KS_E_FAIL;
    }
  }
  if (m_nState == STATE_ESTABLISHED) {
    unsigned char chunk[1024];
    for (;;) {
      const int r = SSL_read(m_pSsl, chunk, sizeof chunk);
      if (r > 0) {
        if (m_pObserver != nullptr) m_pObserver->Receive(chunk, static_cast<uint32_t>(r));
        continue;
      }
      const int kind = MapSslError(r);
      OPENSSL_cleanse(chunk, sizeof chunk);
      if (kind == SSL_ERROR_WANT_READ) return KS_OK;
      if (kind == SSL_ERROR_WANT_WRITE) continue;
      return KS_E_FAIL;
    }
  }
  return KS_E_FAIL;
}

int kslibTlsConnection::Feed(const byte* data, uint32_t length) {
  if (m_pNetwork == nullptr) return KS_E_FAIL;
  uint32_t done = 0;
  int stalls = 0;
  while (done < length) {
    const int n = BIO_write(m_pNetwork, data + done, static_cast<int>(length - done));
    if (n > 0) {
      done += static_cast<uint32_t>(n);
      stalls = 0;
    } else if (++stalls > 2) {
      return KS_E_FAIL;  // the connection no longer drains the pair
    }
    if (done == length) break;
    const int rc = Drive();
    if (rc != KS_OK) return rc;
  }
  return KS_OK;
}

void kslibTlsConnection::Flush() {
  if (m_pNetwork == nullptr) return;
  unsigned char chunk[1024];
  for (;;) {
    const int n = BIO_read(m_pNetwork, chunk, sizeof chunk);
    if (n <= 0) break;
    if (m_pObserver != nullptr) m_pObserver->Transmit(chunk, static_cast<uint32_t>(n));
  }
}

int kslibTlsConnection::Write(const byte* data, uint32_t length) {
  if (m_nState != STATE_ESTABLISHED || m_pSsl == nullptr) return KS_E_FAIL;
  if (length == 0) return KS_OK;
  for (;;) {
    const int r = SSL_write(m_pSsl, data, static_cast<int>(length));
    if (r > 0) return KS_OK;
    if (MapSslError(r) != SSL_ERROR_WANT_WRITE) return KS_E_FAIL;
  }
}
