// The security glue against the fake security daemon (in-process), the fake
// cfgmgr and the fake init (second processes) and the recording stand-ins of
// the enrolment programs.
#include "apps/secglue.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "hs/testing/fake_init.h"
#include "hs/testing/fake_process.h"
#include "hs/testing/fake_secd.h"
#include "hs/testing/temp_root.h"
#include "lib5347/cfgstore.h"
#include "lib5347/settings.h"
#include "secd/sec_req.h"

namespace {

// Packs the first octet lowest, the order Sec_GetSummary unpacks. The cast matters for d: 254 <<
// 24 does not fit a signed int.
uint32_t addr(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  return a | b << 8 | c << 16 | uint32_t(d) << 24;
}

// The settings store runs for every test, while the security daemon and init are started by the
// tests that need them. A test without them therefore exercises the absent daemon.
class SecGlue : public hs::testing::RootTest {
 protected:
  void SetUp() override {
    for (const char* d : {"/tmp", "/etc", "/var/log", "/sbin", "/flash0/sec/lsc0"})
      root.makeDirs(d);
    secReq_setWaitsForTest(3, 10, 20);
    // The deadline is global to the process, so it is set again here: the silent-daemon test
    // lowers it to 1500.
    hs::apps::setSecDeadlineForTest(15000);
    cfgmgr_ = std::make_unique<hs::testing::FakeProcess>("fake_cfgmgr",
                                                         std::vector<std::string>{"--no-relay"});
    ASSERT_TRUE(cfgmgr_->ready());
    for (const char* p : {"getcert", "enrpclnt"})
      ASSERT_EQ(symlink((hs::testing::binaryDir() + "/fakes/fake_sbin").c_str(),
                        root.path(std::string("/sbin/") + p).c_str()),
                0);
  }
  void TearDown() override {
    secReq_closeClient();
    cleanup();
  }
  // Reads the stored record first and changes four fields, so the other settings keep their
  // values.
  void security(int mode, const char* node, int port, int flbkSecure) {
    SecuritySettings s{};
    ASSERT_EQ(getSecuritySettings(&s), 1);
    l5347::set(s, l5347::security::deviceMode, mode);
    l5347::set(s, l5347::security::enrpNodeName, node);
    l5347::set(s, l5347::security::enrpPort, port);
    l5347::set(s, l5347::security::flbkSecure, flbkSecure);
    ASSERT_EQ(setSecuritySettings(&s), 1);
  }
  // The argument vectors a stand-in recorded, waiting for `runs` of them.
  std::vector<std::vector<std::string>> runs(const char* name, size_t want) {
    const std::string path = std::string("/var/log/") + name + ".argv";
    std::vector<std::vector<std::string>> out;
    // Up to 500 rounds of 10 ms, about 5 s, because the programs run on after the start call
    // returns. The list is rebuilt from the whole file each round, so no run is counted twice.
    for (int i = 0; i < 500; ++i) {
      out.clear();
      if (root.exists(path)) {
        const std::string t = root.readFile(path);
        size_t at = 0;
        while (at < t.size()) {
          const size_t nl = t.find('\n', at);
          // A record opens with a line holding a five-character prefix and the argument count.
          const int argc = std::stoi(t.substr(at + 5, nl - at - 5));
          at = nl + 1;
          std::vector<std::string> args;
          for (int k = 0; k < argc; ++k) {
            // Each argument is its length, a colon, that many bytes and one separator. With "3:a
            // b" at 10 the colon is at 11, the text starts at 12 and the next field at 16. Going
            // by length keeps colons, quotes and line breaks inside an argument intact.
            const size_t colon = t.find(':', at);
            const size_t len = std::stoul(t.substr(at, colon - at));
            args.push_back(t.substr(colon + 1, len));
            at = colon + 1 + len + 1;
          }
          out.push_back(args);
        }
      }
      if (out.size() >= want) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return out;
  }
  std::unique_ptr<hs::testing::FakeProcess> cfgmgr_;
};

TEST_F(SecGlue, CertificatesArePresentOnlyWithAllTheirFiles) {
  EXPECT_EQ(Sec_HasMicCert(), 0);
  EXPECT_EQ(Sec_HasLsc(), 0);
  // An empty marker is enough: only its existence is checked.
  root.writeFile("/flash1/tvqeCert/certOK", "");
  root.writeFile(SEC_LSC_CERT, "cert");
  EXPECT_EQ(Sec_HasMicCert(), 1);
  EXPECT_EQ(Sec_HasLsc(), 0);  // the key is missing
  root.writeFile(SEC_LSC_KEY, "key");
  EXPECT_EQ(Sec_HasLsc(), 1);
}

TEST_F(SecGlue, SummaryListsTheTrustListWithoutSastAndAddsTheFallbackRouter) {
  security(2, "enrp-node", 3804, 1);
  VRTQSettings v{};
  ASSERT_EQ(getVRTQSettings(&v), 1);
  l5347::set(v, l5347::vrtq::flbkAddress, addr(10, 0, 0, 254));
  ASSERT_EQ(setVRTQSettings(&v), 1);
  hs::testing::FakeSecd secd;
  // The number after "item" is the type. Type 0 is left out, 3 and 7 give the first two lines, and
  // the router is added as the third.
  ASSERT_TRUE(
      secd.load("item 0 10.0.0.1 sast.example 1 SAST One\n"
                "item 3 10.0.0.2 tftp.example 1 TFTP \"One\"; two\n"
                "item 7 10.0.0.3 app.example 1 Apps\n"
                "ctl hash 000102030405060708090a0b0c0d0e0f10111213\n"));
  ASSERT_TRUE(secd.start());
  root.writeFile("/flash1/tvqeCert/certOK", "");

  SecuritySummary s;
  // Filled with a pattern so that a field the call leaves unset shows up as wrong, not as a lucky
  // zero.
  std::memset(&s, 0x55, sizeof s);
  ASSERT_EQ(Sec_GetSummary(&s), 0);
  EXPECT_EQ(s.securityMode, 2);
  EXPECT_EQ(s.micPresent, 1);
  EXPECT_EQ(s.lscPresent, 0);
  EXPECT_EQ(s.ctlPresent, 1);
  ASSERT_EQ(s.ctlHashLength, 20);
  // The loaded hash counts up from 00 to 13 in hex, so each byte equals its index and a shifted
  // copy would fail.
  for (int i = 0; i < 20; ++i) EXPECT_EQ(s.ctlHash[i], i);
  ASSERT_EQ(s.lineCount, 3);
  EXPECT_STREQ(s.lines[0].text, "TFTP \"One\"; two");
  EXPECT_STREQ(s.lines[0].type, " TFTP Server");
  EXPECT_STREQ(s.lines[1].type, " Application Server");
  EXPECT_STREQ(s.lines[2].text, "10.0.0.254");
  EXPECT_STREQ(s.lines[2].type, "FLBK Router");
  EXPECT_STREQ(s.enrpServer, "enrp-node:3804");
}

TEST_F(SecGlue, SummaryKeepsAtMost64Lines) {
  // The fallback router is switched on too, yet with 80 items offered the list is full before its
  // turn.
  security(1, "", 0, 1);
  std::string state;
  for (int i = 0; i < 80; ++i)
    state += "item 3 10.0.1." + std::to_string(i) + " - 1 server" + std::to_string(i) + "\n";
  hs::testing::FakeSecd secd;
  ASSERT_TRUE(secd.load(state));
  ASSERT_TRUE(secd.start());
  SecuritySummary s;
  ASSERT_EQ(Sec_GetSummary(&s), 0);
  EXPECT_EQ(s.lineCount, SEC_SUMMARY_LINES);
  // The last line is item 63, so the first 64 are kept in order.
  EXPECT_STREQ(s.lines[63].text, "server63");
  // An empty node name leaves the server text empty, without a bare ":0".
  EXPECT_STREQ(s.enrpServer, "");
}

TEST_F(SecGlue, SilentDaemonGivesAnEmptySummaryWithinTheDeadline) {
  security(2, "node", 1, 0);
  // Something listens where the daemon would, and never answers.
  const int fd = socket(AF_UNIX, SOCK_DGRAM, 0);
  // The bound socket takes datagrams that nobody reads, so a request fails by running out of time
  // and not for want of a socket.
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  const std::string path = root.path("/tmp/secSrvrSock");
  std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  hs::apps::setSecDeadlineForTest(1500);
  SecuritySummary s;
  std::memset(&s, 0x55, sizeof s);
  const auto begin = std::chrono::steady_clock::now();
  EXPECT_EQ(Sec_GetSummary(&s), SEC_ERR_FAILED);
  // Twice the 1500 ms deadline, which leaves room for the work around the requests.
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(3000));
  const SecuritySummary zero{};
  // The record is made of 4-byte integers and byte arrays in multiples of four, so it has no
  // padding to upset a byte comparison.
  EXPECT_EQ(std::memcmp(&s, &zero, sizeof s), 0);
  EXPECT_EQ(isServerInCTL("tftp.example"), 0);
  // Measured from the same start: two windows of 1500 ms make 3000, with 2000 to spare.
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(5000));
  close(fd);
  EXPECT_EQ(Sec_GetSummary(nullptr), SEC_ERR_NO_RECORD);
}

TEST_F(SecGlue, ServerLookupAnswersForSecureAndNotSecureOnly) {
  EXPECT_EQ(isServerInCTL("tftp.example"), 0);  // no daemon
  // Drops the client of the failed lookup, so the next call sets one up with the daemon running.
  secReq_closeClient();
  hs::testing::FakeSecd secd;
  ASSERT_TRUE(secd.load("server tftp.example 9\nserver plain.example 10\n"));
  ASSERT_TRUE(secd.start());
  EXPECT_EQ(isServerInCTL("tftp.example"), 1);
  EXPECT_EQ(isServerInCTL("plain.example"), 1);
  // This name was not loaded, so its result is neither 9 nor 10.
  EXPECT_EQ(isServerInCTL("other.example"), 0);
  const auto lookups = secd.lookups();
  // Three and not four: the lookup made before the daemon started never reached it.
  ASSERT_EQ(lookups.size(), 3u);
  EXPECT_EQ(lookups[0].serverType, 1);
  EXPECT_EQ(lookups[0].name, "tftp.example");
}

TEST_F(SecGlue, EnrolmentProgramsGetTheirArgumentsAsData) {
  // Quotes, a semicolon and $(x) would all mean something to a shell. Arriving unchanged as one
  // argument, they show that none stands in between.
  const std::string auth = "a b \"c\" 'd'; rm -rf / $(x)";
  ASSERT_EQ(Sec_StartLscUpdate(auth.c_str()), 0);
  auto lsc = runs("enrpclnt", 1);
  ASSERT_EQ(lsc.size(), 1u);
  EXPECT_EQ(lsc[0], (std::vector<std::string>{"/sbin/enrpclnt", auth}));
  // The argument record can appear before the output reaches the log, so this waits up to 2 s
  // more.
  for (int i = 0; i < 200 && root.readFile(SEC_ENRPCLNT_LOG).empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_NE(root.readFile(SEC_ENRPCLNT_LOG).find("enrpclnt"), std::string::npos);
  struct stat st;
  ASSERT_EQ(stat(root.path(SEC_ENRPCLNT_LOG).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Cut to 60 characters; an option-like string never starts the program.
  ASSERT_EQ(Sec_StartLscUpdate(std::string(70, 'k').c_str()), 0);
  // The record keeps the earlier run, so the second start is entry 1.
  lsc = runs("enrpclnt", 2);
  ASSERT_EQ(lsc.size(), 2u);
  EXPECT_EQ(lsc[1][1], std::string(60, 'k'));
  EXPECT_EQ(Sec_StartLscUpdate("-rf"), SEC_ERR_REFUSED);

  ASSERT_EQ(Sec_StartMicUpdate(), 0);
  const auto mic = runs("getcert", 1);
  ASSERT_EQ(mic.size(), 1u);
  EXPECT_EQ(mic[0], (std::vector<std::string>{"/sbin/getcert", "-f", root.path("/etc/getcert.conf"),
                                              "-d", "-l", root.path("/var/log/getcert.log")}));
  EXPECT_EQ(runs("enrpclnt", 2).size(), 2u);  // the refused one left no record
}

TEST_F(SecGlue, EnrolmentLogIsNeverOpenedThroughALink) {
  root.writeFile("/etc/elsewhere", "keep");
  ASSERT_EQ(symlink(root.path("/etc/elsewhere").c_str(), root.path(SEC_ENRPCLNT_LOG).c_str()), 0);
  // The refused log does not stop the program: it still starts, only without its output in the
  // log.
  ASSERT_EQ(Sec_StartLscUpdate("secret1"), 0);
  ASSERT_EQ(runs("enrpclnt", 1).size(), 1u);
  // Still "keep": the open neither emptied the link's target nor let output into it.
  EXPECT_EQ(root.readFile("/etc/elsewhere"), "keep");
}

TEST_F(SecGlue, ProgramThatIsMissingIsReported) {
  // Relies on posix_spawn itself returning the missing file, since the reaping thread drops the
  // exit status.
  unlink(root.path("/sbin/getcert").c_str());
  EXPECT_EQ(Sec_StartMicUpdate(), SEC_ERR_NOT_STARTED);
}

TEST_F(SecGlue, EraseResetsOnlyAfterTheDelete) {
  hs::testing::FakeInit init;
  EXPECT_NE(Sec_EraseCtl(), 0);  // no daemon: nothing deleted, no reset
  // Gives an unwanted reset 200 ms to arrive before its absence counts.
  EXPECT_FALSE(init.waitCommands(1, 200));
  secReq_closeClient();
  hs::testing::FakeSecd secd;
  ASSERT_TRUE(secd.load("item 3 10.0.0.2 tftp.example 1 TFTP\n"));
  ASSERT_TRUE(secd.start());
  EXPECT_EQ(Sec_EraseCtl(), 0);
  EXPECT_TRUE(secd.ctlItems().empty());
  EXPECT_TRUE(init.waitCommands(1));
  EXPECT_EQ(Sec_CancelLsc(), 0);
}

TEST_F(SecGlue, TypeTextsCoverEveryType) {
  // 9 and -1 lie just outside the table, while 6 and 8 are entries in it. Types 3 and 7 are
  // checked by the summary test.
  const std::vector<std::pair<int, const char*>> want = {
      {0, " SAST"},        {1, " Dialvex"}, {2, " QDVX Server / TFTP Server"},
      {4, " ENRP Server"}, {5, " FLBK"},    {6, " Unknown"},
      {8, " Unknown"},     {9, " Unknown"}, {-1, " Unknown"}};
  for (const auto& [type, text] : want) EXPECT_STREQ(Sec_CtlTypeText(type), text) << type;
}

}  // namespace
