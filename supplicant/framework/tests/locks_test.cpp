#include <gtest/gtest.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "dcf/dcfPosixLocks.h"
#include "dcf/os.h"

namespace {

TEST(OsEvent, AutoResetConsumesOneSignal) {
  os_event e;
  EXPECT_FALSE(e.wait(0));
  e.set();
  e.set();  // two sets count as one
  EXPECT_TRUE(e.wait(0));
  EXPECT_FALSE(e.wait(0));
}

TEST(OsEvent, TimedWaitExpires) {
  os_event e;
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(e.wait(50));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
}

TEST(OsEvent, WaitReturnsAfterASetFromAnotherThread) {
  os_event request, reply;
  std::atomic<int> seen{0};
  std::thread worker([&] {
    for (int i = 0; i < 50; ++i) {
      ASSERT_TRUE(request.wait(-1));
      seen = i + 1;
      reply.set();
    }
  });
  for (int i = 0; i < 50; ++i) {
    request.set();
    ASSERT_TRUE(reply.wait(10000)) << i;
    EXPECT_EQ(seen.load(), i + 1);
  }
  worker.join();
}

TEST(OsEvent, EventAsGateSerialisesThreads) {
  os_event gate;
  gate.set();
  int shared = 0;
  auto body = [&] {
    for (int i = 0; i < 1000; ++i) {
      ASSERT_TRUE(gate.wait(-1));
      ++shared;
      gate.set();
    }
  };
  std::thread a(body), b(body);
  a.join();
  b.join();
  EXPECT_EQ(shared, 2000);
}

TEST(DcfTimeOut, DeadlinesAreNormalised) {
  struct Case {
    long nsec;
    uint32_t ms;
    time_t sec;
    long expectNsec;
  } cases[] = {
      {600000000L, 999, 1, 599000000L}, {0, 999, 0, 999000000L},  {999999999L, 1001, 2, 999999L},
      {500000000L, 0, 0, 500000000L},   {0, 3500, 3, 500000000L},
  };
  for (const Case& c : cases) {
    struct timespec now = {100, c.nsec};
    struct timespec d = _dcfTimeOut::Add(now, c.ms);
    EXPECT_EQ(d.tv_sec, 100 + c.sec) << c.ms;
    EXPECT_EQ(d.tv_nsec, c.expectNsec) << c.ms;
  }
}

TEST(OsMutex, MisuseRaisesSequenceExceptions) {
  os_mutex m;
  m.lock();
  EXPECT_TRUE(m.is_held());
  try {
    m.lock();
    FAIL() << "second lock by the holder returned";
  } catch (dcfSequenceException& e) {
    EXPECT_STREQ(e.GetMessage(0), "deadlock: already held os_mutex used by os_mutex::lock");
  }
  m.unlock();
  try {
    m.unlock();
    FAIL() << "unlock of a free mutex returned";
  } catch (dcfSequenceException& e) {
    EXPECT_STREQ(e.GetMessage(0), "tried to unlock a mutex not currently held");
  }
}

TEST(OsMutex, GuardUnlocksEarlyAndAtScopeEnd) {
  os_mutex m;
  {
    os_mutex_guard g(m);
    EXPECT_TRUE(m.is_held());
    g.unlock();
    EXPECT_FALSE(m.is_held());
    g.unlock();  // no second release
    g.lock();
  }
  EXPECT_FALSE(m.is_held());
  os_mutex_guard later(m, false);
  EXPECT_FALSE(m.is_held());
}

TEST(OsInterlocked, CountsUnderTheGlobalLock) {
  int32_t n = 1;
  EXPECT_EQ(os_InterlockedDecrement(&n), 0);
  EXPECT_EQ(os_InterlockedIncrement(&n), 1);
  std::thread a([&] {
    for (int i = 0; i < 10000; ++i) os_InterlockedIncrement(&n);
  });
  for (int i = 0; i < 10000; ++i) os_InterlockedDecrement(&n);
  a.join();
  EXPECT_EQ(n, 1);
}

}  // namespace
