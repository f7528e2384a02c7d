// The interface request as it reaches the driver, byte by byte.
#include <gtest/gtest.h>

#include <cstring>

#include "hs/bytes.h"
#include "support/sim_fixture.h"
#include "wlanadapter/adapter.h"
#include "wlanadapter/ipc.h"
#include "wlandrv/port.h"

using namespace wltest;

namespace {

class RequestChannelTest : public SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    adapter = new CWL_WLAN_AdapterAPI("wlan0");
    ASSERT_TRUE(adapter->ChannelOpen());
  }
  void TearDown() override {
    delete adapter;
    SimTest::TearDown();
  }
  const wlandrv::SimRequest& only() {
    auto all = sim.requests();
    EXPECT_EQ(1u, all.size());
    last = all.empty() ? wlandrv::SimRequest{} : all.back();
    return last;
  }
  CWL_WLAN_AdapterAPI* adapter = nullptr;
  wlandrv::SimRequest last;
};

TEST_F(RequestChannelTest, FrameLayoutForEachDirection) {
  // Input of 2 bytes, no output: inline data, the rest of the word keeps the fill.
  uint8_t two[2] = {0xA1, 0xB2};
  EXPECT_EQ(0, IPC_DeviceIoControl("wlan0", 0x223078, two, 2, nullptr, 0, nullptr));
  const auto& set = only();
  EXPECT_EQ(wlandrv::kIoctlSetGet, set.number);
  const uint8_t expected[32] = {'w', 'l', 'a', 'n', '0', 0,    0,    0,    0,    0,   0,
                                0,   0,   0,   0,   0,   0x78, 0x30, 0x22, 0x00, 2,   0,
                                0,   0,   2,   0,   0,   0,    0xA1, 0xB2, 0xFE, 0xFE};
  EXPECT_EQ(0, std::memcmp(expected, set.frame.data(), 32));
  sim.clearRequests();

  // Output of 6 bytes only: the get ioctl, the output buffer by address.
  sim.setAnswer(0x222004, bytes({1, 2, 3, 4, 5, 6}));
  uint8_t six[6] = {};
  uint32_t returned = 0;
  EXPECT_EQ(0, IPC_DeviceIoControl("wlan0", 0x222004, nullptr, 0, six, 6, &returned));
  const auto& get = only();
  EXPECT_EQ(wlandrv::kIoctlGet, get.number);
  EXPECT_EQ(1u, get.flags);
  EXPECT_EQ(6u, get.length);
  EXPECT_EQ(bytes({1, 2, 3, 4, 5, 6}), std::vector<uint8_t>(six, six + 6));
  EXPECT_EQ(6u, returned);
  sim.clearRequests();

  // Input and output of 4 bytes each: an 8-byte temporary buffer.
  sim.setAnswer(0x224C08, bytes({9, 8, 7, 6}));
  uint8_t in[4] = {1, 0, 0, 0}, out[4] = {};
  EXPECT_EQ(0, IPC_DeviceIoControl("wlan0", 0x224C08, in, 4, out, 4, &returned));
  const auto& both = only();
  EXPECT_EQ(wlandrv::kIoctlSetGet, both.number);
  EXPECT_EQ(3u, both.flags);
  EXPECT_EQ(8u, both.length);
  EXPECT_EQ(bytes({1, 0, 0, 0, 0, 0, 0, 0}), both.input);
  EXPECT_EQ(bytes({9, 8, 7, 6}), std::vector<uint8_t>(out, out + 4));
  sim.clearRequests();

  // Neither: a command; the data word is 0.
  EXPECT_EQ(0, IPC_DeviceIoControl("wlan0", 0x22201C, nullptr, 0, nullptr, 0, nullptr));
  const auto& cmd = only();
  EXPECT_EQ(wlandrv::kIoctlSetGet, cmd.number);
  EXPECT_EQ(0u, hs::loadU32le(cmd.frame.data() + 20));
  EXPECT_EQ(0u, hs::loadU32le(cmd.frame.data() + 28));
}

TEST_F(RequestChannelTest, ShortAnswersComeBackInline) {
  sim.setAnswer(0x222C0C, u32(11));
  uint8_t word[4] = {};
  uint32_t returned = 0;
  EXPECT_EQ(0, IPC_DeviceIoControl("wlan0", 0x222C0C, nullptr, 0, word, 4, &returned));
  EXPECT_EQ(11u, hs::loadU32le(word));
  EXPECT_EQ(4u, returned);
}

TEST_F(RequestChannelTest, InterfaceNameIsBoundedAtSixteen) {
  EXPECT_EQ(0,
            IPC_DeviceIoControl("abcdefghijklmnopqrst", 0x22201C, nullptr, 0, nullptr, 0, nullptr));
  EXPECT_EQ(0, std::memcmp("abcdefghijklmnop", only().frame.data(), 16));
}

TEST_F(RequestChannelTest, CombinedRequestSizeLimit) {
  std::vector<uint8_t> in(4), out(0xFFFF);
  testing::internal::CaptureStderr();
  EXPECT_EQ(-12, IPC_DeviceIoControl("wlan0", 0x223860, in.data(), 4, out.data(), 0xFFFF, nullptr));
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(std::string::npos,
            err.find("Max. size for SET_GET ioctl - 65535 bytes (sizeIn=4, sizeOut=65535)"));
  EXPECT_TRUE(sim.requests().empty());
  EXPECT_EQ(0, IPC_DeviceIoControl("wlan0", 0x223860, in.data(), 4, out.data(), 0xFFFE, nullptr));
  EXPECT_EQ(0xFFFEu, only().length);
}

TEST_F(RequestChannelTest, FailureLeavesOutputAlone) {
  sim.setFailure(0x22302C, -1);
  uint8_t out[4] = {0x55, 0x55, 0x55, 0x55};
  uint32_t returned = 77;
  EXPECT_EQ(-1, IPC_DeviceIoControl("wlan0", 0x22302C, nullptr, 0, out, 4, &returned));
  EXPECT_EQ(bytes({0x55, 0x55, 0x55, 0x55}), std::vector<uint8_t>(out, out + 4));
  EXPECT_EQ(77u, returned);
}

// A driver that reports the size it needed: the caller gets what fits, the
// request succeeds and the returned length is the reported one.
TEST_F(RequestChannelTest, AnswerLongerThanTheBufferComesBackCut) {
  struct Case {
    bool withInput;
    uint32_t size;
    uint32_t reported;
  } cases[] = {{true, 12, 13}, {false, 12, 200}, {false, 4, 9}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reported);
    std::vector<uint8_t> answer(c.size);
    for (uint32_t i = 0; i < c.size; ++i) answer[i] = static_cast<uint8_t>(0xA0 + i);
    sim.setAnswer(0x223898, answer);
    sim.setReportedLength(0x223898, c.reported);
    std::vector<uint8_t> in(c.size, 1), out(c.size, 0x33);
    uint32_t returned = 5;
    int r = IPC_DeviceIoControl("wlan0", 0x223898, c.withInput ? in.data() : nullptr, c.size,
                                out.data(), c.size, &returned);
    EXPECT_EQ(0, r);
    EXPECT_EQ(c.reported, returned);
    EXPECT_EQ(answer, out);
  }
}

TEST_F(RequestChannelTest, NoRequestSocketAndClosedChannel) {
  delete adapter;
  adapter = nullptr;
  testing::internal::CaptureStderr();
  EXPECT_EQ(-22, IPC_DeviceIoControl("wlan0", 0x22201C, nullptr, 0, nullptr, 0, nullptr));
  EXPECT_NE(std::string::npos, testing::internal::GetCapturedStderr().find("**Socket error**"));
  IPC_CHANNEL closed;
  EXPECT_EQ(-2, IPC_ChannelRequest(&closed, 0x22201C, nullptr, 0, nullptr, 0, nullptr));
  EXPECT_TRUE(sim.requests().empty());
  adapter = new CWL_WLAN_AdapterAPI("wlan0");
}

TEST(RealPortTest, BufferAddressMustFitTheDriversWord) {
  // Without the handset's driver the kernel refuses the request; on a 64-bit
  // host a buffer by address cannot be named at all.
  wlandrv::setActivePort(nullptr);
  CWL_WLAN_AdapterAPI lo("lo");
  uint8_t frame[6];
  int r = IPC_DeviceIoControl("lo", 0x222004, nullptr, 0, frame, 6, nullptr);
  EXPECT_LT(r, 0);
  uint8_t word[4];
  EXPECT_LT(IPC_DeviceIoControl("lo", 0x222C0C, nullptr, 0, word, 4, nullptr), 0);
}

}  // namespace
