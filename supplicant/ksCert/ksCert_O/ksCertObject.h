// What a store's certificate object and a chain's element object answer alike. Derived names
// the source its exception reports carry (kSource) and says whether its chain can be exported
// (ChainReady).
#pragma once

#include "ksCertBoundary.h"
#include "ksCertImpl.h"

template <class Derived>
class ksCertObject : public CComObjectRootEx<CComMultiThreadModel>,
                     public IKsCert,
                     public ksCertImpl {
 public:
  KSCERT_IUNKNOWN_SLOTS;

  HRESULT get_Hash(byte* pBuffer, uint32_t nBufferSize, int32_t* pnHashSize) override;
  HRESULT IsValidForUsage(int32_t nUsage, int16_t* pbValid) override;
  HRESULT ExportCert(int32_t nFormat, const char* szPassword, int32_t nPasswordLength,
                     byte* pBuffer, uint32_t nBufferSize, int32_t* pnSize) override;
  HRESULT ExportCertChain(int32_t nFormat, const char* szPassword, int32_t nPasswordLength,
                          byte* pBuffer, uint32_t nBufferSize, int32_t* pnSize) override;
  HRESULT ApplyTransform(int32_t nTransform, const byte* pData, int32_t nDataLength, byte* pOutput,
                         uint32_t nOutputSize, int32_t* pnOutputLength, int16_t* pbDone) override;
  HRESULT ApplyTransformEx(int32_t nTransform, const byte* pData, int32_t nDataLength,
                           byte* pOutput, uint32_t nOutputSize, IKsCertSecurityProvider* pProvider,
                           int32_t* pnOutputLength, int16_t* pbDone) override;
  HRESULT get_HasPrivateKey(int16_t* pbHas) override;
  HRESULT get_Field(int32_t nField, pincChar** pbstrText) override;
  HRESULT Reserved() override;

  virtual HRESULT get_FriendlyName(pincChar** pbstrName);
};

class CKsCert;
class CKsCertRef;
extern template class ksCertObject<CKsCert>;
extern template class ksCertObject<CKsCertRef>;
