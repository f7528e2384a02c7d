#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "dcf/dcfException.h"
#include "encodings/dcfHex.h"
#include "encodings/dcfUtf.h"

namespace {

struct Conversion {
  int flags;
  std::u16string units;
  uint32_t written;
  uint32_t consumed;
};

Conversion Convert(const std::string& in, uint32_t capacity, bool terminated) {
  char16_t buffer[64] = {};
  Conversion c;
  c.flags = dcfUtf8ToUtf16(buffer, capacity, &c.written, in.c_str(),
                           terminated ? -1 : static_cast<int32_t>(in.size()), &c.consumed);
  c.units.assign(buffer, c.written);
  return c;
}

TEST(DcfUtf, Utf8ToUtf16Table) {
  struct Case {
    std::string in;
    int flags;
    std::u16string units;
    uint32_t consumed;
  } cases[] = {
      {"\xc3\xa9", 0, u"\u00e9", 2},
      {"\xc0\x80", dcfUtfInvalidInput, u"", 2},                    // overlong: both consumed
      {"\xf0\x9f\x98\x80", 0, std::u16string{0xD83D, 0xDE00}, 4},  // surrogate pair
      {"\xf8\x88\x80\x80\x80", dcfUtfReplaced, u"\ufffd", 5},      // 5-byte form above U+10FFFF
      {"\x80", dcfUtfInvalidInput, u"", 1},                        // lone continuation byte
      {"a\xe2\x82", dcfUtfInvalidInput, u"a", 2},                  // cut: only the lead consumed
      {"a\xe2(b", dcfUtfInvalidInput, u"a", 2},                    // non-continuation not consumed
      {"\xfe", dcfUtfInvalidInput, u"", 1},
      {"\xed\xa0\x80", 0, std::u16string{0xD800}, 3},  // surrogates are not rejected
      {"plain", 0, u"plain", 5},
  };
  for (const Case& c : cases) {
    Conversion got = Convert(c.in, 16, false);
    EXPECT_EQ(got.flags, c.flags) << c.in;
    EXPECT_EQ(got.units, c.units) << c.in;
    EXPECT_EQ(got.consumed, c.consumed) << c.in;
  }
}

TEST(DcfUtf, TerminatedModeKeepsRoomForTheZero) {
  Conversion one = Convert("ab", 1, true);
  EXPECT_EQ(one.flags, dcfUtfOutputFull);
  EXPECT_EQ(one.units, std::u16string(1, u'\0'));
  Conversion three = Convert("ab", 3, true);
  EXPECT_EQ(three.flags, 0);
  EXPECT_EQ(three.written, 3u);
  EXPECT_EQ(three.units, std::u16string(u"ab\0", 3));
  Conversion none = Convert("ab", 0, true);
  EXPECT_EQ(none.flags, dcfUtfOutputFull);
  EXPECT_EQ(none.written, 0u);
  // No room for both halves of a pair: nothing of it is written.
  Conversion pair = Convert("\xf0\x9f\x98\x80", 1, false);
  EXPECT_EQ(pair.flags, dcfUtfOutputFull);
  EXPECT_EQ(pair.written, 0u);
}

TEST(DcfUtf, Utf8CopyCutsBeforeTheFirstInvalidSequence) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"pass\xc3\xa9word", "pass\xc3\xa9word"},
      {"ab\xff tail", "ab"},
      {"\xf4\x8f\xbf\xbf", "\xf4\x8f\xbf\xbf"},
      {"\xfc\x84\x80\x80\x80\x80", "\xfc\x84\x80\x80\x80\x80"},  // 6-byte forms pass unchanged
  };
  for (const Case& c : cases) {
    char out[32];
    dcfUtf8Reader reader(c.in.c_str(), -1);
    dcfUtf8Writer writer(out, sizeof(out));
    uint32_t written = 0;
    writer.WriteFrom(&written, reader, nullptr);
    EXPECT_EQ(std::string(out), c.out);
    EXPECT_EQ(written, c.out.size());
  }
  char small[3];
  dcfUtf8Reader reader("a\xc3\xa9", -1);
  dcfUtf8Writer writer(small, sizeof(small));
  EXPECT_EQ(writer.WriteFrom(nullptr, reader, nullptr), dcfUtfOutputFull);
  EXPECT_STREQ(small, "a");
}

TEST(DcfUtfDeathTest, ReadingPastTheEndAborts) {
  EXPECT_DEATH(
      {
        dup2(2, 1);
        dcfUtf8Reader r("", 0);
        uint32_t c;
        r.Next(c);
      },
      "ASSERTION FAILED at .*\n\\(m_pszEnd - m_psz\\) != 0");
}

TEST(DcfHex, EncodeAndDecode) {
  const byte two[] = {0xAB, 0x01};
  char out[5];
  try {
    dcfHex::Encode(out, 4, two, 2);
    FAIL();
  } catch (dcfRangeException& e) {
    EXPECT_STREQ(e.GetMessage(0),
                 "output buffer hex string must be at least twice input length plus one for zero "
                 "termination");
  }
  EXPECT_EQ(dcfHex::Encode(out, 5, two, 2), 4u);
  EXPECT_STREQ(out, "ab01");
  EXPECT_EQ(dcfHex::Encode(out, 1, two, 0), 0u);
  EXPECT_STREQ(out, "");
  EXPECT_THROW(dcfHex::Encode(out, 0, two, 0), dcfRangeException);

  byte bytes[4] = {};
  const char* text = "0aBg";
  const char* end = nullptr;
  EXPECT_EQ(dcfHex::Decode(bytes, 4, text, &end), 1u);
  EXPECT_EQ(bytes[0], 0x0A);
  EXPECT_EQ(end, text + 2);

  std::string psk(64, 'F');
  byte key[32];
  EXPECT_EQ(dcfHex::Decode(key, sizeof(key), psk.c_str(), nullptr), 32u);
  EXPECT_EQ(key[31], 0xFF);

  const byte thumb[] = {0x00, 0xFF, 0x10};
  dcfHexString h(thumb, 3);
  EXPECT_STREQ(h.CStr(), "00ff10");
  EXPECT_EQ(h.GetLength(), 6u);
}

}  // namespace
