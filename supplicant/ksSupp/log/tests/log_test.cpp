#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ksLog.h"

namespace {

struct Line {
  int level;
  int category;
  std::string text;
  std::vector<uint8_t> data;
};
std::vector<Line> g_lines;

void Collect(int level, int category, const char* text, const void* data, uint32_t length) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  g_lines.push_back({level, category, text, std::vector<uint8_t>(p, p + length)});
}

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_lines.clear();
    EXPECT_EQ(0, KSSTK_SetLogCallback(Collect));
    EXPECT_EQ(0, KSSTK_SetLogLevel(4));
  }
  void TearDown() override {
    KSSTK_SetLogCallback(nullptr);
    KSSTK_SetLogLevel(0);
  }
};

TEST_F(LogTest, EachEntryHasItsLevelAndPassesCategoryAndData) {
  const uint8_t frame[3] = {1, 2, 3};
  ksLogError(2, frame, 3, "e %d\n", 1);
  ksLogWarning(1, nullptr, 0, "w");
  ksLogInfo(0, nullptr, 0, "i");
  ksLogDetail(3, nullptr, 0, "d");
  ASSERT_EQ(4u, g_lines.size());
  EXPECT_EQ(1, g_lines[0].level);
  EXPECT_EQ(2, g_lines[0].category);
  EXPECT_EQ("e 1\n", g_lines[0].text);
  EXPECT_EQ(std::vector<uint8_t>(frame, frame + 3), g_lines[0].data);
  EXPECT_EQ(2, g_lines[1].level);
  EXPECT_EQ(3, g_lines[2].level);
  EXPECT_EQ(4, g_lines[3].level);
  EXPECT_EQ(3, g_lines[3].category);
}

TEST_F(LogTest, LongTextIsCutTo2047AndPercentPassesUnchanged) {
  std::string longText(3000, 'x');
  ksLogInfo(0, nullptr, 0, "%s", longText.c_str());
  ksLogInfo(0, nullptr, 0, "%s", "100%d done %s");
  ASSERT_EQ(2u, g_lines.size());
  EXPECT_EQ(std::string(2047, 'x'), g_lines[0].text);
  EXPECT_EQ("100%d done %s", g_lines[1].text);
}

TEST_F(LogTest, LevelGatesCallersAndNullCallbackIsSilent) {
  KSSTK_SetLogLevel(0);
  EXPECT_FALSE(ksLogEnabled(KS_LOG_ERROR));
  KSSTK_SetLogLevel(2);
  EXPECT_TRUE(ksLogEnabled(KS_LOG_WARNING));
  EXPECT_FALSE(ksLogEnabled(KS_LOG_INFO));
  KSSTK_SetLogCallback(nullptr);
  ksLogError(0, nullptr, 0, "nobody hears this");
  EXPECT_TRUE(g_lines.empty());
}

}  // namespace
