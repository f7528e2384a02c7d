// A server that never answers: tftp gives up after its resends (about 24
// seconds), the daemon goes on with the second server and marks the first, so
// the next request starts with the second; signal 28 clears the mark.
#include <cstring>
#include <string>

#include "support/agent.h"

using agenttest::Requester;
using agenttest::XferAgent;
using hs::testing::FakeSecd;

namespace {

constexpr uint8_t kSilent[4] = {127, 0, 0, 2};
constexpr uint8_t kGood[4] = {127, 0, 0, 1};
constexpr int SIGIPCFG = 28;

TEST_F(XferAgent, TimedOutServerIsMarkedUntilTheSignalClearsIt) {
  writeNetwork(kSilent, kGood);
  secd.setServer("127.0.0.2", 9);
  tftptest::Udp silent(69, 0x7F000002);
  ASSERT_TRUE(silent.ok());
  tftptest::ScriptedServer good(
      [](const tftptest::Datagram& rrq) { agenttest::serveOneBlock(rrq, FakeSecd::sign("ok")); });
  ASSERT_TRUE(good.listening());
  startAgent();

  EXPECT_EQ(fetch("a.txt", "/var/tmp/a.txt", 1), 0);  // after the first server timed out
  EXPECT_EQ(root.readFile("/var/tmp/a.txt"), "ok");
  tftptest::Datagram d;
  int first = 0;
  while (silent.receive(&d, 0)) ++first;
  EXPECT_EQ(first, 6);  // the read request and five resends
  EXPECT_EQ(good.requests(), 1);

  EXPECT_EQ(fetch("b.txt", "/var/tmp/b.txt", 1), 0);  // the marked server is skipped
  EXPECT_FALSE(silent.receive(&d, 0));
  EXPECT_EQ(good.requests(), 2);

  kill(agent, SIGIPCFG);
  usleep(100000);
  Requester req;
  req.send(agenttest::fileRequest("c.txt", "/var/tmp/c.txt", 1));
  EXPECT_TRUE(silent.receive(&d, 5000));  // the first server is tried again
  EXPECT_EQ(stopAgent(), 0);
  TftpRequestMsg answer;
  ASSERT_TRUE(req.receive(&answer, 2000));
  EXPECT_EQ(answer.status, 100);
}

// A server that answers "disk full" every time: after the interim 4 and the
// bounded retries (4 s apart) the requester hears a final status that is not 4.
TEST_F(XferAgent, DiskFullRetriesEndWithTheRetriesStatus) {
  writeNetwork(kGood, nullptr);
  tftptest::ScriptedServer full([](const tftptest::Datagram& rrq) {
    tftptest::Udp xfer;
    xfer.sendTo({0, 5, 0, 3, 'f', 'u', 'l', 'l', 0}, rrq.from);
  });
  ASSERT_TRUE(full.listening());
  startAgent();
  Requester req;
  TftpRequestMsg m;
  m.type = TC_REQUEST;
  m.wantReply = 1;
  m.remoteFile = "full.txt";
  m.localFile = "/var/tmp/full.txt";
  req.send(m);
  TftpRequestMsg first, last;
  ASSERT_TRUE(req.receive(&first, 5000));
  EXPECT_EQ(first.status, TFTP_DISFULL);
  ASSERT_TRUE(req.receive(&last, 30000));
  EXPECT_EQ(last.status, TFTP_RETRIES_EXCEEDED);
  EXPECT_EQ(full.requests(), 5);
  EXPECT_FALSE(root.exists("/var/tmp/full.txt"));
}

}  // namespace
