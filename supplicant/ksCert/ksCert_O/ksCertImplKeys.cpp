// The certificate object's private-key operations: signing and decryption.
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

bool ksCertImpl::OpenPrivateKey(IKsCertSecurityProvider* pProvider, const char* op,
                                bool bReportParse, ksOpenSslKeyContext& key) {
  if (m_privateKey.Get() == nullptr) {
    printf("%s:  certificate does not contain private key\n", op);
    return false;
  }
  pincUnicodeString password;
  if (!QueryKeyPassword(pProvider, password)) {
    ksCertWipePassword(password);
    printf("%s:  failed to get private key password\n", op);
    return false;
  }
  dcfSecurePrimitiveArray narrow;
  ksCertNarrowPassword(password, narrow);
  ksCertWipePassword(password);
  ksCertLoadProviders();
  X509* cert = nullptr;
  int ok = PKCS12_parse(m_privateKey.Get(), reinterpret_cast<const char*>(narrow.GetData()),
                        key.GetAddress(), &cert, nullptr);
  if (cert != nullptr) X509_free(cert);
  if (ok != 1 || key.Get() == nullptr) {
    if (bReportParse) printf("%s: failed to parse PKCS12 blob (bad password?)\n", op);
    key.Attach(nullptr);
    return false;
  }
  return true;
}

bool ksCertImpl::ApplyTransform(int32_t nTransform, const byte* pData, int32_t nDataLength,
                                byte* pOutput, uint32_t nOutputSize,
                                IKsCertSecurityProvider* pProvider, int32_t* pnOutputLength) {
  if (pnOutputLength == nullptr) return false;
  *pnOutputLength = 0;
  switch (nTransform) {
    case KS_CERT_TRANSFORM_RSA_SIGN:
      return DoApplyRsaSign(pData, nDataLength, pOutput, nOutputSize, pProvider, pnOutputLength);
    case KS_CERT_TRANSFORM_SIGN_DSA:
      return DoApplyDsaSign(pData, nDataLength, pOutput, nOutputSize, pProvider, pnOutputLength);
    case KS_CERT_TRANSFORM_RSA_DECRYPT:
      return DoApplyRsaDecrypt(pData, nDataLength, pOutput, nOutputSize, pProvider, pnOutputLength);
    default:
      dcfThrow<dcfUnsupportedPlatformException>(
          dcfUnsupportedPlatformException("Error: Only KS_CERT_TRANSFORM_RSA_SIGN and "
                                          "KS_CERT_TRANSFORM_SIGN_DSA are supported\n"),
          __LINE__, kKsCertImplFile);
  }
}

namespace {

// Signs into a buffer of the key's size and copies the signature out.
bool SignWith(EVP_PKEY* key, bool bRsa, const byte* pData, int32_t nDataLength, byte* pOutput,
              uint32_t nOutputSize, int32_t* pnOutputLength) {
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
  if (ctx == nullptr) return false;
  bool ok = EVP_PKEY_sign_init(ctx) == 1;
  // With MD5+SHA-1 the 36 bytes are signed as they are (no DigestInfo), as TLS 1.0 wants.
  if (ok && bRsa) {
    ok = EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) == 1 &&
         EVP_PKEY_CTX_set_signature_md(ctx, EVP_md5_sha1()) == 1;
  }
  size_t n = nOutputSize;
  ok = ok && EVP_PKEY_sign(ctx, pOutput, &n, pData, static_cast<size_t>(nDataLength)) == 1;
  EVP_PKEY_CTX_free(ctx);
  if (ok) *pnOutputLength = static_cast<int32_t>(n);
  return ok;
}

}  // namespace

bool ksCertImpl::DoApplyRsaSign(const byte* pData, int32_t nDataLength, byte* pOutput,
                                uint32_t nOutputSize, IKsCertSecurityProvider* pProvider,
                                int32_t* pnOutputLength) {
  *pnOutputLength = 128;
  if (Get() == nullptr) return false;
  if (nOutputSize < 128) {
    printf("DoApplyRsaSign:  output buffer size must be 128 bytes\n");
    return false;
  }
  ksOpenSslKeyContext key;
  if (!OpenPrivateKey(pProvider, "DoApplyRsaSign", true, key)) return false;
  if (EVP_PKEY_get_base_id(key.Get()) != EVP_PKEY_RSA) {
    printf("DoApplyRsaSign: attempt to apply RSA sign using a non-RSA certificate\n");
    return false;
  }
  // A key above 1024 bits signs with more than 128 bytes.
  int needed = EVP_PKEY_get_size(key.Get());
  if (needed <= 0) return false;
  if (nOutputSize < static_cast<uint32_t>(needed)) {
    *pnOutputLength = needed;
    printf("DoApplyRsaSign:  output buffer size must be %d bytes\n", needed);
    return false;
  }
  if (pData == nullptr || nDataLength < 0 ||
      !SignWith(key.Get(), true, pData, nDataLength, pOutput, nOutputSize, pnOutputLength)) {
    printf("DoApplyRsaSign:  RSA_sign failed\n");
    return false;
  }
  return true;
}

bool ksCertImpl::DoApplyDsaSign(const byte* pData, int32_t nDataLength, byte* pOutput,
                                uint32_t nOutputSize, IKsCertSecurityProvider* pProvider,
                                int32_t* pnOutputLength) {
  *pnOutputLength = 47;
  if (Get() == nullptr) return false;
  if (nOutputSize < 47) return false;
  ksOpenSslKeyContext key;
  if (!OpenPrivateKey(pProvider, "DoApplyDsaSign", false, key)) return false;
  if (EVP_PKEY_get_base_id(key.Get()) != EVP_PKEY_DSA) return false;
  // The DER signature of a 160-bit subgroup can take 48 bytes.
  int needed = EVP_PKEY_get_size(key.Get());
  if (needed <= 0) return false;
  if (nOutputSize < static_cast<uint32_t>(needed)) {
    *pnOutputLength = needed;
    printf("DoApplyDsaSign:  output buffer size must be %d bytes\n", needed);
    return false;
  }
  if (pData == nullptr || nDataLength < 0 ||
      !SignWith(key.Get(), false, pData, nDataLength, pOutput, nOutputSize, pnOutputLength)) {
    printf("DoApplyDsaSign:  DSA_sign failed\n");
    return false;
  }
  return true;
}

bool ksCertImpl::DoApplyRsaDecrypt(const byte* pData, int32_t nDataLength, byte* pOutput,
                                   uint32_t nOutputSize, IKsCertSecurityProvider* pProvider,
                                   int32_t* pnOutputLength) {
  *pnOutputLength = 0;
  if (Get() == nullptr) return false;
  ksOpenSslKeyContext key;
  if (!OpenPrivateKey(pProvider, "DoApplyRsaDecrypt", true, key)) return false;
  if (EVP_PKEY_get_base_id(key.Get()) != EVP_PKEY_RSA) return false;
  int modulus = EVP_PKEY_get_size(key.Get());
  if (modulus <= 0 || pData == nullptr || nDataLength <= 0) {
    printf("DoApplyRsaDecrypt:  RSA_private_decrypt failed\n");
    return false;
  }
  // The plain text is decrypted into room of the modulus length and copied out only when it
  // fits the caller's buffer.
  dcfSecurePrimitiveArray plain;
  plain.SetLength(static_cast<uint32_t>(modulus));
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key.Get(), nullptr);
  size_t n = plain.GetLength();
  bool ok =
      ctx != nullptr && EVP_PKEY_decrypt_init(ctx) == 1 &&
      EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) == 1 &&
      EVP_PKEY_decrypt(ctx, plain.GetData(), &n, pData, static_cast<size_t>(nDataLength)) == 1 &&
      n > 0;
  EVP_PKEY_CTX_free(ctx);
  if (!ok) {
    printf("DoApplyRsaDecrypt:  RSA_private_decrypt failed\n");
    return false;
  }
  if (n > nOutputSize) {
    printf("DoApplyRsaDecrypt:  output buffer too small for %u bytes\n", static_cast<unsigned>(n));
    return false;
  }
  memcpy(pOutput, plain.GetData(), n);
  *pnOutputLength = static_cast<int32_t>(n);
  return true;
}
