#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "dcf/dcfException.h"
#include "pinc/pincUnicodeString.h"
#include "strings/dcfDumbString.h"
#include "strings/dcfStringUtility.h"

namespace {

std::u16string Str(const pincChar* s) {
  return s ? std::u16string(s, pincStringLen(s)) : u"";
}

TEST(PincString, StorageIsCountCharactersAndTerminator) {
  EXPECT_EQ(pincStringLen(nullptr), 0u);
  EXPECT_EQ(pincFreeString(nullptr), 0);
  pincChar* s = pincSysAllocString(u"abc");
  ASSERT_NE(s, nullptr);
  const byte* block = reinterpret_cast<const byte*>(s) - 4;
  int32_t count;
  memcpy(&count, block, 4);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(s[3], 0);
  EXPECT_EQ(pincSysStringLen(s), 3u);
  pincChar* embedded = pincAllocStringLen(u"a\0b", 3);
  EXPECT_EQ(pincStringLen(embedded), 3u);
  EXPECT_EQ(embedded[2], u'b');
  pincSysFreeString(embedded);
  pincFreeString(s);
}

TEST(PincString, CompareNoCase) {
  pincUnicodeString abc(u"ABC"), lower(u"abc"), ab(u"ab"), empty(u"");
  struct Case {
    const pincChar* a;
    const pincChar* b;
    int expected;
  } cases[] = {
      {abc.Get(), lower.Get(), 0}, {ab.Get(), lower.Get(), -1},    {lower.Get(), ab.Get(), 1},
      {nullptr, lower.Get(), -1},  {empty.Get(), lower.Get(), -1}, {lower.Get(), nullptr, 1},
      {nullptr, empty.Get(), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(pincStringCompareNoCase(c.a, c.b), c.expected);
}

TEST(PincString, HolderAssignsWidensAndHandsOver) {
  pincUnicodeString s(u"hello");
  pincChar* storage = s.Get();
  s = u"world";  // same count: reused
  EXPECT_EQ(s.Get(), storage);
  EXPECT_EQ(Str(s.Get()), u"world");
  s = u"";
  ASSERT_NE(s.Get(), nullptr);
  EXPECT_EQ(s.Length(), 0u);
  s = static_cast<const pincChar*>(nullptr);
  EXPECT_TRUE(s.IsEmpty());

  pincUnicodeString wide("caf\xe9");
  EXPECT_EQ(Str(wide.Get()), u"caf\u00e9");
  pincUnicodeString utf8;
  utf8.AssignUtf8("caf\xc3\xa9\xff rest");
  EXPECT_EQ(Str(utf8.Get()), u"caf\u00e9");

  pincChar* taken = wide.Detach();
  EXPECT_TRUE(wide.IsEmpty());
  wide.Attach(taken);
  EXPECT_THROW(wide.Attach(taken), dcfUnexpectedCallException);
  EXPECT_EQ(wide.Offset(2), reinterpret_cast<byte*>(wide.Get()) + 2);
}

TEST(DcfStringUtility, NumbersSpansAndSubstrings) {
  const pincChar* end = nullptr;
  const pincChar hex[] = u" 1fz";
  EXPECT_EQ(dcfStringUtility::ToUnsignedW(hex, &end, 16), 31u);
  EXPECT_EQ(end, hex + 3);
  EXPECT_EQ(dcfStringUtility::ToUnsignedW(u"19", nullptr, 8), 1u);
  EXPECT_EQ(dcfStringUtility::ToUnsignedW(u"\t\n4294967297", nullptr, 10), 1u);  // mod 2^32
  EXPECT_EQ(dcfStringUtility::ToSignedW(u" -2147483648", nullptr, 10), INT32_MIN);
  EXPECT_EQ(dcfStringUtility::ToSignedW(u"2147483647", nullptr, 10), INT32_MAX);
  EXPECT_EQ(dcfStringUtility::ToUnsignedW(u"FF", nullptr, 16), 255u);

  pincUnicodeString s(u"  ab,;c");
  const pincChar delims[] = {u' ', u',', u';'};
  EXPECT_EQ(dcfStringUtility::SpanIncludingW(s.Get(), 0, delims, 3), 2u);
  EXPECT_EQ(dcfStringUtility::SpanExcludingW(s.Get(), 2, delims, 3), 2u);
  EXPECT_EQ(dcfStringUtility::SpanExcludingW(s.Get(), 6, delims, 3), 1u);
  EXPECT_EQ(dcfStringUtility::SpanIncludingW(s.Get(), 7, delims, 3), 0u);

  pincUnicodeString sub;
  EXPECT_EQ(dcfStringUtility::SubStringW(&sub, s.Get(), 2, 2), 2u);
  EXPECT_EQ(Str(sub.Get()), u"ab");
  EXPECT_EQ(dcfStringUtility::SubStringW(&sub, s.Get(), 7, 0), 0u);
  EXPECT_TRUE(sub.IsEmpty());

  pincChar lower[3];
  dcfStringUtility::ToLowerW(u"AbC", lower, 3);
  EXPECT_EQ(std::u16string(lower, 3), u"abc");
  EXPECT_EQ(dcfStringUtility::LengthW(u"abcd"), 4u);
  EXPECT_EQ(dcfStringUtility::LengthW(nullptr), 0u);
  EXPECT_EQ(dcfStringUtility::Compare("a", "b"), strcmp("a", "b"));
}

TEST(DcfStringUtilityDeathTest, BadArgumentsAbort) {
  EXPECT_DEATH(
      {
        dup2(2, 1);
        dcfStringUtility::Length(nullptr);
      },
      "ASSERTION FAILED \\(Exists\\) at .*\nszC != NULL");
  EXPECT_DEATH(
      {
        dup2(2, 1);
        dcfStringUtility::ToSignedW(u"2147483648", nullptr, 10);
      },
      "\\(Range\\).*\nnValue <= \\(ULONG_MAX >> 1\\)");
  EXPECT_DEATH(
      {
        dup2(2, 1);
        dcfStringUtility::ToUnsignedW(u"1", nullptr, 17);
      },
      "\\(Range\\).*\n\\(1 < nBase\\) && \\(nBase < 17\\)");
}

TEST(DcfStringTokenizer, SplitsAtDefaultDelimiters) {
  pincUnicodeString source(u"a b;;c");
  dcfStringTokenizer tok(source);
  pincUnicodeString t;
  std::u16string got;
  while (tok.NextToken(t)) got += Str(t.Get()) + u"|";
  EXPECT_EQ(got, u"a|b|c|");
  EXPECT_TRUE(t.IsEmpty());

  pincUnicodeString only(u" ,; ");
  dcfStringTokenizer none(only);
  EXPECT_FALSE(none.NextToken(t));
  pincUnicodeString nothing;
  dcfStringTokenizer empty(nothing);
  EXPECT_FALSE(empty.NextToken(t));

  // An explicit set: only ";" separates, blanks stay in the tokens.
  const pincChar semicolon[] = {u';'};
  pincUnicodeString names(u"CN=a b;;O=c;");
  dcfStringTokenizer parts(names, semicolon, 1);
  got.clear();
  while (parts.NextToken(t)) got += Str(t.Get()) + u"|";
  EXPECT_EQ(got, u"CN=a b|O=c|");
}

TEST(DcfDumbString, AssignReserveAppendAndSetLength) {
  dcfDumbString s("ab");
  EXPECT_EQ(s.GetLength(), 2u);
  EXPECT_EQ(s.GetCapacity(), 2u);
  s.Append("cd");
  EXPECT_EQ(s.GetCapacity(), 4u);
  EXPECT_STREQ(s.CStr(), "abcd");
  s.Append(s.CStr());  // a text taken from the string itself
  EXPECT_STREQ(s.CStr(), "abcdabcd");

  dcfDumbString bytes("xyz\0w", 5);
  EXPECT_EQ(bytes.GetLength(), 5u);
  bytes.SetLength(-1);
  EXPECT_EQ(bytes.GetLength(), 3u);

  dcfDumbString empty(nullptr);
  EXPECT_STREQ(empty.CStr(), "");
  EXPECT_EQ(empty.GetLength(), 0u);
  char* buffer = empty.Reserve(10);
  strcpy(buffer, "filled");
  empty.SetLength(-1);
  EXPECT_STREQ(empty.CStr(), "filled");
  empty.Assign(empty.CStr() + 2, 2);
  EXPECT_STREQ(empty.CStr(), "ll");
  empty.Free();
  EXPECT_STREQ(empty.CStr(), "");
}

TEST(DcfCharString, UnsetEmptyAndSecure) {
  dcfCharString c;
  EXPECT_FALSE(c.IsSet());
  EXPECT_STREQ(c.CStr(), "");
  c.Assign("");
  EXPECT_TRUE(c.IsSet());
  c.Assign("user");
  EXPECT_STREQ(c.CStr(), "user");
  c.Assign(nullptr);
  EXPECT_FALSE(c.IsSet());

  dcfSecureCharString p("secret");
  dcfSecureCharString copy(p);
  EXPECT_STREQ(copy.CStr(), "secret");
  copy.Assign(copy.Get());  // self-assignment keeps the text
  EXPECT_STREQ(copy.CStr(), "secret");
  EXPECT_EQ(copy.GetLength(), 6u);
}

}  // namespace
