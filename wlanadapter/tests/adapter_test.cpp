// Adapter objects, the shared adapter list and the OS layer.
#include "wlanadapter/adapter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "support/sim_fixture.h"
#include "wlanadapter/oal.h"

using namespace wltest;

namespace {

class AdapterTest : public SimTest {};

TEST_F(AdapterTest, SharedAdaptersAreCountedByName) {
  CWL_WLAN_AdapterAPI* a = WL_AdapterAcquire("wlan0", 0);
  ASSERT_NE(nullptr, a);
  EXPECT_EQ(a, WL_AdapterAcquire("wlan0", 0));
  EXPECT_EQ(2, WL_AdapterUserCount("wlan0"));
  CWL_WLAN_AdapterAPI* b = WL_AdapterAcquire("eth1", 0);
  ASSERT_NE(a, b);
  // Releasing the head of a list of two keeps the other reachable.
  EXPECT_EQ(0, WL_AdapterRelease(b, 0));
  EXPECT_EQ(0, WL_AdapterUserCount("eth1"));
  EXPECT_EQ(0, WL_AdapterRelease(a, 0));
  EXPECT_EQ(1, WL_AdapterUserCount("wlan0"));
  uint8_t mac[6];
  EXPECT_EQ(0, a->QueryMacAddress(mac));
  EXPECT_EQ(0, WL_AdapterRelease(a, 0));
  EXPECT_EQ(0, WL_AdapterUserCount("wlan0"));
  EXPECT_EQ(nullptr, WL_AdapterAcquire(nullptr, 0));
  EXPECT_EQ(-1, WL_AdapterRelease(nullptr, 0));
}

TEST_F(AdapterTest, PrivateAdaptersStayOutOfTheList) {
  CWL_WLAN_AdapterAPI* p1 = WL_AdapterAcquire("wlan0", 1);
  CWL_WLAN_AdapterAPI* p2 = WL_AdapterAcquire("wlan0", 1);
  EXPECT_NE(p1, p2);
  EXPECT_EQ(0, WL_AdapterUserCount("wlan0"));
  CWL_WLAN_AdapterAPI* shared = WL_AdapterAcquire("wlan0", 0);
  EXPECT_NE(shared, p1);
  EXPECT_EQ(0, WL_AdapterRelease(p1, 1));
  // Not in the list: deleted anyway, and reported.
  EXPECT_EQ(-1, WL_AdapterRelease(p2, 0));
  EXPECT_EQ(1, WL_AdapterUserCount("wlan0"));
  EXPECT_EQ(0, WL_AdapterRelease(shared, 0));
}

TEST_F(AdapterTest, WithoutANameEveryDriverRequestFails) {
  for (const char* name : {static_cast<const char*>(nullptr), ""}) {
    CWL_WLAN_AdapterAPI a(name);
    uint8_t mac[6];
    uint32_t word;
    EXPECT_EQ(-2, a.QueryMacAddress(mac));
    EXPECT_EQ(-2, a.Query9(&word));
    EXPECT_EQ(-2, a.SetValue8(1));
    IPC_EVENT_REGISTRATION reg;
    EXPECT_EQ(-2, a.RegisterEvent(&reg));
    EXPECT_EQ(-1, a.ProbeDriverChannel());
  }
  EXPECT_TRUE(sim.requests().empty());
}

TEST_F(AdapterTest, ProbeClosesOnlyItsOwnChannel) {
  CWL_WLAN_AdapterAPI a("wlan0"), b("wlan0");
  EXPECT_EQ(0, a.ProbeDriverChannel());
  EXPECT_FALSE(a.ChannelOpen());
  uint8_t mac[6];
  EXPECT_EQ(-2, a.QueryMacAddress(mac));
  // The other adapter keeps the process's request socket.
  EXPECT_EQ(0, b.QueryMacAddress(mac));
  EXPECT_EQ(wltest::bytes({0x02, 0x11, 0x22, 0x33, 0x44, 0x55}),
            std::vector<uint8_t>(mac, mac + 6));
}

TEST_F(AdapterTest, ValidHandleAndBufferChecks) {
  CWL_WLAN_AdapterAPI a("wlan0");
  EXPECT_EQ(0, WL_IsValidHandle(nullptr));
  EXPECT_EQ(1, WL_IsValidHandle(&a));
  uint8_t b[4];
  EXPECT_FALSE(a.CheckBuffer(nullptr, 4));
  EXPECT_FALSE(a.CheckBuffer(b, 0));
  EXPECT_TRUE(a.CheckBuffer(b, 4));
}

TEST(OalTest, SharedObjectIsCountedByItsUsers) {
  int32_t base = WL_OAL::UserCount();
  ASSERT_EQ(0, base);
  WL_OAL* first = WL_OAL::GetInstance();
  EXPECT_EQ(first, WL_OAL::GetInstance());
  EXPECT_EQ(2, WL_OAL::UserCount());
  WL_OAL::ReleaseInstance();
  WL_OAL::ReleaseInstance();
  EXPECT_EQ(0, WL_OAL::UserCount());
  // Below zero nothing is deleted, and a new object comes with the next user.
  WL_OAL::ReleaseInstance();
  WL_OAL::GetInstance();
  WL_OAL::GetInstance();
  EXPECT_EQ(1, WL_OAL::UserCount());
  WL_OAL::ReleaseInstance();
}

std::atomic<int> g_threadRuns{0};
void* threadBody(void* arg) {
  g_threadRuns += *static_cast<int*>(arg);
  return nullptr;
}

TEST(OalTest, LinuxServices) {
  CWL_LibLinux oal;
  testing::internal::CaptureStderr();
  oal.Print(nullptr);
  oal.Print("%s-%d\n", "x", 5);
  EXPECT_EQ("x-5\n", testing::internal::GetCapturedStderr());
  EXPECT_EQ(0, oal.CheckMemory(nullptr, 1u << 30));

  // The duration is ignored: even an hour's worth comes back at once.
  auto start = std::chrono::steady_clock::now();
  oal.Sleep(100);
  oal.Sleep(3600u * 1000u * 1000u);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));

  static int one = 1;
  ASSERT_EQ(0, oal.StartThread(threadBody, &one));
  EXPECT_TRUE(waitFor([] { return g_threadRuns == 1; }));
  EXPECT_NE(0u, oal.GetThreadId());

  WL_OSWrapCriticalSection* holder = nullptr;
  EXPECT_EQ(WL_OSCreateCriticalSection(&holder), holder);
  holder->Enter(0);
  holder->Enter(0);
  holder->Leave(0);
  holder->Leave(0);
  WL_OSReleaseCriticalSection(&holder);
  EXPECT_EQ(nullptr, holder);
}

}  // namespace
