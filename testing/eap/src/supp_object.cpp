#include "hs/testing/eap/supp_object.h"

namespace hs::testing::eap {

bool TestCertList::GetItem(uint32_t index, const byte** der, uint32_t* length) const {
  if (index >= certs.size()) return false;
  *der = certs[index].data();
  *length = static_cast<uint32_t>(certs[index].size());
  return true;
}

kestraneSuppCertListBase* TestSuppObject::CreateCertList(const KS_CERT_BLOB* certs,
                                                         uint32_t count) {
  TestCertList* list = new TestCertList();
  for (uint32_t i = 0; i < count; ++i) {
    list->certs.emplace_back(certs[i].data, certs[i].data + certs[i].length);
  }
  ++listsMade;
  return list;
}

}  // namespace hs::testing::eap
