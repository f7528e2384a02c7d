// The certificate library's interfaces and codes: certificates, stores, arrays, chain engines,
// chain validations, chains, distinguished names and the library object. Clients use only these
// interfaces (through the ksCertUtility wrappers); objects come from CKsCertLib.
#pragma once

#include <cstdint>

#include "dcf/dcfcom.h"
#include "pinc/pincUnicodeString.h"

// Export formats.
enum : int32_t {
  KS_CERT_EXPORT_FORMAT_PKCS12 = 0,
  KS_CERT_EXPORT_FORMAT_DER = 1,
};

// Private-key transforms.
enum : int32_t {
  KS_CERT_TRANSFORM_RSA_SIGN = 0,
  KS_CERT_TRANSFORM_SIGN_DSA = 1,
  KS_CERT_TRANSFORM_RSA_DECRYPT = 2,
};

// Usages of a certificate or chain.
enum : int32_t {
  KS_CERT_USAGE_SERVER = 0,
  KS_CERT_USAGE_CLIENT = 1,
  KS_CERT_USAGE_ANY = 2,
};

// Trust status bits of a chain.
enum : uint32_t {
  KS_CERT_TRUST_EXPIRED = 0x00000001u,
  KS_CERT_TRUST_TIME_NOT_NESTED = 0x00000002u,
  KS_CERT_TRUST_REVOKED = 0x00000004u,
  KS_CERT_TRUST_BAD_SIGNATURE = 0x00000008u,
  KS_CERT_TRUST_BAD_USAGE = 0x00000010u,
  KS_CERT_TRUST_UNTRUSTED_ROOT = 0x00000020u,
  KS_CERT_TRUST_REVOCATION_UNKNOWN = 0x00000040u,
  KS_CERT_TRUST_CYCLIC = 0x00000080u,
  KS_CERT_TRUST_NOT_YET_VALID = 0x10000000u,
};

// Certificate field ids of get_Field, get_FieldNumber and get_FieldBlob.
enum : int32_t {
  KS_CERT_FIELD_NONE = 0,
  KS_CERT_FIELD_VERSION = 1,
  KS_CERT_FIELD_SERIAL_NUMBER = 2,
  KS_CERT_FIELD_SIGNATURE_ALGORITHM = 3,
  KS_CERT_FIELD_ISSUER = 4,
  KS_CERT_FIELD_NOT_BEFORE = 5,
  KS_CERT_FIELD_NOT_AFTER = 6,
  KS_CERT_FIELD_SUBJECT_NAME = 7,
  KS_CERT_FIELD_SUBJECT_PUBLIC_KEY_INFO = 8,
  KS_CERT_FIELD_ISSUER_UNIQUE_ID = 9,
  KS_CERT_FIELD_SUBJECT_UNIQUE_ID = 10,
  KS_CERT_FIELD_ISSUER_ALTERNATE_NAME = 11,
  KS_CERT_FIELD_SUBJECT_ALTERNATE_NAME = 12,
  KS_CERT_FIELD_BASIC_CONSTRAINTS = 13,
  KS_CERT_FIELD_COMMON_NAME = 14,
  KS_CERT_FIELD_SUBJECT_ALT_NAME_DNS_NAME = 15,
  KS_CERT_FIELD_EXTENDED_KEY_USAGE = 16,
  KS_CERT_FIELD_SUBJECT_NAME_SIMPLE_DISPLAY = 18,
};

// Truth flags crossing the interfaces.
constexpr int16_t KS_CERT_TRUE = -1;
constexpr int16_t KS_CERT_FALSE = 0;

class IKsCert;
class IKsCertStore;
class IKsCertArray;
class IKsCertChain;
class IKsCertChainEngine;
class IKsCertChainValidation;
class IKsCertName;

// The password provider a client hands to the library (the EAP client context).
class IKsCertSecurityProvider : public IUnknown {
 public:
  // A new counted string with the password of the certificate's private key (null when none).
  virtual HRESULT GetPrivateKeyPassword(IKsCert* pCert, pincChar** pbstrPassword) = 0;
  // Zero-fills a buffer of the caller; not called by the library.
  virtual HRESULT ReleaseBuffer(int32_t reserved, uint32_t nLength, byte* pBuffer) = 0;
};
DCF_DECLARE_INTERFACE(IKsCertSecurityProvider);

class IKsCert : public IUnknown {
 public:
  virtual HRESULT get_Hash(byte* pBuffer, uint32_t nBufferSize, int32_t* pnHashSize) = 0;
  virtual HRESULT IsValidForUsage(int32_t nUsage, int16_t* pbValid) = 0;
  virtual HRESULT ExportCert(int32_t nFormat, const char* szPassword, int32_t nPasswordLength,
                             byte* pBuffer, uint32_t nBufferSize, int32_t* pnSize) = 0;
  virtual HRESULT ExportCertChain(int32_t nFormat, const char* szPassword, int32_t nPasswordLength,
                                  byte* pBuffer, uint32_t nBufferSize, int32_t* pnSize) = 0;
  virtual HRESULT ApplyTransform(int32_t nTransform, const byte* pData, int32_t nDataLength,
                                 byte* pOutput, uint32_t nOutputSize, int32_t* pnOutputLength,
                                 int16_t* pbDone) = 0;
  virtual HRESULT ApplyTransformEx(int32_t nTransform, const byte* pData, int32_t nDataLength,
                                   byte* pOutput, uint32_t nOutputSize,
                                   IKsCertSecurityProvider* pProvider, int32_t* pnOutputLength,
                                   int16_t* pbDone) = 0;
  virtual HRESULT get_HasPrivateKey(int16_t* pbHas) = 0;
  virtual HRESULT get_Field(int32_t nField, pincChar** pbstrText) = 0;
  virtual HRESULT get_FieldNumber(int32_t nField, int32_t* pnValue) = 0;
  virtual HRESULT Reserved() = 0;
  virtual HRESULT get_FieldBlob(int32_t nField, byte* pBuffer, uint32_t nBufferSize,
                                int32_t* pnSize) = 0;
  virtual HRESULT get_Store(IKsCertStore** ppStore) = 0;
};
DCF_DECLARE_INTERFACE(IKsCert);

// A list of certificates by position: a store's enumeration or a chain.
class IKsCertArray : public IUnknown {
 public:
  virtual HRESULT get_NumCerts(int32_t* pnCount) = 0;
  virtual HRESULT get_Cert(int32_t nIndex, IKsCert** ppCert) = 0;
  virtual HRESULT get_CertHash(int32_t nIndex, byte* pBuffer, uint32_t nBufferSize,
                               uint32_t* pnLength) = 0;
  virtual HRESULT get_Factory(IUnknown** ppFactory) = 0;
};
DCF_DECLARE_INTERFACE(IKsCertArray);

class IKsCertStore : public IUnknown {
 public:
  virtual HRESULT GetCertByHash(const byte* pHash, int32_t nCount, IKsCert** ppCert) = 0;
  // The certificate of a ".cer" file with the private key of its ".pfx" file.
  virtual HRESULT GetCertByName(const char* szCerPath, const char* szPfxPath, IKsCert** ppCert) = 0;
  virtual HRESULT CheckCertFile(const char* szCerPath, int32_t nUnused) = 0;
  virtual HRESULT AddEncodedCert(const byte* pBlob, uint32_t nCount, int32_t nFormat,
                                 int16_t* pbAdded) = 0;
  virtual HRESULT get_Enumeration(IKsCertArray** ppArray) = 0;
  // The IKsCertLib that opened the store.
  virtual HRESULT get_Factory(IUnknown** ppFactory) = 0;
};
DCF_DECLARE_INTERFACE(IKsCertStore);

class IKsCertChain : public IKsCertArray {
 public:
  virtual HRESULT get_Trust(uint32_t* pnTrust) = 0;
  virtual HRESULT get_CertTrust(uint32_t nValue, void** ppOut) = 0;
};
DCF_DECLARE_INTERFACE(IKsCertChain);

class IKsCertChainValidation : public IUnknown {
 public:
  virtual HRESULT SetEndCert(const byte* pDer, uint32_t nLength, int16_t* pbSet) = 0;
  virtual HRESULT AddCert(const byte* pDer, uint32_t nLength, int16_t* pbAdded) = 0;
  virtual HRESULT CreateChain(int32_t nUsage, IKsCertChain** ppChain) = 0;
  virtual HRESULT get_Factory(IUnknown** ppFactory) = 0;
};
DCF_DECLARE_INTERFACE(IKsCertChainValidation);

class IKsCertChainEngine : public IUnknown {
 public:
  virtual HRESULT CreateValidation(IKsCertChainValidation** ppValidation) = 0;
  virtual HRESULT get_RootStore(IKsCertStore** ppStore) = 0;
  virtual HRESULT put_RootStore(IKsCertStore* pStore) = 0;
  virtual HRESULT get_IntermediateStore(IKsCertStore** ppStore) = 0;
  virtual HRESULT put_IntermediateStore(IKsCertStore* pStore) = 0;
  virtual HRESULT get_Factory(IUnknown** ppFactory) = 0;
};
DCF_DECLARE_INTERFACE(IKsCertChainEngine);

// A distinguished name, read from "keyword=value;..." text or DER.
class IKsCertName : public IUnknown {
 public:
  virtual HRESULT get_String(pincChar** pbstrText) = 0;
  virtual HRESULT put_String(const pincChar* bstrText) = 0;
  virtual HRESULT put_Encoded(const byte* pDer, int32_t nCount) = 0;
  virtual HRESULT get_Encoded(byte* pBuffer, uint32_t nBufferSize, int32_t* pnSize) = 0;
  // Result 3 when the names are equal, 0 otherwise.
  virtual HRESULT Compare(IKsCertName* pOther, int32_t* pnResult) = 0;
  virtual HRESULT get_Factory(IUnknown** ppFactory) = 0;
};
DCF_DECLARE_INTERFACE(IKsCertName);

class IKsCertLib : public IUnknown {
 public:
  // "My", "CA" and "Root" (any letter case) are the directory stores "my", "ca" and "root";
  // any other name, or none, gives a memory store.
  virtual HRESULT OpenCertStore(const pincChar* bstrName, int32_t nFlags,
                                const pincChar* bstrLocation, IKsCertStore** ppStore) = 0;
  // "Local Machine" and "Current User" give an engine over the stores "Root" and "CA".
  virtual HRESULT CreateCertChainEngine(const pincChar* bstrLocation,
                                        IKsCertChainEngine** ppEngine) = 0;
  virtual HRESULT CreateCertName(IKsCertName** ppName) = 0;
  virtual HRESULT Reserved1(int32_t a, int32_t b) = 0;
};
DCF_DECLARE_INTERFACE(IKsCertLib);

class IKsCertLib_V1 : public IUnknown {
 public:
  virtual HRESULT GetFieldIdByName(const pincChar* bstrName, int32_t* pnId) = 0;
  virtual HRESULT Reserved2(int32_t a, int32_t b, int32_t c, void** ppOut) = 0;
  virtual HRESULT Reserved3(void** ppOut) = 0;
  virtual HRESULT Reserved4(int32_t a, void** ppOut) = 0;
  virtual HRESULT Reserved5(void** ppOut) = 0;
};
DCF_DECLARE_INTERFACE(IKsCertLib_V1);

// The pass phrase that opens a private key when no provider is given. It is a setting of the
// library; its default keeps the key files of the installed base readable.
void ksCertSetDefaultKeyPassphrase(const char* szPassphrase);
// A new counted copy of the setting (the caller frees it).
pincChar* ksCertCopyDefaultKeyPassphrase();
