// The trust-list, certificate and ENRP requests against the fake security
// daemon running as a second program: the request bytes it received and the
// records the operations decoded from its answers.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "hs/bytes.h"
#include "hs/testing/datagram_peer.h"
#include "hs/testing/temp_root.h"
#include "libwlan/wlan_api.h"
#include "secd/sec_err.h"
#include "secd/sec_req.h"
#include "secd/sec_req_ctl.h"
#include "secd/sec_req_enrp.h"
#include "secd/sec_req_info.h"
#include "secd/tftp_request_msg.h"

namespace {

using Datagram = std::vector<uint8_t>;

class SecdProcess : public hs::testing::RootTest {
 protected:
  void SetUp() override {
    for (const char* d : {"/tmp", "/etc", "/var/tmp", "/usr/tmp"}) root.makeDirs(d);
    secReq_setWaitsForTest(3, 10, 200);
  }
  void TearDown() override {
    stopSecd();
    secReq_closeClient();
  }

  void startSecd(const std::string& config) {
    root.writeFile("/etc/fake_secd.ctl", config);
    const std::string program = hs::testing::binaryDir() + "/fakes/fake_secd";
    child_ = fork();
    ASSERT_GE(child_, 0);
    if (child_ == 0) {
      execl(program.c_str(), program.c_str(), "--record", "/var/tmp/secd.rec",
            static_cast<char*>(nullptr));
      _exit(127);
    }
    for (int i = 0; i < 300 && !root.exists("/tmp/secSrvrSock"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(root.exists("/tmp/secSrvrSock"));
  }
  void stopSecd() {
    if (child_ <= 0) return;
    kill(child_, SIGTERM);
    waitpid(child_, nullptr, 0);
    child_ = -1;
  }

  // Every request the daemon received, in order.
  std::vector<Datagram> requests() const {
    std::vector<Datagram> out;
    if (!root.exists("/var/tmp/secd.rec")) return out;
    const std::string all = root.readFile("/var/tmp/secd.rec");
    hs::ByteReader r(all);
    while (r.remaining() >= 4) {
      const uint32_t n = r.u32le();
      out.push_back(r.bytes(n));
    }
    return out;
  }
  Datagram last() const {
    auto all = requests();
    return all.empty() ? Datagram() : all.back();
  }
  size_t count() const { return requests().size(); }

  pid_t child_ = -1;
};

// The header every request carries: its type, length and time-out.
void expectHeader(const Datagram& d, int type, size_t length, uint32_t maxSec) {
  ASSERT_EQ(d.size(), length);
  hs::ByteReader r(d);
  EXPECT_EQ(r.u8At(0), type);
  EXPECT_EQ(r.u32leAt(8), static_cast<uint32_t>(getpid()));
  EXPECT_EQ(r.u32leAt(12), maxSec);
}

std::string hex(const uint8_t* p, size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) s += {digits[p[i] >> 4], digits[p[i] & 15]};
  return s;
}

TEST_F(SecdProcess, TrustListSummaryItemsAndDelete) {
  startSecd(
      "ctl valid 1 time 1700000001 hash 0102030405060708090a0b0c0d0e0f1011121314"
      " signer aabbcc issuer 11223344 serial 7f\n"
      "item 3 10.0.0.5 tftp.example 1 TFTP server one\n"
      "item 1 10.0.0.6 - 0 Call server\n");
  CtlInfo info;
  info.entries = 99;
  ASSERT_EQ(secReq_getCTLInfo(&info), 0);
  expectHeader(last(), SEC_REQ_CTL_INFO, 16, 120);
  EXPECT_EQ(info.hasCtl, 1);
  EXPECT_EQ(info.valid, 1);
  EXPECT_EQ(info.entries, 2);
  EXPECT_EQ(info.hashLen, 20);
  EXPECT_EQ(hex(info.hash.data(), 20), "0102030405060708090a0b0c0d0e0f1011121314");
  EXPECT_EQ(info.signerLen, 3);
  EXPECT_EQ(hex(info.signer.data(), 3), "aabbcc");
  EXPECT_EQ(info.issuerLen, 4);
  EXPECT_EQ(hex(info.issuer.data(), 4), "11223344");
  EXPECT_EQ(info.serialLen, 1);
  EXPECT_EQ(info.serial[0], 0x7f);
  EXPECT_EQ(info.timestamp, 1700000001u);

  CtlItem item;
  ASSERT_EQ(secReq_getCTLItem(1, &item), 0);
  expectHeader(last(), SEC_REQ_CTL_ITEM, 20, 120);
  EXPECT_EQ(hs::ByteReader(last()).u32leAt(16), 1u);
  EXPECT_EQ(item.index, 1);
  EXPECT_EQ(item.present, 1);
  EXPECT_EQ(item.type, 1);
  EXPECT_EQ(item.ipAddress, "10.0.0.6");
  EXPECT_EQ(item.dnsName, "");
  EXPECT_EQ(item.hasCert, 0);
  EXPECT_EQ(item.name, "Call server");
  ASSERT_EQ(secReq_getCTLItem(0, &item), 0);
  EXPECT_EQ(item.dnsName, "tftp.example");
  EXPECT_EQ(item.hasCert, 1);
  EXPECT_EQ(item.name, "TFTP server one");

  // Past the list: an empty item. The highest index is still asked; one more
  // is refused without a request.
  ASSERT_EQ(secReq_getCTLItem(100, &item), 0);
  EXPECT_EQ(hs::ByteReader(last()).u32leAt(16), 100u);
  EXPECT_EQ(item.present, 0);
  EXPECT_EQ(item.type, -1);
  const size_t asked = count();
  EXPECT_EQ(secReq_getCTLItem(101, &item), 1);
  EXPECT_EQ(secErr_getLast().desc, "invalid index");
  EXPECT_EQ(secReq_getCTLItem(-1, &item), 1);
  EXPECT_EQ(secReq_getCTLItem(0, nullptr), 1);
  EXPECT_EQ(secErr_getLast().desc, "NULL arg");
  EXPECT_EQ(secReq_getCTLInfo(nullptr), 1);
  EXPECT_EQ(count(), asked);

  EXPECT_EQ(secReq_CTLdelete(), 0);
  expectHeader(last(), SEC_REQ_CTL_DELETE, 16, 120);
  ASSERT_EQ(secReq_getCTLInfo(&info), 0);
  EXPECT_EQ(info.hasCtl, 0);
  EXPECT_EQ(info.entries, 0);

  EXPECT_EQ(secReq_LookupSrvr("10.0.0.5", SEC_SRVR_TFTP), SRVR_NOT_FOUND);
  expectHeader(last(), SEC_REQ_LOOKUP_SRVR, 84, 120);
  EXPECT_EQ(hs::ByteReader(last()).fixedStringAt(20, 64), "10.0.0.5");
  EXPECT_EQ(hs::ByteReader(last()).u32leAt(16), 1u);
}

TEST_F(SecdProcess, CertificateInfo) {
  startSecd(
      "cert 1 present 1 valid 1 hash 00ff subject 5354 issuer 4953 serial 0102 from 100 "
      "until 200\n");
  CertInfo cert;
  ASSERT_EQ(secReq_getCertInfo(1, &cert), 0);
  expectHeader(last(), SEC_REQ_CERT_INFO, 20, 120);
  EXPECT_EQ(hs::ByteReader(last()).u32leAt(16), 1u);
  EXPECT_EQ(cert.type, 1);
  EXPECT_EQ(cert.present, 1);
  EXPECT_EQ(cert.valid, 1);
  EXPECT_EQ(cert.hashLen, 2);
  EXPECT_EQ(cert.hash[1], 0xff);
  EXPECT_EQ(hex(cert.subject.data(), cert.subjectLen), "5354");
  EXPECT_EQ(hex(cert.issuer.data(), cert.issuerLen), "4953");
  EXPECT_EQ(hex(cert.serial.data(), cert.serialLen), "0102");
  EXPECT_EQ(cert.notBefore, 100u);
  EXPECT_EQ(cert.notAfter, 200u);

  ASSERT_EQ(secReq_getCertInfo(0, &cert), 0);
  EXPECT_EQ(cert.type, 0);
  EXPECT_EQ(cert.present, 0);

  const size_t asked = count();
  EXPECT_EQ(secReq_getCertInfo(2, &cert), 1);
  EXPECT_EQ(secErr_getLast().desc, "invalid cert type");
  EXPECT_EQ(cert.type, 2);  // preset as asked
  EXPECT_EQ(cert.present, 0);
  EXPECT_EQ(count(), asked);
}

// Texts that fill their fields arrive without a NUL: each ends at its field.
TEST_F(SecdProcess, ReplyTextsThatFillTheirFieldsEndThere) {
  const std::string ip(40, '1'), dns(70, 'd'), name(300, 'n'), desc(80, 'e');
  startSecd("item 2 " + ip + " " + dns + " 1 " + name + "\nenrp-status " + std::string(25, '9') +
            " 4 -1\nfail 3 1 7 11 " + desc + "\n");
  CtlItem item;
  ASSERT_EQ(secReq_getCTLItem(0, &item), 0);
  EXPECT_EQ(item.ipAddress, ip.substr(0, 32));
  EXPECT_EQ(item.dnsName, dns.substr(0, 64));
  EXPECT_EQ(item.name, name.substr(0, 256));
  EnrpStatusInfo st;
  ASSERT_EQ(secReq_getEnrpStatus(&st), 0);
  EXPECT_EQ(st.serverIp, std::string(20, '9'));
  EXPECT_EQ(st.status, 4);
  EXPECT_EQ(st.remembered, 0);
  // The reply's error description, too.
  EXPECT_EQ(secReq_CTLdelete(), 1);
  SecLastError e = secErr_getLast();
  EXPECT_EQ(e.code, SEC_ERR_CTL);
  EXPECT_EQ(e.subcode, 11);
  EXPECT_EQ(e.desc, desc.substr(0, 64));
}

// The TFTP request daemon's socket: writes the trust-list file the test gives
// (none: the transfer fails with "File not found") and answers.
class CtlAgent {
 public:
  CtlAgent(hs::testing::TempRoot& root, bool answer) : root_(root) {
    if (!answer) return;  // receives, never answers
    peer_.answer([this](const Datagram& d) {
      TftpRequestMsg m = TftpRequestMsg::decode(d.data(), d.size());
      m.status = 2;
      if (!content_.empty()) {
        root_.writeFile(m.localFile, content_);
        m.status = 0;
      }
      uint8_t out[kTftpMsgSize];
      m.encode(out);
      return std::vector<Datagram>{Datagram(out, out + sizeof out)};
    });
  }
  void serve(std::string content) { content_ = std::move(content); }
  std::vector<Datagram> received() const { return peer_.received(); }

 private:
  hs::testing::TempRoot& root_;
  std::string content_;
  hs::testing::DatagramPeer peer_{kXferAgentSock};
};

// The trust-list file is named once per process, so its first use in this
// program is the one that finds no MAC address.
TEST_F(SecdProcess, CtlUpdateFetchesTheListThenAsksTheDaemon) {
  startSecd("");
  CtlAgent agent(root, true);
  wlanSim_setFailure(0, 1);
  int tftp = -7;
  EXPECT_EQ(secReq_CTLupdate(&tftp), 1);
  EXPECT_EQ(tftp, 21);
  EXPECT_EQ(secErr_getLast().desc, "Error reading WLAN macaddress");
  EXPECT_TRUE(agent.received().empty());
  EXPECT_EQ(count(), 0u);

  wlanSim_setFailure(0, 0);
  const uint8_t mac[6] = {0x00, 0x1a, 0x2b, 0xc3, 0x04, 0xff};
  wlanSim_setMacAddr(mac);
  root.writeFile(kSecCtlFilePath, "item 3 1.1.1.1 - 1 stale\n");  // removed first
  agent.serve("item 3 10.0.0.5 - 1 TFTP\n");
  EXPECT_EQ(secReq_CTLupdate(&tftp), SEC_RES_OK_INITIAL);
  EXPECT_EQ(tftp, 0);
  ASSERT_EQ(agent.received().size(), 1u);
  TftpRequestMsg fetch =
      TftpRequestMsg::decode(agent.received()[0].data(), agent.received()[0].size());
  EXPECT_EQ(fetch.type, TC_REQUEST);
  EXPECT_EQ(fetch.wantReply, 1);
  EXPECT_EQ(fetch.secure, 0);
  EXPECT_EQ(fetch.option, 0);
  EXPECT_EQ(fetch.remoteFile, "CTLHDV001A2BC304FF.tlv");
  EXPECT_EQ(fetch.localFile, "/usr/tmp/CTLFile.tlv");
  expectHeader(last(), SEC_REQ_CTL_UPDATE, 16, 0);  // no limit of the request's own

  EXPECT_EQ(secReq_CTLupdate(&tftp), SEC_RES_OK_SAME);
  agent.serve("item 3 10.0.0.5 - 1 TFTP\nitem 1 10.0.0.6 - 0 DVX\n");
  EXPECT_EQ(secReq_CTLupdate(&tftp), SEC_RES_UPDATED);
  CtlInfo info;
  ASSERT_EQ(secReq_getCTLInfo(&info), 0);
  EXPECT_EQ(info.entries, 2);

  // A failed transfer still asks the daemon, which reports it as a TFTP error:
  // the caller gets the transfer's status.
  agent.serve("");
  const size_t asked = count();
  EXPECT_EQ(secReq_CTLupdate(&tftp), 1);
  EXPECT_EQ(tftp, 2);
  EXPECT_EQ(secErr_getLast().code, SEC_ERR_TFTP);
  EXPECT_EQ(count(), asked + 1);
}

// The caller's time limit covers the fetch and the request together.
TEST_F(SecdProcess, CtlUpdateEndsWithinTheCallersLimit) {
  // No watchdog watches a thread: the request's own waits; the GUI task's
  // limit lies below its watchdog's 10 s.
  EXPECT_EQ(secReq_timeLimitMs(), kSecReqOwnWaits);
  std::thread([] { EXPECT_EQ(secReq_timeLimitMs(), kSecReqOwnWaits); }).join();
  EXPECT_LT(kSecReqGuiLimitMs, 10000);
  const uint8_t mac[6] = {0, 1, 2, 3, 4, 5};
  wlanSim_setFailure(0, 0);
  wlanSim_setMacAddr(mac);
  startSecd("delay 2 1500\n");
  SecReqTimeLimit limit(400);
  EXPECT_EQ(secReq_timeLimitMs(), 400);
  int tftp = 0;
  {
    CtlAgent silent(root, false);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(secReq_CTLupdate(&tftp), 1);
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, std::chrono::milliseconds(400));
    EXPECT_LT(took, std::chrono::milliseconds(1200));
    EXPECT_EQ(secErr_getLast().subcode, SEC_INT_TIMEOUT);
    EXPECT_EQ(count(), 0u) << "no time left to ask the daemon";
  }
  CtlAgent agent(root, true);
  agent.serve("item 3 10.0.0.5 - 1 TFTP\n");
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(secReq_CTLupdate(&tftp), 1);
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_LT(took, std::chrono::milliseconds(1200));
  SecLastError e = secErr_getLast();
  EXPECT_EQ(e.subcode, SEC_INT_TIMEOUT);
  EXPECT_EQ(e.desc, "req to secd timeout");
  EXPECT_EQ(count(), 1u);
}

// Without a limit of the caller's, a CTL update that gets no answer still
// ends, at its own bound.
TEST_F(SecdProcess, CtlUpdateWithoutACallersLimitEndsAtItsBound) {
  const uint8_t mac[6] = {0, 1, 2, 3, 4, 5};
  wlanSim_setMacAddr(mac);
  startSecd("delay 2 2500\n");
  CtlAgent agent(root, true);
  agent.serve("item 3 10.0.0.5 - 1 TFTP\n");
  secReq_setCtlUpdateLimitForTest(500);
  int tftp = 0;
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(secReq_CTLupdate(&tftp), 1);
  auto took = std::chrono::steady_clock::now() - start;
  secReq_setCtlUpdateLimitForTest(kSecReqCtlUpdateLimitMs);
  EXPECT_GE(took, std::chrono::milliseconds(500));
  EXPECT_LT(took, std::chrono::milliseconds(2000));
  EXPECT_EQ(secErr_getLast().subcode, SEC_INT_TIMEOUT);
  EXPECT_EQ(count(), 1u) << "the daemon was asked";
}

TEST_F(SecdProcess, EnrpServersEnrolmentAndRememberedStatus) {
  startSecd("");
  EnrpServerInfo server;
  server.ipAddress = "10.1.1.1";
  server.dnsName = "enrp.example";
  server.port = 443;
  server.priority = 2;
  ASSERT_EQ(secReq_setEnrp(&server), 0);
  Datagram d = last();
  expectHeader(d, SEC_REQ_ENRP_SET, 112, 20);
  hs::ByteReader r(d);
  EXPECT_EQ(r.fixedStringAt(16, 20), "10.1.1.1");
  EXPECT_EQ(r.fixedStringAt(36, 64), "enrp.example");
  EXPECT_EQ(r.u32leAt(100), 443u);
  EXPECT_EQ(r.u32leAt(104), 2u);

  const size_t asked = count();
  server.port = -1;
  EXPECT_EQ(secReq_setEnrp(&server), 1);
  EXPECT_EQ(secErr_getLast().desc, "bad port/prio arg");
  EXPECT_EQ(secReq_setEnrp(nullptr), 1);
  EXPECT_EQ(secErr_getLast().desc, "null info arg");
  EnrpServerInfo got;
  EXPECT_EQ(secReq_getEnrp(-1, &got), 1);
  EXPECT_EQ(secErr_getLast().desc, "bad index arg");
  EXPECT_EQ(count(), asked);

  ASSERT_EQ(secReq_getEnrp(0, &got), 0);
  expectHeader(last(), SEC_REQ_ENRP_GET, 20, 20);
  EXPECT_EQ(got.ipAddress, "10.1.1.1");
  EXPECT_EQ(got.dnsName, "enrp.example");
  EXPECT_EQ(got.port, 443);
  EXPECT_EQ(got.priority, 2);
  EXPECT_EQ(got.valid, 1);

  // No authentication string: an automatic start.
  ASSERT_EQ(secReq_startEnrp(ENRP_AUTH_LSC_PRECED, ""), 0);
  d = last();
  expectHeader(d, SEC_REQ_ENRP_START, 88, 20);
  EXPECT_EQ(hs::ByteReader(d).u32leAt(16), 2u);
  EXPECT_EQ(hs::ByteReader(d).u32leAt(20), static_cast<uint32_t>(ENRP_REASON_AUTO));
  EnrpStatusInfo st;
  ASSERT_EQ(secReq_getEnrpStatus(&st), 0);
  expectHeader(last(), SEC_REQ_ENRP_STATUS, 16, 20);
  EXPECT_EQ(st.serverIp, "10.1.1.1");
  EXPECT_EQ(st.status, 1);
  EXPECT_EQ(st.endReason, -1);
  EXPECT_EQ(st.remembered, 0);

  // A string too long for its field goes as its first 63 characters.
  const std::string auth(70, 'k');
  ASSERT_EQ(secReq_startEnrp(ENRP_AUTH_DEFAULT, auth.c_str()), 0);
  d = last();
  EXPECT_EQ(hs::ByteReader(d).u32leAt(20), static_cast<uint32_t>(ENRP_REASON_MANUAL));
  EXPECT_EQ(std::string(d.begin() + 24, d.begin() + 88), auth.substr(0, 63) + '\0');

  EXPECT_EQ(secReq_cancelEnrp(), 0);
  expectHeader(last(), SEC_REQ_ENRP_CANCEL, 16, 20);
  ASSERT_EQ(secReq_getEnrpStatus(&st), 0);
  EXPECT_EQ(st.status, 11);
  EXPECT_EQ(st.endReason, 0);

  EXPECT_EQ(secReq_clearEnrp(), 0);
  expectHeader(last(), SEC_REQ_ENRP_CLEAR, 16, 20);
  ASSERT_EQ(secReq_getEnrp(0, &got), 0);
  EXPECT_EQ(got.valid, 0);
  EXPECT_EQ(got.ipAddress, "");

  // Started again, then the daemon is gone: the remembered status, ended
  // unexpectedly and marked as remembered.
  ASSERT_EQ(secReq_initiateEnrp(ENRP_AUTH_DEFAULT, ENRP_REASON_MANUAL, "pw"), 0);
  stopSecd();
  ASSERT_EQ(secReq_getEnrpStatus(&st), 0);
  EXPECT_EQ(st.status, 1);
  EXPECT_EQ(st.endReason, kEnrpEndUnexpected);
  EXPECT_EQ(st.remembered, 1);
  EXPECT_EQ(secErr_getLast().desc, "secd not running");
}

TEST_F(SecdProcess, EnrpStatusFailuresFromTheDaemon) {
  startSecd("fail 16 1 10 9 no enrolment\nfail 15 3 10 9 aborted\n");
  ASSERT_EQ(secReq_initiateEnrp(ENRP_AUTH_DEFAULT, ENRP_REASON_AUTO, nullptr), 0);
  EnrpStatusInfo st;
  // A failed reply is no fresh status.
  ASSERT_EQ(secReq_getEnrpStatus(&st), 0);
  EXPECT_EQ(st.remembered, 1);
  EXPECT_EQ(st.status, 1);
  EXPECT_EQ(st.endReason, kEnrpEndUnexpected);
  EXPECT_EQ(secErr_getLast().code, SEC_ERR_ENRP);
  // Another reply status is passed on; the cancel's, too.
  stopSecd();
  startSecd("fail 16 3 10 9 aborted\nfail 15 3 10 9 aborted\n");
  EXPECT_EQ(secReq_getEnrpStatus(&st), 3);
  EXPECT_EQ(st.status, -1);
  EXPECT_EQ(st.remembered, 0);
  EXPECT_EQ(secReq_cancelEnrp(), 3);
  EXPECT_EQ(secReq_getEnrpStatus(nullptr), 1);
  EXPECT_EQ(secErr_getLast().desc, "null status arg");
}

}  // namespace
