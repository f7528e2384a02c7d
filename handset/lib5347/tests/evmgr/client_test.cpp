// Subscribing to and posting through the event manager, against the fake.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "../../src/evmgr/event_stream.h"
#include "hs/bytes.h"
#include "hs/testing/fake_evmgr.h"
#include "hs/testing/temp_root.h"
#include "lib5347/evmgr.h"

namespace {

using hs::testing::FakeEvmgr;

struct Received {
  std::mutex m;
  std::vector<std::pair<int32_t, std::vector<int32_t>>> events;
  bool lastTerminated = false;
  size_t count() {
    std::lock_guard<std::mutex> lock(m);
    return events.size();
  }
  bool waitFor(size_t n) {
    for (int i = 0; i < 2000 && count() < n; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return count() >= n;
  }
};
Received received;

void record(FifoMsg* e) {
  std::lock_guard<std::mutex> lock(received.m);
  received.events.emplace_back(e->type, std::vector<int32_t>(e->words, e->words + e->count));
  received.lastTerminated = reinterpret_cast<uint8_t*>(e->words)[4 * e->count] == 0;
}

class EvmgrClientTest : public hs::testing::RootTest {
 protected:
  void SetUp() override {
    std::lock_guard<std::mutex> lock(received.m);
    received.events.clear();
  }
  void TearDown() override { unsubscribeFromEventManager(EVMGR_CLASS_MASK); }
};

TEST_F(EvmgrClientTest, PostedEventCarriesTheFlagWord) {
  FakeEvmgr evmgr;
  const int32_t words[1] = {12};
  EXPECT_EQ(sendEventToEvMgr(64, 1, words, 5), 0);
  ASSERT_TRUE(evmgr.waitPosted(1));
  EXPECT_EQ(evmgr.posted()[0].type, 64);
  EXPECT_EQ(evmgr.posted()[0].words, (std::vector<int32_t>{12, 1}));
  EXPECT_EQ(checkNetworkStatus(), 0);
  ASSERT_TRUE(evmgr.waitPosted(2));
  EXPECT_EQ(evmgr.posted()[1].type, 256);
  EXPECT_EQ(evmgr.posted()[1].words, (std::vector<int32_t>{4, 1, 0}));
  EXPECT_EQ(sendEventToEvMgr(4096, 1, words, 0), -3);
  // The flag is clamped to 0 or 1: a negative one is 0.
  EXPECT_EQ(sendEventToEvMgr(64, 1, words, -4), 0);
  ASSERT_TRUE(evmgr.waitPosted(3));
  EXPECT_EQ(evmgr.posted()[2].words, (std::vector<int32_t>{12, 0}));
}

TEST_F(EvmgrClientTest, NothingRunning) {
  const int32_t words[1] = {1};
  EXPECT_EQ(sendEventToEvMgr(64, 1, words, 0), -1);
  EXPECT_EQ(subscribeToEventManager(64, record), -1);
  EXPECT_EQ(subscribeToEventManagerWithAck(64, record), -1);
}

TEST_F(EvmgrClientTest, SubscribersGetTheirClassesOnly) {
  FakeEvmgr evmgr;
  EXPECT_EQ(subscribeToEventManager(4096, record), -3);
  ASSERT_EQ(subscribeToEventManager(64, record), 0);
  ASSERT_EQ(subscribeToEventManager(256, nullptr), 0);  // the first callback stays
  ASSERT_TRUE(evmgr.waitClients(1));
  EXPECT_EQ(evmgr.clients(), 1u);

  evmgr.broadcast(2, {9});  // not subscribed: received and freed unseen
  evmgr.broadcast(64, {7});
  evmgr.broadcast(256, {4, 1});
  ASSERT_TRUE(received.waitFor(2));
  std::lock_guard<std::mutex> lock(received.m);
  ASSERT_EQ(received.events.size(), 2u);
  EXPECT_EQ(received.events[0].first, 64);
  EXPECT_EQ(received.events[0].second, std::vector<int32_t>{7});
  EXPECT_EQ(received.events[1].first, 256);
  EXPECT_TRUE(received.lastTerminated);
}

TEST_F(EvmgrClientTest, MalformedCountsAreDroppedAndTheStreamStaysInStep) {
  FakeEvmgr evmgr;
  ASSERT_EQ(subscribeToEventManager(64, record), 0);
  ASSERT_TRUE(evmgr.waitClients(1));
  hs::ByteWriter w;
  w.i32le(64);
  w.i32le(-3);  // negative: no words follow
  w.i32le(64);
  w.i32le(20000);  // beyond the bound: its words are skipped, nothing allocated
  w.zeros(4 * 20000);
  w.i32le(64);
  w.i32le(1);
  w.i32le(99);
  evmgr.broadcastRaw(w.take());
  ASSERT_TRUE(received.waitFor(1));
  std::lock_guard<std::mutex> lock(received.m);
  ASSERT_EQ(received.events.size(), 1u);
  EXPECT_EQ(received.events[0].second, std::vector<int32_t>{99});
}

TEST_F(EvmgrClientTest, RelaysPostedEventsAndResubscribesAfterALostConnection) {
  FakeEvmgr evmgr;
  ASSERT_EQ(subscribeToEventManagerWithAck(64, record), 0);
  EXPECT_EQ(evmgr.registrations(), 1);
  const int32_t words[1] = {7};
  ASSERT_EQ(sendEventToEvMgr(64, 1, words, 1), 0);
  ASSERT_TRUE(received.waitFor(1));

  evmgr.dropClients();
  // The receive thread ends and the process is unsubscribed.
  for (int i = 0; i < 2000 && unsubscribeFromEventManager(64) != -3; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(unsubscribeFromEventManager(64), -3);
  ASSERT_EQ(subscribeToEventManager(64, record), 0);
  ASSERT_TRUE(evmgr.waitClients(1));
  ASSERT_EQ(sendEventToEvMgr(64, 1, words, 1), 0);
  ASSERT_TRUE(received.waitFor(2));
}

TEST_F(EvmgrClientTest, HandshakeSkipsOtherEventsUntilTheAck) {
  FakeEvmgr::Options o;
  o.nonAcksFirst = 1;  // costs one back-off second
  FakeEvmgr evmgr(o);
  ASSERT_EQ(subscribeToEventManagerWithAck(64, record), 0);
  EXPECT_EQ(evmgr.registrations(), 2);
}

std::vector<unsigned> g_sleeps;

// A receive that gets no event at all is not the end: the handshake pauses
// (1, 2, 4 ... 64 s, then from 1 again) and asks again, 11 times in all.
TEST_F(EvmgrClientTest, HandshakeRetriesAfterAReceiveThatGotNothing) {
  const std::string path = root.path(EVMGR_SOCKET_PATH);
  int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  ASSERT_LT(path.size(), sizeof addr.sun_path);
  std::strcpy(addr.sun_path, path.c_str());
  unlink(path.c_str());
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(listener, 1), 0);
  // The manager reads every request but never answers: its side is shut for writing.
  std::atomic<size_t> bytes{0};
  std::thread manager([&] {
    int c = accept(listener, nullptr, nullptr);
    if (c < 0) return;
    shutdown(c, SHUT_WR);
    char buf[64];
    ssize_t n;
    while ((n = recv(c, buf, sizeof buf, 0)) > 0) bytes += static_cast<size_t>(n);
    close(c);
  });
  g_sleeps.clear();
  lib5347::evmgr::setBackoffSleepForTest([](unsigned s) { g_sleeps.push_back(s); });
  EXPECT_EQ(subscribeToEventManagerWithAck(64, record), -1);
  lib5347::evmgr::setBackoffSleepForTest([](unsigned s) { sleep(s); });
  manager.join();
  close(listener);
  EXPECT_EQ(bytes.load(), 11u * 9u) << "eleven registrations";
  EXPECT_EQ(g_sleeps, (std::vector<unsigned>{1, 2, 4, 8, 16, 32, 64, 1, 2, 4}));
}

TEST_F(EvmgrClientTest, UnsubscribingTheLastClassClosesTheConnection) {
  FakeEvmgr evmgr;
  ASSERT_EQ(subscribeToEventManager(64 | 2, record), 0);
  ASSERT_TRUE(evmgr.waitClients(1));
  EXPECT_EQ(unsubscribeFromEventManager(1), -3);
  EXPECT_EQ(unsubscribeFromEventManager(0), -3);
  EXPECT_EQ(unsubscribeFromEventManager(2), 0);
  EXPECT_EQ(evmgr.clients(), 1u);
  EXPECT_EQ(unsubscribeFromEventManager(64), 0);
  EXPECT_TRUE(evmgr.waitClients(0));
  EXPECT_EQ(unsubscribeFromEventManager(64), -3);
}

}  // namespace
