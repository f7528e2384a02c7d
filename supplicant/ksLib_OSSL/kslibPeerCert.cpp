// Texts and digests taken from a peer certificate.
#include <openssl/asn1.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pkcs12.h>
#include <openssl/x509v3.h>

#include <cstring>
#include <string>

#include "kslibInternal.h"
#include "kslibTls_OSSL.h"

namespace {

constexpr const char* kUpnOid = "1.3.6.1.4.1.311.20.2.3";
constexpr const char* kTemplateOid = "1.3.6.1.4.1.311.20.2";

int emitText(const char* text, size_t n, char* buffer, uint32_t size, uint32_t* outLength) {
  if (n >= UINT32_MAX) return KS_E_FAIL;
  *outLength = static_cast<uint32_t>(n + 1);
  if (buffer == nullptr || size < *outLength) return KS_E_BUFFER_TOO_SMALL;
  if (n > 0) memcpy(buffer, text, n);
  buffer[n] = 0;
  return KS_OK;
}

// OpenSSL's one-line name with its zero-byte notation removed and the item
// separators turned into semicolons.
int emitName(X509_NAME* name, char* buffer, uint32_t size, uint32_t* outLength) {
  char* line = X509_NAME_oneline(name, nullptr, 0);
  if (line == nullptr) return KS_E_NO_MEMORY;
  std::string text(line);
  OPENSSL_free(line);
  for (size_t pos; (pos = text.find("\\x00")) != std::string::npos;) text.erase(pos, 4);
  for (char& c : text)
    if (c == '/') c = ';';
  return emitText(text.data(), text.size(), buffer, size, outLength);
}

// The first general name of the first subjectAltName that the matcher takes.
template <class Match>
int emitAltName(X509* x, Match match, char* buffer, uint32_t size, uint32_t* outLength) {
  const int index = X509_get_ext_by_NID(x, NID_subject_alt_name, -1);
  if (index < 0) return KS_OK;
  X509_EXTENSION* ext = X509_get_ext(x, index);
  ASN1_OCTET_STRING* value = ext == nullptr ? nullptr : X509_EXTENSION_get_data(ext);
  if (value == nullptr) return KS_OK;
  const unsigned char* p = ASN1_STRING_get0_data(value);
  GENERAL_NAMES* names = d2i_GENERAL_NAMES(nullptr, &p, ASN1_STRING_length(value));
  if (names == nullptr) return KS_OK;
  int rc = KS_OK;
  for (int i = 0; i < sk_GENERAL_NAME_num(names); ++i) {
    const ASN1_STRING* s = match(sk_GENERAL_NAME_value(names, i));
    if (s == nullptr) continue;
    rc = emitText(reinterpret_cast<const char*>(ASN1_STRING_get0_data(s)),
                  static_cast<size_t>(ASN1_STRING_length(s)), buffer, size, outLength);
    break;
  }
  GENERAL_NAMES_free(names);
  return rc;
}

}  // namespace

int kslibCertSubject(X509* x, char* buffer, uint32_t size, uint32_t* outLength) {
  *outLength = 0;
  return emitName(X509_get_subject_name(x), buffer, size, outLength);
}

int kslibCertIssuer(X509* x, char* buffer, uint32_t size, uint32_t* outLength) {
  *outLength = 0;
  return emitName(X509_get_issuer_name(x), buffer, size, outLength);
}

int kslibCertSerial(X509* x, char* buffer, uint32_t size, uint32_t* outLength) {
  *outLength = 0;
  BIO* b = BIO_new(BIO_s_mem());
  if (b == nullptr) return KS_E_TLS_ASN1;
  if (i2a_ASN1_INTEGER(b, X509_get0_serialNumber(x)) <= 0) {
    BIO_free(b);
    return KS_E_TLS_ASN1;
  }
  char* text = nullptr;
  const long n = BIO_get_mem_data(b, &text);
  const int rc = emitText(text, n > 0 ? static_cast<size_t>(n) : 0, buffer, size, outLength);
  BIO_free(b);
  return rc;
}

int kslibCertUpn(X509* x, char* buffer, uint32_t size, uint32_t* outLength) {
  *outLength = 0;
  unsigned char oid[32];
  const int oidLength = a2d_ASN1_OBJECT(oid, sizeof oid, kUpnOid, -1);
  if (oidLength <= 0) return KS_E_FAIL;
  return emitAltName(
      x,
      [&](const GENERAL_NAME* name) -> const ASN1_STRING* {
        if (name->type != GEN_OTHERNAME) return nullptr;
        const OTHERNAME* other = name->d.otherName;
        if (OBJ_length(other->type_id) != static_cast<size_t>(oidLength) ||
            memcmp(OBJ_get0_data(other->type_id), oid, oidLength) != 0)
          return nullptr;
        if (other->value == nullptr || other->value->type != V_ASN1_UTF8STRING) return nullptr;
        return other->value->value.utf8string;
      },
      buffer, size, outLength);
}

int kslibCertDnsName(X509* x, char* buffer, uint32_t size, uint32_t* outLength) {
  *outLength = 0;
  return emitAltName(
      x,
      [](const GENERAL_NAME* name) -> const ASN1_STRING* {
        if (name->type != GEN_DNS || ASN1_STRING_type(name->d.dNSName) != V_ASN1_IA5STRING)
          return nullptr;
        return name->d.dNSName;
      },
      buffer, size, outLength);
}

int kslibCertTemplateName(X509* x, char* buffer, uint32_t size, uint32_t* outLength) {
  *outLength = 0;
  ASN1_OBJECT* obj = OBJ_txt2obj(kTemplateOid, 1);
  if (obj == nullptr) return KS_E_NO_MEMORY;
  const int index = X509_get_ext_by_OBJ(x, obj, -1);
  ASN1_OBJECT_free(obj);
  if (index < 0) return KS_OK;
  ASN1_OCTET_STRING* value = X509_EXTENSION_get_data(X509_get_ext(x, index));
  const unsigned char* p = ASN1_STRING_get0_data(value);
  const int n = ASN1_STRING_length(value);
  if (n < 2 || p[0] != 0x1E || p[1] >= 0x80 || p[1] > n - 2) return KS_OK;
  char* ascii = OPENSSL_uni2asc(p + 2, p[1]);
  if (ascii == nullptr) return KS_OK;
  const int rc = emitText(ascii, strlen(ascii), buffer, size, outLength);
  OPENSSL_free(ascii);
  return rc;
}

int kslibCertThumbprint(X509* x, int digest, unsigned char* buffer, uint32_t size,
                        uint32_t* outLength) {
  *outLength = 0;
  const EVP_MD* md = nullptr;
  if (digest == NID_md5) {
    md = EVP_md5();
  } else if (digest == NID_sha1) {
    md = EVP_sha1();
  } else {
    return KS_E_DIGEST;
  }
  unsigned char* der = nullptr;
  const int n = i2d_X509(x, &der);
  if (n <= 0) return KS_E_NO_MEMORY;
  *outLength = static_cast<uint32_t>(EVP_MD_get_size(md));
  int rc = KS_OK;
  if (buffer == nullptr || size < *outLength) {
    rc = KS_E_BUFFER_TOO_SMALL;
  } else if (EVP_Digest(der, static_cast<size_t>(n), buffer, nullptr, md, nullptr) != 1) {
    rc = KS_E_FAIL;
  }
  OPENSSL_free(der);
  return rc;
}

int kslibCertCopy(X509* x, kslibCert** out) {
  unsigned char* der = nullptr;
  const int n = i2d_X509(x, &der);
  if (n <= 0) return KS_E_NO_MEMORY;
  *out = new kslibCert(KS_FORMAT_DER, der, static_cast<uint32_t>(n));
  OPENSSL_free(der);
  return KS_OK;
}
