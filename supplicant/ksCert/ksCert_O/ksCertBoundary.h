// The method boundary of the certificate library: every exception ends in one "HANDLED " report
// and the result 1; anything outside the framework's family is reported as a run-time exception.
#pragma once

#include <string>

#include "dcf/dcfException.h"
#include "pinc/pincUnicodeString.h"

template <class F>
HRESULT ksCertBoundary(const char* file, int line, F&& work) {
  try {
    return work();
  } catch (dcfException& e) {
    dcfHandleException(e, file, line);
  } catch (...) {
    dcfRunTimeException e("non-DCF exception caught in ksCert implementation");
    e.SetFile(file, 0);
    e.SetLine(line, 0);
    dcfHandleException(e, file, line);
  }
  return S_FALSE;
}

// Characters before the first 0 of a 16-bit text (callers may pass counted or plain texts).
inline uint32_t ksCertTextLength(const pincChar* s) {
  uint32_t n = 0;
  if (s != nullptr) {
    while (s[n] != 0) ++n;
  }
  return n;
}

// Exact 16-bit comparison with a plain ASCII text; null matches nothing.
inline bool ksCertTextEquals(const pincChar* s, const char* ascii) {
  if (s == nullptr) return false;
  uint32_t i = 0;
  for (; ascii[i] != 0; ++i) {
    if (s[i] != static_cast<pincChar>(static_cast<unsigned char>(ascii[i]))) return false;
  }
  return s[i] == 0;
}

// Each 16-bit character reduced to its low byte.
inline std::string ksCertNarrow(const pincChar* s, uint32_t n) {
  std::string out;
  out.reserve(n);
  for (uint32_t i = 0; i < n; ++i) out.push_back(static_cast<char>(s[i] & 0xFF));
  return out;
}

// Each byte widened to one 16-bit character, as a new counted string.
inline pincChar* ksCertWiden(const char* bytes, uint32_t n) {
  pincChar* s = pincSysAllocStringLen(nullptr, n);
  if (s == nullptr) dcfRaise(dcfOutOfMemoryException, "failed to allocate a string");
  for (uint32_t i = 0; i < n; ++i) s[i] = static_cast<unsigned char>(bytes[i]);
  return s;
}

// Classes with several IUnknown bases name the three slots once, so that a pointer to the class
// itself can be counted; CComObject<T> implements them.
#define KSCERT_IUNKNOWN_SLOTS                                         \
  HRESULT QueryInterface(REFIID riid, void** ppvObject) override = 0; \
  int32_t AddRef() override = 0;                                      \
  int32_t Release() override = 0
