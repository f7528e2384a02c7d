#include "encodings/dcfUtf.h"

#include "dcf/dcfAssert.h"

dcfUtf8Reader::dcfUtf8Reader(const char* bytes, int32_t length)
    : m_psz(bytes), m_pszEnd(length < 0 ? bytes : bytes + length), m_bTerminated(length < 0) {}

bool dcfUtf8Reader::Next(uint32_t& codePoint) {
  if (!m_bTerminated && (m_pszEnd - m_psz) == 0) {
    dcfAssertionFailed(dcfAssertPlain, __FILE__, __LINE__, "(m_pszEnd - m_psz) != 0");
  }
  unsigned b = static_cast<unsigned char>(*m_psz++);
  int follow;
  uint32_t minimum;
  uint32_t value;
  if (b < 0x80) {
    codePoint = b;
    return true;
  } else if (b < 0xC0) {
    return false;
  } else if (b < 0xE0) {
    follow = 1, value = b & 0x1F, minimum = 0x80;
  } else if (b < 0xF0) {
    follow = 2, value = b & 0x0F, minimum = 0x800;
  } else if (b < 0xF8) {
    follow = 3, value = b & 0x07, minimum = 0x10000;
  } else if (b < 0xFC) {
    follow = 4, value = b & 0x03, minimum = 0x200000;
  } else if (b < 0xFE) {
    follow = 5, value = b & 0x01, minimum = 0x4000000;
  } else {
    return false;
  }
  if (!m_bTerminated && (m_pszEnd - m_psz) < follow) return false;
  for (int i = 0; i < follow; ++i) {
    unsigned c = static_cast<unsigned char>(*m_psz);
    if ((c & 0xC0) != 0x80) return false;
    value = (value << 6) | (c & 0x3F);
    ++m_psz;
  }
  if (value < minimum) return false;
  codePoint = value;
  return true;
}

dcfUtf16Writer::dcfUtf16Writer(char16_t* buffer, uint32_t capacity)
    : m_p(buffer), m_pEnd(buffer + capacity) {}

int dcfUtf16Writer::Write(uint32_t c) {
  if (m_pEnd - m_p < 1) return dcfUtfOutputFull;
  if (c <= 0xFFFF) {
    *m_p++ = static_cast<char16_t>(c);
    return 0;
  }
  if (c <= 0x10FFFF) {
    if (m_pEnd - m_p < 2) return dcfUtfOutputFull;
    *m_p++ = static_cast<char16_t>(((c >> 10) - 64) | 0xD800);
    *m_p++ = static_cast<char16_t>((c & 0x3FF) | 0xDC00);
    return 0;
  }
  *m_p++ = 0xFFFD;
  return dcfUtfReplaced;
}

int dcfUtf16Writer::WriteFrom(uint32_t* pUnitsWritten, dcfUtf8Reader& reader,
                              uint32_t* pBytesConsumed) {
  const char* start = reader.Position();
  char16_t* first = m_p;
  int flags = 0;
  if (!reader.IsTerminated()) {
    while (!reader.AtEnd() && !(flags & dcfUtfOutputFull)) {
      uint32_t c;
      if (!reader.Next(c)) {
        flags |= dcfUtfInvalidInput;
        break;
      }
      flags |= Write(c);
    }
  } else if (m_pEnd - m_p < 1) {
    flags = dcfUtfOutputFull;
  } else {
    // One unit stays free for the terminator.
    --m_pEnd;
    for (;;) {
      uint32_t c;
      if (!reader.Next(c)) {
        flags |= dcfUtfInvalidInput;
        break;
      }
      if (c == 0) break;
      flags |= Write(c);
      if (flags & dcfUtfOutputFull) break;
    }
    ++m_pEnd;
    *m_p++ = 0;
  }
  if (pBytesConsumed != nullptr) *pBytesConsumed = static_cast<uint32_t>(reader.Position() - start);
  if (pUnitsWritten != nullptr) *pUnitsWritten = static_cast<uint32_t>(m_p - first);
  return flags;
}

dcfUtf8Writer::dcfUtf8Writer(char* buffer, uint32_t size) : m_p(buffer), m_pEnd(buffer + size) {}

int dcfUtf8Writer::Write(uint32_t c) {
  int n;
  if (c < 0x80) {
    n = 1;
  } else if (c < 0x800) {
    n = 2;
  } else if (c < 0x10000) {
    n = 3;
  } else if (c < 0x200000) {
    n = 4;
  } else if (c < 0x4000000) {
    n = 5;
  } else {
    n = 6;
  }
  if (m_pEnd - m_p < n) return dcfUtfOutputFull;
  if (n == 1) {
    *m_p++ = static_cast<char>(c);
    return 0;
  }
  static const unsigned kLead[7] = {0, 0, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};
  for (int i = n - 1; i > 0; --i) {
    m_p[i] = static_cast<char>(0x80 | (c & 0x3F));
    c >>= 6;
  }
  m_p[0] = static_cast<char>(kLead[n] | c);
  m_p += n;
  return 0;
}

int dcfUtf8Writer::WriteFrom(uint32_t* pBytesWritten, dcfUtf8Reader& reader,
                             uint32_t* pBytesConsumed) {
  const char* start = reader.Position();
  char* first = m_p;
  int flags = 0;
  if (m_pEnd - m_p < 1) {
    flags = dcfUtfOutputFull;
  } else {
    --m_pEnd;  // room for the terminator
    while (!reader.AtEnd()) {
      uint32_t c;
      if (!reader.Next(c)) {
        flags |= dcfUtfInvalidInput;
        break;
      }
      if (c == 0 && reader.IsTerminated()) break;
      flags |= Write(c);
      if (flags & dcfUtfOutputFull) break;
    }
    ++m_pEnd;
    *m_p = '\0';
  }
  if (pBytesConsumed != nullptr) *pBytesConsumed = static_cast<uint32_t>(reader.Position() - start);
  if (pBytesWritten != nullptr) *pBytesWritten = static_cast<uint32_t>(m_p - first);
  return flags;
}

int dcfUtf8ToUtf16(char16_t* out, uint32_t capacity, uint32_t* pUnitsWritten, const char* in,
                   int32_t inLength, uint32_t* pBytesConsumed) {
  dcfUtf8Reader reader(in, inLength);
  dcfUtf16Writer writer(out, capacity);
  return writer.WriteFrom(pUnitsWritten, reader, pBytesConsumed);
}
