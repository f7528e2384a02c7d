#include <gtest/gtest.h>

#include "hs/bytes.h"
#include "supp_manager.h"
#include "support/daemon_fixture.h"
#include "wlanadapter/ipc.h"

namespace {

using namespace wsupdtest;

// The event handler and the drain without a thread: the test plays the supplicant thread.
class EventQueueTest : public DaemonTest {
 protected:
  const std::array<uint8_t, 6> ap = {2, 0xAA, 0, 0, 0, 1};
  const std::array<uint8_t, 6> own = {2, 0x11, 0, 0, 0, 5};
  void SetUp() override {
    DaemonTest::SetUp();
    wsupd::SuppManager& m = wsupd::Manager();
    std::lock_guard<std::mutex> l(m.lock);
    m.running = true;
    m.queueLocked = false;
    m.linkReady = true;
    m.roaming = false;
    m.bssid = ap;
    m.ownAddress = own;
    m.state = wsupd::STATE_ASSOCIATED;
    m.linkStatus = wsupd::kLinkAssociated;
  }
  void TearDown() override {
    wsupd::SuppManager& m = wsupd::Manager();
    {
      std::lock_guard<std::mutex> l(m.lock);
      m.running = false;
      wsupd::EmptyQueueLocked();
    }
    DaemonTest::TearDown();
  }
  int event(uint32_t type, const std::vector<uint8_t>& data, uint32_t lengthWord = 0xFFFFFFFF) {
    std::vector<uint8_t> e(28, 0);
    hs::storeU32le(e.data(), type);
    hs::storeU32le(e.data() + 24,
                   lengthWord == 0xFFFFFFFF ? static_cast<uint32_t>(data.size()) : lengthWord);
    e = cat(e, data);
    return wsupd::DriverEvent(e.data(), static_cast<uint32_t>(e.size()));
  }
  std::vector<uint8_t> frame(size_t body, uint8_t tag = 0) {
    std::vector<uint8_t> f(own.begin(), own.end());
    f.insert(f.end(), ap.begin(), ap.end());
    f.push_back(0x88);
    f.push_back(0x8E);
    f.resize(14 + body, tag);
    return f;
  }
  uint32_t waiting() { return wsupd::Manager().queueIn - wsupd::Manager().queueOut; }
};

TEST_F(EventQueueTest, SeventeenthMessageIsLostAndTheSixteenArriveInOrder) {
  for (int i = 0; i < 17; ++i) ASSERT_EQ(0, event(8, frame(static_cast<size_t>(i) + 1)));
  EXPECT_EQ(16u, waiting());
  wsupd::DrainEvents();
  auto got = faketk::callsStartingWith("KSSTK_LINK_ReceiveEapol");
  ASSERT_EQ(16u, got.size());
  EXPECT_EQ("KSSTK_LINK_ReceiveEapol 1", got.front());
  EXPECT_EQ("KSSTK_LINK_ReceiveEapol 16", got.back());
}

TEST_F(EventQueueTest, RecordsWithoutRoomOrReasonAreDropped) {
  EXPECT_EQ(-1, wsupd::DriverEvent(nullptr, 0));
  std::vector<uint8_t> shortRecord(20, 0);
  EXPECT_EQ(-1, wsupd::DriverEvent(shortRecord.data(), 20));
  EXPECT_EQ(-1, event(8, frame(4), 1000));              // length word past the record
  EXPECT_EQ(0, event(9, {1, 2, 3}));                    // registered, only traced
  EXPECT_EQ(0, event(6, std::vector<uint8_t>(13, 1)));  // TKRM start too short
  EXPECT_EQ(0, event(6, std::vector<uint8_t>(14, 1)));
  EXPECT_EQ(0, event(7, {0, 0}));               // media-specific without a status word
  EXPECT_EQ(0, event(7, cat(u32(5), u32(1))));  // unknown status type
  // Authentication events shorter than their 16-byte record never reach the link.
  for (size_t n : {0, 4, 12, 15}) EXPECT_EQ(0, event(7, cat(u32(0), std::vector<uint8_t>(n, 7))));
  EXPECT_EQ(0, event(7, cat(u32(0), cat(std::vector<uint8_t>(12, 0), u32(3)))));
  wsupd::DrainEvents();
  EXPECT_EQ(1u, faketk::callsStartingWith("KSSTK_LINK_StartTkrm").size());
  EXPECT_EQ((std::vector<std::string>{"KSSTK_LINK_AuthenticationEvent 3"}),
            faketk::callsStartingWith("KSSTK_LINK_AuthenticationEvent"));
  EXPECT_TRUE(faketk::callsStartingWith("KSSTK_LINK_ReceiveEapol").empty());
}

TEST_F(EventQueueTest, PmkidCandidateListsAreCheckedAgainstTheirCount) {
  auto list = [&](uint32_t count, size_t entries) {
    return cat(cat(u32(2), u32(1)), cat(u32(count), std::vector<uint8_t>(entries * 10, 0xC)));
  };
  event(7, cat(u32(2), {1, 0, 0, 0}));  // shorter than the head
  event(7, list(3, 2));                 // 3 announced, 28 bytes
  event(7, list(3, 3));                 // 38 bytes: taken
  wsupd::DrainEvents();
  EXPECT_EQ((std::vector<std::string>{"KSSTK_LINK_SetPmkidCandidates 38"}),
            faketk::callsStartingWith("KSSTK_LINK_SetPmkidCandidates"));
}

TEST_F(EventQueueTest, DisassociationLocksTheQueueUntilTheNextAssociation) {
  event(8, frame(3));
  event(1, {});
  EXPECT_EQ(0u, waiting());
  event(8, frame(3));
  EXPECT_EQ(0u, waiting());
  event(0, {});
  EXPECT_FALSE(wsupd::Manager().queueLocked);
  EXPECT_TRUE(wsupd::Manager().evAssociated);
  event(8, frame(3));
  EXPECT_EQ(1u, waiting());
  // An association report while associated also marks a reassociation.
  EXPECT_TRUE(wsupd::Manager().evReassociated);
  event(10, {});
  EXPECT_TRUE(wsupd::Manager().evUnbound);
  EXPECT_FALSE(wsupd::Manager().evAssociated);
  EXPECT_EQ(0u, waiting());
}

TEST_F(EventQueueTest, FramesWaitWhileRoamingOrNotReady) {
  wsupd::Manager().roaming = true;
  event(8, frame(3));
  wsupd::DrainEvents();
  wsupd::Manager().roaming = false;
  wsupd::Manager().linkReady = false;
  event(8, frame(3));
  wsupd::DrainEvents();
  EXPECT_TRUE(faketk::callsStartingWith("KSSTK_LINK_ReceiveEapol").empty());
}

TEST_F(EventQueueTest, EntryPointsRefuseWithoutTheThread) {
  {
    std::lock_guard<std::mutex> l(wsupd::Manager().lock);
    wsupd::Manager().running = false;
  }
  EXPECT_EQ(-1, wsupd::SUPP_SetIdentity(nullptr));
  EXPECT_EQ(-1, wsupd::SUPP_Reauthenticate());
  EXPECT_EQ(-1, wsupd::SUPP_FlushCachedSecurityAssociations());
  EXPECT_EQ(-1, wsupd::SUPP_Down());
  EXPECT_EQ(-1, wsupd::StopTolvServices());
  EXPECT_EQ(-1, event(8, frame(3)));
}

}  // namespace
