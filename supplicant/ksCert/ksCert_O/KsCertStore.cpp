#include "KsCertStore.h"

#include <cstdio>

#include "KsCert.h"
#include "ksCertBoundary.h"

namespace {
const char kFile[] = "ksCert/ksCert_O/KsCertStore";
}

HRESULT CKsCertStore::get_StoreHandle(X509_STORE** ppStore) {
  if (ppStore == nullptr) return E_POINTER;
  *ppStore = GetStore();
  return S_OK;
}

HRESULT CKsCertStore::GetCertByHash(const byte* pHash, int32_t nCount, IKsCert** ppCert) {
  if (ppCert == nullptr) return E_POINTER;
  return ksCertBoundary(kFile, __LINE__, [&] {
    dcfComPtr<CComObject<CKsCert>> cert;
    bool found = FindCertByHash(pHash, nCount, cert);
    *ppCert = nullptr;
    if (!found || cert.IsNull()) return S_FALSE;
    *ppCert = static_cast<IKsCert*>(cert.Detach());
    return S_OK;
  });
}

HRESULT CKsCertStore::GetCertByName(const char* szCerPath, const char* szPfxPath,
                                    IKsCert** ppCert) {
  if (ppCert == nullptr) return E_POINTER;
  return ksCertBoundary(kFile, __LINE__, [&] {
    dcfComPtr<CComObject<CKsCert>> cert;
    bool found = FindCertByFileName(szCerPath, szPfxPath, cert);
    *ppCert = nullptr;
    if (!found || cert.IsNull()) return S_FALSE;
    *ppCert = static_cast<IKsCert*>(cert.Detach());
    return S_OK;
  });
}

HRESULT CKsCertStore::CheckCertFile(const char* szCerPath, int32_t) {
  return ksCertBoundary(kFile, __LINE__,
                        [&] { return ksCertStoreImpl::CheckCertFile(szCerPath) ? S_OK : S_FALSE; });
}

HRESULT CKsCertStore::AddEncodedCert(const byte* pBlob, uint32_t nCount, int32_t nFormat,
                                     int16_t* pbAdded) {
  if (pbAdded == nullptr) return E_POINTER;
  *pbAdded = KS_CERT_FALSE;
  return ksCertBoundary(kFile, __LINE__, [&] {
    if (nFormat != KS_CERT_EXPORT_FORMAT_DER) {
      printf("ERROR: only KS_CERT_EXPORT_FORMAT_DER certificate blobs are supported\n");
      return S_FALSE;
    }
    if (AddDerCert(pBlob, nCount)) *pbAdded = KS_CERT_TRUE;
    return S_OK;
  });
}

HRESULT CKsCertStore::get_Enumeration(IKsCertArray** ppArray) {
  if (ppArray == nullptr) return E_POINTER;
  return ksCertBoundary(kFile, __LINE__, [&] {
    dcfComPtr<CComObject<CKsCertStoreEnumeration>> e;
    dcfCreateInstance<CKsCertStoreEnumeration>(e);
    *ppArray = nullptr;
    if (e.IsNull()) return S_FALSE;
    // A snapshot cut short by a failed allocation simply lists fewer certificates.
    e->AttachStore(this);
    *ppArray = static_cast<IKsCertArray*>(e.Detach());
    return S_OK;
  });
}

HRESULT CKsCertStore::get_Factory(IUnknown** ppFactory) {
  if (ppFactory == nullptr) return E_POINTER;
  *ppFactory = nullptr;
  if (!m_pLibrary.IsNull()) {
    m_pLibrary->AddRef();
    *ppFactory = m_pLibrary.Get();
  }
  return S_OK;
}

HRESULT CKsCertStore::put_SecurityProvider(IKsCertSecurityProvider* pProvider) {
  m_pSecurityProvider = pProvider;
  return S_OK;
}

// ---------------------------------------------------------------------------- enumeration

namespace {
const char kEnumFile[] = "ksCert/ksCert_O/KsCertStoreEnumeration";
}

ksCertArrayImpl::~ksCertArrayImpl() {
  m_snapshot.DeleteAll();
}

bool ksCertArrayImpl::AttachStore(CKsCertStore* pStore) {
  if (pStore == nullptr) {
    printf("cannot associate a cert store enumeration with a NULL cert store\n");
    return false;
  }
  m_pStore = pStore;
  return pStore->CopyHashes(m_snapshot);
}

HRESULT CKsCertStoreEnumeration::get_NumCerts(int32_t* pnCount) {
  if (pnCount == nullptr) return E_POINTER;
  *pnCount = static_cast<int32_t>(m_snapshot.Count());
  return S_OK;
}

HRESULT CKsCertStoreEnumeration::get_Cert(int32_t nIndex, IKsCert** ppCert) {
  if (ppCert == nullptr) return E_POINTER;
  return ksCertBoundary(kEnumFile, __LINE__, [&] {
    *ppCert = nullptr;
    if (m_pStore.IsNull() || nIndex < 0 || static_cast<uint32_t>(nIndex) >= m_snapshot.Count()) {
      return S_FALSE;
    }
    ksCertHashBase* node = m_snapshot.GetAt(static_cast<uint32_t>(nIndex));
    dcfComPtr<CComObject<CKsCert>> cert;
    if (node == nullptr ||
        !m_pStore->FindCertByHash(node->m_hash.GetData(),
                                  static_cast<int32_t>(node->m_hash.GetLength()), cert) ||
        cert.IsNull()) {
      return S_FALSE;
    }
    *ppCert = static_cast<IKsCert*>(cert.Detach());
    return S_OK;
  });
}

HRESULT CKsCertStoreEnumeration::get_CertHash(int32_t nIndex, byte* pBuffer, uint32_t nBufferSize,
                                              uint32_t* pnLength) {
  if (pnLength != nullptr) *pnLength = 0;
  if (pnLength == nullptr || pBuffer == nullptr) return E_POINTER;
  return ksCertBoundary(kEnumFile, __LINE__, [&] {
    if (nIndex >= 0 && static_cast<uint32_t>(nIndex) < m_snapshot.Count()) {
      ksCertHashBase* node = m_snapshot.GetAt(static_cast<uint32_t>(nIndex));
      uint32_t n = node->m_hash.GetLength();
      *pnLength = n;
      if (n != 0 && n <= nBufferSize) memcpy(pBuffer, node->m_hash.GetData(), n);
      return S_OK;
    }
    printf("array index out of bounds in CKsCertStoreEnumeration::get_CertHash\n");
    memset(pBuffer, 0, nBufferSize);
    return S_FALSE;
  });
}

HRESULT CKsCertStoreEnumeration::get_Factory(IUnknown** ppFactory) {
  if (ppFactory == nullptr) return E_POINTER;
  *ppFactory = nullptr;
  if (!m_pStore.IsNull()) {
    IKsCertStore* store = m_pStore->AsStore();
    store->AddRef();
    *ppFactory = store;
  }
  return S_OK;
}
