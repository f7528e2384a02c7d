// A supplicant object for tests: its certificate lists hold copies of the DER blobs.
#pragma once

#include <vector>

#include "kestraneSuppObject.h"

namespace hs::testing::eap {

class TestCertList : public kestraneSuppCertListBase {
 public:
  uint32_t GetCount() const override { return static_cast<uint32_t>(certs.size()); }
  bool GetItem(uint32_t index, const byte** der, uint32_t* length) const override;
  std::vector<std::vector<uint8_t>> certs;
};

class TestSuppObject : public kestraneSuppObject {
 public:
  kestraneSuppCertListBase* CreateCertList(const KS_CERT_BLOB* certs, uint32_t count) override;
  int listsMade = 0;
};

}  // namespace hs::testing::eap
