#include "hs/devices.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "hs/bytes.h"
#include "hs/device_paths.h"
#include "hs/testing/temp_root.h"

namespace {

namespace dev = hs::devices;

class DevicesTest : public hs::testing::RootTest {
 protected:
  void SetUp() override { dev::createStandIns(); }
};

TEST_F(DevicesTest, StandInsAreMadeBelowTheRoot) {
  struct stat st;
  ASSERT_EQ(stat(root.path("/dev/fb0").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 176 * 220 * 2);
  char target[32] = {};
  ASSERT_GT(readlink(root.path("/dev/root").c_str(), target, sizeof target - 1), 0);
  EXPECT_STREQ(target, "mtdblock/6");
  EXPECT_TRUE(root.exists("/dev/mtdblock/0"));
  EXPECT_FALSE(dev::isRealDevice(HS_DEV_WM8350));
  EXPECT_TRUE(dev::isRealDevice("/../../dev/null"));  // a character device
}

TEST_F(DevicesTest, ChipStandInAnswersAndRecords) {
  int fd = dev::open(HS_DEV_WM8350, O_RDWR);
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(dev::isStandIn(fd));
  dev::setState(HS_DEV_WM8350, "status", "9");
  uint8_t block[16] = {};
  ASSERT_EQ(dev::ioctl(fd, 18, block), 0);
  EXPECT_EQ(hs::loadU32le(block), 9u);
  for (const char* word : {"4294967295", "0xFFFFFFFF", "-1"}) {
    dev::setState(HS_DEV_WM8350, "status", word);
    ASSERT_EQ(dev::ioctl(fd, 18, block), 0);
    EXPECT_EQ(hs::loadU32le(block), 0xFFFFFFFFu) << word;  // the same on 32-bit hosts
  }
  hs::storeU32le(block, 1);
  hs::storeU32le(block + 4, 3);
  ASSERT_EQ(dev::ioctl(fd, 22, block), 0);
  EXPECT_EQ(dev::state(HS_DEV_WM8350, "led1"), "3 0 0");
  dev::failRequest(HS_DEV_WM8350, 18, EPERM);
  errno = 0;
  EXPECT_EQ(dev::ioctl(fd, 18, block), -1);
  EXPECT_EQ(errno, EPERM);
  dev::clearState(HS_DEV_WM8350, "fail.18");
  EXPECT_EQ(dev::ioctl(fd, 18, block), 0);
  EXPECT_EQ(dev::close(fd), 0);
  EXPECT_FALSE(dev::isStandIn(fd));
  std::remove(root.path("/dev/WM8350").c_str());
  EXPECT_EQ(dev::open(HS_DEV_WM8350, O_RDWR), -1);
}

TEST_F(DevicesTest, StandInClockKeepsItsOffsetAndNeverTheHostClock) {
  time_t before = time(nullptr);
  ASSERT_EQ(dev::setSystemTime(1204553100), 0);
  EXPECT_LE(time(nullptr) - before, 2);  // the host clock did not move
  int64_t sec = 0;
  dev::timeOfDay(&sec, nullptr);
  EXPECT_LE(std::llabs(sec - 1204553100), 2);
  int fd = dev::open(HS_PROC_TOD, O_RDONLY);
  uint8_t tv[8] = {};
  ASSERT_EQ(dev::ioctl(fd, 0x8002, tv), 0);
  EXPECT_LE(std::llabs(static_cast<int32_t>(hs::loadU32le(tv)) - 1204553100LL), 2);
  dev::close(fd);
}

}  // namespace
