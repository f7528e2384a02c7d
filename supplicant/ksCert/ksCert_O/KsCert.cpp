#include "KsCert.h"

#include <cstdio>
#include <cstring>

#include "KsCertStore.h"
#include "ksCertBoundary.h"
#include "ksCertUtility.h"

CKsCert::CKsCert() : m_bChainAttempted(false), m_bChainBuilt(false) {}

CKsCert::~CKsCert() {}

HRESULT CKsCert::get_FieldNumber(int32_t nField, int32_t* pnValue) {
  return ksCertFacade::GetFieldNumber(*this, kSource, __LINE__, nField, pnValue);
}

HRESULT CKsCert::get_FieldBlob(int32_t nField, byte* pBuffer, uint32_t nBufferSize,
                               int32_t* pnSize) {
  if (pnSize == nullptr) return E_POINTER;
  *pnSize = 0;
  HRESULT hr = ksCertBoundary(kSource, __LINE__,
                              [&] { return DoGetFieldBlob(nField, pBuffer, nBufferSize, pnSize); });
  // Nothing produced: the buffer holds no stale bytes, as with every byte
  // result; the size still tells what was needed.
  if (hr != S_OK && pBuffer != nullptr) memset(pBuffer, 0, nBufferSize);
  return hr;
}

HRESULT CKsCert::get_Store(IKsCertStore** ppStore) {
  if (ppStore == nullptr) return E_POINTER;
  *ppStore = nullptr;
  return ksCertBoundary(kSource, __LINE__, [&] {
    if (!m_pStore.IsNull()) {
      IKsCertStore* store = static_cast<IKsCert_OStorePrivate*>(m_pStore.Get());
      store->AddRef();
      *ppStore = store;
    }
    return S_OK;
  });
}

bool CKsCert::QueryKeyPassword(IKsCertSecurityProvider* pProvider, pincUnicodeString& password) {
  password.Clear();
  if (pProvider != nullptr) {
    pincChar* p = nullptr;
    HRESULT hr = pProvider->GetPrivateKeyPassword(this, &p);
    if (p != nullptr) password.Attach(p);
    return !dcfFailed(hr);
  }
  password.Attach(ksCertCopyDefaultKeyPassphrase());
  return true;
}

bool CKsCert::BuildChain() {
  if (m_bChainAttempted) return m_bChainBuilt;
  m_bChainAttempted = true;
  m_bChainBuilt = false;

  // The library is reached through the store the certificate came from.
  dcfComPtr<IKsCertLib> lib;
  if (!m_pStore.IsNull()) lib = m_pStore->m_pLibrary.Get();
  if (lib.IsNull()) {
    printf("certificate has no store to reach the certificate library: no chain\n");
    return false;
  }
  dcfComPtr<IKsCertChainEngine> engine;
  if (!ksCertUtility::CreateCertChainEngine(lib, engine, u"Local Machine")) {
    printf("failed to create chain engine\n");
    return false;
  }
  dcfComPtr<IKsCertChainValidation> validation;
  if (!ksCertChainEngine::CreateValidation(engine, validation)) {
    printf("failed to create chain validation\n");
    return false;
  }
  dcfComPtr<IKsCert> self(static_cast<IKsCert*>(this));
  if (!ksCertChainValidation::SetEndCert(validation, self)) {
    printf("failed to set end cert\n");
    return false;
  }
  dcfComPtr<IKsCertChain> chain;
  if (!ksCertChainValidation::CreateChain(validation, KS_CERT_USAGE_ANY, chain)) {
    printf("failed to create chain\n");
    return false;
  }

  bool saved = [&] {
    int32_t n = 0;
    uint32_t trust = 0;
    if (!ksCertUtility::get_NumCerts(chain, n)) return false;
    ksCertChain::get_Trust(chain, trust);
    printf("cert chain with trust '0x%02x' is '%i' certs long including end cert\n", trust, n);
    // The end certificate is this object; only its issuers are kept.
    for (int32_t i = 1; i < n; ++i) {
      dcfComPtr<IKsCert> element;
      if (!ksCertUtility::get_Cert(chain, i, element)) return false;
      dcfPrimitiveArray<byte> der;
      if (!ksCertUtility::ExportCert(element, nullptr, 0, der, KS_CERT_EXPORT_FORMAT_DER)) {
        return false;
      }
      ksOpenSslCertContext parsed;
      if (!parsed.LoadDer(der)) return false;
      int before = sk_X509_num(m_chain.Get());
      X509* x = parsed.Detach();
      if (sk_X509_push(m_chain.Get(), x) != before + 1) {
        X509_free(x);
        printf("failed to push cert onto stack\n");
        return false;
      }
    }
    return true;
  }();
  if (!saved) {
    printf("failed to save chain\n");
    return false;
  }
  m_bChainBuilt = true;
  return true;
}
