// The store object and its enumeration.
#pragma once

#include "ksCertBoundary.h"
#include "ksCertStoreImpl.h"

// The library's own view of its stores: their OpenSSL store.
class IKsCert_OStorePrivate : public IKsCertStore {
 public:
  virtual HRESULT get_StoreHandle(X509_STORE** ppStore) = 0;
};
DCF_DECLARE_INTERFACE(IKsCert_OStorePrivate);

class IKsCertSecurityInstrumentation : public IUnknown {
 public:
  virtual HRESULT put_SecurityProvider(IKsCertSecurityProvider* pProvider) = 0;
};
DCF_DECLARE_INTERFACE(IKsCertSecurityInstrumentation);

class CKsCertStore : public CComObjectRootEx<CComMultiThreadModel>,
                     public ksCertStoreImpl,
                     public IKsCert_OStorePrivate,
                     public IKsCertSecurityInstrumentation {
 public:
  KSCERT_IUNKNOWN_SLOTS;
  HRESULT get_StoreHandle(X509_STORE** ppStore) override;
  HRESULT GetCertByHash(const byte* pHash, int32_t nCount, IKsCert** ppCert) override;
  HRESULT GetCertByName(const char* szCerPath, const char* szPfxPath, IKsCert** ppCert) override;
  HRESULT CheckCertFile(const char* szCerPath, int32_t nUnused) override;
  HRESULT AddEncodedCert(const byte* pBlob, uint32_t nCount, int32_t nFormat,
                         int16_t* pbAdded) override;
  HRESULT get_Enumeration(IKsCertArray** ppArray) override;
  HRESULT get_Factory(IUnknown** ppFactory) override;
  HRESULT put_SecurityProvider(IKsCertSecurityProvider* pProvider) override;

  IKsCertStore* AsStore() { return static_cast<IKsCert_OStorePrivate*>(this); }
};

class ksCertArrayImpl : public IUnknown {
 public:
  ksCertArrayImpl() {}
  virtual ~ksCertArrayImpl();
  bool AttachStore(CKsCertStore* pStore);

 protected:
  dcfComPtr<CKsCertStore> m_pStore;
  ksCertHashCountedTree m_snapshot;
};

class CKsCertStoreEnumeration : public CComObjectRootEx<CComMultiThreadModel>,
                                public IKsCertArray,
                                public ksCertArrayImpl {
 public:
  HRESULT get_NumCerts(int32_t* pnCount) override;
  HRESULT get_Cert(int32_t nIndex, IKsCert** ppCert) override;
  HRESULT get_CertHash(int32_t nIndex, byte* pBuffer, uint32_t nBufferSize,
                       uint32_t* pnLength) override;
  HRESULT get_Factory(IUnknown** ppFactory) override;
};
