#include "lib5347/util.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "hs/bytes.h"
#include "hs/device_paths.h"
#include "hs/devices.h"
#include "hs/testing/temp_root.h"
#include "lib5347/shrec.h"

namespace {

namespace dev = hs::devices;

class UtilTest : public hs::testing::RootTest {
 protected:
  void SetUp() override { dev::createStandIns(); }
};

TEST_F(UtilTest, UtilityRecordFieldsAreSetOnCreateAndOnReuse) {
  rmGUtilVarStruct();
  ASSERT_EQ(initGUtilVarStruct(), 1);
  uint8_t junk = 0x77;
  ASSERT_EQ(setGUtilVarVal(1, 1, &junk), 0);
  ASSERT_EQ(setGUtilVarIntVal(3, 0, 0x12345678), 0);
  EXPECT_EQ(initGUtilVarStruct(), 0);  // found, fields written again

  void* p = nullptr;
  int semid = -1;
  ASSERT_EQ(getGUtilVarPoint(&p, &semid), 0);
  hs::ByteReader r(p, GUTIL_SHM_SIZE);
  EXPECT_EQ(r.u32leAt(0), 0u);
  EXPECT_EQ(r.u8At(10), 0xFF);
  EXPECT_EQ(r.fixedStringAt(11, 12), "KORVALD.zup");
  EXPECT_EQ(r.u8At(22), 0);
  ASSERT_EQ(releaseGUtilVarPoint(p, semid), 0);
  char name[16] = {};
  ASSERT_EQ(getGUtilVarVal(0, 11, name), 0);
  EXPECT_STREQ(name, "KORVALD.zup");
  rmGUtilVarStruct();
  EXPECT_EQ(getGUtilVarVal(0, 11, name), -1);
}

TEST_F(UtilTest, SleepsAndTasks) {
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(NU_Sleep(5), 0);
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(50));
  EXPECT_EQ(NU_Sleep_Usec(-1), -1);

  static std::atomic<int> ran{0};
  ran = 0;
  unsigned long t1 = SpawnTask(
      "t1", [] { ran += 1; }, 4096, 10, 0);
  static int arg = 41;
  unsigned long t2 = SpawnTaskEx(
      "t2", [](void* a) { ran += *static_cast<int*>(a); }, 4096, 10, 0, 0, &arg);
  EXPECT_NE(t1, 0u);
  EXPECT_NE(t2, 0u);
  EXPECT_EQ(SpawnTask("t3", nullptr, 0, 0, 0), 0u);
  for (int i = 0; i < 500 && ran != 42; ++i) usleep(1000);
  EXPECT_EQ(ran, 42);
}

TEST_F(UtilTest, CompatibilityFunctions) {
  const uint8_t bytes[] = {0x80, 0x01};
  EXPECT_EQ(cksum_n(bytes, 2), -127);
  EXPECT_STREQ(userValueGetPtr(), "0");
  auto* p = static_cast<uint8_t*>(NuCalloc(64));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(p[i], 0);
  NuFree(p);
  DMC_Deallocate_Memory(NuMalloc(8));
  EXPECT_EQ(nprintf("%s %d", "x", 1), 3);
}

TEST_F(UtilTest, BootCookie) {
  EXPECT_EQ(SetCookie("bl_action", 2), 0);
  EXPECT_EQ(root.readFile("/proc/vlox_cookie"), "bl_action 2");
  EXPECT_EQ(SetCookie("vlox_retry_count", 13), 0);
  EXPECT_EQ(root.readFile("/proc/vlox_cookie"), "vlox_retry_count 13");
  EXPECT_EQ(SetPowerOffCookie(), 0);
  EXPECT_EQ(root.readFile("/proc/vlox_cookie"), "bl_action 2");

  // A refused name never opens the file: with no file at all it still says -1.
  std::remove(root.path("/proc/vlox_cookie").c_str());
  EXPECT_EQ(SetCookie("bl_actionx", 2), -1);
  EXPECT_EQ(SetCookie(nullptr, 2), -1);
  EXPECT_FALSE(root.exists("/proc/vlox_cookie"));
  EXPECT_EQ(SetCookie("bl_action", 2), -1);
}

TEST_F(UtilTest, OsModeFromRootLinkAndEnvironment) {
  struct Case {
    const char* link;
    const char* sim;
    int mode;
  };
  const Case cases[] = {{"mtdblock/6", nullptr, 0},  {"mtdblock/4", nullptr, 1},
                        {"mtdblock/2", "VLOX", 2},   {"mtdblock/2", "VLOXR", 3},
                        {"mtdblock/2", "other", -1}, {"mtdblock/2", nullptr, -1},
                        {nullptr, "VLOX", -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << (c.link ? c.link : "(none)") << " " << (c.sim ? c.sim : "-"));
    std::string link = root.path("/dev/root");
    unlink(link.c_str());
    if (c.link) {
      ASSERT_EQ(symlink(c.link, link.c_str()), 0);
    }
    if (c.sim)
      setenv("OS_SIM", c.sim, 1);
    else
      unsetenv("OS_SIM");
    EXPECT_EQ(GetCurrentOsMode(), c.mode);
  }
  unsetenv("OS_SIM");
}

TEST_F(UtilTest, ProtectMtdLocksAndUnlocksRegions) {
  MtdRegion region = {0x20000, 0x10000};
  EXPECT_EQ(ProtectMtd(&region, 1), 0);
  EXPECT_EQ(dev::state(HS_PROC_MTD, "region.131072.65536"), "locked");
  EXPECT_EQ(ProtectMtd(&region, 0), 0);
  EXPECT_EQ(dev::state(HS_PROC_MTD, "region.131072.65536"), "unlocked");
  dev::failRequest(HS_PROC_MTD, MTD_MEMLOCK, EPERM);
  EXPECT_EQ(ProtectMtd(&region, 1), -1);
  std::remove(root.path("/proc/vlox_mtd").c_str());
  EXPECT_EQ(ProtectMtd(&region, 0), -1);
}

TEST_F(UtilTest, RealTimeClockRecordAndFailures) {
  struct tm t = {};
  t.tm_sec = 7;
  t.tm_min = 5;
  t.tm_hour = 14;
  t.tm_mday = 3;
  t.tm_mon = 2;
  t.tm_year = 108;
  EXPECT_EQ(updateRTCTime(&t), 0);
  EXPECT_EQ(t.tm_mon, 2);  // the caller's record is left alone
  EXPECT_EQ(dev::state(HS_DEV_WM8350, "rtc"), "7 5 14 3 3 2008");
  struct tm out = {};
  EXPECT_EQ(getRTCTime(&out), 0);
  EXPECT_EQ(out.tm_mon, 3);
  EXPECT_EQ(out.tm_year, 2008);
  EXPECT_EQ(out.tm_hour, 14);

  EXPECT_EQ(updateRTCTime(nullptr), -1);
  EXPECT_EQ(getRTCTime(nullptr), -1);
  dev::failRequest(HS_DEV_WM8350, 45, EIO);
  EXPECT_EQ(updateRTCTime(&t), -2);
  dev::failRequest(HS_DEV_WM8350, 46, EIO);
  EXPECT_EQ(getRTCTime(&out), 0);  // a failed read is only logged
  std::remove(root.path("/dev/WM8350").c_str());
  EXPECT_EQ(updateRTCTime(&t), -1);
  EXPECT_EQ(getRTCTime(&out), -1);
}

TEST_F(UtilTest, TimeFile) {
  root.makeDirs("/voice");
  EXPECT_EQ(write_time_file("/voice/validity_time", "030314052008", 12), 0);
  EXPECT_EQ(root.readFile("/voice/validity_time"), "030314052008");
  EXPECT_EQ(write_time_file("/voice/validity_time", "0303", 4), -1);
  EXPECT_EQ(write_time_file(nullptr, "030314052008", 12), -1);
  EXPECT_EQ(write_time_file("/voice/validity_time", nullptr, 12), -1);
  EXPECT_EQ(write_time_file("/nodir/validity_time", "030314052008", 12), -1);
}

// The clock device stays open for the life of the process, so every clock case
// shares one root.
class ClockTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ = new hs::testing::TempRoot;
    dev::createStandIns();
    setenv("TZ", "UTC", 1);
    tzset();
  }
  static void TearDownTestSuite() {
    delete root_;
    root_ = nullptr;
  }
  static hs::testing::TempRoot* root_;
};
hs::testing::TempRoot* ClockTest::root_ = nullptr;

TEST_F(ClockTest, ReadsTheClockDevice) {
  struct timeval tv = {};
  long now = lib_getCurrTimeAndDate(&tv);
  EXPECT_EQ(now, tv.tv_sec);
  EXPECT_LE(std::abs(now - static_cast<long>(time(nullptr))), 2);
  struct timespec mono;
  clock_gettime(CLOCK_MONOTONIC, &mono);
  EXPECT_LE(std::abs(lib_getSystemClock(nullptr) - static_cast<long>(mono.tv_sec)), 2);
}

TEST_F(ClockTest, SettingTheTimeRefusesBefore2000AndRecordsTheRest) {
  time_t early = 946684800;
  EXPECT_EQ(lib_setCurrentTime(&early), -1);
  EXPECT_EQ(dev::state(HS_PROC_TOD, "set"), "");
  EXPECT_EQ(dev::state(HS_DEV_WM8350, "rtc"), "");

  // 2008-03-03 14:05:00 UTC.
  time_t t = 1204553100;
  EXPECT_EQ(lib_userSetTimeAndDate(&t), 0);
  EXPECT_EQ(dev::state(HS_PROC_TOD, "set"), "1204553100");
  EXPECT_EQ(dev::state(HS_PROC_TOD, "systime"), "1204553100");
  EXPECT_EQ(dev::state(HS_DEV_WM8350, "rtc").substr(2), "5 14 3 3 2008");
  EXPECT_LE(std::abs(lib_getCurrTimeAndDate(nullptr) - 1204553100L), 2);
  std::string saved = root_->readFile("/voice/validity_time");
  EXPECT_EQ(saved.substr(0, 6), "030314");
  EXPECT_EQ(saved.substr(8), "2008");
  EXPECT_EQ(saved.size(), 12u);
}

TEST_F(ClockTest, SnapshotBefore2000ReturnsTheTime) {
  dev::setState(HS_PROC_TOD, "offset", std::to_string(946684000L - time(nullptr)));
  long now = save_RTC_snapshot();
  EXPECT_GE(now, 946684000L);
  EXPECT_LE(now, 946684800L);
  dev::clearState(HS_PROC_TOD, "offset");
}

}  // namespace
