// The DHCP commands against the fake network daemon running as its own
// process: the bytes it receives, a daemon that is not there, a full queue.
#include "apps/netd.h"

#include <errno.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "hs/testing/fake_process.h"
#include "hs/testing/temp_root.h"

namespace {

class Netd : public hs::testing::RootTest {
 protected:
  // With read false the daemon is told not to read, so commands pile up in its queue. A failed
  // ASSERT leaves only this helper; the test goes on.
  void start(bool read) {
    root.makeDirs("/tmp");
    root.makeDirs("/var/log");
    std::vector<std::string> args = {"--no-read"};
    if (read) args = {"--log", root.path("/var/log/netd.log")};
    netd_ = std::make_unique<hs::testing::FakeProcess>("fake_netd", args);
    ASSERT_TRUE(netd_->ready()) << "fake_netd did not start";
  }
  // The logged commands: {type, size, hex}.
  std::vector<std::vector<std::string>> logged(size_t want) {
    std::vector<std::vector<std::string>> lines;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The daemon writes from its own process, so each round reads the whole log again. After 5 s
    // it returns what it has, so a caller checks the size before indexing.
    while (std::chrono::steady_clock::now() < until) {
      lines.clear();
      std::istringstream in(root.exists("/var/log/netd.log") ? root.readFile("/var/log/netd.log")
                                                             : "");
      std::string a, b, c;
      while (in >> a >> b >> c) lines.push_back({a, b, c});
      if (lines.size() >= want) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return lines;
  }
  // The four bytes as hex, lowest first: le32(11) is "0b000000". Eight digits and the null fill b.
  static std::string le32(uint32_t v) {
    char b[9];
    std::snprintf(b, sizeof b, "%02x%02x%02x%02x", v & 0xff, (v >> 8) & 0xff, (v >> 16) & 0xff,
                  v >> 24);
    return b;
  }
  std::unique_ptr<hs::testing::FakeProcess> netd_;
};

TEST_F(Netd, CommandsArriveInTheDeviceLayout) {
  start(true);
  EXPECT_EQ(pDhcpCmd(), 0);
  EXPECT_EQ(acquierIp(), 0);
  auto lines = logged(2);
  ASSERT_EQ(lines.size(), 2u);
  // 508 bytes less two 4-byte words leaves 500 zero bytes, at two digits each.
  const std::string zeros(2 * 500, '0');
  // Clear: the sender's pid as the type and again in the block's third word
  // (the second after the type).
  EXPECT_EQ(lines[0][0], std::to_string(getpid()));
  EXPECT_EQ(lines[0][1], "508");
  EXPECT_EQ(lines[0][2], le32(11) + le32(static_cast<uint32_t>(getpid())) + zeros);
  EXPECT_EQ(lines[1][0], std::to_string(getpid()));
  EXPECT_EQ(lines[1][2], le32(14) + le32(0) + zeros);
}

TEST_F(Netd, QueuesAreOwnerOnlyAndNamed) {
  start(true);
  for (int i = 0; i < NETD_QUEUE_COUNT; ++i) {
    int id = -1;
    ASSERT_EQ(getIPCID("test", i, &id), 0) << netdQueueName(i);
    msqid_ds ds{};
    ASSERT_EQ(msgctl(id, IPC_STAT, &ds), 0);
    EXPECT_EQ(ds.msg_perm.mode & 0777, 0600u) << i;
  }
  EXPECT_STREQ(netdQueueName(4), "INETD_MESSAGE_QUE");
  EXPECT_STREQ(netdQueueName(11), "PING_RSP_QUE");
  EXPECT_EQ(netdQueueName(12), nullptr);
}

TEST_F(Netd, MissingDaemonGivesENOENT) {
  // With the directory there ftok succeeds, so the ENOENT comes from msgget. Without it ftok would
  // fail with the same errno.
  root.makeDirs("/tmp");
  EXPECT_EQ(acquierIp(), ENOENT);
  EXPECT_EQ(pDhcpCmd(), ENOENT);
}

TEST_F(Netd, FullQueueReturnsAtOnce) {
  start(false);
  const auto begin = std::chrono::steady_clock::now();
  int rc = 0;
  // The bound only stops a queue that never fills. Each command counts 508 bytes: a queue limit of
  // 16384 bytes takes 32 of them, and the next one gives EAGAIN.
  for (int i = 0; i < 1000 && rc == 0; ++i) rc = acquierIp();
  EXPECT_EQ(rc, EAGAIN);
  EXPECT_EQ(pDhcpCmd(), EAGAIN);
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(5));
}

}  // namespace
