// The supplicant object that a stand-alone EAP method keeps: a counted toolkit object that makes
// certificate lists from DER blobs (a server chain handed to the application). The supplicant
// core's context implements it; tests use a plain implementation.
#pragma once

#include <cstdint>

#include "dcf/dcfObject.h"
#include "kslibImp.h"

// An ordered list of DER certificates, end certificate first.
class kestraneSuppCertListBase : public dcfRefCount {
 public:
  virtual uint32_t GetCount() const = 0;
  // The DER bytes of one certificate; false past the end.
  virtual bool GetItem(uint32_t index, const byte** der, uint32_t* length) const = 0;
  // The chain verdict of the list (0 trusted ... 8 no chain; -1 a list of no context); out
  // receives the evaluated chain as a new list or null.
  virtual int Evaluate(kestraneSuppCertListBase** out) {
    if (out != nullptr) *out = nullptr;
    return -1;
  }
};

class kestraneSuppObject : public dcfRefCount {
 public:
  // A new list holding copies of the certificates, in their order; the caller owns the one
  // reference. Null when it cannot be made.
  virtual kestraneSuppCertListBase* CreateCertList(const KS_CERT_BLOB* certs, uint32_t count) = 0;
};
