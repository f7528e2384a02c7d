#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "hs/testing/temp_root.h"
#include "ui/skin.h"
#include "ui/skin_pictures.h"

namespace {

StatusItem item(int level, int id, int mask, const char* text, int duration = 0, int value = 0) {
  StatusItem s{};
  s.level = static_cast<uint8_t>(level);
  s.id = id;
  s.mask = mask;
  s.duration = static_cast<uint16_t>(duration);
  s.value = static_cast<uint8_t>(value);
  std::snprintf(s.text, sizeof(s.text), "%s", text);
  return s;
}

struct Step {
  StatusItem in;
  int changed;
  const char* top;
  int count;
};

class StatusQueueTest : public hs::testing::RootTest {
 protected:
  void SetUp() override { Status_Reset(); }
  void run(const std::vector<Step>& steps) {
    for (size_t i = 0; i < steps.size(); ++i) {
      EXPECT_EQ(Status_Queue(&steps[i].in), steps[i].changed) << "step " << i;
      ASSERT_NE(Status_Top(), nullptr);
      EXPECT_STREQ(Status_Top()->text, steps[i].top) << "step " << i;
      EXPECT_EQ(Status_Count(), steps[i].count) << "step " << i;
    }
  }
};

TEST_F(StatusQueueTest, Cases) {
  const int m = static_cast<int>(0xFFFF0000);
  // Equal id, mask and text: one item. A different text replaces the older.
  run({{item(1, 0, m, "a"), 1, "a", 1},
       {item(1, 0, m, "a"), 0, "a", 1},
       {item(1, 0, m, "b"), 1, "b", 1}});
  Status_Reset();
  // A level-5 item over a level-1 item is shown; a level-0 item goes below.
  run({{item(1, 0, m, "low"), 1, "low", 1},
       {item(5, 7, -1, "high"), 1, "high", 2},
       {item(0, 0, m, "lowest"), 0, "high", 3}});
  // Same level with a non-zero duration stays above a new item.
  Status_Reset();
  run({{item(2, 1, -1, "timed", 5), 1, "timed", 1}, {item(2, 2, -1, "plain"), 0, "timed", 2}});
  // An empty text removes a matching item and adds nothing.
  Status_Reset();
  run({{item(1, 0, m, "x"), 1, "x", 1}, {item(4, 3, m, "y"), 1, "y", 2}});
  EXPECT_EQ(Status_Queue(&(const StatusItem&)item(4, 3, m, "")), 1);
  EXPECT_STREQ(Status_Top()->text, "x");
}

TEST_F(StatusQueueTest, TwentyFirstIsDropped) {
  for (int i = 0; i < 20; ++i) {
    StatusItem s = item(1, i, -1, ("t" + std::to_string(i)).c_str());
    Status_Queue(&s);
  }
  EXPECT_EQ(Status_Count(), 20);
  StatusItem s = item(1, 99, -1, "late");
  EXPECT_EQ(Status_Queue(&s), 0);
  EXPECT_EQ(Status_Count(), 20);
  EXPECT_STREQ(Status_Top()->text, "t19");
}

TEST(StatusIcons, RecordsNamePicturesOfTheList) {
  EXPECT_EQ(Status_IconIndex(0), nullptr);
  EXPECT_EQ(Status_IconIndex(10), nullptr);
  for (int v = 1; v <= 9; ++v) {
    const uint8_t* r = Status_IconIndex(v);
    ASSERT_NE(r, nullptr);
    const char* name = reinterpret_cast<const char*>(r + hs::skin::kStatusIconNameOffset);
    EXPECT_NE(hs::skin::findPicture(name), nullptr) << name;
    EXPECT_GE(r[0], 1);
  }
  size_t n = 0;
  const hs::skin::BuiltinIcon* icons = hs::skin::builtinIcons(&n);
  for (size_t i = 0; i < n; ++i) EXPECT_NE(hs::skin::findPicture(icons[i].picture), nullptr);
  EXPECT_EQ(hs::skin::builtinIconIndex("progress"), 0);
  EXPECT_EQ(hs::skin::builtinIconIndex("nothing"), -1);
}

}  // namespace

namespace {

// Each second counts down the shown item only; at its end it leaves and the
// one under it shows (a timed item queues under a timed one of its level); an
// item without a duration stays.
TEST_F(StatusQueueTest, ShownItemExpiresAfterItsSeconds) {
  StatusItem stays = item(1, 0x10, -1, "stays");
  StatusItem two = item(5, 0x20, -1, "two", 2);
  StatusItem one = item(5, 0x30, -1, "one", 1);
  Status_Queue(&stays);
  Status_Queue(&two);
  Status_Queue(&one);
  const struct {
    int changed;
    const char* top;
  } ticks[] = {{0, "two"}, {1, "one"}, {1, "stays"}, {0, "stays"}, {0, "stays"}};
  for (size_t i = 0; i < sizeof ticks / sizeof ticks[0]; ++i) {
    EXPECT_EQ(Status_CountDown(), ticks[i].changed) << "tick " << i;
    ASSERT_NE(Status_Top(), nullptr) << "tick " << i;
    EXPECT_STREQ(Status_Top()->text, ticks[i].top) << "tick " << i;
  }
  EXPECT_EQ(Status_Count(), 1);
  Status_Reset();
  EXPECT_EQ(Status_CountDown(), 0);
}

}  // namespace
