// The asynchronous link: requests recorded under the lock, executed by the worker in Run.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "hs/bytes.h"
#include "ksSuppLinkAsynchronous.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Seen {
  std::mutex lock;
  std::vector<uint32_t> codes;
  std::vector<Bytes> tkrm;
  void Add(uint32_t code) {
    std::lock_guard<std::mutex> l(lock);
    codes.push_back(code);
  }
  size_t Count(uint32_t code) {
    std::lock_guard<std::mutex> l(lock);
    size_t n = 0;
    for (uint32_t c : codes) n += c == code;
    return n;
  }
};

int Record(void* user, uint8_t* record) {
  hs::ByteReader r(record, 8);
  static_cast<Seen*>(user)->Add(r.u32leAt(4));
  return 0;
}

bool WaitFor(const std::function<bool()>& done) {
  for (int i = 0; i < 500; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

TEST(AsyncLink, Refusals) {
  ksSuppLinkAsynchronous link;
  uint32_t ms = 7;
  EXPECT_EQ(link.Process(&ms), 0xFFFFFFFFu);
  EXPECT_EQ(link.PortUp(), 0xFFFFFFFFu);
  EXPECT_EQ(link.ReceiveEapol(nullptr, 0), 0xFFFFFFFFu);
  EXPECT_EQ(link.Start(), 0u);
  EXPECT_EQ(link.Start(), 0xFFFFFFFFu);
  EXPECT_EQ(link.SetCallback(nullptr, nullptr), 0xFFFFFFFFu);
  EXPECT_EQ(link.Process(&ms), 0xFFFFFFFFu);
  EXPECT_EQ(ms, 7u);
}

TEST(AsyncLink, SeventeenthFrameIsLostAndPortDownFlushes) {
  ksSuppLinkAsynchronous link;
  link.Start();
  const Bytes frame = {1, 0, 0, 0};
  for (int i = 0; i < 17; ++i) link.ReceiveEapol(frame.data(), 4);
  EXPECT_EQ(link.QueuedFrames(), 16u);
  link.PortDown();
  EXPECT_EQ(link.QueuedFrames(), 0u);
}

TEST(AsyncLink, WorkerRunsTheLinkAndStops) {
  Seen seen;
  auto* link = new ksSuppLinkAsynchronous();
  link->SetCallback(Record, &seen);
  std::thread worker([link] { link->Run(); });
  link->Start();
  dcfComPtr<kestraneSuppNetworkInfo> info;
  info.Attach(new kestraneSuppNetworkInfo());
  info->SetKeyManagementMode(2);
  info->SetAuthenticationMode(KS_AUTH_MODE_OPEN);
  EXPECT_EQ(link->SetNetworkInfo(info.Get()), 0u);
  link->PortUp();
  // An open network: the link reports down, then secure.
  EXPECT_TRUE(WaitFor([&] { return seen.Count(KSSTK_CB_MEDIA_CONNECT) == 1; }));
  EXPECT_EQ(seen.Count(KSSTK_CB_LINK_STATE), 2u);
  // The application's last reference does not end a running worker.
  link->Release();
  link->Stop();
  worker.join();
}

TEST(AsyncLink, TkrmRequestIsCopiedWhenMade) {
  ksSuppLinkAsynchronous link;
  link.Start();
  byte request[14] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
  EXPECT_EQ(link.StartTkrm(request), 0u);
  memset(request, 0, sizeof request);  // the caller's buffer may change at once
  link.Stop();
  EXPECT_EQ(link.Run(), 0u);  // exit seen at the first pass: nothing executed
}

}  // namespace
