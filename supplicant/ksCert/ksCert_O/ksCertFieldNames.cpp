#include "KsCertLib.h"

namespace {

struct ksCertFieldName {
  const pincChar* name;
  int32_t id;
};

const ksCertFieldName ksCertFieldNameTable[] = {
    {u"Version", 1},
    {u"Serial Number", 2},
    {u"Signature Algorithm", 3},
    {u"Issuer", 4},
    {u"Not Before", 5},
    {u"Not After", 6},
    {u"Subject Name", 7},
    {u"Subject Public Key Info", 8},
    {u"Issuer Unique Id", 9},
    {u"Subject Unique Id", 10},
    {u"Subject Alternate Name", 12},
    {u"Issuer Alternate Name", 11},
    {u"Basic Constraints", 13},
    {u"Extended Key Usage", 16},
    {u"Subject Name Simple Display", 18},
    {u"Common Name", 14},
    {u"Subject Alt Name DNS Name", 15},
};

pincChar Fold(pincChar c) {
  return (c >= u'A' && c <= u'Z') ? static_cast<pincChar>(c + 32) : c;
}

}  // namespace

int ksCertFieldNameEquals(const pincChar* a, const pincChar* b) {
  if (a == nullptr && b == nullptr) return 0;
  if (b == nullptr) return 1;
  if (a == nullptr) return -1;
  for (; *a != 0; ++a, ++b) {
    if (*a == *b) continue;
    pincChar fa = Fold(*a);
    pincChar fb = Fold(*b);
    if (fa != fb) return fa > fb ? 1 : -1;
  }
  return *b == 0 ? 0 : -1;
}

int32_t ksCertFieldIdByName(const pincChar* bstrName) {
  if (bstrName == nullptr) return 0;
  for (const ksCertFieldName& row : ksCertFieldNameTable) {
    if (ksCertFieldNameEquals(bstrName, row.name) == 0) return row.id;
  }
  return 0;
}
