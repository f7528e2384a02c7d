// The simulated driver served to another process's port over its socket.
#include "wlandrv/sim_link.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "hs/bytes.h"
#include "hs/testing/temp_root.h"
#include "wlandrv/sim_driver.h"

namespace {

class SimLinkTest : public hs::testing::RootTest {
 protected:
  void SetUp() override {
    server =
        std::thread([this] { served = wlandrv::serveSimDriver(driver, "/dev/wlandrv", stop); });
    for (int i = 0; i < 500 && !root.exists("/dev/wlandrv"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_TRUE(root.exists("/dev/wlandrv"));
  }
  void TearDown() override {
    stop = true;
    server.join();
    EXPECT_TRUE(served);
  }
  static void frameFor(uint8_t* frame, uint32_t code, uint32_t flags, uint32_t length) {
    std::memset(frame, 0xFE, wlandrv::kFrameSize);
    std::memset(frame, 0, 16);
    std::memcpy(frame, "wlan0", 5);
    hs::storeU32le(frame + wlandrv::kFrameCode, code);
    hs::storeU32le(frame + wlandrv::kFrameFlags, flags);
    hs::storeU32le(frame + wlandrv::kFrameLength, length);
    hs::storeU32le(frame + wlandrv::kFrameData, 0);
  }
  wlandrv::SimDriver driver;
  volatile bool stop = false;
  bool served = false;
  std::thread server;
};

TEST_F(SimLinkTest, RequestsTravelBothWays) {
  wlandrv::SimLinkPort port;
  uint8_t frame[wlandrv::kFrameSize];

  // A set by address, then its read-back by address.
  uint8_t ssid[36] = {3, 0, 0, 0, 'a', 'b', 'c'};
  frameFor(frame, 0x222014, wlandrv::kFlagInput, 36);
  ASSERT_EQ(0, port.request(-1, wlandrv::kIoctlSetGet, frame, ssid, sizeof ssid));
  uint8_t out[36] = {};
  frameFor(frame, 0x222010, wlandrv::kFlagOutput, 36);
  ASSERT_EQ(0, port.request(-1, wlandrv::kIoctlGet, frame, out, sizeof out));
  EXPECT_EQ(0, std::memcmp(ssid, out, 36));
  EXPECT_EQ(36u, hs::loadU32le(frame + wlandrv::kFrameLength));

  // A short answer inline, and a failure passed on.
  driver.setAnswer(0x222C0C, {6, 0, 0, 0});
  frameFor(frame, 0x222C0C, wlandrv::kFlagOutput, 4);
  ASSERT_EQ(0, port.request(-1, wlandrv::kIoctlGet, frame, nullptr, 0));
  EXPECT_EQ(6u, hs::loadU32le(frame + wlandrv::kFrameData));
  driver.setFailure(0x22201C, -1);
  frameFor(frame, 0x22201C, 0, 0);
  EXPECT_EQ(-1, port.request(-1, wlandrv::kIoctlSetGet, frame, nullptr, 0));
  // The wrong ioctl for the direction is refused as the driver does.
  frameFor(frame, 0x222C0C, wlandrv::kFlagOutput, 4);
  EXPECT_EQ(-1, port.request(-1, wlandrv::kIoctlSetGet, frame, nullptr, 0));
  EXPECT_EQ(5u, driver.requests().size());
}

TEST(SimDriverTest, EventMessageLayout) {
  wlandrv::SimRegistration reg;
  for (size_t i = 0; i < reg.record.size(); ++i) reg.record[i] = static_cast<uint8_t>(i);
  auto m = wlandrv::SimDriver::eventMessage(reg, {0xAA, 0xBB});
  ASSERT_EQ(16u + 24 + 4 + 2, m.size());
  EXPECT_EQ(m.size(), hs::loadU32le(m.data()));
  EXPECT_NE(2u, hs::loadU16le(m.data() + 4));
  EXPECT_EQ(0, std::memcmp(reg.record.data(), m.data() + 16, 24));
  EXPECT_EQ(2u, hs::loadU32le(m.data() + 40));
  EXPECT_EQ(0xAA, m[44]);
}

}  // namespace
