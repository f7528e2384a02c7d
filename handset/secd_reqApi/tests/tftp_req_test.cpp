// The TFTP request record and the client call, against a scripted daemon socket.
#include "secd/tftp_req.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "hs/bytes.h"
#include "hs/path.h"
#include "hs/testing/temp_root.h"
#include "secd/tftp_request_msg.h"

namespace {

TEST(TftpRequestMsg, FieldOffsets) {
  TftpRequestMsg m;
  m.type = 1;
  m.wantReply = 2;
  m.status = 3;
  m.option = 4;
  m.secure = 5;
  m.priority = -6;
  m.server = "192.168.100.200x";  // 16 bytes: no NUL
  m.remoteFile = "r";
  m.localFile = "/l";
  uint8_t b[kTftpMsgSize];
  m.encode(b);
  hs::ByteReader r(b, sizeof b);
  EXPECT_EQ(r.u32leAt(0), 1u);
  EXPECT_EQ(r.u32leAt(4), 2u);
  EXPECT_EQ(r.u32leAt(8), 3u);
  EXPECT_EQ(r.u32leAt(12), 4u);
  EXPECT_EQ(r.u32leAt(16), 5u);
  EXPECT_EQ(r.i32leAt(20), -6);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(b + 24), 16), "192.168.100.200x");
  EXPECT_EQ(b[40], 'r');
  EXPECT_EQ(b[295], '/');
  EXPECT_EQ(b[296], 'l');
  TftpRequestMsg back = TftpRequestMsg::decode(b, sizeof b);
  EXPECT_EQ(back.server, m.server);
  EXPECT_EQ(back.localFile, "/l");
  EXPECT_EQ(back.priority, -6);
  // Text fields without a NUL stop at the field's end.
  std::memset(b + 40, 'x', 255 + 257);
  back = TftpRequestMsg::decode(b, sizeof b);
  EXPECT_EQ(back.remoteFile.size(), 254u);
  EXPECT_EQ(back.localFile.size(), 256u);
}

// Receives one request on the daemon's socket and answers with the statuses.
class FakeAgent {
 public:
  explicit FakeAgent(std::vector<int> answers) : answers_(std::move(answers)) {
    std::string path = hs::resolvePath(kXferAgentSock);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strcpy(a.sun_path, path.c_str());
    unlink(path.c_str());
    fd_ = socket(AF_UNIX, SOCK_DGRAM, 0);
    bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    thread_ = std::thread([this] {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 5000) != 1) return;
      uint8_t buf[600];
      sockaddr_un from{};
      socklen_t len = sizeof from;
      ssize_t n = recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
      if (n < 0) return;
      received_.assign(buf, buf + n);
      sender_ = from.sun_path;
      for (int s : answers_) {
        hs::storeU32le(buf + 8, static_cast<uint32_t>(s));
        sendto(fd_, buf, static_cast<size_t>(n), 0, reinterpret_cast<sockaddr*>(&from), len);
      }
    });
  }
  ~FakeAgent() {
    thread_.join();
    close(fd_);
  }
  std::vector<uint8_t> received_;
  std::string sender_;

 private:
  std::vector<int> answers_;
  int fd_ = -1;
  std::thread thread_;
};

class TftpReqTest : public hs::testing::RootTest {
 protected:
  void SetUp() override {
    root.makeDirs("/var/tmp");
    root.makeDirs("/usr/tmp");
  }
};

TEST_F(TftpReqTest, RequestRecordAndAnswers) {
  struct Case {
    const char* name;
    std::vector<int> answers;
    int wait;
    int rc;
    int status;
  };
  const Case cases[] = {
      {"no wait", {}, 0, 0, -1},
      {"file not found", {2}, 1, 0, 2},
      {"failed verification", {269}, 1, 0, 269},
      {"daemon stopping", {100}, 1, -1, -1},
      {"interim disk full, then the final answer", {4, 0}, 1, 0, 0},
      {"interim disk full, then a final disk full", {4, 4}, 1, 0, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeAgent agent(c.answers);
    int status = 77;
    EXPECT_EQ(GetFileUsingTFTPWithPriority("cfg.xml", "/etc/cfg.xml", c.wait, 1, 0, 5, &status),
              c.rc);
    EXPECT_EQ(status, c.status);
  }
}

TEST_F(TftpReqTest, RecordFieldsAndClientPath) {
  root.writeFile("/usr/tmp/" + std::to_string(getpid()), "leftover");
  FakeAgent agent({0});
  int status = -5;
  ASSERT_EQ(GetFileUsingTFTPWithPriority("a.bin", "/tmp/a.bin", 1, 2, 1, -3, &status), 0);
  EXPECT_EQ(status, 0);
  ASSERT_EQ(agent.received_.size(), kTftpMsgSize);
  TftpRequestMsg m = TftpRequestMsg::decode(agent.received_.data(), agent.received_.size());
  EXPECT_EQ(m.type, TC_REQUEST);
  EXPECT_EQ(m.wantReply, 1);
  EXPECT_EQ(m.secure, 2);
  EXPECT_EQ(m.option, 1);
  EXPECT_EQ(m.priority, -3);
  EXPECT_EQ(m.remoteFile, "a.bin");
  EXPECT_EQ(m.localFile, "/tmp/a.bin");
  EXPECT_EQ(agent.sender_, root.path("/usr/tmp/" + std::to_string(getpid())));
  EXPECT_FALSE(root.exists("/usr/tmp/" + std::to_string(getpid())));  // removed afterwards
}

TEST_F(TftpReqTest, NoDaemonFailsAtOnce) {
  int status = 0;
  EXPECT_EQ(GetFileUsingTFTPWithPriority("a", "/b", 1, 0, 0, 0, &status), -1);
  EXPECT_EQ(status, -1);
}

}  // namespace
