#include "ui/battery.h"

#include <gtest/gtest.h>

namespace {

int gCharger = 0;
int gStatus = 9;
int gShutdowns = 0;
int gAlerts = 0;
int charger() {
  return gCharger;
}
int status() {
  return gStatus;
}
int media() {
  return 0;
}
void shutdown() {
  ++gShutdowns;
}
void alert() {
  ++gAlerts;
}

class BatteryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BatteryPort p{charger, status, media, shutdown, alert};
    GUI_SetBatteryPort(&p);
    GUI_BatteryFilterReset();
    gCharger = 0;
    gStatus = 9;
    gShutdowns = gAlerts = 0;
  }
  int feed(int mv) {
    int v = mv;
    GUI_BatteryFilter(&v);
    return v;
  }
};

TEST_F(BatteryTest, ReadingsOutsideTheRangeAreRejected) {
  const struct {
    int mv, rc;
  } cases[] = {{3000, -1}, {4300, -1}, {3001, 0}, {4299, 0}, {0, -1}, {-5, -1}};
  for (auto c : cases) {
    int v = c.mv;
    EXPECT_EQ(c.rc, GUI_BatteryFilter(&v)) << c.mv;
  }
}

TEST_F(BatteryTest, InitAveragesSixThenFiltersAndRejectsJumps) {
  for (int mv : {3800, 3900, 3800, 3900, 3800}) feed(mv);
  EXPECT_EQ(BAT_INIT, GUI_BatteryFilterState());
  EXPECT_EQ(3850, feed(3900));  // (3800*3 + 3900*3) / 6
  EXPECT_EQ(BAT_NORMAL, GUI_BatteryFilterState());
  EXPECT_EQ((3950 + 3 * 3850) / 4, feed(3950));
  // A jump of more than 1500 from the filtered value is a bad reading.
  GUI_BatteryFilterReset();
  for (int i = 0; i < 6; ++i) feed(3010);
  int v = 4290;
  EXPECT_EQ(0, GUI_BatteryFilter(&v));
  GUI_BatteryFilterReset();
}

TEST_F(BatteryTest, LowAverageAtStartShutsDownWithoutACharger) {
  for (int i = 0; i < 6; ++i) feed(3400);
  EXPECT_EQ(1, gShutdowns);
  GUI_BatteryFilterReset();
  gCharger = 1;
  for (int i = 0; i < 6; ++i) feed(3400);
  EXPECT_EQ(1, gShutdowns);
}

TEST_F(BatteryTest, ShutdownWatchAlertsEverySecondSampleAndShutsDownOnAFullLowWindow) {
  for (int i = 0; i < 6; ++i) feed(3620);
  feed(3600);
  EXPECT_EQ(BAT_SHUTDOWN_WATCH, GUI_BatteryFilterState());
  EXPECT_EQ(1, GUI_ChargingMode());
  for (int i = 0; i < 10; ++i) feed(3600);
  EXPECT_EQ(5, gAlerts);
  EXPECT_EQ(1, gShutdowns);
}

TEST_F(BatteryTest, LevelsMoveByTheThresholdTable) {
  const struct {
    int level, mv, charger, want;
  } cases[] = {
      {1, 3650, 0, 1},                                    // between down 3570 and up 3670
      {1, 3560, 0, 0}, {1, 3680, 0, 2}, {0, 4200, 0, 5},  // climbs in one update
      {5, 3960, 0, 4}, {5, 4000, 1, 4}, {3, 3990, 1, 3},
      {3, 3995, 1, 4}, {7, 3500, 0, 0},  // unknown level starts from 0
  };
  for (auto c : cases)
    EXPECT_EQ(c.want, GUI_NextBatteryLevel(c.level, c.mv, c.charger))
        << c.level << " " << c.mv << " " << c.charger;
}

}  // namespace
