#include "unix/KsCertName.h"

#include <openssl/asn1.h>
#include <openssl/objects.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "dcf/dcfPrimitiveArray.h"
#include "strings/dcfStringUtility.h"

namespace {

const char kFile[] = "ksCert/ksCert_O/unix/KsCertName";

bool SameBytes(const ASN1_STRING* a, const ASN1_STRING* b, bool fold) {
  int n = ASN1_STRING_length(a);
  if (n != ASN1_STRING_length(b)) return false;
  const unsigned char* pa = ASN1_STRING_get0_data(a);
  const unsigned char* pb = ASN1_STRING_get0_data(b);
  for (int i = 0; i < n; ++i) {
    unsigned char ca = fold ? static_cast<unsigned char>(tolower(pa[i])) : pa[i];
    unsigned char cb = fold ? static_cast<unsigned char>(tolower(pb[i])) : pb[i];
    if (ca != cb) return false;
  }
  return true;
}

// Case and white-space runs forgiven; leading and trailing white space ignored.
bool SamePrintable(const ASN1_STRING* a, const ASN1_STRING* b) {
  const unsigned char* pa = ASN1_STRING_get0_data(a);
  const unsigned char* pb = ASN1_STRING_get0_data(b);
  int ia = 0, na = ASN1_STRING_length(a);
  int ib = 0, nb = ASN1_STRING_length(b);
  while (ia < na && isspace(pa[ia])) ++ia;
  while (na > ia && isspace(pa[na - 1])) --na;
  while (ib < nb && isspace(pb[ib])) ++ib;
  while (nb > ib && isspace(pb[nb - 1])) --nb;
  while (ia < na && ib < nb) {
    if (isspace(pa[ia]) && isspace(pb[ib])) {
      while (ia < na && isspace(pa[ia])) ++ia;
      while (ib < nb && isspace(pb[ib])) ++ib;
      continue;
    }
    if (tolower(pa[ia]) != tolower(pb[ib])) return false;
    ++ia;
    ++ib;
  }
  return ia == na && ib == nb;
}

// A BMPString value against a T61String value, after converting the BMPString.
int CompareBmpWithT61(const ASN1_STRING* t61, const ASN1_STRING* bmp) {
  ASN1_STRING* converted = nullptr;
  int type = ASN1_mbstring_copy(&converted, ASN1_STRING_get0_data(bmp), ASN1_STRING_length(bmp),
                                MBSTRING_BMP, B_ASN1_T61STRING);
  if (type != V_ASN1_T61STRING || converted == nullptr) {
    ASN1_STRING_free(converted);
    printf("error converting BMP to T61\n");
    return -1;
  }
  bool same = SameBytes(t61, converted, false);
  ASN1_STRING_free(converted);
  return same ? 0 : 1;
}

}  // namespace

CKsCertName::~CKsCertName() {
  Replace(nullptr);
}

void CKsCertName::Replace(X509_NAME* pName) {
  if (m_pName != nullptr) X509_NAME_free(m_pName);
  m_pName = pName;
}

X509_NAME* CKsCertName::ParseNameText(const pincChar* bstrText) {
  static const pincChar kSemicolon[1] = {u';'};
  static const pincChar kBlank[1] = {u' '};
  static const pincChar kEquals[1] = {u'='};
  pincUnicodeString text;
  if (bstrText != nullptr) {
    text.Attach(pincSysAllocStringLen(bstrText, ksCertTextLength(bstrText)));
  }
  std::string whole = ksCertNarrow(text.Get(), text.Length());

  std::vector<std::pair<int, std::string>> components;
  dcfStringTokenizer tokens(text, kSemicolon, 1);
  pincUnicodeString component;
  while (tokens.NextToken(component)) {
    const pincChar* c = component.Get();
    uint32_t n = component.Length();
    uint32_t start = dcfStringUtility::SpanIncludingW(c, 0, kBlank, 1);
    uint32_t keywordLength = start < n ? dcfStringUtility::SpanExcludingW(c, start, kEquals, 1) : 0;
    if (start + keywordLength >= n) {
      printf("RDN contained no value after '='.  '%s' failed to parse.\n", whole.c_str());
      return nullptr;
    }
    std::string keyword = ksCertNarrow(c + start, keywordLength);
    if (keyword == "E") keyword = "emailAddress";
    if (keyword == "S") keyword = "ST";
    uint32_t valueStart = start + keywordLength + 1;
    std::string value = ksCertNarrow(c + valueStart, n - valueStart);
    int nid = OBJ_txt2nid(keyword.c_str());
    if (nid == NID_undef) {
      printf("Subject Attribute %s has no known NID, skipped\n", keyword.c_str());
      return nullptr;
    }
    components.emplace_back(nid, value);
  }

  X509_NAME* name = X509_NAME_new();
  if (name == nullptr) return nullptr;
  // The last component of the text is the first entry of the name.
  for (auto it = components.rbegin(); it != components.rend(); ++it) {
    if (X509_NAME_add_entry_by_NID(name, it->first, MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>(it->second.c_str()), -1,
                                   -1, 0) != 1) {
      printf("error adding X509 entry of '%s'\n", it->second.c_str());
      X509_NAME_free(name);
      return nullptr;
    }
  }
  return name;
}

int CKsCertName::CompareNames(const X509_NAME* a, const X509_NAME* b) {
  if (a == nullptr || b == nullptr) {
    printf("NULL cert names are not considered equal\n");
    return -1;
  }
  int n = X509_NAME_entry_count(a);
  if (n != X509_NAME_entry_count(b)) return 1;
  for (int i = n - 1; i >= 0; --i) {
    const X509_NAME_ENTRY* ea = X509_NAME_get_entry(a, i);
    const X509_NAME_ENTRY* eb = X509_NAME_get_entry(b, i);
    const ASN1_STRING* va = X509_NAME_ENTRY_get_data(ea);
    const ASN1_STRING* vb = X509_NAME_ENTRY_get_data(eb);
    int ta = ASN1_STRING_type(va);
    int tb = ASN1_STRING_type(vb);
    bool email = OBJ_obj2nid(X509_NAME_ENTRY_get_object(ea)) == NID_pkcs9_emailAddress;
    if (ta != tb) {
      if ((ta == V_ASN1_T61STRING && tb == V_ASN1_BMPSTRING) ||
          (ta == V_ASN1_BMPSTRING && tb == V_ASN1_T61STRING)) {
        int r = ta == V_ASN1_T61STRING ? CompareBmpWithT61(va, vb) : CompareBmpWithT61(vb, va);
        if (r != 0) return 1;
      } else if (email && ((ta == V_ASN1_T61STRING && tb == V_ASN1_IA5STRING) ||
                           (ta == V_ASN1_IA5STRING && tb == V_ASN1_T61STRING))) {
        if (!SameBytes(va, vb, true)) return 1;
      } else {
        return 1;
      }
      continue;
    }
    bool same;
    if (ta == V_ASN1_PRINTABLESTRING) {
      same = SamePrintable(va, vb);
    } else if (ta == V_ASN1_IA5STRING && email) {
      same = SameBytes(va, vb, true);
    } else {
      same = SameBytes(va, vb, false);
    }
    if (!same) return 1;
    if (X509_NAME_ENTRY_set(ea) != X509_NAME_ENTRY_set(eb)) return 1;
  }
  for (int i = n - 1; i >= 0; --i) {
    if (OBJ_cmp(X509_NAME_ENTRY_get_object(X509_NAME_get_entry(a, i)),
                X509_NAME_ENTRY_get_object(X509_NAME_get_entry(b, i))) != 0) {
      return 1;
    }
  }
  return 0;
}

HRESULT CKsCertName::get_String(pincChar** pbstrText) {
  if (pbstrText == nullptr) return E_POINTER;
  return ksCertBoundary(kFile, __LINE__, [&] {
    char buffer[512];
    const char* line = X509_NAME_oneline(m_pName, buffer, sizeof(buffer));
    if (line == nullptr) line = "";
    uint32_t n = static_cast<uint32_t>(strlen(line));
    *pbstrText = ksCertWiden(line, n);
    return n > 0 ? S_OK : S_FALSE;
  });
}

HRESULT CKsCertName::put_String(const pincChar* bstrText) {
  return ksCertBoundary(kFile, __LINE__, [&] {
    X509_NAME* parsed = ParseNameText(bstrText);
    Replace(parsed);
    return parsed != nullptr ? S_OK : S_FALSE;
  });
}

HRESULT CKsCertName::put_Encoded(const byte* pDer, int32_t nCount) {
  return ksCertBoundary(kFile, __LINE__, [&] {
    if (pDer == nullptr || nCount <= 0) {
      printf("cannot copy into NULL buffer\n");
      return S_FALSE;
    }
    const unsigned char* p = pDer;
    X509_NAME* decoded = d2i_X509_NAME(nullptr, &p, nCount);
    if (decoded == nullptr) {
      printf("d2i_X509 failed\n");
      return S_FALSE;
    }
    Replace(decoded);
    return S_OK;
  });
}

HRESULT CKsCertName::get_Encoded(byte* pBuffer, uint32_t nBufferSize, int32_t* pnSize) {
  if (pnSize == nullptr) return E_POINTER;
  return ksCertBoundary(kFile, __LINE__, [&] {
    *pnSize = 0;
    if (pBuffer != nullptr && nBufferSize >= 1) pBuffer[0] = 0;
    int n = m_pName != nullptr ? i2d_X509_NAME(m_pName, nullptr) : 0;
    if (n <= 0) {
      printf("failed to get the projected size of DER blob for cert name\n");
      return S_FALSE;
    }
    dcfPrimitiveArray<byte> der;
    der.SetLength(static_cast<uint32_t>(n));
    unsigned char* p = der.GetData();
    if (i2d_X509_NAME(m_pName, &p) != n) return S_FALSE;
    *pnSize = n;
    if (pBuffer == nullptr || static_cast<uint32_t>(n) > nBufferSize) return S_FALSE;
    memcpy(pBuffer, der.GetData(), static_cast<size_t>(n));
    return S_OK;
  });
}

HRESULT CKsCertName::Compare(IKsCertName* pOther, int32_t* pnResult) {
  if (pnResult == nullptr) return E_POINTER;
  return ksCertBoundary(kFile, __LINE__, [&] {
    *pnResult = 0;
    if (pOther == nullptr) {
      printf("ERROR: attempt to compare a NULL IKsCert to one from ksCert_O\n");
      return S_FALSE;
    }
    CKsCertName* other = dynamic_cast<CKsCertName*>(pOther);
    if (other == nullptr) {
      printf(
          "ERROR: attempt to compare a non-ksCert_O implementation of IKsCert to one from "
          "ksCert_O\n");
      return S_FALSE;
    }
    *pnResult = CompareNames(m_pName, other->m_pName) == 0 ? 3 : 0;
    return S_OK;
  });
}

HRESULT CKsCertName::get_Factory(IUnknown** ppFactory) {
  if (ppFactory != nullptr) *ppFactory = nullptr;
  return S_FALSE;
}
