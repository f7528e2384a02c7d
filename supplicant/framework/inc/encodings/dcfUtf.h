// UTF-8 to UTF-16 conversion: a UTF-8 reader, a UTF-16 writer and one conversion function.
#pragma once

#include <cstdint>

#include "dcf/dcfTypes.h"

// Flags of a conversion, combined with OR.
enum {
  dcfUtfOutputFull = 1,
  dcfUtfInvalidInput = 2,
  dcfUtfReplaced = 4,
};

// Empty range base of the reader and writer.
class dcfUtf16Source {
 public:
  dcfUtf16Source() {}
};

class dcfUtf8Reader : public dcfUtf16Source {
 public:
  // A negative length selects terminated mode: the input ends at its first 0 code point.
  dcfUtf8Reader(const char* bytes, int32_t length);
  dcfUtf8Reader(const byte* bytes, int32_t length)
      : dcfUtf8Reader(reinterpret_cast<const char*>(bytes), length) {}

  // Decodes one code point (forms of 1 to 6 bytes). False for an invalid sequence.
  bool Next(uint32_t& codePoint);
  bool AtEnd() const { return !m_bTerminated && m_psz == m_pszEnd; }
  bool IsTerminated() const { return m_bTerminated; }
  const char* Position() const { return m_psz; }

 private:
  const char* m_psz;
  const char* m_pszEnd;
  bool m_bTerminated;
};

class dcfUtf16Writer : public dcfUtf16Source {
 public:
  dcfUtf16Writer(char16_t* buffer, uint32_t capacity);

  // 0 written, dcfUtfOutputFull (nothing written) or dcfUtfReplaced (U+FFFD written).
  int Write(uint32_t codePoint);
  // Decodes and writes until the input ends, the output is full or the input is invalid.
  int WriteFrom(uint32_t* pUnitsWritten, dcfUtf8Reader& reader, uint32_t* pBytesConsumed);

 private:
  char16_t* m_p;
  char16_t* m_pEnd;
};

// Encodes code points as UTF-8 (forms of 1 to 6 bytes) into a byte buffer. Copying a text
// through a reader and this writer passes valid UTF-8 unchanged and cuts the text before its
// first invalid sequence.
class dcfUtf8Writer : public dcfUtf16Source {
 public:
  dcfUtf8Writer(char* buffer, uint32_t size);

  // 0 written, or dcfUtfOutputFull (nothing written).
  int Write(uint32_t codePoint);
  // Decodes and writes until the input ends (or, in terminated mode, reaches its 0), the output
  // is full or the input is invalid, then ends the output with a 0 (one byte is kept for it).
  // The bytes written exclude that 0.
  int WriteFrom(uint32_t* pBytesWritten, dcfUtf8Reader& reader, uint32_t* pBytesConsumed);

 private:
  char* m_p;
  char* m_pEnd;
};

// Converts UTF-8 bytes (inLength -1: up to the terminator, which is then written too) into
// 16-bit units. Returns the flags of the conversion.
int dcfUtf8ToUtf16(char16_t* out, uint32_t capacity, uint32_t* pUnitsWritten, const char* in,
                   int32_t inLength, uint32_t* pBytesConsumed);
