// The certificate object's export: DER, and PKCS#12 with its key and chain.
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

bool ksCertImpl::DoExportCert(int32_t nFormat, const char* szPassword, int32_t nPasswordLength,
                              byte* pBuffer, uint32_t nBufferSize, int32_t* pnSize) {
  if (Get() == nullptr) return false;
  if (nFormat == KS_CERT_EXPORT_FORMAT_DER) {
    int n = i2d_X509(Get(), nullptr);
    if (n <= 0) return false;
    *pnSize = n;
    if (nBufferSize >= static_cast<uint32_t>(n)) {
      unsigned char* p = pBuffer;
      i2d_X509(Get(), &p);
    }
    return true;
  }
  if (nFormat == KS_CERT_EXPORT_FORMAT_PKCS12) {
    dcfPrimitiveArray<byte> blob;
    if (!DoExportCertToPkcs12(szPassword, nPasswordLength, blob, false)) return false;
    *pnSize = static_cast<int32_t>(blob.GetLength());
    if (blob.GetLength() != 0 && nBufferSize >= blob.GetLength()) {
      memcpy(pBuffer, blob.GetData(), blob.GetLength());
    }
    return true;
  }
  printf("only PKCS12 and DER formats are presently supported for cert export\n");
  return false;
}

bool ksCertImpl::DoExportCertChain(int32_t nFormat, const char* szPassword, int32_t nPasswordLength,
                                   byte* pBuffer, uint32_t nBufferSize, int32_t* pnSize) {
  if (nFormat != KS_CERT_EXPORT_FORMAT_PKCS12) {
    dcfThrow<dcfRangeException>(
        dcfRangeException("only pkcs12 format is presently supported for cert chain export"),
        __LINE__, kKsCertImplFile);
  }
  dcfPrimitiveArray<byte> blob;
  if (!DoExportCertToPkcs12(szPassword, nPasswordLength, blob, true)) return false;
  *pnSize = static_cast<int32_t>(blob.GetLength());
  if (blob.GetLength() != 0 && nBufferSize >= blob.GetLength()) {
    memcpy(pBuffer, blob.GetData(), blob.GetLength());
  }
  return true;
}

namespace {

struct Pkcs12Parts {
  STACK_OF(PKCS12_SAFEBAG) * certBags = nullptr;
  STACK_OF(PKCS12_SAFEBAG) * keyBags = nullptr;
  STACK_OF(PKCS7) * safes = nullptr;
  PKCS8_PRIV_KEY_INFO* p8 = nullptr;
  PKCS12* p12 = nullptr;
  BIO* bio = nullptr;
  ~Pkcs12Parts() {
    sk_PKCS12_SAFEBAG_pop_free(certBags, PKCS12_SAFEBAG_free);
    sk_PKCS12_SAFEBAG_pop_free(keyBags, PKCS12_SAFEBAG_free);
    sk_PKCS7_pop_free(safes, PKCS7_free);
    PKCS8_PRIV_KEY_INFO_free(p8);
    PKCS12_free(p12);
    BIO_free(bio);
  }
};

bool AddCertBag(STACK_OF(PKCS12_SAFEBAG) * bags, X509* cert, const char* friendlyName,
                const byte* keyId) {
  PKCS12_SAFEBAG* bag = PKCS12_SAFEBAG_create_cert(cert);
  if (bag == nullptr) {
    printf("PKCS12_x5092certbag failed\n");
    return false;
  }
  if (PKCS12_add_friendlyname_asc(bag, friendlyName, -1) != 1 ||
      (keyId != nullptr && PKCS12_add_localkeyid(bag, const_cast<byte*>(keyId), 20) != 1) ||
      sk_PKCS12_SAFEBAG_push(bags, bag) <= 0) {
    PKCS12_SAFEBAG_free(bag);
    printf("PKCS12_x5092certbag failed\n");
    return false;
  }
  return true;
}

}  // namespace

bool ksCertImpl::DoExportCertToPkcs12(const char* szPassword, int32_t nPasswordLength,
                                      dcfPrimitiveArray<byte>& out, bool bIncludeChain) {
  if (Get() == nullptr) return false;
  ksCertLoadProviders();
  ksOpenSslKeyContext key;
  if (szPassword != nullptr) {
    if (m_privateKey.Get() == nullptr) {
      printf("certificate does not contain private key... aborting export\n");
      return false;
    }
    pincUnicodeString password;
    if (!QueryKeyPassword(m_pSecurityProvider.Get(), password)) {
      ksCertWipePassword(password);
      printf("DoExportCertToPkcs12:  failed to get private key password\n");
      return false;
    }
    dcfSecurePrimitiveArray narrow;
    ksCertNarrowPassword(password, narrow);
    ksCertWipePassword(password);
    X509* cert = nullptr;
    int ok = PKCS12_parse(m_privateKey.Get(), reinterpret_cast<const char*>(narrow.GetData()),
                          key.GetAddress(), &cert, nullptr);
    if (cert != nullptr) X509_free(cert);
    if (ok != 1 || key.Get() == nullptr) {
      printf("DoExportCertToPkcs12: failed to parse PKCS12 blob... bad password?\n");
      return false;
    }
  }
  dcfPrimitiveArray<byte> thumbprint;
  GetThumbprint(thumbprint);
  if (thumbprint.GetLength() != 20) {
    printf("error retrieving cert hash\n");
    return false;
  }

  Pkcs12Parts parts;
  parts.certBags = sk_PKCS12_SAFEBAG_new_null();
  if (parts.certBags == nullptr) return false;
  if (!AddCertBag(parts.certBags, Get(), "certFriendlyNameXXX", thumbprint.GetData())) {
    return false;
  }
  if (bIncludeChain && m_chain.Get() != nullptr) {
    for (int i = 0; i < sk_X509_num(m_chain.Get()); ++i) {
      X509* ca = sk_X509_value(m_chain.Get(), i);
      if (ca == nullptr) {
        printf("error duplicating certificate\n");
        return false;
      }
      if (!AddCertBag(parts.certBags, ca, "CAFriendlyNameXXX", nullptr)) return false;
    }
  }
  parts.safes = sk_PKCS7_new_null();
  if (parts.safes == nullptr) return false;
  PKCS7* certSafe = PKCS12_pack_p7encdata(NID_pbe_WithSHA1And40BitRC2_CBC, szPassword,
                                          nPasswordLength, nullptr, 8, 2048, parts.certBags);
  if (certSafe == nullptr || sk_PKCS7_push(parts.safes, certSafe) <= 0) {
    PKCS7_free(certSafe);
    printf("PKCS12_pack_p7encdata failed\n");
    return false;
  }

  if (szPassword != nullptr) {
    parts.p8 = EVP_PKEY2PKCS8(key.Get());
    if (parts.p8 == nullptr || PKCS8_add_keyusage(parts.p8, KEY_EX) != 1) return false;
    PKCS12_SAFEBAG* bag =
        PKCS12_SAFEBAG_create_pkcs8_encrypt(NID_pbe_WithSHA1And3_Key_TripleDES_CBC, szPassword,
                                            nPasswordLength, nullptr, 8, 2048, parts.p8);
    if (bag == nullptr) return false;
    parts.keyBags = sk_PKCS12_SAFEBAG_new_null();
    if (parts.keyBags == nullptr || sk_PKCS12_SAFEBAG_push(parts.keyBags, bag) <= 0) {
      PKCS12_SAFEBAG_free(bag);
      return false;
    }
    if (PKCS12_add_friendlyname_asc(bag, "privateKeyFriendlyNameXXX", -1) != 1 ||
        PKCS12_add_CSPName_asc(bag, "cspFriendlyNameXXX", -1) != 1 ||
        PKCS12_add_localkeyid(bag, thumbprint.GetData(), 20) != 1) {
      return false;
    }
    PKCS7* keySafe = PKCS12_pack_p7data(parts.keyBags);
    if (keySafe == nullptr || sk_PKCS7_push(parts.safes, keySafe) <= 0) {
      PKCS7_free(keySafe);
      return false;
    }
  }

  parts.p12 = PKCS12_init(NID_pkcs7_data);
  if (parts.p12 == nullptr || PKCS12_pack_authsafes(parts.p12, parts.safes) != 1) return false;
  if (PKCS12_set_mac(parts.p12, szPassword, nPasswordLength, nullptr, 8, 2048, EVP_sha1()) != 1) {
    return false;
  }
  parts.bio = BIO_new(BIO_s_mem());
  if (parts.bio == nullptr || i2d_PKCS12_bio(parts.bio, parts.p12) != 1) return false;
  char* data = nullptr;
  long n = BIO_get_mem_data(parts.bio, &data);
  if (n <= 0 || data == nullptr) return false;
  out.Assign(reinterpret_cast<const byte*>(data), static_cast<uint32_t>(n));
  return true;
}
