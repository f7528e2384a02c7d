// Hexadecimal text of byte strings.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dcf/dcfPrimitiveArray.h"

class dcfHex {
 public:
  // Two lower-case digits a byte and a 0; returns the digits written. Raises dcfRangeException
  // when the buffer cannot hold them and the terminator.
  static size_t Encode(char* out, size_t size, const byte* bytes, size_t count);
  // Decodes digit pairs (either case) until size bytes are written or a pair is not hex.
  // Returns the bytes written; *ppEnd (when given) is the first pair not decoded.
  static size_t Decode(byte* out, size_t size, const char* text, const char** ppEnd);
};

// Hexadecimal text of a byte string, held in a char array of count x 2 + 1.
class dcfHexString {
 public:
  dcfHexString(const byte* bytes, uint32_t count);
  explicit dcfHexString(const dcfPrimitiveArrayBase<byte>& bytes);
  const char* CStr() const { return m_text.GetData(); }
  uint32_t GetLength() const { return m_text.GetLength() - 1; }

 private:
  void Build(const byte* bytes, uint32_t count);
  dcfPrimitiveArray<char> m_text;
};
