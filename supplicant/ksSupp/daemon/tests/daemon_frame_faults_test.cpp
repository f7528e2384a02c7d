// wsupd end to end over a pre-shared key with frames lost, duplicated, reordered, rewritten
// and replayed between it and its access point, which retransmits and gives up on its own.
#include "e2e_faults.h"

namespace {

using namespace wsupde2e;

constexpr uint8_t kLast = 1;
const wlandrv::SimMac kBssid = {0x02, 0x0A, 0x0B, 0x0C, 0x0D, kLast};

// A group rekey whose group message is lost: the access point sends it again on its own.
void RekeyLosingTheFirstGroupMessage(FaultBench& t, SimApPeerAdapter& ap) {
  ASSERT_FALSE(ap.RekeyGroup().empty());  // not delivered: lost
  ASSERT_TRUE(t.Drive([&] { return t.GroupKeys() == 2; }));
}

// A group rekey whose acknowledgement is lost: the group message comes again under the next
// replay counter with the same key, and is acknowledged again without a second install.
void RekeyLosingTheFirstAcknowledgement(FaultBench& t, SimApPeerAdapter& ap) {
  const Bytes rekey = ap.RekeyGroup();
  ASSERT_FALSE(rekey.empty());
  ASSERT_TRUE(t.Sim().deliverEapol(rekey));
  ASSERT_TRUE(t.Drive([&] { return t.air->Seen(Leg::toAccessPoint, KeyMessage::groupAck) == 2; }))
      << "the retransmitted group message was not acknowledged";
}

// A group rekey's message arrives twice: installed once.
void RekeyGroupMessageTwice(FaultBench& t, SimApPeerAdapter& ap) {
  const Bytes rekey = ap.RekeyGroup();
  ASSERT_FALSE(rekey.empty());
  ASSERT_TRUE(t.Sim().deliverEapol(rekey));
  ASSERT_TRUE(t.Sim().deliverEapol(rekey));
  ASSERT_TRUE(t.Drive([&] { return t.GroupKeys() == 2; }));
  t.DoneOrQuiet([] { return false; });
}

// No group message of a rekey reaches the station: the access point gives up and
// deauthenticates it; the driver joins again and a fresh handshake keys the link.
void RekeyNeverArrivesThenJoinedAgain(FaultBench& t, SimApPeerAdapter& ap) {
  ASSERT_FALSE(ap.RekeyGroup().empty());  // not delivered: lost, and so is every resend
  ASSERT_TRUE(t.Drive([&] { return t.Sim().deauthentications() == 1; }));
  EXPECT_TRUE(ap.Deauthenticated());
  EXPECT_EQ(t.GroupKeys(), 1u);
  ASSERT_TRUE(t.Sim().join(kBssid));
  ASSERT_TRUE(t.Drive([&] { return ap.Keyed() && t.GroupKeys() == 2; })) << t.Why(ap);
}

// The first message 3 comes again after a group rekey: refused by its old replay counter,
// nothing installed again, the group key stays the new one.
void ReplayOldMessage3AfterRekey(FaultBench& t, SimApPeerAdapter& ap) {
  const Bytes rekey = ap.RekeyGroup();
  ASSERT_FALSE(rekey.empty());
  ASSERT_TRUE(t.Sim().deliverEapol(rekey));
  ASSERT_TRUE(t.Drive([&] { return t.GroupKeys() == 2; }));
  Bytes old;
  {
    std::lock_guard<std::mutex> l(t.air->lock);
    ASSERT_FALSE(t.air->message3s.empty());
    old = t.air->message3s.front();
  }
  const size_t sent = t.Sim().stationFrames().size();
  ASSERT_TRUE(t.Sim().deliverEapol(old));
  t.DoneOrQuiet([] { return false; });
  EXPECT_EQ(t.Sim().stationFrames().size(), sent) << "the replayed message 3 was answered";
}

// The access point is gone after message 2: it retransmits into the void, gives up and
// deauthenticates; when it is back the driver joins it again and the handshake runs anew.
void GoneThenBack(FaultBench& t, SimApPeerAdapter& ap) {
  ASSERT_TRUE(t.Drive([&] { return t.Sim().deauthentications() == 1; }));
  EXPECT_TRUE(ap.Deauthenticated());
  EXPECT_TRUE(t.Sim().installedKeys().empty());
  {
    std::lock_guard<std::mutex> l(t.air->lock);
    t.air->gone = false;
  }
  ASSERT_TRUE(t.Sim().join(kBssid));
}

std::vector<FaultCase> Cases() {
  std::vector<FaultCase> c;
  auto add = [&](FaultCase f) { c.push_back(std::move(f)); };
  add({.name = "Message1LostOnce", .rule = LoseFirst(Leg::toStation, KeyMessage::message1)});
  add({.name = "Message2LostOnce", .rule = LoseFirst(Leg::toAccessPoint, KeyMessage::message2)});
  add({.name = "Message3LostOnce", .rule = LoseFirst(Leg::toStation, KeyMessage::message3)});
  add({.name = "Message3LostOnceWpa",
       .rsn = false,
       .rule = LoseFirst(Leg::toStation, KeyMessage::message3)});
  add({.name = "Message3WithBadMicOnce",
       .rule = CorruptFirstMic(Leg::toStation, KeyMessage::message3)});
  add({.name = "Message4LostOnce", .rule = LoseFirst(Leg::toAccessPoint, KeyMessage::message4)});
  add({.name = "Message4LostOnceWpa",
       .rsn = false,
       .rule = LoseFirst(Leg::toAccessPoint, KeyMessage::message4)});
  add({.name = "GroupMessageLostOnceWpa",
       .rsn = false,
       .rule = LoseFirst(Leg::toStation, KeyMessage::group)});
  add({.name = "GroupAckLostOnceWpa",
       .rsn = false,
       .rule = LoseFirst(Leg::toAccessPoint, KeyMessage::groupAck)});
  add({.name = "RekeyGroupMessageLostOnce",
       .after = RekeyLosingTheFirstGroupMessage,
       .groupInstalls = 2});
  add({.name = "RekeyGroupAckLostOnce",
       .rule = LoseFirst(Leg::toAccessPoint, KeyMessage::groupAck),
       .after = RekeyLosingTheFirstAcknowledgement,
       .groupInstalls = 2});
  add({.name = "RekeyGroupMessageDuplicated", .after = RekeyGroupMessageTwice, .groupInstalls = 2});
  add({.name = "RekeyNeverAnsweredDeauthenticatesThenJoinedAgain",
       .rule = LoseEveryGroupMessage(),
       .after = RekeyNeverArrivesThenJoinedAgain,
       .groupInstalls = 2,
       .pairwiseInstalls = 2,
       .deauthentications = 1});
  add({.name = "EveryKeyFrameDuplicated", .rule = DuplicateKeyFrames()});
  add({.name = "EveryKeyFrameDuplicatedWpa", .rsn = false, .rule = DuplicateKeyFrames()});
  add({.name = "Message1OvertakenByItsRetransmission",
       .rule = DelayFirst(Leg::toStation, KeyMessage::message1, 1500)});
  add({.name = "Message2OvertakenByItsRetransmission",
       .rule = DelayFirst(Leg::toAccessPoint, KeyMessage::message2, 1500)});
  // The late message 3 arrives after the keys of its retransmission: refused by its older
  // replay counter, nothing installed again.
  add({.name = "Message3OvertakenByItsRetransmission",
       .rule = DelayFirst(Leg::toStation, KeyMessage::message3, 1500)});
  add({.name = "Message3OvertakenByItsRetransmissionWpa",
       .rsn = false,
       .rule = DelayFirst(Leg::toStation, KeyMessage::message3, 1500)});
  add({.name = "Message4OvertakenByItsRetransmission",
       .rule = DelayFirst(Leg::toAccessPoint, KeyMessage::message4, 1500)});
  add({.name = "OldMessage3ReplayedAfterRekey",
       .after = ReplayOldMessage3AfterRekey,
       .groupInstalls = 2});
  add({.name = "AccessPointGoneAfterMessage2AndBack",
       .rule = GoneAfterMessage2(),
       .during = GoneThenBack,
       .deauthentications = 1});
  return c;
}

class PskFaults : public FaultBench, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(PskFaults, KeysEqualAndInstalledOnce) {
  const FaultCase& c = GetParam();
  Network n;
  n.ssid = "home";
  n.keyManagement = 0;
  n.passphrase = "correct horse battery";
  n.authMode = c.rsn ? 7 : 4;
  n.encryption = c.rsn ? 3 : 2;
  const SimSecurity security = c.rsn ? SimSecurity::wpa2Psk : SimSecurity::wpaPsk;
  auto ap = AddAccessPoint(n.ssid, kLast, -50, security, n.passphrase, c.adjust);
  InstallAir(*ap, c.rule);
  if (c.prepare) c.prepare(*ap);
  StartDaemon();
  Configure(n);
  if (c.during) {
    c.during(*this, *ap);
    if (HasFatalFailure()) return;
  }
  ASSERT_TRUE(Drive([&] { return KeyedWith(*ap, 1); })) << Why(*ap);
  if (c.after) {
    c.after(*this, *ap);
    if (HasFatalFailure()) return;
  }
  LetLateFramesArrive(*ap);
  if (c.rule) {
    EXPECT_TRUE(air->faulted) << "the fault never happened";
  }
  ExpectHeldKeys(*ap, c.groupInstalls, c.pairwiseInstalls);
  EXPECT_EQ(sim.deauthentications(), c.deauthentications);
  ExpectNoSecretShown({n.passphrase}, ap.get());
}

INSTANTIATE_TEST_SUITE_P(FrameFaults, PskFaults, ::testing::ValuesIn(Cases()), CaseName);

}  // namespace
