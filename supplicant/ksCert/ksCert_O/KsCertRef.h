// The certificate object a chain hands out for one element: it borrows the chain's certificate
// and keeps the chain alive.
#pragma once

#include "ksCertBoundary.h"
#include "ksCertImpl.h"

class CKsCertRef : public CComObjectRootEx<CComMultiThreadModel>,
                   public IKsCert,
                   public ksCertImpl {
 public:
  KSCERT_IUNKNOWN_SLOTS;
  CKsCertRef();
  ~CKsCertRef() override;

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
  HRESULT get_FieldNumber(int32_t nField, int32_t* pnValue) override;
  HRESULT Reserved() override;
  HRESULT get_FieldBlob(int32_t nField, byte* pBuffer, uint32_t nBufferSize,
                        int32_t* pnSize) override;
  HRESULT get_Store(IKsCertStore** ppStore) override;

  virtual HRESULT get_FriendlyName(pincChar** pbstrName);
  bool QueryKeyPassword(IKsCertSecurityProvider* pProvider, pincUnicodeString& password) override;

  void SetParent(IUnknown* pChain) { m_pParent = pChain; }
  // Lends the element's certificate; it is never freed by this object.
  void Borrow(X509* pCert) { Attach(pCert); }

 private:
  dcfComPtr<IUnknown> m_pParent;
};
