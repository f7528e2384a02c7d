#include "lib5347/codepage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "hs/testing/temp_root.h"

namespace {

std::string readSource(const std::string& name) {
  std::ifstream in(hs::testing::sourceDir() + "/handset/lib5347/tools/codepages/" + name,
                   std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Installs the committed tables into the test's root.
void installTables(const hs::testing::TempRoot& root) {
  for (const char* f : {"shiftjis.enc", "8859-2.enc", "win1251.enc", "win1253.enc", "gb2312.enc",
                        "big5.enc", "ksc5601.enc"}) {
    std::string data = readSource(f);
    ASSERT_FALSE(data.empty()) << f;
    root.writeFile(std::string("/usr/share/graphics/") + f, data);
  }
}

std::string conv(int code, unsigned int c) {
  char out[8];
  char* end = ConvertChar2UTF8(code, c, out);
  EXPECT_EQ(*end, '\0');
  return std::string(out, end);
}

class CodePage : public hs::testing::RootTest {
 protected:
  void SetUp() override { installTables(root); }
  void TearDown() override { GUI_InitEncodingTbl(0); }
};

}  // namespace

TEST(CodePageFiles, SizesMatchTheirLayouts) {
  for (int code = 1; code <= 7; ++code) {
    std::string path(hs::codepage::tablePath(code));
    std::string name = path.substr(path.rfind('/') + 1);
    EXPECT_EQ(readSource(name).size(), hs::codepage::tableSize(code)) << name;
  }
}

TEST(CodePageLatin, WesternRulesNeedNoTable) {
  EXPECT_EQ(conv(0, 'A'), "A");
  EXPECT_EQ(conv(0, 0xE9), "\xC3\xA9");
  EXPECT_EQ(conv(0, 0xB5), "\xC2\xB5");
  EXPECT_EQ(conv(0, 0xA0), "\xA0");
  EXPECT_EQ(conv(0, 0x1234), "");
  EXPECT_EQ(conv(9, 0xE9), "");  // unknown language
}

struct CharCase {
  int code;
  unsigned int character;
  const char* withTable;
  const char* withoutTable;
};

TEST_F(CodePage, EachLanguageWithAndWithoutItsTable) {
  const CharCase cases[] = {
      {1, 0xB1, "\xEF\xBD\xB1", "\xEF\xBD\xB1"},  // half-width katakana: no table needed
      {1, 0xC0, "\xEF\xBE\x80", "\xEF\xBE\x80"},
      {1, 0x82A0, "\xE3\x81\x82", "\xA0"},  // hiragana a; raw low byte without table
      {1, 0x813F, "", "\x3F"},              // trail below range
      {1, 0x827F, "", "\x7F"},              // in range, no mapping
      {2, 0xA1, "\xC4\x84", ""},
      {3, 0xC0, "\xD0\x90", ""},
      {3, 0x98, "", ""},  // undefined in Windows-1251
      {4, 0xC1, "\xCE\x91", ""},
      {4, 0xAA, "", ""},  // undefined in Windows-1253
      {5, 0xB0A1, "\xE5\x95\x8A", ""},
      {5, 0xA1FF, " ", ""},  // trail 0xFF
      {5, 0xF8A1, " ", ""},  // lead out of range
      {5, 0xAAA1, "", ""},   // in range, no mapping
      {6, 0xA440, "\xE4\xB8\x80", ""},
      {6, 0xA4A4, "\xE4\xB8\xAD", ""},
      {6, 0xA480, " ", ""},  // trail between the two ranges
      {6, 0xC840, "", ""},   // in range, no mapping
      {7, 0xB0A1, "\xEA\xB0\x80", ""},
      {7, 0xFEA1, " ", ""},
      {7, 0xB0FF, " ", ""},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(GUI_InitEncodingTbl(c.code), 1);
    EXPECT_EQ(conv(c.code, c.character), c.withTable) << c.code << " " << std::hex << c.character;
    ASSERT_EQ(GUI_InitEncodingTbl(0), 1);
    EXPECT_EQ(conv(c.code, c.character), c.withoutTable)
        << c.code << " " << std::hex << c.character;
  }
}

TEST_F(CodePage, TableOfAnotherLanguageIsNotUsed) {
  ASSERT_EQ(GUI_InitEncodingTbl(5), 1);
  EXPECT_EQ(conv(6, 0xA440), "");  // BIG5 layout never reads the GB2312 table
  EXPECT_EQ(conv(5, 0xB0A1), "\xE5\x95\x8A");
}

TEST_F(CodePage, MissingFileLeavesNoTable) {
  ASSERT_EQ(GUI_InitEncodingTbl(2), 1);
  EXPECT_EQ(conv(2, 0xA1), "\xC4\x84");
  std::remove(root.path("/usr/share/graphics/gb2312.enc").c_str());
  EXPECT_EQ(GUI_InitEncodingTbl(5), 0);
  EXPECT_EQ(conv(2, 0xA1), "");
  EXPECT_EQ(conv(5, 0xB0A1), "");
  EXPECT_EQ(GUI_InitEncodingTbl(0), 1);
  EXPECT_EQ(GUI_InitEncodingTbl(12), 1);
}

TEST_F(CodePage, ShortFileLeavesTheRestUnmapped) {
  root.writeFile("/usr/share/graphics/win1251.enc", std::string("\xD0\x82\0\0", 4));
  ASSERT_EQ(GUI_InitEncodingTbl(3), 1);
  EXPECT_EQ(conv(3, 0x80), "\xD0\x82");
  EXPECT_EQ(conv(3, 0xC0), "");
}

TEST_F(CodePage, StringConversionStopsBeforeWhatDoesNotFit) {
  using hs::codepage::convertString;
  ASSERT_EQ(GUI_InitEncodingTbl(5), 1);
  char out[32];
  EXPECT_STREQ(convertString(5, "\xB0\xA1\xB0\xA1\xB0\xA1", out, 4), "\xE5\x95\x8A");
  EXPECT_STREQ(convertString(5, "\xB0\xA1\xB0\xA1\xB0\xA1", out, 3), "");
  EXPECT_STREQ(convertString(5, "a\xB0\xA1z", out, sizeof out), "a\xE5\x95\x8Az");
  // A lead byte before the terminator stands alone and converts as a blank.
  EXPECT_STREQ(convertString(5, "a\xB0", out, sizeof out), "a ");
  ASSERT_EQ(GUI_InitEncodingTbl(1), 1);
  // Shift_JIS: half-width katakana are single bytes, others pair up.
  EXPECT_STREQ(convertString(1, "A\xB1\x82\xA0", out, sizeof out), "A\xEF\xBD\xB1\xE3\x81\x82");
  EXPECT_STREQ(convertString(0, "caf\xE9", out, sizeof out), "caf\xC3\xA9");
  EXPECT_STREQ(convertString(0, "abc", out, 1), "");
}

TEST(Utf8, DecodeLengthsAndValues) {
  unsigned short v = 0;
  EXPECT_EQ(GUI_decodeUTF8(&v, "A"), 1);
  EXPECT_EQ(v, 'A');
  EXPECT_EQ(GUI_decodeUTF8(&v, "\xC3\xA9"), 2);
  EXPECT_EQ(v, 0xE9);
  EXPECT_EQ(GUI_decodeUTF8(&v, "\xE4\xB8\xAD"), 3);
  EXPECT_EQ(v, 0x4E2D);
  EXPECT_EQ(GUI_decodeUTF8(&v, "\xF0\x9F\x98\x80"), 1);  // beyond three bytes: one byte
  EXPECT_EQ(v, 0xF0);
  // A sequence cut by the terminator never steps over it.
  EXPECT_EQ(GUI_decodeUTF8(&v, "\xE4\xB8"), 1);
  EXPECT_EQ(GUI_decodeUTF8(&v, "\xC3"), 1);
}

TEST(Utf8, TruncateNameKeepsWholeCharacters) {
  struct {
    const char* in;
    int n;
    const char* out;
  } cases[] = {
      {"abcdefghij", 5, "abc.."},
      {"abcde", 5, "abcde"},
      {"\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD", 7, "\xE4\xB8\xAD.."},  // 9 bytes, no split
      {"ab\xC3\xA9\xC3\xA9", 5, "ab.."},  // the character at n - 2 makes room
      {"ab\xC3\xA9\xC3\xA9", 6, "ab\xC3\xA9\xC3\xA9"},
      {"abc", 1, ""},
  };
  for (const auto& c : cases) {
    char buf[64];
    std::strcpy(buf, c.in);
    truncatenameinfo(buf, c.n);
    EXPECT_STREQ(buf, c.out) << c.in;
    EXPECT_LE(std::strlen(buf), static_cast<size_t>(std::max(c.n, 0)));
  }
}

TEST(Utf8, TruncatePhoneNumberKeepsTheEnd) {
  char buf[16];
  const char* n = "123456789012";
  EXPECT_STREQ(truncatephonenumber(n, buf, 8), "..56789012");
  EXPECT_EQ(truncatephonenumber(n, buf, 12), n);
}

TEST(Charset, NamesToLanguages) {
  EXPECT_EQ(GUI_LanguageFromCharset("shift_jis"), 1);
  EXPECT_EQ(GUI_LanguageFromCharset("iso-8859-2"), 2);
  EXPECT_EQ(GUI_LanguageFromCharset("WINDOWS-1251"), 3);
  EXPECT_EQ(GUI_LanguageFromCharset("Windows-1253"), 4);
  EXPECT_EQ(GUI_LanguageFromCharset("gb2312"), 5);
  EXPECT_EQ(GUI_LanguageFromCharset("Big5"), 6);
  EXPECT_EQ(GUI_LanguageFromCharset("ksc5601"), 7);
  EXPECT_EQ(GUI_LanguageFromCharset("ISO-8859-1"), 0);
  EXPECT_EQ(GUI_LanguageFromCharset(nullptr), 0);
}
