/*
 * Implements a counted string of 16-bit units. The pointer handed around addresses the first
 * character, while the count sits just before it in the same heap block and a zero unit follows
 * the text. The free functions allocate, measure, compare and release such blocks; the class owns
 * one block at a time, with null meaning no string. Ownership enters and leaves the class through
 * Attach and Detach.
 */
#include "pinc/pincUnicodeString.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

#include "dcf/dcfAssert.h"
#include "dcf/dcfException.h"
#include "encodings/dcfUtf.h"

namespace {

const size_t kHeader = sizeof(int32_t);

// Valid only for pointers made by pincAllocStringLen; other text has no count in front of it.
byte* StorageOf(const pincChar* s) {
  return reinterpret_cast<byte*>(const_cast<pincChar*>(s)) - kHeader;
}

}  // namespace

uint32_t pincStringLen(const pincChar* s) {
  if (s == nullptr) return 0;
  int32_t n;
  memcpy(&n, StorageOf(s), sizeof(n));
  return static_cast<uint32_t>(n);
}

uint32_t pincSysStringLen(const pincChar* s) {
  return pincStringLen(s);
}

// n excludes the terminator. With a null source the characters stay zero, as calloc left them, for
// the caller to fill in.
pincChar* pincAllocStringLen(const pincChar* source, uint32_t n) {
  byte* pStorage = nullptr;
  // Keeps the whole block size within INT32_MAX. With two-byte units the largest n is 1073741820,
  // which makes a block of 2147483646 bytes.
  if (n <= (static_cast<uint32_t>(INT32_MAX) - kHeader - sizeof(pincChar)) / sizeof(pincChar)) {
    size_t size = kHeader + sizeof(pincChar) * (static_cast<size_t>(n) + 1);
    pStorage = static_cast<byte*>(calloc(1, size));
  }
  if (pStorage == nullptr) {
    // Reached both for an n that is too large and for a failed calloc; the callers in the class
    // test for null and raise.
    dcfReport<dcfOutOfMemoryException>("pStorage != NULL", __FILE__, __LINE__);
    return nullptr;
  }
  int32_t count = static_cast<int32_t>(n);
  memcpy(pStorage, &count, sizeof(count));
  pincChar* s = reinterpret_cast<pincChar*>(pStorage + kHeader);
  if (source != nullptr && n > 0) memcpy(s, source, sizeof(pincChar) * n);
  s[n] = 0;
  return s;
}

pincChar* pincSysAllocStringLen(const pincChar* source, uint32_t n) {
  return pincAllocStringLen(source, n);
}

pincChar* pincSysAllocString(const pincChar* text) {
  if (text == nullptr) return nullptr;
  uint32_t n = 0;
  while (text[n] != 0) ++n;
  return pincAllocStringLen(text, n);
}

int pincFreeString(pincChar* s) {
  if (s != nullptr) free(StorageOf(s));
  return 0;
}

int pincSysFreeString(pincChar* s) {
  return pincFreeString(s);
}

int pincStringCompareNoCase(const pincChar* a, const pincChar* b) {
  uint32_t na = pincStringLen(a);
  uint32_t nb = pincStringLen(b);
  // Null and empty strings compare equal, and both sort before any other string.
  if (nb == 0) return na != 0 ? 1 : 0;
  if (na == 0) return -1;
  // One extra step takes in the shorter string's terminator, so a prefix sorts first: "ab" against
  // "abc" compares 0 with 'c' and gives -1. Only the letters A to Z are folded.
  uint32_t n = (na < nb ? na : nb) + 1;
  for (uint32_t i = 0; i < n; ++i) {
    pincChar ca = a[i];
    pincChar cb = b[i];
    if (ca == cb) continue;
    if (ca >= u'A' && ca <= u'Z') ca = static_cast<pincChar>(ca + (u'a' - u'A'));
    if (cb >= u'A' && cb <= u'Z') cb = static_cast<pincChar>(cb + (u'a' - u'A'));
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  return 0;
}

// ---------------------------------------------------------------- pincUnicodeString

pincUnicodeString::pincUnicodeString(const char* text) : m_str(nullptr) {
  *this = text;
}

pincUnicodeString::pincUnicodeString(const pincChar* text) : m_str(nullptr) {
  *this = text;
}

// m_str has to be null first, because the assignment frees whatever it holds.
pincUnicodeString::pincUnicodeString(const pincUnicodeString& other) : m_str(nullptr) {
  *this = other;
}

pincUnicodeString& pincUnicodeString::operator=(const pincUnicodeString& other) {
  if (this == &other) return *this;
  if (other.m_str == nullptr) {
    Clear();
    return *this;
  }
  // Copied by stored count, so embedded zeros survive, and before Clear, so a failed allocation
  // leaves the old string in place.
  pincChar* copy = pincAllocStringLen(other.m_str, other.Length());
  if (copy == nullptr) dcfRaise(dcfOutOfMemoryException, "pNew != NULL");
  Clear();
  m_str = copy;
  return *this;
}

pincUnicodeString& pincUnicodeString::operator=(pincUnicodeString&& other) noexcept {
  if (this != &other) {
    Clear();
    m_str = other.m_str;
    other.m_str = nullptr;
  }
  return *this;
}

pincUnicodeString& pincUnicodeString::operator=(const pincChar* text) {
  if (text == nullptr) {
    Clear();
    return *this;
  }
  uint32_t n = 0;
  while (text[n] != 0) ++n;
  // An equal length reuses the block. The memmove allows for text pointing into this very string,
  // and n + 1 takes the terminator along.
  if (m_str != nullptr && Length() == n) {
    memmove(m_str, text, sizeof(pincChar) * (n + 1));
    return *this;
  }
  pincChar* copy = pincAllocStringLen(text, n);
  if (copy == nullptr) dcfRaise(dcfOutOfMemoryException, "pNew != NULL");
  Clear();
  m_str = copy;
  return *this;
}

pincUnicodeString& pincUnicodeString::operator=(const char* pszFrom) {
  if (pszFrom == nullptr) {
    Clear();
    return *this;
  }
  uint32_t n = static_cast<uint32_t>(strlen(pszFrom));
  SetLength(n);
  dcfAssertExists(pszFrom != NULL);
  dcfAssertExists(m_str != NULL);
  uint32_t count = Length();
  for (uint32_t i = 0; i < n && i < count; ++i) {
    // Each byte becomes one unit without UTF-8 decoding. Going through unsigned char turns byte
    // 0xE9 into 0x00E9; a signed char would be extended to 0xFFE9.
    m_str[i] = static_cast<pincChar>(static_cast<unsigned char>(pszFrom[i]));
  }
  return *this;
}

void pincUnicodeString::AssignUtf8(const char* text, int32_t length) {
  if (text == nullptr) {
    Clear();
    return;
  }
  size_t bytes = length < 0 ? strlen(text) : static_cast<size_t>(length);
  if (bytes > INT32_MAX - 1) dcfRaise(dcfOutOfMemoryException, "pNew != NULL");
  // Never more UTF-16 units than UTF-8 bytes.
  pincChar* buffer = pincAllocStringLen(nullptr, static_cast<uint32_t>(bytes));
  if (buffer == nullptr) dcfRaise(dcfOutOfMemoryException, "pNew != NULL");
  uint32_t written = 0;
  uint32_t consumed = 0;
  dcfUtf8ToUtf16(buffer, static_cast<uint32_t>(bytes), &written, text, static_cast<int32_t>(bytes),
                 &consumed);
  // The second allocation gives a block whose count matches the units written. A two-byte sequence
  // for one character gets a buffer of 2 units, of which 1 is written and kept.
  pincChar* result = pincAllocStringLen(buffer, written);
  // Released before the check below, so a raise does not leak it.
  pincFreeString(buffer);
  if (result == nullptr) dcfRaise(dcfOutOfMemoryException, "pNew != NULL");
  Clear();
  m_str = result;
}

void pincUnicodeString::Clear() {
  pincFreeString(m_str);
  m_str = nullptr;
}

// The caller becomes the owner and has to release the result with pincFreeString.
pincChar* pincUnicodeString::Detach() {
  pincChar* s = m_str;
  m_str = nullptr;
  return s;
}

// Takes ownership of s. An allocated string of length 0 also counts as non-empty here, since only
// the pointer is tested.
void pincUnicodeString::Attach(pincChar* s) {
  if (m_str != nullptr) {
    dcfRaise(dcfUnexpectedCallException, "attempt to attach to non-empty string object");
  }
  m_str = s;
}

// An unchanged length keeps the characters; any other length drops them all and leaves n zero
// units, so this does not truncate or extend.
void pincUnicodeString::SetLength(uint32_t n) {
  if (m_str != nullptr && Length() == n) return;
  Clear();
  pincChar* pNew = pincAllocStringLen(nullptr, n);
  if (pNew == nullptr) dcfRaise(dcfOutOfMemoryException, "pNew != NULL");
  m_str = pNew;
}
