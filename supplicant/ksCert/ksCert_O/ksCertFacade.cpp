// The interface calls' boundary: argument checks, exceptions to results.
#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pkcs12.h>
#include <openssl/rsa.h>
#include <openssl/x509v3.h>

#include <climits>
#include <cstdio>
#include <cstring>

#include "KsCertStore.h"
#include "dcf/dcfSecureZero.h"
#include "ksCertBoundary.h"
#include "ksCertImpl.h"
#include "ksCertImplParts.h"

namespace ksCertFacade {

HRESULT GetHash(ksCertImpl& c, const char* file, int line, byte* pBuffer, uint32_t nBufferSize,
                int32_t* pnHashSize) {
  if (pnHashSize == nullptr) return E_POINTER;
  *pnHashSize = 0;
  if (pBuffer == nullptr) return E_POINTER;
  HRESULT hr = ksCertBoundary(
      file, line, [&] { return c.DoGetHash(pBuffer, nBufferSize, pnHashSize) ? S_OK : S_FALSE; });
  if (hr != S_OK) {
    memset(pBuffer, 0, nBufferSize);
    *pnHashSize = 0;
  }
  return hr;
}

HRESULT IsValidForUsage(ksCertImpl& c, const char* file, int line, int32_t nUsage,
                        int16_t* pbValid) {
  if (pbValid == nullptr) return E_POINTER;
  *pbValid = KS_CERT_FALSE;
  return ksCertBoundary(file, line, [&] {
    *pbValid = c.DoIsValidForUsage(nUsage) ? KS_CERT_TRUE : KS_CERT_FALSE;
    return S_OK;
  });
}

HRESULT ExportCert(ksCertImpl& c, const char* file, int line, int32_t nFormat,
                   const char* szPassword, int32_t nPasswordLength, byte* pBuffer,
                   uint32_t nBufferSize, int32_t* pnSize) {
  if (pnSize == nullptr) return E_POINTER;
  *pnSize = 0;
  if (pBuffer == nullptr) return E_POINTER;
  HRESULT hr = ksCertBoundary(file, line, [&] {
    return c.DoExportCert(nFormat, szPassword, nPasswordLength, pBuffer, nBufferSize, pnSize)
               ? S_OK
               : S_FALSE;
  });
  if (hr != S_OK) {
    memset(pBuffer, 0, nBufferSize);
    *pnSize = 0;
  }
  return hr;
}

HRESULT ApplyTransform(ksCertImpl& c, const char* file, int line, int32_t nTransform,
                       const byte* pData, int32_t nDataLength, byte* pOutput, uint32_t nOutputSize,
                       IKsCertSecurityProvider* pProvider, int32_t* pnOutputLength,
                       int16_t* pbDone) {
  if (pnOutputLength == nullptr || pbDone == nullptr || pOutput == nullptr) return E_POINTER;
  *pnOutputLength = 0;
  *pbDone = KS_CERT_FALSE;
  dcfComPtr<IKsCertSecurityProvider> provider(pProvider);
  HRESULT hr = ksCertBoundary(file, line, [&] {
    return c.ApplyTransform(nTransform, pData, nDataLength, pOutput, nOutputSize, provider.Get(),
                            pnOutputLength)
               ? S_OK
               : S_FALSE;
  });
  if (hr == S_OK) {
    *pbDone = KS_CERT_TRUE;
  } else {
    memset(pOutput, 0, nOutputSize);
  }
  return hr;
}

HRESULT HasPrivateKey(ksCertImpl& c, const char* file, int line, int16_t* pbHas) {
  if (pbHas == nullptr) return E_POINTER;
  *pbHas = KS_CERT_FALSE;
  return ksCertBoundary(file, line, [&] {
    *pbHas = c.DoHasPrivateKey() ? KS_CERT_TRUE : KS_CERT_FALSE;
    return S_OK;
  });
}

HRESULT GetField(ksCertImpl& c, const char* file, int line, int32_t nField, pincChar** pbstrText) {
  if (pbstrText == nullptr) return E_POINTER;
  *pbstrText = nullptr;
  return ksCertBoundary(file, line, [&] {
    pincUnicodeString text;
    if (!c.DoGetField(nField, text) || text.IsEmpty()) return S_FALSE;
    *pbstrText = text.Detach();
    return S_OK;
  });
}

HRESULT GetFieldNumber(ksCertImpl& c, const char* file, int line, int32_t nField,
                       int32_t* pnValue) {
  if (pnValue == nullptr) return E_POINTER;
  *pnValue = 0;
  HRESULT hr = ksCertBoundary(file, line, [&] { return c.DoGetFieldNumber(nField, pnValue); });
  if (hr != S_OK) *pnValue = 0;
  return hr;
}

HRESULT GetFriendlyName(ksCertImpl& c, const char* file, int line, pincChar** pbstrName) {
  if (pbstrName == nullptr) return E_POINTER;
  *pbstrName = nullptr;
  return ksCertBoundary(file, line, [&] {
    if (c.Get() == nullptr) return S_FALSE;
    pincUnicodeString copy(c.m_friendlyName);
    *pbstrName = copy.Detach();
    return S_OK;
  });
}

}  // namespace ksCertFacade
