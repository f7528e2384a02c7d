// Helpers shared by the TLS layer's sources; private to this library (its own
// tests reach it by its relative path).
#pragma once

#include <openssl/x509.h>

#include <cstdint>

#include "dcf/dcfPrimitiveArray.h"
#include "kslibImp.h"
#include "tlsengine/ssl.h"

class kslibIdentity;

// The reason of a queued error in the classic numbering of the TLS library's
// failure table: engine reasons are matched by their text, others by their
// low 12 bits.
int kslibLegacyReason(unsigned long error);
bool kslibIsMallocFailure(unsigned long error);

// Loaders behind the identity calls.
int kslibIdentitySetCertificate(kslibIdentity* id, int format, const unsigned char* bytes,
                                uint32_t length);
int kslibIdentitySetCertificateFile(kslibIdentity* id, int format, const char* path);
int kslibIdentityAddChainCert(kslibIdentity* id, int format, const unsigned char* bytes,
                              uint32_t length);
int kslibIdentityAddChainCertFile(kslibIdentity* id, int format, const char* path);
int kslibIdentitySetCertificateChain(kslibIdentity* id, int format, const unsigned char* bytes,
                                     uint32_t length);
int kslibIdentitySetCertificateChainFile(kslibIdentity* id, int format, const char* path);
int kslibIdentitySetPrivateKey(kslibIdentity* id, int flags, const unsigned char* bytes,
                               uint32_t length, const char* password, int pwLength);
int kslibIdentitySetPrivateKeyFile(kslibIdentity* id, int flags, const char* path,
                                   const char* password, int pwLength);
int kslibIdentitySetPkcs12(kslibIdentity* id, int format, const unsigned char* bytes,
                           uint32_t length, const char* password, int pwLength);
int kslibIdentitySetPkcs12File(kslibIdentity* id, int format, const char* path,
                               const char* password, int pwLength);
int kslibIdentitySetPrivateKeyCallback(kslibIdentity* id, KS_PRIVATE_KEY_CALLBACK function,
                                       void* arg);
void kslibIdentitySetVerifyPeer(kslibIdentity* id, int flag);

DH* kslibDHForGroup(uint32_t group);
DH* kslibDHFromBytes(const dcfPrimitiveArrayBase<byte>& prime,
                     const dcfPrimitiveArrayBase<byte>& generator);

// Peer certificate inspection over an X509.
int kslibCertSubject(X509* x, char* buffer, uint32_t size, uint32_t* outLength);
int kslibCertIssuer(X509* x, char* buffer, uint32_t size, uint32_t* outLength);
int kslibCertSerial(X509* x, char* buffer, uint32_t size, uint32_t* outLength);
int kslibCertUpn(X509* x, char* buffer, uint32_t size, uint32_t* outLength);
int kslibCertDnsName(X509* x, char* buffer, uint32_t size, uint32_t* outLength);
int kslibCertTemplateName(X509* x, char* buffer, uint32_t size, uint32_t* outLength);
int kslibCertThumbprint(X509* x, int digest, unsigned char* buffer, uint32_t size,
                        uint32_t* outLength);
int kslibCertCopy(X509* x, kslibCert** out);

// Thread locks of the library start-up.
void kslibThreadSetup();
void kslibThreadCleanup();
