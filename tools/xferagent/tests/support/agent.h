// The daemon under test with its peers: the fake security daemon, the real
// tftp program below the test's root, and a requester socket of its own.
#pragma once

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "hs/bytes.h"
#include "hs/path.h"
#include "hs/testing/datagram_peer.h"
#include "hs/testing/fake_secd.h"
#include "hs/testing/temp_root.h"
#include "lib5347/profiles.h"
#include "secd/tftp_req.h"
#include "secd/tftp_request_msg.h"
#include "support/scripted_server.h"
#include "support/tftp_peers.h"

namespace agenttest {

using hs::testing::FakeSecd;

constexpr uint8_t kServerA[4] = {127, 0, 0, 2};  // not in the trust list
constexpr uint8_t kServerB[4] = {127, 0, 0, 1};

// A scripted server's answer to a read request: the file in one block, then
// the client's acknowledgement.
inline void serveOneBlock(const tftptest::Datagram& rrq, const std::string& content) {
  tftptest::Udp xfer;
  tftptest::Datagram ack;
  xfer.sendTo(tftptest::dataPacket(1, content), rrq.from);
  xfer.receive(&ack, 3000);
}

// A file request that wants its answer.
inline TftpRequestMsg fileRequest(const char* remote, const char* local, int secure) {
  TftpRequestMsg m;
  m.type = TC_REQUEST;
  m.wantReply = 1;
  m.secure = secure;
  m.remoteFile = remote;
  m.localFile = local;
  return m;
}

// A requester socket of its own, to see every record the daemon sends.
class Requester {
 public:
  explicit Requester(const char* devicePath = "/usr/tmp/requester") : peer_(devicePath) {
    peer_.connectTo(kXferAgentSock);
  }
  void send(const TftpRequestMsg& m) {
    uint8_t b[kTftpMsgSize];
    m.encode(b);
    peer_.send(b, sizeof b);
  }
  void sendRaw(const uint8_t* b, size_t n) { peer_.send(b, n); }
  bool receive(TftpRequestMsg* out, int ms) {
    hs::testing::DatagramPeer::Datagram d;
    if (!peer_.receive(&d, ms)) return false;
    *out = TftpRequestMsg::decode(d.data(), d.size());
    return true;
  }

 private:
  hs::testing::DatagramPeer peer_;
};

class XferAgent : public hs::testing::RootTest {
 protected:
  void SetUp() override {
    for (const char* d : {"/var/tmp", "/var/run", "/tmp", "/sbin", "/etc/dhcpc", "/usr/tmp"})
      root.makeDirs(d);
    std::string tftp = hs::testing::binaryDir() + "/bin/tftp";
    ASSERT_EQ(symlink(tftp.c_str(), root.path("/sbin/tftp").c_str()), 0);
    writeNetwork(kServerA, kServerB);
    ASSERT_TRUE(secd.start());
    secd.setServer("127.0.0.1", 9);
  }
  void TearDown() override {
    stopAgent();
    if (!serverDir.empty()) std::system(("rm -rf " + serverDir).c_str());
  }

  void writeNetwork(const uint8_t* s1, const uint8_t* s2) {
    NetworkSettings rec{};
    l5347::set(rec, l5347::netfile::dhcpTftp1, hs::loadU32le(s1));
    if (s2) l5347::set(rec, l5347::netfile::dhcpTftp2, hs::loadU32le(s2));
    root.writeFile("/etc/dhcpc/wlan0.cfg",
                   std::string(reinterpret_cast<const char*>(rec.bytes), sizeof rec.bytes));
  }

  bool startRealServer() {
    serverDir = tftptest::makeServerDir();
    tftptest::writeServerFile(serverDir, "cfg.txt", "plain config\n");
    tftptest::writeServerFile(serverDir, "fw.bin.sgn", FakeSecd::sign("firmware"));
    tftptest::writeServerFile(serverDir, "key.bin.enc.sgn", FakeSecd::signEncrypted("key data"));
    tftptest::writeServerFile(serverDir, "bad.bin.sgn", "no signature here");
    return server.start(serverDir);
  }

  void startAgent() {
    agent = fork();
    if (agent == 0) {
      setenv("HANDSET_ROOT", root.dir().c_str(), 1);
      std::string exe = hs::testing::binaryDir() + "/bin/xferagent";
      execl(exe.c_str(), "xferagent", static_cast<char*>(nullptr));
      _exit(127);
    }
    for (int i = 0; i < 300 && !root.exists(kXferAgentSock); ++i) usleep(10000);
    ASSERT_TRUE(root.exists(kXferAgentSock));
  }
  int stopAgent() {
    if (agent <= 0) return -1;
    kill(agent, SIGTERM);
    int st = 0;
    waitpid(agent, &st, 0);
    agent = -1;
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  }

  int fetch(const char* remote, const char* local, int secure) {
    int status = -7;
    EXPECT_EQ(GetFileUsingTFTPWithPriority(remote, local, 1, secure, 0, 0, &status), 0);
    return status;
  }

  FakeSecd secd;
  tftptest::TftpdHpa server;
  std::string serverDir;
  pid_t agent = -1;
};

}  // namespace agenttest
