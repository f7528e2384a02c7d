// GuiString and the bounded copies.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ui/guistring.h"

namespace {

TEST(GuiString, UnsetReadsEmptyAndCapacityIsRounded) {
  GuiString s{};
  EXPECT_FALSE(s.isValid());
  EXPECT_STREQ(s.text(), "");
  EXPECT_EQ(s.length(), 0);
  EXPECT_TRUE(s.isEmpty());
  ASSERT_TRUE(s.assign("0123456789abcdef"));  // 17 bytes
  EXPECT_EQ(s.capacity, 31);
  const char* before = s.str;
  ASSERT_TRUE(s.append("ghijklmnopqrst"));  // 30 characters fit in place
  EXPECT_EQ(s.str, before);
  EXPECT_STREQ(s.text(), "0123456789abcdefghijklmnopqrst");
  ASSERT_TRUE(s.append("u"));
  EXPECT_EQ(s.capacity, 47);
  s.clear();
  EXPECT_FALSE(s.isValid());
}

TEST(GuiString, AppendMaxCutsAtLimitMinusOne) {
  GuiString s{};
  ASSERT_TRUE(s.appendMax("abcdef", 4));
  EXPECT_STREQ(s.text(), "abc");
  ASSERT_TRUE(s.appendMax("xyz", 6));
  EXPECT_STREQ(s.text(), "abcxy");
  ASSERT_TRUE(s.appendMax("more", 3));  // already past the limit: unchanged
  EXPECT_STREQ(s.text(), "abcxy");
  s.clear();
}

TEST(GuiString, CharacterEdits) {
  GuiString s{};
  s.assign("abc");
  s.deleteChar(3);  // at the length: nothing
  EXPECT_STREQ(s.text(), "abc");
  s.deleteChar(2);
  EXPECT_STREQ(s.text(), "ab");
  ASSERT_TRUE(s.insertChar(2, 'z'));
  EXPECT_STREQ(s.text(), "abz");
  ASSERT_TRUE(s.insertChar(0, 'y'));
  EXPECT_STREQ(s.text(), "yabz");
  s.setChar(4, 'q');  // at the terminator: not written
  EXPECT_STREQ(s.text(), "yabz");
  s.setChar(1, '\0');
  EXPECT_STREQ(s.text(), "y");
  s.clear();
}

TEST(GuiString, GrowthPast65535IsRefused) {
  GuiString s{};
  std::string big(65534, 'a');
  ASSERT_TRUE(s.assign(big.c_str()));
  EXPECT_EQ(s.capacity, 65535);
  EXPECT_FALSE(s.append("b"));
  EXPECT_EQ(s.length(), 65534);
  EXPECT_FALSE(s.insertChar(0, 'c'));
  std::string bigger(70000, 'x');
  EXPECT_FALSE(s.assign(bigger.c_str()));
  EXPECT_EQ(s.length(), 65534);
  s.clear();
}

TEST(BoundedCopy, Cases) {
  char buf[8];
  std::memset(buf, 'x', sizeof buf);
  copyBounded(buf, "abc", 0);
  EXPECT_EQ(buf[0], 'x');
  copyBounded(buf, "abc", 1);
  EXPECT_EQ(buf[0], '\0');
  EXPECT_EQ(buf[1], 'x');
  copyBounded(buf, "abcdefghij", sizeof buf);
  EXPECT_STREQ(buf, "abcdefg");

  // "a" then a two-byte character: room for only its first byte drops it.
  GUI_CopyUtf8Bounded(buf, "a\xC3\xA9", 3);
  EXPECT_STREQ(buf, "a");
  GUI_CopyUtf8Bounded(buf, "a\xC3\xA9", 4);
  EXPECT_STREQ(buf, "a\xC3\xA9");
  GUI_CopyUtf8Bounded(buf, "\xE2\x82\xAC\xE2\x82\xAC", 6);
  EXPECT_STREQ(buf, "\xE2\x82\xAC");

  char up[] = "ab-Z\xC3\xA9z";
  EXPECT_STREQ(GUI_StrUpper(up), "AB-Z\xC3\xA9Z");
  EXPECT_EQ(GUI_StrNCaseCmp("abcX", "ABCy", 3), 0);
  EXPECT_NE(GUI_StrNCaseCmp("abcX", "ABCy", 4), 0);
  EXPECT_EQ(GUI_StrNCaseCmp("a", "b", 0), 0);
}

TEST(GuiStrings, StartsNoCaseMatchesWholePrefixesOnly) {
  EXPECT_TRUE(startsNoCase("http://host/", "HTTP://"));
  EXPECT_TRUE(startsNoCase(std::string("Content-Length: 5"), "content-length:"));
  EXPECT_TRUE(startsNoCase("abc", ""));
  // A text shorter than the prefix, even one that matches as far as it goes.
  EXPECT_FALSE(startsNoCase("htt", "http"));
  EXPECT_FALSE(startsNoCase("", "a"));
  // Only as much of a view as it holds: the bytes after it do not count.
  EXPECT_FALSE(startsNoCase(std::string_view("Dial:123", 4), "Dial:"));
  EXPECT_TRUE(startsNoCase(std::string_view("Dial:123", 5), "dial:"));
  // a to z only: other bytes are compared as they are.
  EXPECT_FALSE(startsNoCase("\xC3\xA9t\xC3\xA9", "\xC3\x89"));
}

}  // namespace
