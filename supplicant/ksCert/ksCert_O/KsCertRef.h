// The certificate object a chain hands out for one element: it borrows the chain's certificate
// and keeps the chain alive.
#pragma once

#include "ksCertObject.h"

class CKsCertRef : public ksCertObject<CKsCertRef> {
 public:
  static constexpr const char kSource[] = "ksCert/ksCert_O/KsCertRef";

  CKsCertRef();
  ~CKsCertRef() override;

  HRESULT get_FieldNumber(int32_t nField, int32_t* pnValue) override;
  HRESULT get_FieldBlob(int32_t nField, byte* pBuffer, uint32_t nBufferSize,
                        int32_t* pnSize) override;
  HRESULT get_Store(IKsCertStore** ppStore) override;

  bool QueryKeyPassword(IKsCertSecurityProvider* pProvider, pincUnicodeString& password) override;
  // The element is part of a built chain already.
  bool ChainReady() { return true; }

  void SetParent(IUnknown* pChain) { m_pParent = pChain; }
  // Lends the element's certificate; it is never freed by this object.
  void Borrow(X509* pCert) { Attach(pCert); }

 private:
  dcfComPtr<IUnknown> m_pParent;
};
