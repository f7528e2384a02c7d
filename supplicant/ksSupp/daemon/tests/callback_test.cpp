#include <gtest/gtest.h>

#include <cstring>

#include "config.h"
#include "hs/bytes.h"
#include "ksSuppCallbackRecord.h"
#include "pac_store.h"
#include "supp_manager.h"
#include "support/daemon_fixture.h"

namespace {

using namespace wsupdtest;

class CallbackTest : public DaemonTest {
 protected:
  const std::array<uint8_t, 6> ap = {2, 0xAA, 0, 0, 0, 1};
  const std::array<uint8_t, 6> own = {2, 0x11, 0, 0, 0, 5};
  void SetUp() override {
    DaemonTest::SetUp();
    root.makeDirs("/voice");
    wsupd::DaemonPacStore().clear();
    wsupd::Manager().adapter = WL_AdapterAcquire("wlan0", 1);
    wsupd::Manager().bssid = ap;
    wsupd::Manager().ownAddress = own;
  }
  void TearDown() override {
    WL_AdapterRelease(wsupd::Manager().adapter, 1);
    wsupd::Manager().adapter = nullptr;
    wsupd::DaemonPacStore().clear();
    DaemonTest::TearDown();
  }
  void issue(ksCallbackRecord& r) { r.Issue(wsupd::SuppCallbackHandler, nullptr); }
  std::vector<uint8_t> lastInput(uint32_t code) { return sim.lastInput(code); }

  // PAC records: texts and blocks lent for the record's life.
  void storePac(const char* id, const std::string& aid, const std::string& pac) {
    ksCallbackRecord r(44, 37, 0);
    r.Lend(16, id, static_cast<uint32_t>(std::strlen(id) + 1));
    r.Lend(24, aid.data(), static_cast<uint32_t>(aid.size()));
    r.PutU32(28, static_cast<uint32_t>(aid.size()));
    r.Lend(32, pac.data(), static_cast<uint32_t>(pac.size()));
    r.PutU32(36, static_cast<uint32_t>(pac.size()));
    r.PutU32(40, 1234);
    issue(r);
  }
  // The PAC handed out, or "" for none; the found flag must always be set.
  std::string findPac(const char* id, const std::string& aid, uint32_t code = 38) {
    ksCallbackRecord r(44, code, 0);
    r.Lend(16, id, static_cast<uint32_t>(std::strlen(id) + 1));
    r.Lend(24, aid.data(), static_cast<uint32_t>(aid.size()));
    r.PutU32(28, static_cast<uint32_t>(aid.size()));
    issue(r);
    EXPECT_EQ(1u, r.Data()[40]);
    ksRecordAnswer a = r.TakeAnswer(32);
    if (!a.IsSet()) return "";
    EXPECT_EQ(a.Length(), r.GetU32(36));
    return std::string(reinterpret_cast<const char*>(a.Bytes()), a.Length());
  }
  void pacResult(const char* id, const std::string& aid, uint32_t outcome) {
    ksCallbackRecord r(44, 39, 0);
    r.PutU32(16, outcome);
    r.Lend(20, id, static_cast<uint32_t>(std::strlen(id) + 1));
    r.Lend(28, aid.data(), static_cast<uint32_t>(aid.size()));
    r.PutU32(32, static_cast<uint32_t>(aid.size()));
    issue(r);
  }
};

TEST_F(CallbackTest, KeyRecordsBecomeDriverRequests) {
  // Add key: the driver's structure from byte 24, as long as its first word says.
  ksCallbackRecord add(52 + 16, 6, 0);
  add.PutU32(24, 44);
  add.PutU32(28, 0xC0000000u);
  add.PutU32(32, 16);
  std::vector<uint8_t> key(16, 0x3C);
  add.PutBytes(52, key.data(), 16);
  issue(add);
  std::vector<uint8_t> expected(add.Data() + 24, add.Data() + 68);
  EXPECT_EQ(expected, lastInput(0x223434));

  // WEP: a 5-byte key's structure padded to 44 bytes.
  ksCallbackRecord wep(28 + 5, 5, 0);
  wep.PutU32(16, 17);
  wep.PutU32(20, 0x80000001u);
  wep.PutU32(24, 5);
  wep.PutBytes(28, "\x01\x02\x03\x04\x05", 5);
  issue(wep);
  std::vector<uint8_t> w = lastInput(0x223404);
  ASSERT_EQ(44u, w.size());
  EXPECT_EQ(std::vector<uint8_t>(wep.Data() + 16, wep.Data() + 33),
            std::vector<uint8_t>(w.begin(), w.begin() + 17));
  EXPECT_EQ(std::vector<uint8_t>(27, 0), std::vector<uint8_t>(w.begin() + 17, w.end()));

  ksCallbackRecord remove(32, 7, 0);
  remove.PutU32(16, 16);
  remove.PutU32(20, 1);
  remove.PutBytes(24, ap.data(), 6);
  issue(remove);
  EXPECT_EQ(std::vector<uint8_t>(remove.Data() + 16, remove.Data() + 30), lastInput(0x223438));

  // A key structure claiming more than the record holds goes nowhere.
  sim.clearRequests();
  ksCallbackRecord bad(52 + 4, 6, 0);
  bad.PutU32(24, 400);
  issue(bad);
  EXPECT_TRUE(requestsWith(0x223434).empty());
}

TEST_F(CallbackTest, ReportsToTheDriver) {
  ksCallbackRecord tkrm(24 + 6, 18, 0);
  tkrm.PutU32(16, 1);
  tkrm.PutU32(20, 6);
  tkrm.PutBytes(24, "ABCDEF", 6);
  issue(tkrm);
  EXPECT_EQ(std::vector<uint8_t>(tkrm.Data() + 16, tkrm.Data() + 30), lastInput(0x22347C));

  ksCallbackRecord result(20, 19, 0);
  result.PutU32(16, 1);
  issue(result);
  EXPECT_EQ(u32(1), lastInput(0x223480));

  ksCallbackRecord success(64, 17, 0);
  success.PutU32(20, 4);
  success.PutBytes(24, "corp", 4);
  success.PutBytes(56, ap.data(), 6);
  issue(success);
  EXPECT_EQ(std::vector<uint8_t>(success.Data() + 20, success.Data() + 62), lastInput(0x2234A0));

  ksCallbackRecord map(22 + 24, 20, 0);
  map.PutU32(16, 22 + 8);
  map.PutU32(20, 1);
  issue(map);
  EXPECT_EQ(30u, lastInput(0x2234A4).size());

  ksCallbackRecord rogue(44, 9, 0);
  issue(rogue);
  EXPECT_EQ(24u, lastInput(0x223474).size());
  ksCallbackRecord report(28, 10, 0);
  report.PutBytes(20, ap.data(), 6);
  issue(report);
  EXPECT_EQ(std::vector<uint8_t>(ap.begin(), ap.end()), lastInput(0x223478));

  // Codes the daemon leaves to the toolkit reach no driver request.
  sim.clearRequests();
  for (uint32_t code : {26u, 4096u, 11u, 21u, 24u}) {
    ksCallbackRecord r(80, code, 0);
    issue(r);
  }
  EXPECT_TRUE(sim.requests().empty());
  EXPECT_EQ(5u, faketk::callsStartingWith("KSSTK_DefaultCallback").size());
}

TEST_F(CallbackTest, EapolGoesToTheAccessPointOrThePreauthenticationTarget) {
  const uint8_t body[] = {1, 0, 0, 5, 2, 1, 0, 5, 1};
  ksCallbackRecord tx(24, 8, 0);
  tx.Lend(16, body, sizeof body);
  tx.PutU32(20, sizeof body);
  issue(tx);
  const std::array<uint8_t, 6> target = {2, 0xAA, 0, 0, 0, 9};
  ksCallbackRecord pre(24, 25, 0);
  pre.Lend(12, target.data(), 6);
  pre.Lend(16, body, sizeof body);
  pre.PutU32(20, sizeof body);
  issue(pre);
  auto frames = sim.transmittedFrames();
  ASSERT_EQ(2u, frames.size());
  std::vector<uint8_t> head =
      cat(std::vector<uint8_t>(ap.begin(), ap.end()), std::vector<uint8_t>(own.begin(), own.end()));
  EXPECT_EQ(cat(cat(head, {0x88, 0x8E}), std::vector<uint8_t>(body, body + sizeof body)),
            frames[0]);
  EXPECT_EQ(std::vector<uint8_t>(target.begin(), target.end()),
            std::vector<uint8_t>(frames[1].begin(), frames[1].begin() + 6));
  EXPECT_EQ(0x88, frames[1][12]);
  EXPECT_EQ(0xC7, frames[1][13]);
  EXPECT_EQ(23u, frames[1].size());
  // A frame length beyond what the word names is cut to it.
  ksCallbackRecord big(24, 8, 0);
  big.Lend(16, body, sizeof body);
  big.PutU32(20, 5000);
  issue(big);
  EXPECT_EQ(23u, sim.transmittedFrames().back().size());
}

TEST_F(CallbackTest, ServerChainVerdictFollowsTheValidationFlag) {
  send(0x22349C, cat(u32(0), {'c', '.', 'c', 'e', 'r', 0}));
  wsupd::CreateIdentity();
  ksCallbackRecord chain(24, 14, 0);
  chain.PutU32(20, 6);
  issue(chain);
  EXPECT_EQ(0u, chain.GetU32(20));
  EXPECT_TRUE(faketk::callsStartingWith("KSSTK_DefaultCallback").empty());

  send(0x22349C, cat(u32(2), {'c', '.', 'c', 'e', 'r', 0}));  // any non-zero word: on
  wsupd::CreateIdentity();
  ksCallbackRecord again(24, 30, 0);
  again.PutU32(20, 6);
  issue(again);
  EXPECT_EQ(6u, again.GetU32(20));
  EXPECT_EQ(1u, faketk::callsStartingWith("KSSTK_DefaultCallback 30").size());
}

TEST_F(CallbackTest, KeyPassPhraseIsThePasswordOrTheDefault) {
  auto ask = [&] {
    ksCallbackRecord r(40, 22, 0);
    issue(r);
    ksRecordAnswer a = r.TakeAnswer(36);
    return std::string(a.Text() ? a.Text() : "(none)");
  };
  EXPECT_EQ("pomz", ask());
  sendText(0x22346C, "s3cret");
  EXPECT_EQ("s3cret", ask());
  sendText(0x22346C, "");
  EXPECT_EQ("pomz", ask());
}

TEST_F(CallbackTest, StartAuthenticationGivesTheLinkTheIdentity) {
  ksCallbackRecord r(16, 15, 0);
  issue(r);
  EXPECT_EQ((std::vector<std::string>{"KSSTK_LINK_SetIdentity (null)"}),
            faketk::callsStartingWith("KSSTK_LINK_SetIdentity"));
  EXPECT_EQ((std::vector<std::string>{"KSSTK_LINK_SetResumptionLifetime 3600"}),
            faketk::callsStartingWith("KSSTK_LINK_SetResumptionLifetime"));
}

TEST_F(CallbackTest, PacHandOuts) {
  EXPECT_EQ("", findPac("alice", "AID"));
  storePac("alice", "AID", "pac-1");
  EXPECT_TRUE(root.exists(wsupd::pacfile::kPath));
  EXPECT_EQ("pac-1", findPac("alice", "AID"));
  EXPECT_EQ("pac-1", findPac("alice", "AID", 46));
  EXPECT_EQ("pac-1", findPac("alice", "AID"));
  EXPECT_EQ("", findPac("alice", "AID"));  // a fourth hand-out without an outcome
  pacResult("alice", "AID", 0);
  EXPECT_EQ("pac-1", findPac("alice", "AID"));
  pacResult("alice", "AID", 0x2000);  // a failure: no longer offered
  EXPECT_EQ("", findPac("alice", "AID"));
  storePac("alice", "AID", "pac-2");
  EXPECT_EQ("pac-2", findPac("alice", "AID"));
  EXPECT_EQ("", findPac("bob", "AID"));
  // The file holds the PAC, never the password.
  sendText(0x22346C, "hunter2");
  std::string file = root.readFile(wsupd::pacfile::kPath);
  EXPECT_NE(std::string::npos, file.find("pac-2"));
  EXPECT_EQ(std::string::npos, file.find("hunter2"));
}

}  // namespace
