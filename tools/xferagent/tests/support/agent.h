// The daemon under test with its peers: the fake security daemon, the real
// tftp program below the test's root, and a requester socket of its own.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "hs/bytes.h"
#include "hs/path.h"
#include "hs/testing/fake_secd.h"
#include "hs/testing/temp_root.h"
#include "secd/tftp_req.h"
#include "secd/tftp_request_msg.h"
#include "support/scripted_server.h"
#include "support/tftp_peers.h"

namespace agenttest {

using hs::testing::FakeSecd;

constexpr uint8_t kServerA[4] = {127, 0, 0, 2};  // not in the trust list
constexpr uint8_t kServerB[4] = {127, 0, 0, 1};

// A requester socket of its own, to see every record the daemon sends.
class Requester {
 public:
  explicit Requester(const hs::testing::TempRoot& root) {
    path_ = root.path("/usr/tmp/requester");
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strcpy(a.sun_path, path_.c_str());
    fd_ = socket(AF_UNIX, SOCK_DGRAM, 0);
    bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    sockaddr_un d{};
    d.sun_family = AF_UNIX;
    std::strcpy(d.sun_path, root.path(kXferAgentSock).c_str());
    connect(fd_, reinterpret_cast<sockaddr*>(&d), sizeof d);
  }
  ~Requester() {
    close(fd_);
    unlink(path_.c_str());
  }
  void send(const TftpRequestMsg& m) {
    uint8_t b[kTftpMsgSize];
    m.encode(b);
    ::send(fd_, b, sizeof b, 0);
  }
  void sendRaw(const uint8_t* b, size_t n) { ::send(fd_, b, n, 0); }
  bool receive(TftpRequestMsg* out, int ms) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, ms) != 1) return false;
    uint8_t b[kTftpMsgSize];
    ssize_t n = recv(fd_, b, sizeof b, 0);
    if (n <= 0) return false;
    *out = TftpRequestMsg::decode(b, static_cast<size_t>(n));
    return true;
  }

 private:
  std::string path_;
  int fd_ = -1;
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
    std::string rec(364, '\0');
    std::memcpy(&rec[52], s1, 4);
    if (s2) std::memcpy(&rec[56], s2, 4);
    root.writeFile("/etc/dhcpc/wlan0.cfg", rec);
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
