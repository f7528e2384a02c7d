// The certificate implementation shared by the store's certificate objects and the chain's
// element objects: contents, usage, key operations and the PKCS#12 export.
#pragma once

#include <string>

#include "dcf/dcfPrimitiveArray.h"
#include "ksCert.h"
#include "ksOpenSslContexts.h"

class CKsCertStore;

class ksCertImpl : public IUnknown, public ksOpenSslCertContext {
 public:
  ksCertImpl();
  ~ksCertImpl() override;

  // The password of the private key, from the provider or, without one, the object's default.
  virtual bool QueryKeyPassword(IKsCertSecurityProvider* pProvider,
                                pincUnicodeString& password) = 0;

  bool DoGetHash(byte* pBuffer, uint32_t nBufferSize, int32_t* pnHashSize);
  // DER (format 1) or PKCS#12 without the chain (format 0).
  bool DoExportCert(int32_t nFormat, const char* szPassword, int32_t nPasswordLength, byte* pBuffer,
                    uint32_t nBufferSize, int32_t* pnSize);
  // The PKCS#12 export with the chain held by the object.
  bool DoExportCertChain(int32_t nFormat, const char* szPassword, int32_t nPasswordLength,
                         byte* pBuffer, uint32_t nBufferSize, int32_t* pnSize);
  bool DoGetField(int32_t nField, pincUnicodeString& text);
  HRESULT DoGetFieldNumber(int32_t nField, int32_t* pnValue);
  HRESULT DoGetFieldBlob(int32_t nField, byte* pBuffer, uint32_t nBufferSize, int32_t* pnSize);
  bool DoIsValidForUsage(int32_t nUsage);
  bool DoHasPrivateKey() const;
  bool GenerateFriendlyName();
  bool ApplyTransform(int32_t nTransform, const byte* pData, int32_t nDataLength, byte* pOutput,
                      uint32_t nOutputSize, IKsCertSecurityProvider* pProvider,
                      int32_t* pnOutputLength);
  bool DoExportCertToPkcs12(const char* szPassword, int32_t nPasswordLength,
                            dcfPrimitiveArray<byte>& out, bool bIncludeChain);

  // Field texts as 8-bit text; false when the field has no value.
  bool GetFieldText(int32_t nField, std::string& text);
  // The common-name scan over a subject text.
  static bool ExtractCommonName(const std::string& subject, std::string& cn);
  // Decimal reading; false when no digits were read or the number leaves 32 bits.
  static bool ReadDecimal(const std::string& text, int32_t& value);

 protected:
  bool DoApplyRsaSign(const byte* pData, int32_t nDataLength, byte* pOutput, uint32_t nOutputSize,
                      IKsCertSecurityProvider* pProvider, int32_t* pnOutputLength);
  bool DoApplyDsaSign(const byte* pData, int32_t nDataLength, byte* pOutput, uint32_t nOutputSize,
                      IKsCertSecurityProvider* pProvider, int32_t* pnOutputLength);
  bool DoApplyRsaDecrypt(const byte* pData, int32_t nDataLength, byte* pOutput,
                         uint32_t nOutputSize, IKsCertSecurityProvider* pProvider,
                         int32_t* pnOutputLength);
  // Opens the private key with the provider's password; prints the failure of the operation op.
  bool OpenPrivateKey(IKsCertSecurityProvider* pProvider, const char* op, bool bReportParse,
                      ksOpenSslKeyContext& key);

 public:
  dcfComPtr<CKsCertStore> m_pStore;
  dcfComPtr<IKsCertSecurityProvider> m_pSecurityProvider;
  ksOpenSslPrivateKeyContainerContext m_privateKey;
  ksOpenSslCertStackContext m_chain;
  pincUnicodeString m_friendlyName;
};

// The facade every IKsCert method of both certificate classes follows: null checks, the
// boundary with the class's file name, and cleaned outputs when nothing was produced.
namespace ksCertFacade {
HRESULT GetHash(ksCertImpl& c, const char* file, int line, byte* pBuffer, uint32_t nBufferSize,
                int32_t* pnHashSize);
HRESULT IsValidForUsage(ksCertImpl& c, const char* file, int line, int32_t nUsage,
                        int16_t* pbValid);
HRESULT ExportCert(ksCertImpl& c, const char* file, int line, int32_t nFormat,
                   const char* szPassword, int32_t nPasswordLength, byte* pBuffer,
                   uint32_t nBufferSize, int32_t* pnSize);
HRESULT ApplyTransform(ksCertImpl& c, const char* file, int line, int32_t nTransform,
                       const byte* pData, int32_t nDataLength, byte* pOutput, uint32_t nOutputSize,
                       IKsCertSecurityProvider* pProvider, int32_t* pnOutputLength,
                       int16_t* pbDone);
HRESULT HasPrivateKey(ksCertImpl& c, const char* file, int line, int16_t* pbHas);
HRESULT GetField(ksCertImpl& c, const char* file, int line, int32_t nField, pincChar** pbstrText);
HRESULT GetFieldNumber(ksCertImpl& c, const char* file, int line, int32_t nField, int32_t* pnValue);
HRESULT GetFriendlyName(ksCertImpl& c, const char* file, int line, pincChar** pbstrName);
}  // namespace ksCertFacade
