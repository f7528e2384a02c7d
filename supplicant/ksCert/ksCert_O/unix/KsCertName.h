// The distinguished-name object: one X509_NAME, set from "keyword=value;..." text or DER, read
// back as OpenSSL's one-line text or DER, and compared with forgiving rules.
#pragma once

#include <openssl/x509.h>

#include "../ksCertBoundary.h"
#include "ksCert.h"

// Marks a name object of this library, whose held name Compare may read.
class IKsCert_ONamePrivate : public IUnknown {};
DCF_DECLARE_INTERFACE(IKsCert_ONamePrivate);

class CKsCertName : public CComObjectRootEx<CComMultiThreadModel>,
                    public IKsCertName,
                    public IKsCert_ONamePrivate {
 public:
  KSCERT_IUNKNOWN_SLOTS;
  CKsCertName() : m_pName(nullptr) {}
  virtual ~CKsCertName();

  HRESULT get_String(pincChar** pbstrText) override;
  HRESULT put_String(const pincChar* bstrText) override;
  HRESULT put_Encoded(const byte* pDer, int32_t nCount) override;
  HRESULT get_Encoded(byte* pBuffer, uint32_t nBufferSize, int32_t* pnSize) override;
  HRESULT Compare(IKsCertName* pOther, int32_t* pnResult) override;
  HRESULT get_Factory(IUnknown** ppFactory) override;

  // The name of a text, or null when it does not parse.
  static X509_NAME* ParseNameText(const pincChar* bstrText);
  // 0 when the two names are equal.
  static int CompareNames(const X509_NAME* a, const X509_NAME* b);

 private:
  void Replace(X509_NAME* pName);
  X509_NAME* m_pName;
};
