// Static helpers over 0-terminated narrow texts and counted 16-bit strings, and the tokenizer
// of 16-bit text.
#pragma once

#include <cstdint>

#include "pinc/pincUnicodeString.h"

class dcfStringUtility {
 public:
  static int Compare(const char* szLeft, const char* szRight);
  static uint32_t Length(const char* szC);
  // Characters before the first 0; 0 for null.
  static uint32_t LengthW(const pincChar* s);
  // Replaces the target with nLength characters of the counted source from nFromZero.
  static uint32_t SubStringW(pincUnicodeString* pbstrTarget, const pincChar* bstrFrom,
                             uint32_t nFromZero, uint32_t nLength);
  // Characters from nFromZero on that are delimiters / are not delimiters.
  static uint32_t SpanIncludingW(const pincChar* bstr, uint32_t nFromZero,
                                 const pincChar* pDelimiters, uint32_t nDelimiters);
  static uint32_t SpanExcludingW(const pincChar* bstr, uint32_t nFromZero,
                                 const pincChar* pDelimiters, uint32_t nDelimiters);
  // Unsigned 32-bit number in a base of 2 to 16, after tabs, line feeds and blanks.
  static uint32_t ToUnsignedW(const pincChar* pSource, const pincChar** ppEnd, int nBase);
  static int32_t ToSignedW(const pincChar* pSource, const pincChar** ppEnd, int nBase);
  // Lower case after the process's default locale.
  static void ToLowerW(const pincChar* bstrConvert, pincChar* bstrDestination, uint32_t nCount);
};

class dcfStringTokenizer {
 public:
  // Splits the held string at blanks, commas, zeros and semicolons.
  explicit dcfStringTokenizer(const pincUnicodeString& source);
  dcfStringTokenizer(const pincUnicodeString& source, const pincChar* delimiters, uint32_t count);
  virtual ~dcfStringTokenizer() {}

  // False when no token is left; the out holder is emptied in every case first.
  bool NextToken(pincUnicodeString& token);

 protected:
  virtual void FindNext();

 private:
  const pincUnicodeString* m_pSource;
  uint32_t m_nPosition;
  uint32_t m_nTokenLength;
  const pincChar* m_pDelimiters;
  uint32_t m_nDelimiters;
};
