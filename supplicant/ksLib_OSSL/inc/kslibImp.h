// The TLS and identity library of the supplicant: a flat API of KS_ calls over
// opaque handles to reference-counted objects. Every call returns 0 on success
// or one of the KS_E codes below.
#pragma once

#include <cstdint>

class kslibCrypto;
class kslibCert;
class kslibIdentity;
class kslibSession;
class kslibResumption;

enum : int {
  KS_OK = 0,
  KS_E_FAIL = -1,
  KS_E_BIO_WRITE = 1,
  KS_E_NO_MEMORY = 2,
  KS_E_OPEN_FILE = 3,
  KS_E_FORMAT = 4,
  KS_E_BAD_PASSWORD = 5,
  KS_E_PEM_CERT = 6,
  KS_E_DER_CERT = 7,
  KS_E_PEM_KEY = 8,
  KS_E_DER_KEY = 9,
  KS_E_PEM_PKCS8 = 10,
  KS_E_DER_PKCS8 = 11,
  KS_E_PKCS12 = 13,
  KS_E_TRUSTED_CERT = 14,
  KS_E_CHAIN_CERT = 15,
  KS_E_CERT_REFUSED = 16,
  KS_E_KEY_REFUSED = 17,
  KS_E_KEY_MISMATCH = 18,
  KS_E_PKCS8_CONVERT = 19,
  KS_E_PKCS12_UNPACK = 20,
  KS_E_NO_PEER_CERT = 22,
  KS_E_DH_GENERATE = 23,
  KS_E_DH_NOT_PRIME = 24,
  KS_E_DH_NOT_SAFE = 25,
  KS_E_DH_GENERATOR = 26,
  KS_E_NO_CIPHERS = 27,
  KS_E_CONTEXT = 28,
  KS_E_CONNECTION = 29,
  KS_E_CIPHER_LIST = 31,
  KS_E_METHOD_NAME = 32,
  KS_E_METHOD_OFFERED = 33,
  KS_E_NO_METHOD = 34,
  KS_E_BUFFER_TOO_SMALL = 36,
  KS_E_DIGEST = 37,
  // TLS failure codes 39 to 69.
  KS_E_TLS_OTHER = 39,
  KS_E_TLS_BN = 40,
  KS_E_TLS_RSA = 41,
  KS_E_TLS_DSA = 42,
  KS_E_TLS_DH = 43,
  KS_E_TLS_ASN1 = 44,
  KS_E_TLS_PEM = 45,
  KS_E_TLS_X509 = 46,
  KS_E_TLS_EVP = 47,
  KS_E_TLS_UNEXPECTED = 48,
  KS_E_TLS_BAD_MAC = 49,
  KS_E_TLS_CERT_DECODE = 50,
  KS_E_TLS_NO_CERT = 51,
  KS_E_TLS_DECODE = 52,
  KS_E_TLS_SIGNATURE = 53,
  KS_E_TLS_ILLEGAL = 54,
  KS_E_TLS_CIPHER_RETURNED = 55,
  KS_E_TLS_NO_CIPHERS = 56,
  KS_E_TLS_NO_SHARED_CIPHER = 57,
  KS_E_TLS_VERSION = 58,
  KS_E_TLS_OVERFLOW = 59,
  KS_E_TLS_KEY_EXCHANGE = 60,
  KS_E_TLS_DECRYPT = 62,
  KS_E_TLS_REVOKED = 63,
  KS_E_TLS_NOT_YET_VALID = 64,
  KS_E_TLS_EXPIRED = 65,
  KS_E_TLS_UNKNOWN_CA = 66,
  KS_E_TLS_NO_CRL = 67,
  KS_E_TLS_APPLICATION = 68,
  KS_E_TLS_VERIFY = 69,
  KS_E_NO_ERROR_QUEUED = 70,
  KS_E_NOT_SUPPORTED = 71,
};

// Format codes.
enum : int {
  KS_FORMAT_PEM = 1,
  KS_FORMAT_DER = 2,
  KS_FORMAT_PKCS8 = 4,
  KS_FORMAT_PKCS12 = 8,
};

// Validator verdicts.
enum : int {
  KS_VERDICT_ACCEPT = 0,
  KS_VERDICT_NOT_YET_VALID = 1,
  KS_VERDICT_EXPIRED = 2,
  KS_VERDICT_REVOKED = 3,
  KS_VERDICT_SIGNATURE = 4,
  KS_VERDICT_PURPOSE = 5,
  KS_VERDICT_NOT_TRUSTED = 6,
  KS_VERDICT_NO_CRL = 7,
  KS_VERDICT_APPLICATION = 8,
  KS_VERDICT_NO_ISSUER = 9,
};

// Bits of the session state word.
enum : uint32_t {
  KS_STATE_HANDSHAKE_COMPLETE = 1,
  KS_STATE_TUNNEL = 2,
  KS_STATE_TUNNEL_READY = 4,
};

struct KS_CERT_BLOB {
  const unsigned char* data;
  uint32_t length;
};

typedef void (*KS_DH_PROGRESS)(int p, int n);
typedef int (*KS_VALIDATOR)(void* arg, const KS_CERT_BLOB* certs, uint32_t count);
typedef int (*KS_SIGN_CALLBACK)(void* object, int type, int keySize, const unsigned char* hash,
                                int hashLength, const unsigned char* transcript,
                                int transcriptLength, unsigned char* signature, int space,
                                int* signatureLength);
typedef int (*KS_PRIVATE_KEY_CALLBACK)(int operation, const unsigned char* in, int inLength,
                                       unsigned char* out, int space, int* outLength, void* arg);
typedef int (*KS_PAC_OPAQUE_CALLBACK)(void* arg, const unsigned char* data, uint32_t length);
typedef int (*KS_FAST_START_CALLBACK)(void* object, const unsigned char* data, uint32_t length);
typedef int (*KS_RESUME_LOOKUP)(void* arg, const unsigned char* id, uint32_t length,
                                kslibResumption** out);

extern "C" {

// Library.
int KS_Initialize();
int KS_Cleanup();
int KS_SeedRandom(const unsigned char* bytes, uint32_t count);
int KS_GenerateDHParameters(uint32_t primeBits, const unsigned char* generator,
                            uint32_t generatorLength, KS_DH_PROGRESS progress,
                            unsigned char* buffer, uint32_t size, uint32_t* outLength);
int KS_GetFirstErrorText(char* buffer, uint32_t size);
int KS_GetNextErrorText(char* buffer, uint32_t size);

// Crypto objects.
int KS_CryptoCreate(kslibCrypto** out);
int KS_CryptoAddRef(kslibCrypto* crypto);
int KS_CryptoRelease(kslibCrypto* crypto);
int KS_CryptoAddCipherSuite(kslibCrypto* crypto, uint16_t suite);
int KS_CryptoAddTrustedCert(kslibCrypto* crypto, int format, const unsigned char* bytes,
                            uint32_t length);
int KS_CryptoAddTrustedCertFile(kslibCrypto* crypto, int format, const char* path);
int KS_CryptoSetCAFile(kslibCrypto* crypto, int format, const char* path);
int KS_CryptoSetDHParameters(kslibCrypto* crypto, const unsigned char* prime, uint32_t primeLength,
                             const unsigned char* generator, uint32_t generatorLength);
int KS_CryptoSetDHGroup(kslibCrypto* crypto, uint32_t group);
int KS_CryptoSetDHPrivateKeyBits(kslibCrypto* crypto, uint32_t bits);
// The name other parts of the supplicant use for the call above.
int KS_CryptoSetMaxCertList(kslibCrypto* crypto, uint32_t value);
int KS_CryptoComplete(kslibCrypto* crypto);

// Certificate items.
int KS_CertAddRef(kslibCert* cert, int unused);
int KS_CertRelease(kslibCert* cert, int unused);
const unsigned char* KS_CertGetData(kslibCert* cert, int unused);
uint32_t KS_CertGetLength(kslibCert* cert, int unused);

// Identities.
int KS_ClientCreate(kslibCrypto* crypto, kslibIdentity** out);
int KS_ServerCreate(kslibCrypto* crypto, kslibIdentity** out);
int KS_IdentityAddRef(kslibIdentity* identity);
int KS_IdentityRelease(kslibIdentity* identity);
int KS_IdentitySetVerifyPeer(kslibIdentity* identity, int flag);
int KS_IdentitySetCertificate(kslibIdentity* identity, int format, const unsigned char* bytes,
                              uint32_t length);
int KS_IdentitySetCertificateFile(kslibIdentity* identity, int format, const char* path);
int KS_IdentityAddChainCert(kslibIdentity* identity, int format, const unsigned char* bytes,
                            uint32_t length);
int KS_IdentityAddChainCertFile(kslibIdentity* identity, int format, const char* path);
int KS_IdentitySetCertificateChain(kslibIdentity* identity, int format, const unsigned char* bytes,
                                   uint32_t length);
int KS_IdentitySetCertificateChainFile(kslibIdentity* identity, int format, const char* path);
int KS_IdentitySetPrivateKey(kslibIdentity* identity, int flags, const unsigned char* bytes,
                             uint32_t length, const char* password, int passwordLength);
int KS_IdentitySetPrivateKeyFile(kslibIdentity* identity, int flags, const char* path,
                                 const char* password, int passwordLength);
int KS_IdentitySetPkcs12(kslibIdentity* identity, int format, const unsigned char* bytes,
                         uint32_t length, const char* password, int passwordLength);
int KS_IdentitySetPkcs12File(kslibIdentity* identity, int format, const char* path,
                             const char* password, int passwordLength);
int KS_IdentitySetPrivateKeyCallback(kslibIdentity* identity, KS_PRIVATE_KEY_CALLBACK function,
                                     void* arg);
int KS_IdentitySetSessionCache(kslibIdentity* identity, uint32_t mode, uint32_t timeout,
                               uint32_t size);
int KS_IdentitySetName(kslibIdentity* identity, const char* name);
int KS_IdentitySetPassword(kslibIdentity* identity, const unsigned char* bytes, int length);
int KS_IdentitySetResumptionLifetime(kslibIdentity* identity, uint32_t seconds);
int KS_ClientInitialize(kslibIdentity* identity);
int KS_ServerInitialize(kslibIdentity* identity);
int KS_IdentityCreateSession(kslibIdentity* identity, kslibSession** out);

// Sessions: set-up and EAP packets.
int KS_SessionAddRef(kslibSession* session);
int KS_SessionRelease(kslibSession* session);
int KS_SessionAddMethod(kslibSession* session, const char* name);
int KS_SessionSetMethodType(kslibSession* session, const char* name, uint8_t type);
int KS_SessionSetMaxDataSize(kslibSession* session, uint32_t bytes);
int KS_SessionSetVersionRange(kslibSession* session, uint8_t lowest, uint8_t highest);
int KS_SessionGetVersion(kslibSession* session, uint8_t* version);
int KS_SessionSetAuthorityId(kslibSession* session, const unsigned char* bytes, uint32_t length);
int KS_SessionSetFastStartCallback(kslibSession* session, KS_FAST_START_CALLBACK function,
                                   void* object);
int KS_SessionSetEapIdentifier(kslibSession* session, uint8_t identifier);
int KS_SessionStart(kslibSession* session);
int KS_SessionProcessInput(kslibSession* session, const unsigned char* packet, uint32_t length);
int KS_SessionBuildOutput(kslibSession* session, unsigned char* buffer, uint32_t size,
                          uint32_t* outLength);
int KS_SessionContinue(kslibSession* session);
int KS_SessionGetState(kslibSession* session, uint32_t* state);
int KS_SessionWriteTunnel(kslibSession* session, const unsigned char* data, uint32_t length);
int KS_SessionReadTunnel(kslibSession* session, unsigned char* buffer, uint32_t size,
                         uint32_t* outLength);

// Sessions: TLS connection.
int KS_SessionSetDHParameters(kslibSession* session, const unsigned char* prime,
                              uint32_t primeLength, const unsigned char* generator,
                              uint32_t generatorLength);
int KS_SessionSetDHGroup(kslibSession* session, uint32_t group);
int KS_SessionSetCertValidator(kslibSession* session, KS_VALIDATOR function, void* arg);
int KS_SessionSetChainValidator(kslibSession* session, KS_VALIDATOR function, void* arg);
int KS_SessionSetSignCallback(kslibSession* session, KS_SIGN_CALLBACK function, void* object);
int KS_SessionGetError(kslibSession* session, uint32_t* code);
int KS_SessionGetAlert(kslibSession* session, uint32_t* code);
int KS_SessionIsResumed(kslibSession* session, int* flag);
int KS_SessionGetCipherSuite(kslibSession* session, uint16_t* suite);

// Keying material, EAP-FAST and resumption.
int KS_SessionExportKey(kslibSession* session, const char* label, unsigned char* buffer,
                        uint32_t length);
int KS_SessionGenerateKey(kslibSession* session, const char* label, unsigned char* buffer,
                          uint32_t length);
int KS_SessionSetPacKey(kslibSession* session, const unsigned char* bytes, uint32_t length);
int KS_SessionSetPacOpaque(kslibSession* session, const unsigned char* bytes, uint32_t length);
int KS_SessionFastPrf(kslibSession* session, const unsigned char* key, uint32_t keyLength,
                      const char* label, const unsigned char* seed, uint32_t seedLength,
                      unsigned char* buffer, uint32_t length);
int KS_SessionGetKeyBlockTail(kslibSession* session, unsigned char* buffer, uint32_t length);
int KS_SessionSetMasterSecret(kslibSession* session, const unsigned char* serverRandom,
                              const unsigned char* clientRandom, const unsigned char* master);
int KS_SessionSetPacOpaqueCallback(kslibSession* session, KS_PAC_OPAQUE_CALLBACK function,
                                   void* arg);
int KS_SessionSetResumptionLifetime(kslibSession* session, uint32_t seconds);
int KS_SessionCacheForResumption(kslibSession* session);
int KS_SessionFlushResumption(kslibSession* session);
int KS_SessionGetResumption(kslibSession* session, kslibResumption** out);
int KS_SessionSetResumeLookup(kslibSession* session, KS_RESUME_LOOKUP function, void* arg);
int KS_ResumptionAddRef(kslibResumption* resumption);
int KS_ResumptionRelease(kslibResumption* resumption);
int KS_ResumptionGetSessionId(kslibResumption* resumption, unsigned char* buffer, uint32_t size,
                              uint32_t* outLength);

// Peer certificate.
int KS_SessionGetPeerCert(kslibSession* session, kslibCert** out);
int KS_SessionGetPeerSubject(kslibSession* session, char* buffer, uint32_t size,
                             uint32_t* outLength);
int KS_SessionGetPeerIssuer(kslibSession* session, char* buffer, uint32_t size,
                            uint32_t* outLength);
int KS_SessionGetPeerSerial(kslibSession* session, char* buffer, uint32_t size,
                            uint32_t* outLength);
int KS_SessionGetPeerUpn(kslibSession* session, char* buffer, uint32_t size, uint32_t* outLength);
int KS_SessionGetPeerDnsName(kslibSession* session, char* buffer, uint32_t size,
                             uint32_t* outLength);
int KS_SessionGetPeerTemplateName(kslibSession* session, char* buffer, uint32_t size,
                                  uint32_t* outLength);
int KS_SessionGetPeerThumbprint(kslibSession* session, int digest, unsigned char* buffer,
                                uint32_t size, uint32_t* outLength);

}  // extern "C"
