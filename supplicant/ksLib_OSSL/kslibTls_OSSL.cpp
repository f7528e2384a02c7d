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

struct ReasonCode {
  int reason;
  uint32_t code;
};

const ReasonCode kFailureCodes[] = {
    {0, 0},
    {SSL_R_BUF_LIB, 2},
    {SSL_R_MALLOC_FAILURE, 2},
    {SSL_R_BN_LIB, 40},
    {SSL_R_RSA_LIB, 41},
    {SSL_R_DSA_LIB, 42},
    {SSL_R_DH_LIB, 43},
    {SSL_R_ASN1_LIB, 44},
    {SSL_R_PEM_LIB, 45},
    {SSL_R_X509_LIB, 46},
    {SSL_R_EVP_LIB, 47},
    {SSL_R_APP_DATA_IN_HANDSHAKE, 48},
    {SSL_R_BAD_MESSAGE_TYPE, 48},
    {SSL_R_CCS_RECEIVED_EARLY, 48},
    {SSL_R_DATA_BETWEEN_CCS_AND_FINISHED, 48},
    {SSL_R_GOT_A_FIN_BEFORE_A_CCS, 48},
    {SSL_R_MISSING_VERIFY_MESSAGE, 48},
    {SSL_R_TLS_CLIENT_CERT_REQ_WITH_ANON_CIPHER, 48},
    {SSL_R_UNEXPECTED_MESSAGE, 48},
    {SSL_R_UNEXPECTED_RECORD, 48},
    {SSL_R_WRONG_MESSAGE_TYPE, 48},
    {SSL_R_BAD_MAC_DECODE, 49},
    {SSL_R_MISSING_RSA_CERTIFICATE, 51},
    {SSL_R_NO_CERTIFICATES_RETURNED, 51},
    {SSL_R_NO_CLIENT_CERT_RECEIVED, 51},
    {SSL_R_PEER_DID_NOT_RETURN_A_CERTIFICATE, 51},
    {SSL_R_TLS_PEER_DID_NOT_RESPOND_WITH_CERTIFICATE_LIST, 51},
    {SSL_R_BAD_HELLO_REQUEST, 52},
    {SSL_R_BAD_DH_G_LENGTH, 52},
    {SSL_R_BAD_DH_PUB_KEY_LENGTH, 52},
    {SSL_R_BAD_DH_P_LENGTH, 52},
    {SSL_R_BAD_DIGEST_LENGTH, 52},
    {SSL_R_BAD_PACKET_LENGTH, 52},
    {SSL_R_BAD_PROTOCOL_VERSION_NUMBER, 52},
    {SSL_R_BAD_RSA_E_LENGTH, 52},
    {SSL_R_BAD_RSA_MODULUS_LENGTH, 52},
    {SSL_R_CA_DN_LENGTH_MISMATCH, 52},
    {SSL_R_CA_DN_TOO_LONG, 52},
    {SSL_R_CERT_LENGTH_MISMATCH, 52},
    {SSL_R_EXTRA_DATA_IN_MESSAGE, 52},
    {SSL_R_LENGTH_MISMATCH, 52},
    {SSL_R_LENGTH_TOO_SHORT, 52},
    {SSL_R_NO_COMPRESSION_SPECIFIED, 52},
    {SSL_R_WRONG_SIGNATURE_LENGTH, 52},
    {SSL_R_BAD_DSA_SIGNATURE, 53},
    {SSL_R_BAD_RSA_DECRYPT, 53},
    {SSL_R_BAD_RSA_SIGNATURE, 53},
    {SSL_R_BAD_SIGNATURE, 53},
    {SSL_R_DIGEST_CHECK_FAILED, 53},
    {SSL_R_BAD_CHANGE_CIPHER_SPEC, 54},
    {SSL_R_EXCESSIVE_MESSAGE_SIZE, 54},
    {SSL_R_SIGNATURE_FOR_NON_SIGNING_CERTIFICATE, 54},
    {SSL_R_SSL3_SESSION_ID_TOO_SHORT, 54},
    {SSL_R_UNKNOWN_ALERT_TYPE, 54},
    {SSL_R_UNSUPPORTED_COMPRESSION_ALGORITHM, 54},
    {SSL_R_OLD_SESSION_CIPHER_NOT_RETURNED, 55},
    {SSL_R_UNKNOWN_CIPHER_RETURNED, 55},
    {SSL_R_WRONG_CIPHER_RETURNED, 55},
    {SSL_R_ATTEMPT_TO_REUSE_SESSION_IN_DIFFERENT_CONTEXT, 55},
    {SSL_R_NO_CIPHERS_PASSED, 56},
    {SSL_R_NO_CIPHERS_SPECIFIED, 56},
    {SSL_R_NO_SHARED_CIPHER, 57},
    {SSL_R_REQUIRED_CIPHER_MISSING, 57},
    {SSL_R_WRONG_VERSION_NUMBER, 58},
    {SSL_R_COMPRESSED_LENGTH_TOO_LONG, 59},
    {SSL_R_DATA_LENGTH_TOO_LONG, 59},
    {SSL_R_ENCRYPTED_LENGTH_TOO_LONG, 59},
    {SSL_R_RECORD_TOO_LARGE, 59},
    {SSL_R_PRE_MAC_LENGTH_TOO_LONG, 59},
    {SSL_R_BAD_RSA_ENCRYPT, 60},
    {SSL_R_MISSING_DH_DSA_CERT, 60},
    {SSL_R_MISSING_DH_KEY, 60},
    {SSL_R_MISSING_DH_RSA_CERT, 60},
    {SSL_R_MISSING_DSA_SIGNING_CERT, 60},
    {SSL_R_MISSING_EXPORT_TMP_DH_KEY, 60},
    {SSL_R_MISSING_EXPORT_TMP_RSA_KEY, 60},
    {SSL_R_MISSING_RSA_ENCRYPTING_CERT, 60},
    {SSL_R_MISSING_RSA_SIGNING_CERT, 60},
    {SSL_R_MISSING_TMP_DH_KEY, 60},
    {SSL_R_MISSING_TMP_RSA_KEY, 60},
    {SSL_R_MISSING_TMP_RSA_PKEY, 60},
    {SSL_R_UNABLE_TO_DECODE_DH_CERTS, 60},
    {SSL_R_UNABLE_TO_FIND_DH_PARAMETERS, 60},
    {SSL_R_UNKNOWN_CIPHER_TYPE, 60},
    {SSL_R_UNKNOWN_KEY_EXCHANGE_TYPE, 60},
    {SSL_R_UNKNOWN_CERTIFICATE_TYPE, 60},
    {SSL_R_ERROR_GENERATING_TMP_RSA_KEY, 60},
    {SSL_R_BLOCK_CIPHER_PAD_IS_WRONG, 62},
    {SSL_R_DECRYPTION_FAILED, 62},
};

}  // namespace

bool kslibIsMallocFailure(unsigned long error) {
  if (error == 0) return false;
  return ERR_GET_REASON(error) == ERR_R_MALLOC_FAILURE ||
         kslibLegacyReason(error) == SSL_R_MALLOC_FAILURE;
}

int kslibLegacyReason(unsigned long error) {
  if (error == 0) return 0;
  // The engine's reasons carry OpenSSL's numbers; another library's common
  // reasons (BN lib, malloc failure, ...) share them in their low 12 bits.
  if (static_cast<int>(ERR_GET_LIB(error)) == SSL_error_library()) return SSL_error_reason(error);
  return static_cast<int>(ERR_GET_REASON(error) & 0xFFF);
}

uint32_t kslibVerifyFailureCode(long result) {
  switch (result) {
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_CERT_CHAIN_TOO_LONG:
      return KS_E_TLS_UNKNOWN_CA;
    case X509_V_ERR_UNABLE_TO_GET_CRL:
      return KS_E_TLS_NO_CRL;
    case X509_V_ERR_UNABLE_TO_DECRYPT_CERT_SIGNATURE:
    case X509_V_ERR_UNABLE_TO_DECRYPT_CRL_SIGNATURE:
    case X509_V_ERR_UNABLE_TO_DECODE_ISSUER_PUBLIC_KEY:
    case X509_V_ERR_CRL_NOT_YET_VALID:
    case X509_V_ERR_ERROR_IN_CERT_NOT_BEFORE_FIELD:
    case X509_V_ERR_ERROR_IN_CERT_NOT_AFTER_FIELD:
    case X509_V_ERR_ERROR_IN_CRL_LAST_UPDATE_FIELD:
    case X509_V_ERR_ERROR_IN_CRL_NEXT_UPDATE_FIELD:
      return KS_E_TLS_CERT_DECODE;
    case X509_V_ERR_CERT_NOT_YET_VALID:
      return KS_E_TLS_NOT_YET_VALID;
    case X509_V_ERR_CERT_HAS_EXPIRED:
      return KS_E_TLS_EXPIRED;
    case X509_V_ERR_OUT_OF_MEM:
      return KS_E_NO_MEMORY;
    case X509_V_ERR_CERT_REVOKED:
      return KS_E_TLS_REVOKED;
    case X509_V_ERR_APPLICATION_VERIFICATION:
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
  if (reason == SSL_R_CERTIFICATE_VERIFY_FAILED || reason == SSL_R_NO_CERTIFICATE_RETURNED)
    return kslibVerifyFailureCode(verifyResult);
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
