// Helpers shared by the TLS layer's sources; private to this library (its own
// tests reach it by its relative path).
#pragma once

#include <openssl/x509.h>

#include <cstdint>
#include <new>

#include "dcf/dcfException.h"
#include "dcf/dcfPrimitiveArray.h"
#include "kslibImp.h"
#include "tlsengine/ssl.h"

class kslibIdentity;

// Runs a call body; framework exceptions become result codes instead of
// crossing the flat interface.
template <class F>
int guarded(F&& body) {
  try {
    return body();
  } catch (const dcfOutOfMemoryException&) {
    return KS_E_NO_MEMORY;
  } catch (const std::bad_alloc&) {
    return KS_E_NO_MEMORY;
  } catch (const dcfException&) {
    return KS_E_FAIL;
  }
}

// The reason of a queued error in the classic numbering of the TLS library's
// failure table: engine reasons are matched by their text, others by their
// low 12 bits.
int kslibLegacyReason(unsigned long error);
bool kslibIsMallocFailure(unsigned long error);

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
