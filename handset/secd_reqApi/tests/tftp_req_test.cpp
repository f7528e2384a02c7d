// The TFTP request record and the client call, against a scripted daemon socket.
#include "secd/tftp_req.h"

#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "hs/bytes.h"
#include "hs/path.h"
#include "hs/testing/datagram_peer.h"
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

// The daemon's socket: answers a request with one record per status.
class FakeAgent {
 public:
  explicit FakeAgent(std::vector<int> answers) {
    peer_.answer([answers](const std::vector<uint8_t>& request) {
      std::vector<std::vector<uint8_t>> out;
      for (int s : answers) {
        out.push_back(request);
        hs::storeU32le(out.back().data() + kTftpOffStatus, static_cast<uint32_t>(s));
      }
      return out;
    });
  }
  std::vector<uint8_t> request() const {
    auto all = peer_.received();
    return all.empty() ? std::vector<uint8_t>() : all.front();
  }
  std::string sender() const { return peer_.lastSender(); }

 private:
  hs::testing::DatagramPeer peer_{kXferAgentSock};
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
      // The first answer is taken, also the daemon's interim "disk full".
      {"interim disk full, then the final answer", {4, 0}, 1, 0, 4},
      {"interim disk full, then nothing", {4}, 1, 0, 4},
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
  std::vector<uint8_t> request = agent.request();
  ASSERT_EQ(request.size(), kTftpMsgSize);
  TftpRequestMsg m = TftpRequestMsg::decode(request.data(), request.size());
  EXPECT_EQ(m.type, TC_REQUEST);
  EXPECT_EQ(m.wantReply, 1);
  EXPECT_EQ(m.secure, 2);
  EXPECT_EQ(m.option, 1);
  EXPECT_EQ(m.priority, -3);
  EXPECT_EQ(m.remoteFile, "a.bin");
  EXPECT_EQ(m.localFile, "/tmp/a.bin");
  EXPECT_EQ(agent.sender(), root.path("/usr/tmp/" + std::to_string(getpid())));
  EXPECT_FALSE(root.exists("/usr/tmp/" + std::to_string(getpid())));  // removed afterwards
}

// A daemon that takes the request and never answers (stopped, or dead with
// its socket file left) does not hold the caller for ever.
TEST_F(TftpReqTest, SilentDaemonEndsTheWaitAtTheDeadline) {
  tftpReq_setAnswerLimitForTest(300);
  FakeAgent agent({});
  int status = 0;
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(GetFileUsingTFTPWithPriority("a", "/b", 1, 0, 0, 0, &status), -1);
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(status, -1);
  EXPECT_GE(took, std::chrono::milliseconds(300));
  EXPECT_LT(took, std::chrono::seconds(3));
  EXPECT_EQ(agent.request().size(), kTftpMsgSize);
  EXPECT_FALSE(root.exists("/usr/tmp/" + std::to_string(getpid())));
  tftpReq_setAnswerLimitForTest(-1);
}

TEST_F(TftpReqTest, NoDaemonFailsAtOnce) {
  int status = 0;
  EXPECT_EQ(GetFileUsingTFTPWithPriority("a", "/b", 1, 0, 0, 0, &status), -1);
  EXPECT_EQ(status, -1);
}

}  // namespace
