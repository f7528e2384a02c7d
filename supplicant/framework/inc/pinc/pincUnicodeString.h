// Counted 16-bit strings: one heap block {int32 count, the characters, a 16-bit 0}, handed
// around as a pointer to the first character. The null pointer is the empty string.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dcf/dcfTypes.h"

typedef char16_t pincChar;

// The stored count; 0 for null.
uint32_t pincStringLen(const pincChar* s);
uint32_t pincSysStringLen(const pincChar* s);
// New storage for n characters, copied from source when given (else zero-filled). Null, after a
// handled out-of-memory report, when the storage cannot be had.
pincChar* pincAllocStringLen(const pincChar* source, uint32_t n);
pincChar* pincSysAllocStringLen(const pincChar* source, uint32_t n);
// A counted copy of a 0-terminated text up to its first 0; null for null.
pincChar* pincSysAllocString(const pincChar* text);
// Frees the storage (nothing for null); returns 0.
int pincFreeString(pincChar* s);
int pincSysFreeString(pincChar* s);
// Three-way compare with A-Z folded to lower case; a proper prefix sorts first.
int pincStringCompareNoCase(const pincChar* a, const pincChar* b);

// Owner of one counted string.
class pincUnicodeString {
 public:
  pincUnicodeString() : m_str(nullptr) {}
  // Widens each byte of a 0-terminated 8-bit string; null gives an empty holder.
  explicit pincUnicodeString(const char* text);
  explicit pincUnicodeString(const pincChar* text);
  pincUnicodeString(const pincUnicodeString& other);
  pincUnicodeString(pincUnicodeString&& other) noexcept : m_str(other.m_str) {
    other.m_str = nullptr;
  }
  pincUnicodeString& operator=(const pincUnicodeString& other);
  pincUnicodeString& operator=(pincUnicodeString&& other) noexcept;
  ~pincUnicodeString() { Clear(); }

  // Null empties; an empty text gives storage of count 0; a text of the held count is copied
  // in place.
  pincUnicodeString& operator=(const pincChar* text);
  // Null empties; otherwise each byte is widened to one character.
  pincUnicodeString& operator=(const char* text);
  // Converts UTF-8 (length -1: up to the terminator); invalid input ends the conversion.
  void AssignUtf8(const char* text, int32_t length = -1);

  void Clear();
  pincChar* Get() const { return m_str; }
  uint32_t Length() const { return pincStringLen(m_str); }
  bool IsEmpty() const { return m_str == nullptr; }
  // Hands the storage to the caller and leaves the holder empty.
  pincChar* Detach();
  // Takes ownership of counted storage; the holder must be empty.
  void Attach(pincChar* s);
  // The character pointer advanced by n bytes.
  byte* Offset(uint32_t nBytes) const { return reinterpret_cast<byte*>(m_str) + nBytes; }
  // Storage for exactly n characters (kept when the count is already n).
  void SetLength(uint32_t n);

 private:
  pincChar* m_str;
};
