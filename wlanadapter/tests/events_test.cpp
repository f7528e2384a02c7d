// Driver events: registration through the adapter, delivery over real
// netlink sockets, and the checks every received message goes through.
#include <gtest/gtest.h>
#include <linux/netlink.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

#include "hs/bytes.h"
#include "support/sim_fixture.h"
#include "wlanadapter/adapter.h"
#include "wlanadapter/ipc.h"

using namespace wltest;

namespace {

std::mutex g_mutex;
std::vector<std::vector<uint8_t>> g_events;

void onEvent(const uint8_t* event, uint32_t size) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_events.emplace_back(event, event + size);
}

size_t eventCount() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_events.size();
}

class EventsTest : public SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    {
      std::lock_guard<std::mutex> lock(g_mutex);
      g_events.clear();
    }
    adapter = WL_AdapterAcquire("wlan0", 1);
    reg.eventType = IPC_EVENT_EAPOL;
    reg.userWord = 0x12345678;
    reg.callback = onEvent;
    ASSERT_EQ(0, adapter->RegisterEvent(&reg));
  }
  void TearDown() override {
    adapter->UnregisterEvent(&reg);
    WL_AdapterRelease(adapter, 1);
    SimTest::TearDown();
  }
  wlandrv::SimRegistration held() { return sim.registrations().at(0); }
  // Sends a genuine event and waits for it, so every message sent before it
  // has been looked at.
  void flush() {
    size_t before = eventCount();
    ASSERT_EQ(1, sim.emitEvent(IPC_EVENT_EAPOL, bytes({0xEE})));
    ASSERT_TRUE(waitFor([&] { return eventCount() == before + 1; }));
  }
  CWL_WLAN_AdapterAPI* adapter = nullptr;
  IPC_EVENT_REGISTRATION reg;
};

TEST_F(EventsTest, RegistrationRecordAndDelivery) {
  auto r = held();
  EXPECT_EQ(IPC_EVENT_EAPOL, hs::loadU32le(r.record.data()));
  EXPECT_EQ(static_cast<uint32_t>(getpid()), hs::loadU32le(r.record.data() + 8));
  EXPECT_EQ(0u, hs::loadU32le(r.record.data() + 12));
  EXPECT_EQ(0x12345678u, hs::loadU32le(r.record.data() + 16));
  // The callback word is a handle, not the function's address.
  EXPECT_EQ(reg.callbackHandle, hs::loadU32le(r.record.data() + 20));
  EXPECT_NE(0u, reg.callbackHandle);
  EXPECT_EQ(r.id, reg.registrationId);

  std::vector<uint8_t> frame =
      cat(bytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0x88, 0x8E}), bytes({1, 0, 0, 4}));
  ASSERT_EQ(1, sim.emitEvent(IPC_EVENT_EAPOL, frame));
  ASSERT_TRUE(waitFor([] { return eventCount() == 1; }));
  std::lock_guard<std::mutex> lock(g_mutex);
  const auto& e = g_events[0];
  ASSERT_EQ(28 + frame.size(), e.size());
  EXPECT_EQ(IPC_EVENT_EAPOL, hs::loadU32le(e.data()));
  EXPECT_EQ(frame.size(), hs::loadU32le(e.data() + 24));
  EXPECT_EQ(frame, std::vector<uint8_t>(e.begin() + 28, e.end()));
}

TEST_F(EventsTest, UnboundIsAnsweredLocallyAndUnregisterStopsDelivery) {
  IPC_EVENT_REGISTRATION unbound;
  unbound.eventType = IPC_EVENT_UNBOUND;
  unbound.callback = onEvent;
  sim.clearRequests();
  EXPECT_EQ(0, adapter->RegisterEvent(&unbound));
  // The driver's unbound event names no registration; the one kept here receives it.
  ASSERT_EQ(1, sim.unbind());
  ASSERT_TRUE(waitFor([] { return eventCount() == 1; }));
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    EXPECT_EQ(IPC_EVENT_UNBOUND, hs::loadU32le(g_events[0].data()));
    g_events.clear();
  }
  EXPECT_EQ(0, adapter->UnregisterEvent(&unbound));
  EXPECT_TRUE(sim.requests().empty());
  ASSERT_EQ(1, sim.unbind());

  auto before = held();
  EXPECT_EQ(0, adapter->UnregisterEvent(&reg));
  EXPECT_EQ(0u, reg.callbackHandle);
  EXPECT_EQ(bytes({static_cast<int>(before.id), 0, 0, 0}),
            requestsWith(sim, IPC_CODE_UNREGISTER_EVENT).at(0).input);
  // The driver still sending under the old handle reaches nobody.
  testing::internal::CaptureStdout();
  ASSERT_TRUE(sim.sendNetlink(getpid(), wlandrv::SimDriver::eventMessage(before, {})));
  ASSERT_EQ(0, adapter->RegisterEvent(&reg));
  flush();
  EXPECT_NE(std::string::npos,
            testing::internal::GetCapturedStdout().find("ERROR Bad Callback pointer"));
  EXPECT_EQ(1u, eventCount());
}

TEST_F(EventsTest, EventFromAnotherUserIsRefused) {
  auto message = wlandrv::SimDriver::eventMessage(held(), bytes({1, 2, 3}));
  testing::internal::CaptureStderr();
  pid_t child = fork();
  if (child == 0) {
    // An unprivileged process may send to any netlink port id.
    if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0) _exit(2);
    int fd = socket(AF_NETLINK, SOCK_RAW, NETLINK_USERSOCK);
    sockaddr_nl to{};
    to.nl_family = AF_NETLINK;
    to.nl_pid = static_cast<uint32_t>(getppid());
    _exit(sendto(fd, message.data(), message.size(), 0, reinterpret_cast<sockaddr*>(&to),
                 sizeof to) == static_cast<ssize_t>(message.size())
              ? 0
              : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  if (WEXITSTATUS(status) == 2) {
    testing::internal::GetCapturedStderr();
    GTEST_SKIP() << "cannot drop privileges here";
  }
  ASSERT_EQ(0, WEXITSTATUS(status));
  flush();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(std::string::npos, err.find("refused: not from the driver"));
  EXPECT_EQ(1u, eventCount());
}

TEST_F(EventsTest, MalformedMessagesOverTheSocketAreDropped) {
  auto good = wlandrv::SimDriver::eventMessage(held(), bytes({1, 2, 3}));
  auto overlong = good;
  hs::storeU32le(overlong.data(), static_cast<uint32_t>(good.size() + 1));
  auto error = good;
  hs::storeU16le(error.data() + 4, NLMSG_ERROR);
  auto shortEvent = std::vector<uint8_t>(good.begin(), good.begin() + 16 + 20);
  hs::storeU32le(shortEvent.data(), 36);
  testing::internal::CaptureStderr();
  for (const auto& m : {bytes({1, 2, 3}), overlong, error, shortEvent})
    ASSERT_TRUE(sim.sendNetlink(getpid(), m));
  flush();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(std::string::npos, err.find("Error in recieved NetLink packet"));
  EXPECT_NE(std::string::npos, err.find("ERROR event size - 14"));
  EXPECT_EQ(1u, eventCount());
}

// The checks themselves, message by message, without the socket.
TEST_F(EventsTest, NetlinkAndEventChecks) {
  auto reg0 = held();
  auto event = [&](std::vector<uint8_t> data, uint32_t lengthWord) {
    auto m = wlandrv::SimDriver::eventMessage(reg0, data);
    hs::storeU32le(m.data() + 16 + 24, lengthWord);
    return m;
  };
  // The registration record alone, and with part of a length word.
  auto cut = [&](size_t eventSize) {
    auto m = event({}, 0);
    m.resize(16 + eventSize);
    hs::storeU32le(m.data(), static_cast<uint32_t>(m.size()));
    return m;
  };
  struct Case {
    const char* what;
    std::vector<uint8_t> message;
    uint32_t port;
    long uid;
    bool delivered;
    const char* log;
  } cases[] = {
      {"record only, 24 bytes", cut(24), 0, 0, true, nullptr},
      {"27 bytes", cut(27), 0, 0, true, nullptr},
      {"23 bytes", cut(23), 0, 0, false, "ERROR event size - 17"},
      {"genuine from root", event({1, 2}, 2), 77, 0, true, nullptr},
      {"genuine from the kernel", event({1, 2}, 2), 0, -1, true, nullptr},
      {"forged sender", event({1, 2}, 2), 77, 1000, false, "not from the driver"},
      {"no credentials", event({1, 2}, 2), 77, -1, false, "not from the driver"},
      {"data length past the end", event({1, 2}, 3), 0, 0, false, "event data length"},
      {"huge data length", event({1, 2}, 0xFFFFFFF0u), 0, 0, false, "event data length"},
      {"header only", bytes({16, 0, 0, 0, 16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), 0, 0, false,
       "ERROR event size - 0"},
      {"length below the header", bytes({8, 0, 0, 0, 16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), 0, 0,
       false, "NetLink packet"},
      {"truncated datagram", bytes({20, 0}), 0, 0, false, "NetLink packet"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    size_t before = eventCount();
    testing::internal::CaptureStderr();
    _ipc_NetlinkMessage(c.message.data(), static_cast<long>(c.message.size()), c.port, c.uid);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(before + (c.delivered ? 1 : 0), eventCount());
    if (c.log) {
      EXPECT_NE(std::string::npos, err.find(c.log)) << err;
    }
  }
  // A callback word that names no registration is never called.
  auto m = event({}, 0);
  hs::storeU32le(m.data() + 16 + 20, 0xDEADBEEF);
  testing::internal::CaptureStdout();
  _ipc_NetlinkMessage(m.data(), static_cast<long>(m.size()), 0, 0);
  EXPECT_NE(std::string::npos, testing::internal::GetCapturedStdout().find("Bad Callback"));
}

}  // namespace
