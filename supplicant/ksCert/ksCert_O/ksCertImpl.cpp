#include "ksCertImpl.h"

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

namespace {

const char kImplFile[] = "ksCert/ksCert_O/ksCertImpl";

// Field texts longer than this are refused rather than cut.
constexpr int kFieldTextLimit = 4096;

bool ReadBio(BIO* bio, std::string& text) {
  char* data = nullptr;
  long n = BIO_get_mem_data(bio, &data);
  if (n <= 0 || n >= kFieldTextLimit || data == nullptr) return false;
  text.assign(data, static_cast<size_t>(n));
  return true;
}

// The password narrowed to 8-bit text in zeroing storage.
void NarrowPassword(const pincUnicodeString& password, dcfSecurePrimitiveArray& out) {
  uint32_t n = password.Length();
  out.SetLength(n + 1);
  for (uint32_t i = 0; i < n; ++i) out[i] = static_cast<byte>(password.Get()[i] & 0xFF);
  out[n] = 0;
}

void WipePassword(pincUnicodeString& password) {
  if (password.Get() != nullptr) {
    dcfSecureZero(password.Get(), sizeof(pincChar) * password.Length());
  }
  password.Clear();
}

}  // namespace

ksCertImpl::ksCertImpl() {
  m_chain.Create();
}

ksCertImpl::~ksCertImpl() {}

bool ksCertImpl::DoHasPrivateKey() const {
  return Get() != nullptr && m_privateKey.Get() != nullptr;
}

bool ksCertImpl::DoGetHash(byte* pBuffer, uint32_t nBufferSize, int32_t* pnHashSize) {
  if (Get() == nullptr) return false;
  dcfPrimitiveArray<byte> hash;
  GetThumbprint(hash);
  if (hash.GetLength() != 20) return false;
  *pnHashSize = 20;
  if (nBufferSize < 20) return false;
  memcpy(pBuffer, hash.GetData(), 20);
  return true;
}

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
        __LINE__, kImplFile);
  }
  dcfPrimitiveArray<byte> blob;
  if (!DoExportCertToPkcs12(szPassword, nPasswordLength, blob, true)) return false;
  *pnSize = static_cast<int32_t>(blob.GetLength());
  if (blob.GetLength() != 0 && nBufferSize >= blob.GetLength()) {
    memcpy(pBuffer, blob.GetData(), blob.GetLength());
  }
  return true;
}

// ------------------------------------------------------------------------------ field texts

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

// ------------------------------------------------------------------------ key operations

bool ksCertImpl::OpenPrivateKey(IKsCertSecurityProvider* pProvider, const char* op,
                                bool bReportParse, ksOpenSslKeyContext& key) {
  if (m_privateKey.Get() == nullptr) {
    printf("%s:  certificate does not contain private key\n", op);
    return false;
  }
  pincUnicodeString password;
  if (!QueryKeyPassword(pProvider, password)) {
    WipePassword(password);
    printf("%s:  failed to get private key password\n", op);
    return false;
  }
  dcfSecurePrimitiveArray narrow;
  NarrowPassword(password, narrow);
  WipePassword(password);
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
          __LINE__, kImplFile);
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

// ------------------------------------------------------------------------- PKCS#12 export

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
      WipePassword(password);
      printf("DoExportCertToPkcs12:  failed to get private key password\n");
      return false;
    }
    dcfSecurePrimitiveArray narrow;
    NarrowPassword(password, narrow);
    WipePassword(password);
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

// ---------------------------------------------------------------------------------- facade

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
