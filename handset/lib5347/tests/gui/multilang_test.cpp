#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "gui/gui_fixture.h"
#include "lib5347/codepage.h"
#include "lib5347/gui.h"

using guitest::GuiRecordTest;

namespace {

class MultiLang : public GuiRecordTest {
 protected:
  void SetUp() override {
    GuiRecordTest::SetUp();
    GUI_LoadBuiltinPhrases();
  }
  std::string resolve(int utf8, const std::string& in, int size = 256) {
    char buf[256] = {};
    std::memcpy(buf, in.data(), in.size());
    resolveMultiLangName(utf8, buf, size);
    return buf;
  }
};

}  // namespace

TEST_F(MultiLang, PhraseReferences) {
  EXPECT_EQ(resolve(1, "\x80\x01"), "Redial");
  EXPECT_EQ(resolve(1, "A\x1E\x03Z"), "AFlashZ");
  EXPECT_EQ(resolve(1, "ab\x1E"), "ab");                              // no number: the name ends
  EXPECT_EQ(resolve(1, "x\x80\x82\x01\x02y"), "x\x80\x82\x01\x02y");  // inline sequence kept
  EXPECT_EQ(resolve(1, "\x1E\x05"), "");                              // unknown phrase: nothing
  EXPECT_EQ(resolve(1, "\x80\x01\x80\x01", 10), "RedialRed");         // as many characters as fit
}

// References are looked up in the phrase dictionary every text uses, so the
// phrases file serves ids the built-in table does not hold.
TEST_F(MultiLang, PhraseFileServesReferences) {
  root.writeFile(hs::gui::kPhrasesPath,
                 guitest::phraseRecord(5, "Hold") + guitest::phraseRecord(150, "Park"));
  ASSERT_EQ(GUI_LoadEnglishPhrases(), 2);
  EXPECT_EQ(resolve(1, "\x1E\x05 \x80\x32"), "Hold Park");
}

TEST_F(MultiLang, CodePageTextBecomesUtf8) {
  EXPECT_EQ(resolve(0, "caf\xE9"), "caf\xC3\xA9");
  EXPECT_EQ(resolve(1, "caf\xC3\xA9"), "caf\xC3\xA9");
  EXPECT_EQ(resolve(0, "\xE9\xE9\xE9", 6), "\xC3\xA9\xC3\xA9");
  char out[16];
  EXPECT_STREQ(ConvertString2UTF8("\xE9t\xE9", out, sizeof out), "\xC3\xA9t\xC3\xA9");
  GUI_setLanguage(1);  // Shift_JIS half-width katakana need no table
  EXPECT_STREQ(ConvertString2UTF8("\xB1", out, sizeof out), "\xEF\xBD\xB1");
  EXPECT_STREQ(ConvertString2UTF8("\xB1", out, 3), "");
}
