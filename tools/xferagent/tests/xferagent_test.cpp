// xferagent end to end: requests from a test client, the fake security daemon
// for the trust list and verification, tftpd-hpa or a scripted server as peer,
// and the real tftp program.
#include <cstring>
#include <string>

#include "support/agent.h"

using agenttest::kServerA;
using agenttest::kServerB;
using agenttest::Requester;
using agenttest::XferAgent;
using hs::testing::DatagramPeer;
using hs::testing::FakeSecd;

namespace {

// The security daemon takes the request and never answers. A SIGTERM must
// end that wait at once: the requester in service and one whose request
// waits in the socket both get status 100, and the daemon exits with 0.
class XferAgentSilentSecd : public XferAgent {
 protected:
  // waitingType: the request type left unanswered (4 lookup, 5 verification).
  void termWhileWaiting(int waitingType) {
    secd.stop();
    DatagramPeer silent("/tmp/secSrvrSock");
    silent.answer([waitingType](const DatagramPeer::Datagram& req) {
      std::vector<DatagramPeer::Datagram> out;
      if (req.size() >= 16 && req[0] == 4) {  // lookups: a secure server
        DatagramPeer::Datagram rep(156, 0);
        rep[0] = req[0];
        std::memcpy(&rep[4], &req[4], 4);
        hs::storeU32le(&rep[152], 9);
        out.push_back(rep);
      }
      return waitingType == 4 ? std::vector<DatagramPeer::Datagram>() : out;
    });
    writeNetwork(kServerB, nullptr);
    tftptest::ScriptedServer tftpd([](const tftptest::Datagram& rrq) {
      agenttest::serveOneBlock(rrq, FakeSecd::sign("signed"));
    });
    ASSERT_TRUE(tftpd.listening());
    startAgent();

    Requester first("/usr/tmp/first"), second("/usr/tmp/second");
    TftpRequestMsg m = agenttest::fileRequest("fw.bin", "/var/tmp/fw.bin", 1);
    first.send(m);
    bool waiting = false;
    for (int i = 0; i < 500 && !waiting; ++i) {
      for (const auto& d : silent.received()) waiting = waiting || d[0] == waitingType;
      if (!waiting) usleep(10000);
    }
    ASSERT_TRUE(waiting);
    m.localFile = "/var/tmp/other.bin";
    second.send(m);

    kill(agent, SIGTERM);
    int st = 0;
    pid_t done = 0;
    for (int i = 0; i < 300 && done == 0; ++i) {
      done = waitpid(agent, &st, WNOHANG);
      if (done == 0) usleep(10000);
    }
    if (done == 0) {
      ADD_FAILURE() << "xferagent still waits 3 s after SIGTERM";
      kill(agent, SIGKILL);
      waitpid(agent, &st, 0);
    }
    agent = -1;
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
    TftpRequestMsg answer;
    ASSERT_TRUE(first.receive(&answer, 1000));
    EXPECT_EQ(answer.status, 100);
    ASSERT_TRUE(second.receive(&answer, 1000));
    EXPECT_EQ(answer.status, 100);
    EXPECT_FALSE(root.exists("/var/tmp/fw.bin"));
  }
};

TEST_F(XferAgentSilentSecd, TermDuringTheTrustListLookup) {
  termWhileWaiting(4);
}

TEST_F(XferAgentSilentSecd, TermDuringTheVerification) {
  termWhileWaiting(5);
}

TEST_F(XferAgent, ServesFilesThroughTheTrustList) {
  if (!startRealServer()) {
    if (tftptest::peersRequired()) FAIL() << "tftpd-hpa could not be started";
    GTEST_SKIP() << "tftpd-hpa not available";
  }
  startAgent();

  // Plain file: the first server is not in the trust list, the second serves.
  EXPECT_EQ(fetch("cfg.txt", "/var/tmp/cfg.txt", 0), 0);
  EXPECT_EQ(root.readFile("/var/tmp/cfg.txt"), "plain config\n");
  ASSERT_GE(secd.lookups().size(), 2u);
  EXPECT_EQ(secd.lookups()[0].name, "127.0.0.2");
  EXPECT_EQ(secd.lookups()[1].name, "127.0.0.1");

  // Signed: ".sgn" is fetched and verified; into a directory under its name.
  root.makeDirs("/var/tmp/fw");
  EXPECT_EQ(fetch("fw.bin", "/var/tmp/fw/", 1), 0);
  EXPECT_EQ(root.readFile("/var/tmp/fw/fw.bin.sgn"), "firmware");
  ASSERT_EQ(secd.verifications().size(), 1u);
  EXPECT_EQ(secd.verifications()[0].expectedName, "fw.bin.sgn");
  EXPECT_EQ(secd.verifications()[0].isEncrypted, 0);

  // Signed and encrypted: ".enc.sgn", decrypted in place.
  EXPECT_EQ(fetch("key.bin", "/var/tmp/key.bin", 2), 0);
  EXPECT_EQ(root.readFile("/var/tmp/key.bin"), "key data");
  EXPECT_EQ(secd.verifications().back().expectedName, "key.bin.enc.sgn");
  EXPECT_EQ(secd.verifications().back().isEncrypted, 1);

  // Verification fails: 256 + the result, and the previous copy stays.
  root.writeFile("/var/tmp/bad.bin", "previous good copy");
  EXPECT_EQ(fetch("bad.bin", "/var/tmp/bad.bin", 1), 256 + 13);
  EXPECT_EQ(root.readFile("/var/tmp/bad.bin"), "previous good copy");
  secd.setVerifier([](const FakeSecd::Verify&, const std::string&) { return 17; });
  EXPECT_EQ(fetch("key.bin", "/var/tmp/key2.bin", 2), 256 + 17);
  EXPECT_FALSE(root.exists("/var/tmp/key2.bin"));
  secd.setVerifier(&FakeSecd::defaultVerify);

  // No secure server for a signed file: nothing unverified is delivered.
  secd.setServer("127.0.0.1", 10);
  size_t verified = secd.verifications().size();
  EXPECT_EQ(fetch("fw.bin", "/var/tmp/fw2.bin", 1), 20);
  EXPECT_FALSE(root.exists("/var/tmp/fw2.bin"));
  EXPECT_EQ(secd.verifications().size(), verified);
  EXPECT_EQ(fetch("cfg.txt", "/var/tmp/cfg2.txt", 0), 0);

  // No server in the trust list at all.
  secd.setServer("127.0.0.1", 11);
  EXPECT_EQ(fetch("cfg.txt", "/var/tmp/cfg3.txt", 0), 18);
  EXPECT_FALSE(root.exists("/var/tmp/cfg3.txt"));
  // No staging directory was left behind.
  EXPECT_EQ(
      std::system(("test -z \"$(ls -a " + root.path("/var/tmp") + " | grep xferagent-)\"").c_str()),
      0);

  EXPECT_EQ(stopAgent(), 0);
}

TEST_F(XferAgent, ServerAddressRequests) {
  startAgent();
  Requester req;
  for (int option : {0, 1}) {
    TftpRequestMsg m;
    m.type = TC_SERVER;
    m.wantReply = 1;
    m.option = option;
    req.send(m);
    TftpRequestMsg answer;
    ASSERT_TRUE(req.receive(&answer, 5000));
    EXPECT_EQ(answer.status, 0);
    EXPECT_EQ(answer.server, option == 0 ? "127.0.0.2" : "127.0.0.1");
  }
  writeNetwork(kServerB, nullptr);
  TftpRequestMsg m;
  m.type = TC_SERVER;
  m.wantReply = 1;
  m.option = 1;  // an empty slot
  req.send(m);
  TftpRequestMsg answer;
  ASSERT_TRUE(req.receive(&answer, 5000));
  EXPECT_EQ(answer.server, "0.0.0.0");
  // Other types get no answer.
  m.type = 7;
  req.send(m);
  EXPECT_FALSE(req.receive(&answer, 300));
}

TEST_F(XferAgent, MalformedRequestsAreRefused) {
  startAgent();
  Requester req;
  TftpRequestMsg m;
  m.type = TC_REQUEST;
  m.wantReply = 1;
  m.localFile = "/var/tmp/x";
  req.send(m);  // no remote name
  TftpRequestMsg answer;
  ASSERT_TRUE(req.receive(&answer, 5000));
  EXPECT_EQ(answer.status, 9);

  uint8_t raw[kTftpMsgSize];
  m.remoteFile = "r";
  m.encode(raw);
  std::memset(raw + kTftpOffRemote, 'x', kTftpRemoteSize);  // no terminating NUL
  req.sendRaw(raw, sizeof raw);
  ASSERT_TRUE(req.receive(&answer, 5000));
  EXPECT_EQ(answer.status, 9);
  EXPECT_TRUE(secd.lookups().empty());
}

// A signed file is fetched into a staging directory beside its destination
// ("/.xferagent-XXXXXX/", 19 bytes more) and verified there; the path the
// security daemon is given must fit its 128-byte field.
TEST_F(XferAgent, SecureFileWhosePathDoesNotFitIsRefusedBeforeFetching) {
  writeNetwork(kServerB, nullptr);
  tftptest::ScriptedServer tftpd([](const tftptest::Datagram& rrq) {
    agenttest::serveOneBlock(rrq, FakeSecd::sign("signed"));
  });
  ASSERT_TRUE(tftpd.listening());
  startAgent();
  const std::string dir = "/var/tmp/";
  const size_t staging = std::strlen("/.xferagent-XXXXXX/");
  const std::string tooLong = dir + std::string(129 - (dir.size() - 1) - staging, 'l');
  const std::string fits = dir + std::string(128 - (dir.size() - 1) - staging, 'f');

  EXPECT_EQ(fetch("a.bin", tooLong.c_str(), 1), 9);
  EXPECT_EQ(tftpd.requests(), 0);
  EXPECT_FALSE(root.exists(tooLong));

  EXPECT_EQ(fetch("a.bin", fits.c_str(), 1), 0);
  EXPECT_EQ(tftpd.requests(), 1);
  EXPECT_EQ(root.readFile(fits), "signed");
  ASSERT_EQ(secd.verifications().size(), 1u);
  EXPECT_EQ(secd.verifications()[0].path.size(), 128u);
}

// A verified file reaches its destination as tftp writes a plain one: a link
// there stays, the file it names keeps its mode.
TEST_F(XferAgent, VerifiedFileGoesThroughADestinationLink) {
  writeNetwork(kServerB, nullptr);
  tftptest::ScriptedServer tftpd([](const tftptest::Datagram& rrq) {
    agenttest::serveOneBlock(rrq, FakeSecd::sign("signed"));
  });
  ASSERT_TRUE(tftpd.listening());
  startAgent();
  root.writeFile("/var/tmp/real.bin", "old");
  chmod(root.path("/var/tmp/real.bin").c_str(), 0640);
  ASSERT_EQ(symlink("real.bin", root.path("/var/tmp/link.bin").c_str()), 0);
  EXPECT_EQ(fetch("a.bin", "/var/tmp/link.bin", 1), 0);
  struct stat st {};
  ASSERT_EQ(lstat(root.path("/var/tmp/link.bin").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(root.readFile("/var/tmp/real.bin"), "signed");
  ASSERT_EQ(stat(root.path("/var/tmp/real.bin").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(XferAgent, DiskFullSendsOneInterimAnswerBeforeTheFinalOne) {
  writeNetwork(kServerB, nullptr);
  int rrqs = 0;
  tftptest::ScriptedServer tftpd([&](const tftptest::Datagram& rrq) {
    tftptest::Udp xfer;
    if (rrqs++ == 0) {
      xfer.sendTo({0, 5, 0, 3, 'f', 'u', 'l', 'l', 0}, rrq.from);
      return;
    }
    agenttest::serveOneBlock(rrq, "finally");
  });
  ASSERT_TRUE(tftpd.listening());
  startAgent();
  Requester req;
  TftpRequestMsg m;
  m.type = TC_REQUEST;
  m.wantReply = 1;
  m.remoteFile = "late.txt";
  m.localFile = "/var/tmp/late.txt";
  req.send(m);
  TftpRequestMsg first, second;
  ASSERT_TRUE(req.receive(&first, 5000));
  EXPECT_EQ(first.status, 4);
  ASSERT_TRUE(req.receive(&second, 10000));
  EXPECT_EQ(second.status, 0);
  EXPECT_EQ(root.readFile("/var/tmp/late.txt"), "finally");
}

TEST_F(XferAgent, TermWhileTftpRunsAnswersHundredAndStops) {
  writeNetwork(kServerB, nullptr);
  tftptest::Udp silent(69);  // takes the read request and never answers
  ASSERT_TRUE(silent.ok());
  startAgent();
  Requester req;
  TftpRequestMsg m;
  m.type = TC_REQUEST;
  m.wantReply = 1;
  m.remoteFile = "never.txt";
  m.localFile = "/var/tmp/never.txt";
  req.send(m);
  tftptest::Datagram rrq;
  ASSERT_TRUE(silent.receive(&rrq, 5000));  // tftp is running now
  EXPECT_EQ(stopAgent(), 0);
  TftpRequestMsg answer;
  ASSERT_TRUE(req.receive(&answer, 2000));
  EXPECT_EQ(answer.status, 100);
  EXPECT_FALSE(root.exists("/var/tmp/never.txt"));
  for (int i = 0; i < 100; ++i) {  // tftp removes its partial file as it ends
    if (std::system(("test -z \"$(ls " + root.path("/var/tmp") + " | grep tftp-)\"").c_str()) == 0)
      break;
    usleep(20000);
  }
  EXPECT_EQ(std::system(("test -z \"$(ls " + root.path("/var/tmp") + " | grep tftp-)\"").c_str()),
            0);
}

}  // namespace
