// The certificate object's field texts, usage check and friendly name.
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

namespace {

// Field texts longer than this are refused rather than cut.
constexpr int kFieldTextLimit = 4096;

bool ReadBio(BIO* bio, std::string& text) {
  char* data = nullptr;
  long n = BIO_get_mem_data(bio, &data);
  if (n <= 0 || n >= kFieldTextLimit || data == nullptr) return false;
  text.assign(data, static_cast<size_t>(n));
  return true;
}

}  // namespace

bool ksCertImpl::ExtractCommonName(const std::string& t, std::string& cn) {
  enum { kStart = 0, kOtherType = 1, kOtherValue = 2, kCnValue = 3 };
  int state = kStart;
  size_t start = 0;
  bool dq = false;
  bool sq = false;
  size_t n = t.size();
  for (size_t i = 0; i < n; ++i) {
    char c = t[i];
    if (dq || sq) {
      if (c == '"') {
        dq = !dq;
      } else if (c == '\'') {
        sq = !sq;
      }
      continue;
    }
    if (c == '"') {
      dq = true;
    } else if (c == '\'') {
      sq = true;
    } else if (c == ';') {
      if (state == kOtherValue) {
        state = kStart;
      } else if (state == kCnValue) {
        cn = t.substr(start, i - start);
        return true;
      }
    } else if (c == '=') {
      if (state == kOtherType) state = kOtherValue;
    } else if (c == 'C') {
      if (state == kStart) {
        if (i + 2 < n && t[i + 1] == 'N' && t[i + 2] == '=') {
          state = kCnValue;
          start = i + 3;
          i += 2;
        } else {
          state = kOtherType;
        }
      }
    } else if (state == kStart) {
      state = kOtherType;
    }
  }
  if (state != kCnValue) return false;
  cn = t.substr(start);
  return true;
}

bool ksCertImpl::ReadDecimal(const std::string& t, int32_t& value) {
  size_t i = 0;
  auto skipSpace = [&] {
    while (i < t.size() && (t[i] == '\t' || t[i] == '\n' || t[i] == ' ')) ++i;
  };
  skipSpace();
  bool negative = false;
  if (i < t.size() && t[i] == '-') {
    negative = true;
    ++i;
    skipSpace();
  }
  int64_t v = 0;
  size_t digits = 0;
  while (i < t.size() && t[i] >= '0' && t[i] <= '9') {
    v = v * 10 + (t[i] - '0');
    if (v > static_cast<int64_t>(INT32_MAX) + 1) return false;
    ++i;
    ++digits;
  }
  if (digits == 0) return false;
  if (negative) v = -v;
  if (v > INT32_MAX || v < INT32_MIN) return false;
  value = static_cast<int32_t>(v);
  return true;
}

namespace {

bool SubjectText(X509* x, std::string& text) {
  X509_NAME* name = X509_get_subject_name(x);
  if (name == nullptr) return false;
  char* line = X509_NAME_oneline(name, nullptr, 0);
  if (line == nullptr) return false;
  std::string s(line);
  OPENSSL_free(line);
  // A zero byte is printed as "\x00": dropping it turns a BMPString back into plain text.
  std::string out;
  for (size_t i = 0; i < s.size();) {
    if (s.compare(i, 4, "\\x00") == 0) {
      i += 4;
      continue;
    }
    out.push_back(s[i] == '/' ? ';' : s[i]);
    ++i;
  }
  text = out;
  return true;
}

bool UserPrincipalName(X509* x, std::string& text) {
  GENERAL_NAMES* names =
      static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(x, NID_subject_alt_name, nullptr, nullptr));
  if (names == nullptr) return false;
  unsigned char oid[32];
  int oidLength = a2d_ASN1_OBJECT(oid, sizeof(oid), "1.3.6.1.4.1.311.20.2.3", -1);
  bool found = false;
  for (int i = 0; oidLength > 0 && i < sk_GENERAL_NAME_num(names) && !found; ++i) {
    GENERAL_NAME* g = sk_GENERAL_NAME_value(names, i);
    if (g == nullptr || g->type != GEN_OTHERNAME || g->d.otherName == nullptr) continue;
    const ASN1_OBJECT* type = g->d.otherName->type_id;
    const ASN1_TYPE* value = g->d.otherName->value;
    if (type == nullptr || value == nullptr) continue;
    if (static_cast<int>(OBJ_length(type)) != oidLength ||
        memcmp(OBJ_get0_data(type), oid, static_cast<size_t>(oidLength)) != 0) {
      continue;
    }
    if (value->type != V_ASN1_UTF8STRING || value->value.utf8string == nullptr) continue;
    const ASN1_UTF8STRING* s = value->value.utf8string;
    text.assign(reinterpret_cast<const char*>(ASN1_STRING_get0_data(s)),
                static_cast<size_t>(ASN1_STRING_length(s)));
    found = true;
  }
  GENERAL_NAMES_free(names);
  return found;
}

}  // namespace

bool ksCertImpl::GetFieldText(int32_t nField, std::string& text) {
  X509* x = Get();
  if (x == nullptr) return false;
  X509_check_purpose(x, -1, 0);
  switch (static_cast<uint32_t>(nField)) {
    case KS_CERT_FIELD_VERSION: {
      long v = X509_get_version(x);
      text = "Version ";
      if (v >= 1 && v <= 3) {
        text += static_cast<char>('0' + v);
      } else {
        text += "Unknown";
      }
      return true;
    }
    case KS_CERT_FIELD_SERIAL_NUMBER: {
      BIO* bio = BIO_new(BIO_s_mem());
      if (bio == nullptr) {
        printf("out of memory.  unable to allocate BIO memory buffer.\n");
        return false;
      }
      bool ok = i2a_ASN1_INTEGER(bio, X509_get0_serialNumber(x)) > 0 && ReadBio(bio, text);
      BIO_free(bio);
      return ok;
    }
    case KS_CERT_FIELD_SIGNATURE_ALGORITHM: {
      const X509_ALGOR* alg = nullptr;
      X509_get0_signature(nullptr, &alg, x);
      const ASN1_OBJECT* obj = nullptr;
      if (alg != nullptr) X509_ALGOR_get0(&obj, nullptr, nullptr, alg);
      if (obj == nullptr) {
        printf("certificate algorithm is unavailable\n");
        return false;
      }
      BIO* bio = BIO_new(BIO_s_mem());
      if (bio == nullptr) {
        printf("out of memory.  unable to allocate BIO memory buffer.\n");
        return false;
      }
      bool ok = i2a_ASN1_OBJECT(bio, obj) > 0 && ReadBio(bio, text);
      BIO_free(bio);
      if (!ok) printf("failed to convert certificate algorithm to OID\n");
      return ok;
    }
    case KS_CERT_FIELD_ISSUER: {
      X509_NAME* issuer = X509_get_issuer_name(x);
      if (issuer == nullptr) return false;
      char buffer[256];
      if (X509_NAME_oneline(issuer, buffer, sizeof(buffer)) == nullptr) return false;
      text = buffer;
      return true;
    }
    case KS_CERT_FIELD_NOT_BEFORE:
    case KS_CERT_FIELD_NOT_AFTER: {
      BIO* bio = BIO_new(BIO_s_mem());
      if (bio == nullptr) {
        printf("out of memory.  unable to allocate BIO memory buffer.\n");
        return false;
      }
      const ASN1_TIME* t =
          nField == KS_CERT_FIELD_NOT_BEFORE ? X509_get0_notBefore(x) : X509_get0_notAfter(x);
      bool ok = t != nullptr && ASN1_TIME_print(bio, t) > 0 && ReadBio(bio, text);
      BIO_free(bio);
      return ok;
    }
    case KS_CERT_FIELD_SUBJECT_NAME:
      return SubjectText(x, text);
    case KS_CERT_FIELD_SUBJECT_PUBLIC_KEY_INFO: {
      EVP_PKEY* key = X509_get0_pubkey(x);
      if (key == nullptr) {
        printf("unable to retrieve public key from certificate\n");
        return false;
      }
      int type = EVP_PKEY_get_base_id(key);
      if (type == EVP_PKEY_RSA) {
        text = "RSA (" + std::to_string(EVP_PKEY_get_bits(key)) +
               " bit), XXX(more info to be added): ";
        return true;
      }
      if (type == EVP_PKEY_DSA) {
        text = "DSA Public Key XXX(more info to be added)";
        return true;
      }
      return false;
    }
    case KS_CERT_FIELD_SUBJECT_ALTERNATE_NAME:
      return UserPrincipalName(x, text);
    case KS_CERT_FIELD_COMMON_NAME:
    case KS_CERT_FIELD_SUBJECT_NAME_SIMPLE_DISPLAY: {
      std::string subject;
      if (!SubjectText(x, subject)) return false;
      return ExtractCommonName(subject, text);
    }
    case KS_CERT_FIELD_EXTENDED_KEY_USAGE: {
      if ((X509_get_extension_flags(x) & EXFLAG_XKUSAGE) == 0) {
        text = "KESTRANE_EKU_USAGE_ALL";
        return true;
      }
      uint32_t xku = X509_get_extended_key_usage(x);
      text.clear();
      if (xku & XKU_SSL_SERVER) text += "1.3.6.1.5.5.7.3.1";
      if (xku & XKU_SSL_CLIENT) text += "1.3.6.1.5.5.7.3.2";
      if (xku & XKU_CODE_SIGN) text += "1.3.6.1.5.5.7.3.3";
      return !text.empty();
    }
    default:
      return false;
  }
}

bool ksCertImpl::DoGetField(int32_t nField, pincUnicodeString& text) {
  std::string t;
  if (!GetFieldText(nField, t)) return false;
  text.Clear();
  text.Attach(ksCertWiden(t.data(), static_cast<uint32_t>(t.size())));
  return true;
}

HRESULT ksCertImpl::DoGetFieldNumber(int32_t nField, int32_t* pnValue) {
  *pnValue = 0;
  std::string t;
  if (!GetFieldText(nField, t)) return S_FALSE;
  int32_t v = 0;
  if (!ReadDecimal(t, v)) return S_FALSE;
  *pnValue = v;
  return S_OK;
}

HRESULT ksCertImpl::DoGetFieldBlob(int32_t nField, byte* pBuffer, uint32_t nBufferSize,
                                   int32_t* pnSize) {
  *pnSize = 0;
  if (nField != KS_CERT_FIELD_SUBJECT_NAME || Get() == nullptr) return S_FALSE;
  X509_NAME* name = X509_get_subject_name(Get());
  int n = name != nullptr ? i2d_X509_NAME(name, nullptr) : 0;
  if (n <= 0) return S_FALSE;
  *pnSize = n;
  if (pBuffer == nullptr || nBufferSize < static_cast<uint32_t>(n)) return S_FALSE;
  unsigned char* p = pBuffer;
  i2d_X509_NAME(name, &p);
  return S_OK;
}

bool ksCertImpl::DoIsValidForUsage(int32_t nUsage) {
  X509* x = Get();
  if (x == nullptr) return false;
  X509_check_purpose(x, -1, 0);
  uint32_t flags = X509_get_extension_flags(x);
  uint32_t ku = (flags & EXFLAG_KUSAGE) ? (X509_get_key_usage(x) & 0xFF) : 0xFF;
  uint32_t xku = (flags & EXFLAG_XKUSAGE) ? (X509_get_extended_key_usage(x) & 0xFF) : 0xFF;
  switch (nUsage) {
    case KS_CERT_USAGE_SERVER:
      return (ku & (0x80 | 0x20)) != 0 && (xku & (XKU_SSL_SERVER | XKU_SGC)) != 0;
    case KS_CERT_USAGE_CLIENT:
      return (ku & 0x80) != 0 && (xku & XKU_SSL_CLIENT) != 0;
    case KS_CERT_USAGE_ANY:
      return true;
    default:
      return false;
  }
}

bool ksCertImpl::GenerateFriendlyName() {
  X509* x = Get();
  if (x == nullptr) return false;
  X509_NAME* name = X509_get_subject_name(x);
  if (name == nullptr) {
    printf("no cert info was generated for cert context\n");
    return false;
  }
  int i = X509_NAME_get_index_by_NID(name, NID_commonName, -1);
  if (i < 0) i = X509_NAME_get_index_by_NID(name, NID_organizationalUnitName, -1);
  if (i < 0) return false;
  const ASN1_STRING* value = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, i));
  if (value == nullptr) return false;
  int n = ASN1_STRING_length(value);
  if (n > 127) n = 127;
  if (n < 0) n = 0;
  m_friendlyName.Clear();
  m_friendlyName.Attach(ksCertWiden(reinterpret_cast<const char*>(ASN1_STRING_get0_data(value)),
                                    static_cast<uint32_t>(n)));
  return true;
}
