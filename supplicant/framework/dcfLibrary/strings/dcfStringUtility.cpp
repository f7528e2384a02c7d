/*
 * Works on length-prefixed 16-bit strings, with a few helpers for char text: copying substrings,
 * measuring runs of delimiters, parsing numbers in bases 2 to 16 and lower-casing. The tokenizer
 * is built on the two span functions. It looks one token ahead, so its position and token length
 * describe the token that the following NextToken call hands out.
 */
#include "strings/dcfStringUtility.h"

#include <climits>
#include <cstring>

#include "dcf/dcfAssert.h"
#include "dcf/dcfException.h"
#include "strings/dcfStringUtilityImplementation.h"

// The counted-string length under the name the assertion texts use.
static inline uint32_t SysStringLen(const pincChar* s) {
  return pincStringLen(s);
}

int dcfStringUtility::Compare(const char* szLeft, const char* szRight) {
  dcfAssertRange(szLeft != NULL);
  dcfAssertRange(szRight != NULL);
  return strcmp(szLeft, szRight);
}

uint32_t dcfStringUtility::Length(const char* szC) {
  dcfAssertExists(szC != NULL);
  return static_cast<uint32_t>(strlen(szC));
}

// Counts up to the first zero unit, whereas pincStringLen reads the stored count. For a string of
// count 4 holding 'a', 'b', 0, 'c' this gives 2.
uint32_t dcfStringUtility::LengthW(const pincChar* s) {
  if (s == nullptr) return 0;
  uint32_t n = 0;
  while (s[n] != 0) ++n;
  return n;
}

uint32_t dcfStringUtility::SubStringW(pincUnicodeString* pbstrTarget, const pincChar* bstrFrom,
                                      uint32_t nFromZero, uint32_t nLength) {
  // The sum is formed as size_t, so where that has 64 bits two large 32-bit values cannot wrap
  // past the check.
  dcfAssertRange((size_t)::SysStringLen(bstrFrom) >= (size_t)nFromZero + nLength);
  dcfAssertRange(pbstrTarget != NULL);
  // Attach raises on a target that still holds a string. Since the old string is freed here,
  // bstrFrom must not point into it. A zero nLength leaves the target null.
  pbstrTarget->Clear();
  if (nLength == 0) return 0;
  pincChar* bstrResult = pincAllocStringLen(bstrFrom + nFromZero, nLength);
  if (bstrResult == nullptr) dcfRaise(dcfOutOfMemoryException, "bstrResult != NULL");
  pbstrTarget->Attach(bstrResult);
  return nLength;
}

static bool IsDelimiter(pincChar c, const pincChar* pDelimiters, uint32_t nDelimiters) {
  for (uint32_t i = 0; i < nDelimiters; ++i) {
    if (pDelimiters[i] == c) return true;
  }
  return false;
}

// The run from nFromZero of characters that are delimiters (bDelimiters) or that are not.
static uint32_t SpanW(const pincChar* bstr, uint32_t nFromZero, const pincChar* pDelimiters,
                      uint32_t nDelimiters, bool bDelimiters) {
  uint32_t nLength = SysStringLen(bstr);
  dcfAssertExists(pDelimiters != NULL);
  // Starting exactly at the end is allowed and gives an empty run, which is how the tokenizer
  // learns that nothing is left. A null string has length 0 and takes this path from position 0.
  if (nFromZero == nLength) return 0;
  dcfAssertRange(nFromZero < nLength);
  uint32_t i = nFromZero;
  while (i < nLength && IsDelimiter(bstr[i], pDelimiters, nDelimiters) == bDelimiters) ++i;
  return i - nFromZero;
}

uint32_t dcfStringUtility::SpanIncludingW(const pincChar* bstr, uint32_t nFromZero,
                                          const pincChar* pDelimiters, uint32_t nDelimiters) {
  return SpanW(bstr, nFromZero, pDelimiters, nDelimiters, true);
}

uint32_t dcfStringUtility::SpanExcludingW(const pincChar* bstr, uint32_t nFromZero,
                                          const pincChar* pDelimiters, uint32_t nDelimiters) {
  return SpanW(bstr, nFromZero, pDelimiters, nDelimiters, false);
}

// Returns -1 for a character that is no digit of the base, including the terminator, which is what
// stops ParseDigits. In base 12, 'b' gives 11 but 'c' gives 12, which fails the last check.
static int DigitValue(pincChar c, int nBase) {
  int v;
  if (c >= u'0' && c <= u'9') {
    v = c - u'0';
  } else if (nBase > 10 && c >= u'a' && c <= u'f') {
    v = c - u'a' + 10;
  } else if (nBase > 10 && c >= u'A' && c <= u'F') {
    v = c - u'A' + 10;
  } else {
    return -1;
  }
  return v < nBase ? v : -1;
}

static const pincChar* SkipBlanks(const pincChar* p) {
  while (*p == 9 || *p == 10 || *p == 32) ++p;
  return p;
}

// Digits of the base, accumulated modulo 2^32.
static uint32_t ParseDigits(const pincChar*& p, int nBase) {
  uint32_t value = 0;
  int d;
  while ((d = DigitValue(*p, nBase)) >= 0) {
    // Unsigned arithmetic wraps, so the hexadecimal text 100000001 yields 1.
    value = value * static_cast<uint32_t>(nBase) + static_cast<uint32_t>(d);
    ++p;
  }
  return value;
}

// Accepts no sign: for "-5" the result is 0 and *ppEnd is left at the minus.
uint32_t dcfStringUtility::ToUnsignedW(const pincChar* pSource, const pincChar** ppEnd, int nBase) {
  dcfAssertRange(pSource != NULL);
  dcfAssertRange((1 < nBase) && (nBase < 17));
  const pincChar* p = SkipBlanks(pSource);
  uint32_t value = ParseDigits(p, nBase);
  if (ppEnd != nullptr) *ppEnd = p;
  return value;
}

int32_t dcfStringUtility::ToSignedW(const pincChar* pSource, const pincChar** ppEnd, int nBase) {
  dcfAssertRange(pSource != NULL);
  dcfAssertRange((1 < nBase) && (nBase < 17));
  const pincChar* p = SkipBlanks(pSource);
  bool negative = false;
  if (*p == u'-') {
    negative = true;
    ++p;
  }
  uint32_t nValue = ParseDigits(p, nBase);
  if (ppEnd != nullptr) *ppEnd = p;
  const uint32_t ULONG_MAX_32 = 0xFFFFFFFFu;
  if (negative) {
    // The negative side reaches one further than the positive: 2147483648 is accepted here but not
    // below.
    if (nValue > (ULONG_MAX_32 >> 1) + 1) {
      dcfAssertionFailed(dcfAssertRangeForm, __FILE__, __LINE__, "nValue <= (ULONG_MAX >> 1)+1");
    }
    // Negating while still unsigned avoids signed overflow: 0x80000000 stays 0x80000000 and
    // becomes INT32_MIN.
    return static_cast<int32_t>(0u - nValue);
  }
  if (nValue > (ULONG_MAX_32 >> 1)) {
    dcfAssertionFailed(dcfAssertRangeForm, __FILE__, __LINE__, "nValue <= (ULONG_MAX >> 1)");
  }
  return static_cast<int32_t>(nValue);
}

// Converts exactly nCount units, neither looking for a terminator nor adding one. The two pointers
// may be equal, as each unit is read before it is overwritten.
void dcfStringUtility::ToLowerW(const pincChar* bstrConvert, pincChar* bstrDestination,
                                uint32_t nCount) {
  dcfAssertRange(bstrConvert != NULL);
  dcfAssertRange(bstrDestination != NULL);
  dcfAssertRange(nCount > 0);
  for (uint32_t i = 0; i < nCount; ++i) bstrDestination[i] = dcfPlatformToLowerW(bstrConvert[i]);
}

// ---------------------------------------------------------------- dcfStringTokenizer

static const pincChar kDefaultDelimiters[4] = {0x20, 0x2C, 0, 0x3B};

// The zero unit is itself a delimiter, so the set is passed with its count of 4 and not as
// terminated text.
dcfStringTokenizer::dcfStringTokenizer(const pincUnicodeString& source)
    : dcfStringTokenizer(source, kDefaultDelimiters, 4) {}

// The source is held by address, so it must outlive the tokenizer and stay unchanged while tokens
// are read.
dcfStringTokenizer::dcfStringTokenizer(const pincUnicodeString& source, const pincChar* delimiters,
                                       uint32_t count)
    : m_pSource(&source),
      m_nPosition(0),
      m_nTokenLength(0),
      m_pDelimiters(delimiters),
      m_nDelimiters(count) {
  FindNext();
}

void dcfStringTokenizer::FindNext() {
  const pincChar* s = m_pSource->Get();
  if (s == nullptr) {
    m_nTokenLength = 0;
    return;
  }
  // Delimiters are skipped first, so a token length of 0 afterwards can only mean the end of the
  // source.
  m_nPosition += dcfStringUtility::SpanIncludingW(s, m_nPosition, m_pDelimiters, m_nDelimiters);
  m_nTokenLength = dcfStringUtility::SpanExcludingW(s, m_nPosition, m_pDelimiters, m_nDelimiters);
}

// For "ab;;cd" the constructor has found position 0, length 2. The first call copies "ab", moves
// to 2, and FindNext skips both semicolons to reach position 4, length 2. A run of delimiters
// therefore yields no empty token.
bool dcfStringTokenizer::NextToken(pincUnicodeString& token) {
  token.Clear();
  if (m_nTokenLength == 0) return false;
  pincChar* copy = pincAllocStringLen(m_pSource->Get() + m_nPosition, m_nTokenLength);
  if (copy == nullptr) dcfRaise(dcfOutOfMemoryException, "pNew != NULL");
  m_nPosition += m_nTokenLength;
  FindNext();
  token.Attach(copy);
  return true;
}
