#include "KsCertRef.h"

#include <cstring>

#include "ksCertBoundary.h"

namespace {
const char kFile[] = "ksCert/ksCert_O/KsCertRef";
}

CKsCertRef::CKsCertRef() {}

// The certificate belongs to the chain: the holder forgets it before it is destroyed.
CKsCertRef::~CKsCertRef() {
  Detach();
}

HRESULT CKsCertRef::get_Hash(byte* pBuffer, uint32_t nBufferSize, int32_t* pnHashSize) {
  return ksCertFacade::GetHash(*this, kFile, __LINE__, pBuffer, nBufferSize, pnHashSize);
}

HRESULT CKsCertRef::IsValidForUsage(int32_t nUsage, int16_t* pbValid) {
  return ksCertFacade::IsValidForUsage(*this, kFile, __LINE__, nUsage, pbValid);
}

HRESULT CKsCertRef::ExportCert(int32_t nFormat, const char* szPassword, int32_t nPasswordLength,
                               byte* pBuffer, uint32_t nBufferSize, int32_t* pnSize) {
  return ksCertFacade::ExportCert(*this, kFile, __LINE__, nFormat, szPassword, nPasswordLength,
                                  pBuffer, nBufferSize, pnSize);
}

HRESULT CKsCertRef::ExportCertChain(int32_t nFormat, const char* szPassword,
                                    int32_t nPasswordLength, byte* pBuffer, uint32_t nBufferSize,
                                    int32_t* pnSize) {
  if (pnSize == nullptr || pBuffer == nullptr) return E_POINTER;
  *pnSize = 0;
  HRESULT hr = ksCertBoundary(kFile, __LINE__, [&] {
    return DoExportCertChain(nFormat, szPassword, nPasswordLength, pBuffer, nBufferSize, pnSize)
               ? S_OK
               : S_FALSE;
  });
  if (hr != S_OK) memset(pBuffer, 0, nBufferSize);
  return hr;
}

HRESULT CKsCertRef::ApplyTransform(int32_t nTransform, const byte* pData, int32_t nDataLength,
                                   byte* pOutput, uint32_t nOutputSize, int32_t* pnOutputLength,
                                   int16_t* pbDone) {
  return ksCertFacade::ApplyTransform(*this, kFile, __LINE__, nTransform, pData, nDataLength,
                                      pOutput, nOutputSize, m_pSecurityProvider.Get(),
                                      pnOutputLength, pbDone);
}

HRESULT CKsCertRef::ApplyTransformEx(int32_t nTransform, const byte* pData, int32_t nDataLength,
                                     byte* pOutput, uint32_t nOutputSize,
                                     IKsCertSecurityProvider* pProvider, int32_t* pnOutputLength,
                                     int16_t* pbDone) {
  return ksCertFacade::ApplyTransform(
      *this, kFile, __LINE__, nTransform, pData, nDataLength, pOutput, nOutputSize,
      pProvider != nullptr ? pProvider : m_pSecurityProvider.Get(), pnOutputLength, pbDone);
}

HRESULT CKsCertRef::get_HasPrivateKey(int16_t* pbHas) {
  return ksCertFacade::HasPrivateKey(*this, kFile, __LINE__, pbHas);
}

HRESULT CKsCertRef::get_Field(int32_t nField, pincChar** pbstrText) {
  return ksCertFacade::GetField(*this, kFile, __LINE__, nField, pbstrText);
}

HRESULT CKsCertRef::get_FieldNumber(int32_t, int32_t*) {
  return E_NOTIMPL;
}

HRESULT CKsCertRef::Reserved() {
  return E_NOTIMPL;
}

HRESULT CKsCertRef::get_FieldBlob(int32_t nField, byte* pBuffer, uint32_t nBufferSize,
                                  int32_t* pnSize) {
  if (pnSize == nullptr || pBuffer == nullptr) return E_POINTER;
  *pnSize = 0;
  HRESULT hr = ksCertBoundary(kFile, __LINE__,
                              [&] { return DoGetFieldBlob(nField, pBuffer, nBufferSize, pnSize); });
  if (hr != S_OK) memset(pBuffer, 0, nBufferSize);
  return hr;
}

HRESULT CKsCertRef::get_Store(IKsCertStore** ppStore) {
  if (ppStore == nullptr) return E_POINTER;
  *ppStore = nullptr;
  return S_OK;
}

HRESULT CKsCertRef::get_FriendlyName(pincChar** pbstrName) {
  return ksCertFacade::GetFriendlyName(*this, kFile, __LINE__, pbstrName);
}

bool CKsCertRef::QueryKeyPassword(IKsCertSecurityProvider* pProvider, pincUnicodeString& password) {
  password.Clear();
  if (pProvider == nullptr) return false;
  pincChar* p = nullptr;
  HRESULT hr = pProvider->GetPrivateKeyPassword(this, &p);
  if (p != nullptr) password.Attach(p);
  return !dcfFailed(hr);
}
