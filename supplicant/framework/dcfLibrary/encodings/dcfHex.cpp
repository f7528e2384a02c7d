#include "encodings/dcfHex.h"

#include "dcf/dcfException.h"

size_t dcfHex::Encode(char* out, size_t size, const byte* bytes, size_t count) {
  if (count == 0) {
    if (size == 0) {
      dcfRaise(dcfRangeException,
               "output buffer for zero length hex string must have room for zero termination");
    }
    out[0] = '\0';
    return 0;
  }
  if (count > (SIZE_MAX - 1) / 2 || 2 * count >= size) {
    dcfRaise(dcfRangeException,
             "output buffer hex string must be at least twice input length plus one for zero "
             "termination");
  }
  static const char kDigits[] = "0123456789abcdef";
  for (size_t i = 0; i < count; ++i) {
    out[2 * i] = kDigits[bytes[i] >> 4];
    out[2 * i + 1] = kDigits[bytes[i] & 0x0F];
  }
  out[2 * count] = '\0';
  return 2 * count;
}

static int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

size_t dcfHex::Decode(byte* out, size_t size, const char* text, const char** ppEnd) {
  size_t n = 0;
  while (n < size) {
    int high = HexValue(text[0]);
    if (high < 0) break;
    int low = HexValue(text[1]);
    if (low < 0) break;
    out[n++] = static_cast<byte>(high * 16 + low);
    text += 2;
  }
  if (ppEnd != nullptr) *ppEnd = text;
  return n;
}

dcfHexString::dcfHexString(const byte* bytes, uint32_t count) {
  Build(bytes, count);
}

dcfHexString::dcfHexString(const dcfPrimitiveArrayBase<byte>& bytes) {
  Build(bytes.GetData(), bytes.GetLength());
}

void dcfHexString::Build(const byte* bytes, uint32_t count) {
  if (count > (UINT32_MAX - 1) / 2) dcfRaise(dcfOutOfMemoryException, "hex text too long");
  m_text.SetLength(count * 2 + 1);
  dcfHex::Encode(m_text.GetData(), m_text.GetLength(), bytes, count);
}
