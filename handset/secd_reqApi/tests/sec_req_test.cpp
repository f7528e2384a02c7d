// The security-daemon client against the fake daemon and a scripted socket.
#include "secd/sec_req.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "hs/bytes.h"
#include "hs/path.h"
#include "hs/testing/datagram_peer.h"
#include "hs/testing/fake_secd.h"
#include "hs/testing/temp_root.h"
#include "secd/sec_err.h"
#include "secd/sec_req_ctl.h"
#include "secd/sec_req_enrp.h"
#include "secd/sec_req_fauth.h"

using hs::testing::FakeSecd;

namespace {

class SecReqTest : public hs::testing::RootTest {
 protected:
  void SetUp() override {
    root.makeDirs("/tmp");
    secReq_setWaitsForTest(3, 10, 200);
  }
  void TearDown() override { secReq_closeClient(); }
};

// A daemon socket whose answers the test scripts: each request is handed to
// the script, which returns the datagrams to answer with.
class ScriptedSecd {
 public:
  using Script = hs::testing::DatagramPeer::Script;
  explicit ScriptedSecd(Script script) { peer_.answer(std::move(script)); }
  std::vector<uint8_t> request() const {
    auto all = peer_.received();
    return all.empty() ? std::vector<uint8_t>() : all.front();
  }

  static std::vector<uint8_t> reply(const std::vector<uint8_t>& req, size_t size, int status = 0,
                                    uint32_t idDelta = 0) {
    std::vector<uint8_t> r(size, 0);
    hs::ByteWriter w(r.data(), r.size());
    w.u8At(0, req[0]);
    w.u32leAt(4, hs::loadU32le(&req[4]) + idDelta);
    w.u8At(8, static_cast<uint8_t>(status));
    return r;
  }

 private:
  hs::testing::DatagramPeer peer_{kSecServerPath};
};

int sendHeaderOnly(int type, int maxSec) {
  SecReq* req = getSecReq();
  if (!req) return -1;
  req->reqLen = 16;
  int rc = sendSecReq(req, type, maxSec);
  if (rc == 0) rc = recvSecRep(req);
  freeSecReq(req);
  return rc;
}

TEST_F(SecReqTest, RequestHeaderLayoutAndClientSocketName) {
  secReq_setProgName(nullptr);
  ScriptedSecd secd([](const std::vector<uint8_t>& req) {
    return std::vector<std::vector<uint8_t>>{ScriptedSecd::reply(req, 84)};
  });
  EXPECT_EQ(sendHeaderOnly(3, 200), 0);
  const std::vector<uint8_t> req = secd.request();
  ASSERT_EQ(req.size(), 16u);
  hs::ByteReader r(req);
  EXPECT_EQ(r.u8At(0), 3);
  EXPECT_EQ(r.u8At(1) | r.u8At(2) | r.u8At(3), 0);
  uint32_t pid = static_cast<uint32_t>(getpid());
  uint32_t id = r.u32leAt(4);
  EXPECT_EQ(id >> 14, pid & 0xFFFF);
  EXPECT_GE(id & 0x3FFF, 1u);
  EXPECT_EQ(r.u32leAt(8), pid);
  EXPECT_EQ(r.u32leAt(12), 200u);  // above the normal maximum, sent unchanged
  EXPECT_TRUE(root.exists("/tmp/secClnt_pid_" + std::to_string(pid)));
}

TEST_F(SecReqTest, ReplyMatchingAndSizes) {
  struct Case {
    const char* name;
    std::function<std::vector<std::vector<uint8_t>>(const std::vector<uint8_t>&)> script;
    int result;
    int errCode, subCode;
    const char* desc;
  };
  using D = std::vector<std::vector<uint8_t>>;
  const Case cases[] = {
      {"84 bytes accepted", [](auto& q) { return D{ScriptedSecd::reply(q, 84)}; }, 0, 0, 0, ""},
      {"83 bytes refused", [](auto& q) { return D{ScriptedSecd::reply(q, 83)}; }, 1, 1, 5,
       "bad reply size"},
      {"three wrong replies skipped",
       [](auto& q) {
         return D{ScriptedSecd::reply(q, 84, 0, 1), ScriptedSecd::reply(q, 84, 0, 2),
                  ScriptedSecd::reply(q, 84, 0, 3), ScriptedSecd::reply(q, 84)};
       },
       0, 0, 0, ""},
      {"fourth wrong reply fails",
       [](auto& q) {
         std::vector<uint8_t> otherType = ScriptedSecd::reply(q, 84);
         otherType[0] = 9;
         return D{otherType, otherType, otherType, otherType};
       },
       1, 1, 6, "wrong reply"},
      {"daemon status passed on", [](auto& q) { return D{ScriptedSecd::reply(q, 84, 8)}; }, 8, 0, 0,
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedSecd secd(c.script);
    EXPECT_EQ(sendHeaderOnly(3, 1), c.result);
    SecLastError e = secErr_getLast();
    EXPECT_EQ(e.code, c.errCode);
    EXPECT_EQ(e.subcode, c.subCode);
    EXPECT_EQ(e.desc, c.desc);
  }
}

// A time-out of about 17 years is (2^29 s) * 1000 ms: a multiple of 2^32, so
// a 32-bit millisecond count wraps to zero and gives up at the first wait.
TEST_F(SecReqTest, VeryLongTimeOutStillWaitsForTheReply) {
  ScriptedSecd secd([](const std::vector<uint8_t>& req) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return std::vector<std::vector<uint8_t>>{ScriptedSecd::reply(req, 84)};
  });
  EXPECT_EQ(sendHeaderOnly(3, (1 << 29) - 2), 0);
  EXPECT_EQ(secErr_getLast().code, 0);
}

// A program's wake descriptor is served while the reply is awaited, and the
// wait then goes on to the reply.
TEST_F(SecReqTest, WaitHookRunsDuringTheReplyWait) {
  int wake[2];
  ASSERT_EQ(pipe(wake), 0);
  static int calls;
  calls = 0;
  secReq_setWaitHook(
      wake[0],
      [](void* arg) {
        char c;
        if (read(*static_cast<int*>(arg), &c, 1) == 1) ++calls;
      },
      &wake[0]);
  ScriptedSecd secd([](const std::vector<uint8_t>& req) {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return std::vector<std::vector<uint8_t>>{ScriptedSecd::reply(req, 84)};
  });
  std::thread poke([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_EQ(write(wake[1], "x", 1), 1);
  });
  EXPECT_EQ(sendHeaderOnly(3, 5), 0);
  poke.join();
  EXPECT_EQ(calls, 1);
  secReq_setWaitHook(-1, nullptr, nullptr);
  close(wake[0]);
  close(wake[1]);
}

TEST_F(SecReqTest, MissingDaemonFailsBeforeSending) {
  SecReq* req = getSecReq();
  ASSERT_NE(req, nullptr);
  req->reqLen = 16;
  EXPECT_EQ(sendSecReq(req, 4, 120), 1);
  EXPECT_EQ(req->repLen, 84);
  EXPECT_EQ(secReq_repStatus(req), 1);
  SecLastError e = secErr_getLast();
  EXPECT_EQ(e.code, SEC_ERR_INTERNAL);
  EXPECT_EQ(e.subcode, 13);
  EXPECT_EQ(e.desc, "secd not running");
  freeSecReq(req);
}

TEST_F(SecReqTest, RequestBufferIsExclusive) {
  secReq_setWaitsForTest(3, 10, 2);
  SecReq* held = getSecReq();
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(getSecReq(), nullptr);
  EXPECT_EQ(secReq_LookupSrvr("10.0.0.1", 1), 1);
  EXPECT_EQ(secErr_getLast().desc, "resource busy");
  freeSecReq(held);

  // The request that opens the client socket still holds the buffer while it
  // is in flight.
  secReq_closeClient();
  ScriptedSecd secd([](const std::vector<uint8_t>& req) {
    return std::vector<std::vector<uint8_t>>{ScriptedSecd::reply(req, 84)};
  });
  held = getSecReq();
  ASSERT_NE(held, nullptr);
  held->reqLen = 16;
  ASSERT_EQ(sendSecReq(held, 3, 120), 0);
  EXPECT_EQ(getSecReq(), nullptr) << "a second holder while the reply is awaited";
  EXPECT_EQ(recvSecRep(held), 0);
  freeSecReq(held);
}

TEST_F(SecReqTest, LookupServer) {
  FakeSecd secd;
  ASSERT_TRUE(secd.start());
  secd.setServer("10.0.0.1", SRVR_SECURE);
  secd.setServer("10.0.0.2", SRVR_NONSECURE);
  EXPECT_EQ(secReq_LookupSrvr("10.0.0.1", SEC_SRVR_TFTP), SRVR_SECURE);
  EXPECT_EQ(secReq_LookupSrvr("10.0.0.2", SEC_SRVR_TFTP), SRVR_NONSECURE);
  EXPECT_EQ(secReq_LookupSrvr("10.0.0.3", SEC_SRVR_TFTP), SRVR_NOT_FOUND);
  ASSERT_EQ(secd.lookups().size(), 3u);
  EXPECT_EQ(secd.lookups()[0].serverType, 1);
  EXPECT_EQ(secReq_LookupSrvr("", SEC_SRVR_TFTP), 1);
  EXPECT_EQ(secErr_getLast().desc, "bad srvr name");
  secd.setReplyStatus(1);  // a failed answer counts as not found
  EXPECT_EQ(secReq_LookupSrvr("10.0.0.1", SEC_SRVR_TFTP), SRVR_NOT_FOUND);
}

TEST_F(SecReqTest, VerifyAndDecryptFiles) {
  FakeSecd secd;
  ASSERT_TRUE(secd.start());
  root.writeFile("/var/tmp/a.sgn", FakeSecd::sign("plain"));
  chmod(root.path("/var/tmp/a.sgn").c_str(), 0644);
  EXPECT_EQ(secReq_Auth_N_Decr("/var/tmp/a.sgn", "a.sgn", 0), VFY_SUCCESS);
  EXPECT_EQ(root.readFile("/var/tmp/a.sgn"), "plain");
  EXPECT_EQ(secd.lastModeSeen(), 0600u);  // owner only while the daemon works
  struct stat st {};
  ASSERT_EQ(stat(root.path("/var/tmp/a.sgn").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);

  root.writeFile("/var/tmp/b", FakeSecd::signEncrypted("secret"));
  EXPECT_EQ(secReq_Auth_N_Decr("/var/tmp/b", "b.enc.sgn", 1), VFY_DECR_SUCCESS);
  EXPECT_EQ(root.readFile("/var/tmp/b"), "secret");
  ASSERT_EQ(secd.verifications().size(), 2u);
  EXPECT_EQ(secd.verifications()[1].expectedName, "b.enc.sgn");
  EXPECT_EQ(secd.verifications()[1].isEncrypted, 1);

  root.writeFile("/var/tmp/c", FakeSecd::signEncrypted("x"));
  int ok = 5;
  EXPECT_EQ(secReq_VerifyFileByName("/var/tmp/c", "c.encr.sgn", &ok), VFY_SUCCESS);
  EXPECT_EQ(ok, 0);
  root.writeFile("/var/tmp/d", "unsigned");
  EXPECT_EQ(secReq_VerifyFileByName("/var/tmp/d", "d.sgn", &ok), VFY_FAILED);
  EXPECT_EQ(ok, -1);
}

TEST_F(SecReqTest, LocalFailuresSendNothing) {
  FakeSecd secd;
  ASSERT_TRUE(secd.start());
  EXPECT_EQ(secReq_Auth_N_Decr("/var/tmp/none", "none.sgn", 0), 1);
  SecLastError e = secErr_getLast();
  EXPECT_EQ(e.code, SEC_ERR_SYS);
  EXPECT_EQ(e.subcode, ENOENT);
  EXPECT_EQ(e.desc, "specified file not found");
  EXPECT_EQ(secReq_Auth_N_Decr("", "x", 0), 1);
  EXPECT_EQ(secErr_getLast().desc, "bad filepath");
  root.writeFile("/var/tmp/m", "midlet");
  std::vector<unsigned char> sig(513, 1);
  EXPECT_EQ(secReq_VerifyMidlet("/var/tmp/m", sig.data(), 513), 1);
  EXPECT_EQ(secErr_getLast().desc, "bad signature data OR invalid signature length ");
  EXPECT_TRUE(secd.verifications().empty());
  EXPECT_EQ(secReq_VerifyMidlet("/var/tmp/m", sig.data(), 512), VFY_SUCCESS);
  // The buffer was given back on every path.
  SecReq* req = getSecReq();
  EXPECT_NE(req, nullptr);
  freeSecReq(req);
}

// The path travels in a 128-byte field: one that fills it exactly goes
// without a NUL, a longer one would name another file and is refused.
TEST_F(SecReqTest, VerifyPathMustFitItsField) {
  FakeSecd secd;
  ASSERT_TRUE(secd.start());
  const std::string dir = "/var/tmp/";
  const std::string fits = dir + std::string(128 - dir.size(), 'f');
  const std::string tooLong = dir + std::string(129 - dir.size(), 'g');
  root.writeFile(fits, FakeSecd::sign("ok"));
  root.writeFile(tooLong, FakeSecd::sign("ok"));
  chmod(root.path(tooLong).c_str(), 0640);

  EXPECT_EQ(secReq_Auth_N_Decr(tooLong.c_str(), "g.sgn", 0), 1);
  SecLastError e = secErr_getLast();
  EXPECT_EQ(e.code, SEC_ERR_INTERNAL);
  EXPECT_EQ(e.subcode, SEC_INT_BAD_ARG);
  EXPECT_EQ(e.desc, "bad filepath");
  EXPECT_TRUE(secd.verifications().empty());
  struct stat st {};
  ASSERT_EQ(stat(root.path(tooLong).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);  // never touched

  EXPECT_EQ(secReq_Auth_N_Decr(fits.c_str(), "f.sgn", 0), VFY_SUCCESS);
  ASSERT_EQ(secd.verifications().size(), 1u);
  EXPECT_EQ(secd.verifications()[0].path, fits);
}

// An entry whose reply names another index is handed out all the same, and
// the operation fails.
TEST_F(SecReqTest, EnrpGetWithAnotherIndexInTheReply) {
  ScriptedSecd secd([](const std::vector<uint8_t>& req) {
    std::vector<uint8_t> r = ScriptedSecd::reply(req, 184);
    hs::storeU32le(&r[84], 5);
    std::memcpy(&r[88], "10.9.9.9", 8);
    hs::storeU32le(&r[88 + 84], 80);
    return std::vector<std::vector<uint8_t>>{r};
  });
  EnrpServerInfo info;
  EXPECT_EQ(secReq_getEnrp(2, &info), 1);
  EXPECT_EQ(info.ipAddress, "10.9.9.9");
  EXPECT_EQ(info.port, 80);
  EXPECT_EQ(hs::ByteReader(secd.request()).u32leAt(16), 2u);
}

// While another request holds the buffer, ten polls hand out the remembered
// progress and the eleventh gives it up.
TEST_F(SecReqTest, EnrpStatusWhileTheBufferStaysBusy) {
  ScriptedSecd secd([](const std::vector<uint8_t>& req) {
    std::vector<uint8_t> r = ScriptedSecd::reply(req, req[0] == SEC_REQ_ENRP_STATUS ? 112 : 84);
    if (req[0] == SEC_REQ_ENRP_STATUS) {
      std::memcpy(&r[84], "10.2.2.2", 8);
      hs::storeU32le(&r[84 + 20], 5);
      hs::storeU32le(&r[84 + 24], static_cast<uint32_t>(-1));
    }
    return std::vector<std::vector<uint8_t>>{r};
  });
  EnrpStatusInfo st;
  ASSERT_EQ(secReq_getEnrpStatus(&st), 0);
  EXPECT_EQ(st.status, 5);
  EXPECT_EQ(st.remembered, 0);
  secReq_setWaitsForTest(3, 10, 0);
  SecReq* held = getSecReq();
  ASSERT_NE(held, nullptr);
  for (int i = 1; i <= 10; ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(secReq_getEnrpStatus(&st), 0);
    EXPECT_EQ(st.serverIp, "10.2.2.2");
    EXPECT_EQ(st.status, 5);
    EXPECT_EQ(st.endReason, -1);
    EXPECT_EQ(st.remembered, 1);
  }
  EXPECT_EQ(secErr_getLast().desc, "resource busy");
  ASSERT_EQ(secReq_getEnrpStatus(&st), 0);
  EXPECT_EQ(st.serverIp, "");
  EXPECT_EQ(st.status, -1);
  EXPECT_EQ(st.endReason, kEnrpEndUnexpected);
  EXPECT_EQ(st.remembered, 1);
  freeSecReq(held);
}

// The caller's limit also bounds the wait for a busy buffer.
TEST_F(SecReqTest, TimeLimitBoundsTheBufferWait) {
  SecReq* held = getSecReq();
  ASSERT_NE(held, nullptr);
  SecReqTimeLimit limit(250);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(secReq_CTLdelete(), 1);
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_LT(took, std::chrono::seconds(2));
  EXPECT_EQ(secErr_getLast().desc, "resource busy");
  freeSecReq(held);
}

}  // namespace
