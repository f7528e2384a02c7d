#include "KsCertChainEngine.h"

#include <cstdio>

#include "KsCertChainValidation.h"
#include "ksCertUtility.h"

namespace {
const char kFile[] = "ksCert/ksCert_O/KsCertChainEngine";
}

ksCertChainEngineImpl::~ksCertChainEngineImpl() {
  m_issuerStore.ReleaseStore();
  m_pIntermediateStore.Attach(nullptr);
  m_pRootStore.Attach(nullptr);
  m_pFactory.Attach(nullptr);
}

bool ksCertChainEngineImpl::Configure() {
  if (_bConfigured) return true;
  os_mutex_guard guard(m_creationLock);
  printf("Engine creation lock\n");
  if (_bConfigured) {
    printf("Engine just got created, doing nothing\n");
  } else {
    printf("Creating engine\n");
    Reset();
    _bConfigured = true;
  }
  return true;
}

bool ksCertChainEngineImpl::LoadStore(IKsCert_OStorePrivate* pStore) {
  if (m_issuerStore.GetStore() == nullptr && !m_issuerStore.CreateStore()) return false;
  dcfComPtr<IKsCertStore> store(pStore);
  dcfComPtr<IKsCertArray> array;
  ksCertStore::get_Enumeration(store, array);
  if (array.IsNull()) return true;
  int32_t count = 0;
  if (!ksCertUtility::get_NumCerts(array, count)) count = 0;
  for (int32_t i = 0; i < count; ++i) {
    dcfComPtr<IKsCert> cert;
    if (!ksCertUtility::get_Cert(array, i, cert)) return false;
    dcfPrimitiveArray<byte> der;
    ksCertUtility::ExportCert(cert, nullptr, 0, der, KS_CERT_EXPORT_FORMAT_DER);
    ksOpenSslCertContext parsed;
    if (!parsed.LoadDer(der)) return false;
    // A certificate the issuer store holds already is not added twice.
    X509_STORE_add_cert(m_issuerStore.GetStore(), parsed.Get());
  }
  return true;
}

HRESULT CKsCertChainEngine::CreateValidation(IKsCertChainValidation** ppValidation) {
  if (ppValidation == nullptr) return E_POINTER;
  return ksCertBoundary(kFile, __LINE__, [&] {
    *ppValidation = nullptr;
    Configure();
    dcfComPtr<CComObject<CKsCertChainValidation>> v;
    dcfCreateInstance<CKsCertChainValidation>(v);
    v->m_pEngine = static_cast<ksCertChainEngineImpl*>(this);
    if (!v->Initialize()) return S_FALSE;
    *ppValidation = static_cast<IKsCertChainValidation*>(v.Detach());
    return S_OK;
  });
}

HRESULT CKsCertChainEngine::get_RootStore(IKsCertStore** ppStore) {
  if (ppStore == nullptr) return E_POINTER;
  *ppStore = m_pRootStore.Get();
  if (*ppStore != nullptr) (*ppStore)->AddRef();
  return S_OK;
}

HRESULT CKsCertChainEngine::get_IntermediateStore(IKsCertStore** ppStore) {
  if (ppStore == nullptr) return E_POINTER;
  *ppStore = m_pIntermediateStore.Get();
  if (*ppStore != nullptr) (*ppStore)->AddRef();
  return S_OK;
}

HRESULT CKsCertChainEngine::put_RootStore(IKsCertStore* pStore) {
  return PutStore(pStore, true);
}

HRESULT CKsCertChainEngine::put_IntermediateStore(IKsCertStore* pStore) {
  return PutStore(pStore, false);
}

HRESULT CKsCertChainEngine::PutStore(IKsCertStore* pStore, bool bRoot) {
  // Stores are fixed once the first validation was made.
  if (_bConfigured) dcfAssertionFailed(dcfAssertPlain, kFile, __LINE__, "!_bConfigured");
  return ksCertBoundary(kFile, __LINE__, [&] {
    dcfComPtr<IKsCert_OStorePrivate>& held = bRoot ? m_pRootStore : m_pIntermediateStore;
    held.Attach(nullptr);
    if (bRoot) m_issuerStore.ReleaseStore();
    if (pStore == nullptr) return S_OK;
    // Only this library's stores can hand out their certificates for the issuer store.
    IKsCert_OStorePrivate* priv = dynamic_cast<IKsCert_OStorePrivate*>(pStore);
    if (priv == nullptr) {
      printf("only stores of this certificate library can serve a chain engine\n");
      return S_FALSE;
    }
    held = priv;
    X509_STORE* handle = nullptr;
    HRESULT hr = priv->get_StoreHandle(&handle);
    if (dcfFailed(hr)) {
      dcfRunTimeException e(
          bRoot ? "failed to use private interface to retrieve a cert store handle for the root "
                  "store"
                : "failed to use private interface to retrieve a cert store handle for the "
                  "intermediate store");
      e.SetHResult(hr);
      dcfThrow<dcfRunTimeException>(e, __LINE__, kFile);
    }
    if (hr != S_OK) return S_FALSE;
    LoadStore(priv);
    return S_OK;
  });
}

HRESULT CKsCertChainEngine::get_Factory(IUnknown** ppFactory) {
  if (ppFactory == nullptr) return E_POINTER;
  *ppFactory = m_pFactory.Get();
  if (*ppFactory != nullptr) (*ppFactory)->AddRef();
  return S_OK;
}
