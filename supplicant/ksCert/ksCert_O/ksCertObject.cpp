#include "ksCertObject.h"

#include <cstring>

#include "KsCert.h"
#include "KsCertRef.h"

template <class Derived>
HRESULT ksCertObject<Derived>::get_Hash(byte* pBuffer, uint32_t nBufferSize, int32_t* pnHashSize) {
  return ksCertFacade::GetHash(*this, Derived::kSource, __LINE__, pBuffer, nBufferSize, pnHashSize);
}

template <class Derived>
HRESULT ksCertObject<Derived>::IsValidForUsage(int32_t nUsage, int16_t* pbValid) {
  return ksCertFacade::IsValidForUsage(*this, Derived::kSource, __LINE__, nUsage, pbValid);
}

template <class Derived>
HRESULT ksCertObject<Derived>::ExportCert(int32_t nFormat, const char* szPassword,
                                          int32_t nPasswordLength, byte* pBuffer,
                                          uint32_t nBufferSize, int32_t* pnSize) {
  return ksCertFacade::ExportCert(*this, Derived::kSource, __LINE__, nFormat, szPassword,
                                  nPasswordLength, pBuffer, nBufferSize, pnSize);
}

template <class Derived>
HRESULT ksCertObject<Derived>::ExportCertChain(int32_t nFormat, const char* szPassword,
                                               int32_t nPasswordLength, byte* pBuffer,
                                               uint32_t nBufferSize, int32_t* pnSize) {
  if (pnSize == nullptr || pBuffer == nullptr) return E_POINTER;
  *pnSize = 0;
  HRESULT hr = ksCertBoundary(Derived::kSource, __LINE__, [&] {
    if (!static_cast<Derived*>(this)->ChainReady()) return S_FALSE;
    return DoExportCertChain(nFormat, szPassword, nPasswordLength, pBuffer, nBufferSize, pnSize)
               ? S_OK
               : S_FALSE;
  });
  if (hr != S_OK) memset(pBuffer, 0, nBufferSize);
  return hr;
}

template <class Derived>
HRESULT ksCertObject<Derived>::ApplyTransform(int32_t nTransform, const byte* pData,
                                              int32_t nDataLength, byte* pOutput,
                                              uint32_t nOutputSize, int32_t* pnOutputLength,
                                              int16_t* pbDone) {
  return ksCertFacade::ApplyTransform(*this, Derived::kSource, __LINE__, nTransform, pData,
                                      nDataLength, pOutput, nOutputSize, m_pSecurityProvider.Get(),
                                      pnOutputLength, pbDone);
}

template <class Derived>
HRESULT ksCertObject<Derived>::ApplyTransformEx(int32_t nTransform, const byte* pData,
                                                int32_t nDataLength, byte* pOutput,
                                                uint32_t nOutputSize,
                                                IKsCertSecurityProvider* pProvider,
                                                int32_t* pnOutputLength, int16_t* pbDone) {
  return ksCertFacade::ApplyTransform(
      *this, Derived::kSource, __LINE__, nTransform, pData, nDataLength, pOutput, nOutputSize,
      pProvider != nullptr ? pProvider : m_pSecurityProvider.Get(), pnOutputLength, pbDone);
}

template <class Derived>
HRESULT ksCertObject<Derived>::get_HasPrivateKey(int16_t* pbHas) {
  return ksCertFacade::HasPrivateKey(*this, Derived::kSource, __LINE__, pbHas);
}

template <class Derived>
HRESULT ksCertObject<Derived>::get_Field(int32_t nField, pincChar** pbstrText) {
  return ksCertFacade::GetField(*this, Derived::kSource, __LINE__, nField, pbstrText);
}

template <class Derived>
HRESULT ksCertObject<Derived>::Reserved() {
  return E_NOTIMPL;
}

template <class Derived>
HRESULT ksCertObject<Derived>::get_FriendlyName(pincChar** pbstrName) {
  return ksCertFacade::GetFriendlyName(*this, Derived::kSource, __LINE__, pbstrName);
}

template class ksCertObject<CKsCert>;
template class ksCertObject<CKsCertRef>;
