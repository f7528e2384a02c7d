#include "KsCertRef.h"

#include <cstring>

#include "ksCertBoundary.h"

CKsCertRef::CKsCertRef() {}

// The certificate belongs to the chain: the holder forgets it before it is destroyed.
CKsCertRef::~CKsCertRef() {
  Detach();
}

HRESULT CKsCertRef::get_FieldNumber(int32_t, int32_t*) {
  return E_NOTIMPL;
}

HRESULT CKsCertRef::get_FieldBlob(int32_t nField, byte* pBuffer, uint32_t nBufferSize,
                                  int32_t* pnSize) {
  if (pnSize == nullptr || pBuffer == nullptr) return E_POINTER;
  *pnSize = 0;
  HRESULT hr = ksCertBoundary(kSource, __LINE__,
                              [&] { return DoGetFieldBlob(nField, pBuffer, nBufferSize, pnSize); });
  if (hr != S_OK) memset(pBuffer, 0, nBufferSize);
  return hr;
}

HRESULT CKsCertRef::get_Store(IKsCertStore** ppStore) {
  if (ppStore == nullptr) return E_POINTER;
  *ppStore = nullptr;
  return S_OK;
}

bool CKsCertRef::QueryKeyPassword(IKsCertSecurityProvider* pProvider, pincUnicodeString& password) {
  password.Clear();
  if (pProvider == nullptr) return false;
  pincChar* p = nullptr;
  HRESULT hr = pProvider->GetPrivateKeyPassword(this, &p);
  if (p != nullptr) password.Attach(p);
  return !dcfFailed(hr);
}
