#include "ui/battery.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <string>
#include <vector>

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
int gLevel = 3;
int gRequests = 0;
long long gNow = 0;
std::vector<std::string> gLogs;
int level() {
  return gLevel;
}
void request() {
  ++gRequests;
}
long long now() {
  return gNow;
}
void logText(const char* text) {
  gLogs.push_back(text);
}

class BatteryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BatteryPort p{charger, status, media, shutdown, alert, level, request, now, logText};
    GUI_SetBatteryPort(&p);
    GUI_BatteryFilterReset();
    GUI_BatteryTimerReset();
    gCharger = 0;
    gStatus = 9;
    gShutdowns = gAlerts = 0;
    gLevel = 3;
    gRequests = 0;
    gLogs.clear();
    setenv("TZ", "UTC", 1);
    tzset();
    struct tm t {};
    t.tm_year = 126;  // 2026-01-02 03:04:05
    t.tm_mon = 0;
    t.tm_mday = 2;
    t.tm_hour = 3;
    t.tm_min = 4;
    t.tm_sec = 5;
    gNow = static_cast<long long>(timegm(&t));
  }
  // Runs the timer for n seconds; the readings it asked for.
  int seconds(int n) {
    const int before = gRequests;
    for (int i = 0; i < n; ++i) GUI_BatteryTimer();
    return gRequests - before;
  }
  bool logged(const std::string& text) const {
    for (const auto& l : gLogs)
      if (l == text) return true;
    return false;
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

TEST_F(BatteryTest, TimerReadsEachSecondAtStartThenAtTheLevelsInterval) {
  EXPECT_EQ(3, seconds(3));
  EXPECT_FALSE(GUI_BatteryReadingsWanted());
  EXPECT_EQ(gLogs.at(0), "**** batchkstate change<-1:0>\n");
  EXPECT_EQ(gLogs.at(1), "<-|init batimer BatChk at 1/2/26 3:4:5 \n");
  for (int i = 0; i < 6; ++i) feed(3900);
  ASSERT_EQ(BAT_NORMAL, GUI_BatteryFilterState());
  // The change acts at once, then level 3 waits five minutes.
  gLogs.clear();
  EXPECT_EQ(1, seconds(1));
  EXPECT_TRUE(GUI_BatteryReadingsWanted());
  EXPECT_EQ(gLogs.at(0), "**** batchkstate change<0:1>\n");
  EXPECT_EQ(gLogs.at(1), "<-|battimer cbl:3 BatChk at 1/2/26 3:4:5 \n");
  EXPECT_EQ(gLogs.at(2), "Next BatChk would be 300 seconds later.[9]\n");
  EXPECT_EQ(0, seconds(299));
  EXPECT_EQ(1, seconds(1));
  // Charging, every level is read each minute.
  gStatus = 7;
  EXPECT_EQ(1, seconds(300));
  EXPECT_EQ(1, seconds(60));
  EXPECT_TRUE(logged("Next BatChk would be 60 seconds later.[7]\n"));
  gStatus = 9;
  gLevel = 7;  // not yet known
  EXPECT_EQ(1, seconds(60));
  EXPECT_EQ(GUI_BatteryTimerCountdown(), 60);
}

TEST_F(BatteryTest, TimerReadsEveryMinuteWhileTheFilterWatchesForShutdown) {
  for (int i = 0; i < 6; ++i) feed(3620);
  seconds(5);
  feed(3600);
  ASSERT_EQ(BAT_SHUTDOWN_WATCH, GUI_BatteryFilterState());
  gLogs.clear();
  EXPECT_EQ(1, seconds(1));
  EXPECT_FALSE(GUI_BatteryReadingsWanted());
  EXPECT_EQ(gLogs.at(0), "**** batchkstate change<1:3>\n");
  EXPECT_EQ(gLogs.at(1), "<-|shutdown batimer BatChk at 1/2/26 3:4:5 \n");
  EXPECT_EQ(0, seconds(59));
  EXPECT_EQ(1, seconds(1));
  EXPECT_EQ(2, seconds(120));
}

TEST_F(BatteryTest, TimerWarnsEveryTenthReadingAtLevelOneOnTheBattery) {
  for (int i = 0; i < 6; ++i) feed(3900);
  gLevel = 1;
  EXPECT_EQ(9, seconds(1 + 8 * 60));
  EXPECT_EQ(0, gAlerts);
  EXPECT_EQ(1, seconds(60));
  EXPECT_EQ(1, gAlerts);
  gCharger = 1;
  seconds(10 * 60);
  EXPECT_EQ(1, gAlerts);
}

}  // namespace
