#include "KsCertChain.h"

#include <cstdio>
#include <cstring>

#include "KsCertRef.h"

namespace {

const char kFile[] = "ksCert/ksCert_O/KsCertChain";

struct ksCertVerifyCode {
  int code;
  const char* name;
  uint32_t status;
};

// OpenSSL's verification codes and the trust status each stands for.
const ksCertVerifyCode kVerifyCodes[] = {
    {0, "X509_V_OK", 0},
    {2, "X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT", KS_CERT_TRUST_UNTRUSTED_ROOT},
    {3, "X509_V_ERR_UNABLE_TO_GET_CRL", KS_CERT_TRUST_REVOCATION_UNKNOWN},
    {4, "X509_V_ERR_UNABLE_TO_DECRYPT_CERT_SIGNATURE", KS_CERT_TRUST_BAD_SIGNATURE},
    {5, "X509_V_ERR_UNABLE_TO_DECRYPT_CRL_SIGNATURE", KS_CERT_TRUST_BAD_SIGNATURE},
    {6, "X509_V_ERR_UNABLE_TO_DECODE_ISSUER_PUBLIC_KEY", KS_CERT_TRUST_BAD_SIGNATURE},
    {7, "X509_V_ERR_CERT_SIGNATURE_FAILURE", KS_CERT_TRUST_BAD_SIGNATURE},
    {8, "X509_V_ERR_CRL_SIGNATURE_FAILURE", KS_CERT_TRUST_BAD_SIGNATURE},
    {9, "X509_V_ERR_CERT_NOT_YET_VALID", KS_CERT_TRUST_NOT_YET_VALID},
    {10, "X509_V_ERR_CERT_HAS_EXPIRED", KS_CERT_TRUST_EXPIRED},
    {13, "X509_V_ERR_ERROR_IN_CERT_NOT_BEFORE_FIELD", KS_CERT_TRUST_NOT_YET_VALID},
    {14, "X509_V_ERR_ERROR_IN_CERT_NOT_AFTER_FIELD", KS_CERT_TRUST_EXPIRED},
    {15, "X509_V_ERR_ERROR_IN_CRL_LAST_UPDATE_FIELD", KS_CERT_TRUST_REVOCATION_UNKNOWN},
    {16, "X509_V_ERR_ERROR_IN_CRL_NEXT_UPDATE_FIELD", KS_CERT_TRUST_REVOCATION_UNKNOWN},
    {17, "X509_V_ERR_OUT_OF_MEM", 0},
    {18, "X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT", KS_CERT_TRUST_BAD_SIGNATURE},
    {19, "X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN", KS_CERT_TRUST_BAD_SIGNATURE},
    {20, "X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY", KS_CERT_TRUST_UNTRUSTED_ROOT},
    {21, "X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE", KS_CERT_TRUST_BAD_SIGNATURE},
    {22, "X509_V_ERR_CERT_CHAIN_TOO_LONG", KS_CERT_TRUST_BAD_SIGNATURE},
    {23, "X509_V_ERR_CERT_REVOKED", KS_CERT_TRUST_REVOKED},
    {24, "X509_V_ERR_INVALID_CA", KS_CERT_TRUST_BAD_SIGNATURE},
    {25, "X509_V_ERR_PATH_LENGTH_EXCEEDED", KS_CERT_TRUST_BAD_SIGNATURE},
    {26, "X509_V_ERR_INVALID_PURPOSE", KS_CERT_TRUST_BAD_USAGE},
    {27, "X509_V_ERR_CERT_UNTRUSTED", KS_CERT_TRUST_UNTRUSTED_ROOT},
    {28, "X509_V_ERR_CERT_REJECTED", KS_CERT_TRUST_BAD_SIGNATURE},
    {29, "X509_V_ERR_SUBJECT_ISSUER_MISMATCH", KS_CERT_TRUST_BAD_SIGNATURE},
    {30, "X509_V_ERR_AKID_SKID_MISMATCH", KS_CERT_TRUST_BAD_SIGNATURE},
    {31, "X509_V_ERR_AKID_ISSUER_SERIAL_MISMATCH", KS_CERT_TRUST_BAD_SIGNATURE},
    {32, "X509_V_ERR_KEYUSAGE_NO_CERTSIGN", KS_CERT_TRUST_BAD_USAGE},
    {50, "X509_V_ERR_APPLICATION_VERIFICATION", KS_CERT_TRUST_BAD_USAGE},
};

}  // namespace

HRESULT CKsCertChain::get_NumCerts(int32_t* pnCount) {
  if (pnCount == nullptr || Get() == nullptr) return E_POINTER;
  STACK_OF(X509)* built = BuiltChain();
  *pnCount = built != nullptr ? sk_X509_num(built) : 0;
  return S_OK;
}

HRESULT CKsCertChain::get_Cert(int32_t nIndex, IKsCert** ppCert) {
  if (ppCert == nullptr) return E_POINTER;
  *ppCert = nullptr;
  return ksCertBoundary(kFile, __LINE__, [&] {
    STACK_OF(X509)* built = BuiltChain();
    if (built == nullptr || nIndex < 0 || nIndex >= sk_X509_num(built)) return S_FALSE;
    dcfComPtr<CComObject<CKsCertRef>> element;
    dcfCreateInstance<CKsCertRef>(element);
    // The element keeps the chain, and with it the borrowed certificate, alive.
    element->SetParent(static_cast<IKsCertChain*>(this));
    element->Borrow(sk_X509_value(built, nIndex));
    *ppCert = static_cast<IKsCert*>(element.Detach());
    return S_OK;
  });
}

HRESULT CKsCertChain::get_CertHash(int32_t nIndex, byte* pBuffer, uint32_t nBufferSize,
                                   uint32_t* pnLength) {
  if (pBuffer == nullptr || pnLength == nullptr) return E_POINTER;
  *pnLength = 0;
  return ksCertBoundary(kFile, __LINE__, [&] {
    STACK_OF(X509)* built = BuiltChain();
    if (built == nullptr || nIndex < 0 || nIndex >= sk_X509_num(built)) {
      memset(pBuffer, 0, nBufferSize);
      return S_FALSE;
    }
    ksOpenSslCertContext borrowed;
    borrowed.Attach(sk_X509_value(built, nIndex));
    dcfPrimitiveArray<byte> hash;
    borrowed.GetThumbprint(hash);
    borrowed.Detach();
    if (hash.GetLength() != 20) {
      memset(pBuffer, 0, nBufferSize);
      return S_FALSE;
    }
    *pnLength = 20;
    if (nBufferSize >= 20) memcpy(pBuffer, hash.GetData(), 20);
    return S_OK;
  });
}

HRESULT CKsCertChain::get_Factory(IUnknown** ppFactory) {
  if (ppFactory == nullptr) return E_POINTER;
  *ppFactory = m_pFactory.Get();
  if (*ppFactory != nullptr) (*ppFactory)->AddRef();
  return S_OK;
}

HRESULT CKsCertChain::get_Trust(uint32_t* pnTrust) {
  if (pnTrust == nullptr) return E_POINTER;
  return ksCertBoundary(kFile, __LINE__, [&] {
    if (BuiltChain() == nullptr) {
      *pnTrust = KS_CERT_TRUST_UNTRUSTED_ROOT;
      return S_OK;
    }
    int code = X509_STORE_CTX_get_error(Get());
    for (const ksCertVerifyCode& row : kVerifyCodes) {
      if (row.code != code) continue;
      if (code == X509_V_OK) {
        printf("\nResult: X509_V_OK\n");
      } else {
        printf("\nError: %s\n", row.name);
      }
      if (code == X509_V_ERR_OUT_OF_MEM) return E_FAIL;
      *pnTrust = row.status;
      return S_OK;
    }
    *pnTrust = KS_CERT_TRUST_REVOCATION_UNKNOWN;
    return S_FALSE;
  });
}

HRESULT CKsCertChain::get_CertTrust(uint32_t, void** ppOut) {
  if (ppOut == nullptr) return E_POINTER;
  return E_NOTIMPL;
}

HRESULT CKsCertChain::View() {
  if (!m_pFactory.IsNull()) return E_NOTIMPL;
  printf("Error: invoked on IKsCertChain::View() on chain without factory pointer\n");
  return S_FALSE;
}
