#include "ui/keypad_charts.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "hs/testing/temp_root.h"
#include "ui/textentry.h"

namespace {

class ChartsTest : public hs::testing::RootTest {
 protected:
  static void put(std::string& file, int block, int at, const std::string& text) {
    std::memcpy(&file[block * KEYPAD_CHART_BLOCK + at], text.data(), text.size());
  }
  static void key(std::string& file, int block, int k, const std::string& text) {
    put(file, block, KEYPAD_CHART_KEYS_AT + KEYPAD_CHART_KEY_STEP * k, text);
  }
};

TEST_F(ChartsTest, BlocksByNameAnyCaseAndLabelsFromThem) {
  std::string file(KEYPAD_CHART_FILE_SIZE, '\0');
  put(file, 0, 0, "ALPHA");
  key(file, 0, 0, " ");
  key(file, 0, 10, "*+");
  put(file, 1, 0, "upper");
  key(file, 1, 2,
      "\xC3\x84"
      "BC");                 // an umlaut first
  put(file, 2, 0, "Greek");  // not a chart name: ignored
  key(file, 2, 2, "xyz");
  put(file, 3, 0, "Lower");
  key(file, 3, 2, "abc");
  // The last key's string runs to the block's end, not into the next block.
  put(file, 4, 0, "Equation");
  std::string full(KEYPAD_CHART_BLOCK - (KEYPAD_CHART_KEYS_AT + KEYPAD_CHART_KEY_STEP * 11), 'q');
  key(file, 4, 11, full);
  root.writeFile(KEYPAD_CHART_PATH, file);
  ASSERT_EQ(0, GUI_LoadKeypadCharts());
  EXPECT_STREQ(
      "\xC3\x84"
      "BC",
      GUI_KeypadChart(CHART_UPPER, 2));
  EXPECT_STREQ("abc", GUI_KeypadChart(CHART_LOWER, 2));
  EXPECT_EQ(full, GUI_KeypadChart(CHART_EQUATION, 11));
  EXPECT_STREQ(
      "\xC3\x84"
      "BC2",
      GUI_KeyLabel(2));
  EXPECT_STREQ("*+", GUI_KeyLabel(10));
  EXPECT_STREQ("", GUI_KeyLabel(12));
  // The text entry types from the loaded charts, and its "p" table from the labels.
  EXPECT_STREQ("abc", TextEntry_ChartKey(TEXTENTRY_LOWER, 2));
  EXPECT_STREQ("*+", TextEntry_ChartKey(TEXTENTRY_ALPHANUM, 10));
  EXPECT_STREQ(GUI_KeyLabel(2), TextEntry_ChartKey(TEXTENTRY_KEYLABELS, 2));
}

TEST_F(ChartsTest, LabelsAreCutAtACharacter) {
  std::string file(KEYPAD_CHART_FILE_SIZE, '\0');
  put(file, 0, 0, "Upper");
  // Exactly 40 bytes with the digit; then a two-byte character that would
  // end past byte 40.
  key(file, 0, 3, std::string(37, 'A') + "\xC3\x84");
  key(file, 0, 4, std::string(39, 'B') + "\xC3\x84");
  root.writeFile(KEYPAD_CHART_PATH, file);
  ASSERT_EQ(0, GUI_LoadKeypadCharts());
  EXPECT_EQ(std::string(37, 'A') + "\xC3\x84" + "3", GUI_KeyLabel(3));
  EXPECT_EQ(std::string(39, 'B'), GUI_KeyLabel(4));
}

TEST_F(ChartsTest, ShortOrMissingFileGivesTheBuiltInCharts) {
  root.writeFile(KEYPAD_CHART_PATH, std::string(KEYPAD_CHART_FILE_SIZE - 1, '\0'));
  EXPECT_EQ(-1, GUI_LoadKeypadCharts());
  EXPECT_STREQ("ABC", GUI_KeypadChart(CHART_UPPER, 2));
  EXPECT_STREQ("ABC2", GUI_KeyLabel(2));
  std::remove(root.path(KEYPAD_CHART_PATH).c_str());
  EXPECT_EQ(-1, GUI_LoadKeypadCharts());
  EXPECT_STREQ("wxyz", GUI_KeypadChart(CHART_LOWER, 9));
  EXPECT_STREQ("0+ ,.'\"|_~`", GUI_KeypadChart(CHART_ALPHA, 0));
  EXPECT_STREQ("ABC", TextEntry_ChartKey(TEXTENTRY_UPPER, 2));
  EXPECT_STREQ("ABC2", TextEntry_ChartKey(TEXTENTRY_KEYLABELS, 2));
}

}  // namespace
