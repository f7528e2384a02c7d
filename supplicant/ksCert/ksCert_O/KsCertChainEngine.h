// The chain engine: the root and intermediate stores loaded once into one OpenSSL store that
// its validations look issuers up in.
#pragma once

#include <atomic>

#include "KsCertStore.h"
#include "dcf/dcfPosixLocks.h"
#include "ksCertBoundary.h"

class ksCertChainEngineImpl : public IUnknown, public ksOpenSslChainEngineHandle {
 public:
  ksCertChainEngineImpl() : _bConfigured(false) {}
  ~ksCertChainEngineImpl() override;

  // Runs the one-time configuration; true when the engine is configured.
  bool Configure();
  X509_STORE* GetIssuerStore() const { return m_issuerStore.GetStore(); }

  dcfComPtr<IKsCertLib> m_pFactory;

 protected:
  // Adds the store's certificates to the issuer store; false when loading stopped early.
  bool LoadStore(IKsCert_OStorePrivate* pStore);

  os_mutex m_creationLock;
  std::atomic<bool> _bConfigured;
  dcfComPtr<IKsCert_OStorePrivate> m_pRootStore;
  dcfComPtr<IKsCert_OStorePrivate> m_pIntermediateStore;
  ksOpenSslStoreHandle m_issuerStore;
};

class CKsCertChainEngine : public CComObjectRootEx<CComMultiThreadModel>,
                           public IKsCertChainEngine,
                           public ksCertChainEngineImpl {
 public:
  KSCERT_IUNKNOWN_SLOTS;
  ~CKsCertChainEngine() override {}

  HRESULT CreateValidation(IKsCertChainValidation** ppValidation) override;
  HRESULT get_RootStore(IKsCertStore** ppStore) override;
  HRESULT put_RootStore(IKsCertStore* pStore) override;
  HRESULT get_IntermediateStore(IKsCertStore** ppStore) override;
  HRESULT put_IntermediateStore(IKsCertStore* pStore) override;
  HRESULT get_Factory(IUnknown** ppFactory) override;

 private:
  HRESULT PutStore(IKsCertStore* pStore, bool bRoot);
};
