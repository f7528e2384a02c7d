// wsupd end to end with pre-shared keys behind the simulated driver: WPA2-PSK and WPA-PSK,
// a group rekey, and a retransmitted group message installed once.
#include <cstring>

#include "e2e_bench.h"
#include "hs/bytes.h"

namespace {

using namespace wsupde2e;

using PreShared = WsupdBench;

Network Psk(uint32_t authMode, uint32_t encryption) {
  Network n;
  n.ssid = "home";
  n.authMode = authMode;
  n.encryption = encryption;
  n.passphrase = "correct horse battery";
  return n;
}

TEST_F(PreShared, Wpa2PskCcmp) {
  PskAuthenticates(SimSecurity::wpa2Psk, Psk(7, 3));
}

TEST_F(PreShared, WpaPskTkip) {
  PskAuthenticates(SimSecurity::wpaPsk, Psk(4, 2));
}

TEST_F(PreShared, WrongPassPhraseGivesNoKeys) {
  Network n = Psk(7, 3);
  n.keyManagement = 0;
  auto ap = AddAccessPoint(n.ssid, 1, -50, SimSecurity::wpa2Psk, "another pass phrase");
  StartDaemon();
  Configure(n);
  ASSERT_TRUE(waitFor([&] { return !sim.stationFrames().empty(); }));
  ASSERT_TRUE(sim.settle(2000));
  EXPECT_FALSE(ap->Keyed());
  EXPECT_TRUE(sim.installedKeys().empty());
}

class Rekey : public WsupdBench, public ::testing::WithParamInterface<bool> {};

TEST_P(Rekey, NewGroupKeyInstalledOnceEvenWhenRetransmitted) {
  const bool rsn = GetParam();
  auto ap = PskAuthenticates(rsn ? SimSecurity::wpa2Psk : SimSecurity::wpaPsk,
                             rsn ? Psk(7, 3) : Psk(4, 2));
  if (HasFatalFailure()) return;
  const Bytes before = ap->GroupKey();
  Bytes rekey = ap->RekeyGroup();
  ASSERT_FALSE(rekey.empty());
  ASSERT_TRUE(sim.deliverEapol(rekey));
  ASSERT_TRUE(waitFor([&] { return Keys(false).size() == 2; }));
  EXPECT_EQ(Keys(false).back().key, ap->GroupKey());
  EXPECT_NE(ap->GroupKey(), before);
  // The same group message again (as after a lost acknowledgement): answered, not installed
  // again.
  const size_t sent = sim.stationFrames().size();
  ASSERT_TRUE(sim.deliverEapol(ap->RetransmitLast()));
  EXPECT_TRUE(waitFor([&] { return sim.stationFrames().size() > sent; }));
  sim.settle(500);
  EXPECT_EQ(Keys(false).size(), 2u);
  EXPECT_EQ(Keys(true).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(PreShared, Rekey, ::testing::Bool(),
                         [](const auto& i) { return std::string(i.param ? "rsn" : "wpa"); });

}  // namespace

namespace {

// A PMKID map an earlier run left in the driver names PMKSAs this daemon does
// not hold (an access point answering with one would have its first key
// message dropped): the daemon clears it at start.
TEST_F(PreShared, StaleDriverPmkidMapIsClearedAtStart) {
  std::vector<uint8_t> map(8 + 22, 0xEE);
  hs::storeU32le(map.data(), static_cast<uint32_t>(map.size()));
  hs::storeU32le(map.data() + 4, 1);
  std::memcpy(map.data() + 8, "\x02\x0A\x0B\x0C\x0D\x01", 6);
  uint8_t frame[wlandrv::kFrameSize] = {};
  std::memcpy(frame, "wlan0", 5);
  hs::storeU32le(frame + wlandrv::kFrameCode, 0x2234A4);
  hs::storeU32le(frame + wlandrv::kFrameFlags, wlandrv::kFlagInput);
  hs::storeU32le(frame + wlandrv::kFrameLength, static_cast<uint32_t>(map.size()));
  ASSERT_EQ(0, sim.request(0, wlandrv::kIoctlSetGet, frame, map.data(), map.size()));
  ASSERT_EQ(sim.pmkidMap().size(), 1u);
  PskAuthenticates(SimSecurity::wpa2Psk, Psk(7, 3));
  for (const auto& e : sim.pmkidMap()) EXPECT_NE(e.pmkid[0], 0xEE) << "the stale map survived";
}

}  // namespace

namespace {

// The driver's status events after a key handshake: an authentication event asking for a key
// update makes the station send an EAPOL-Key request, a TKRM start a first-time TKRM request to
// the driver, and a lost binding a new association with a new handshake.
TEST_F(PreShared, DriverStatusEventsAfterTheHandshake) {
  auto ap = PskAuthenticates(SimSecurity::wpa2Psk, Psk(7, 3));
  if (HasFatalFailure()) return;
  ASSERT_TRUE(sim.settle(2000));

  const size_t sent = sim.stationFrames().size();
  ASSERT_TRUE(sim.sendAuthenticationEvent(2));
  ASSERT_TRUE(waitFor([&] { return sim.stationFrames().size() > sent; }));
  const Bytes request = sim.stationFrames().at(sent);
  ASSERT_GE(request.size(), 7u);
  EXPECT_EQ(request[1], 3);                                  // EAPOL-Key
  EXPECT_NE(hs::loadU16be(request.data() + 5) & 0x0800, 0);  // its Request bit

  ASSERT_TRUE(sim.sendTkrmStart({1, 2, 3, 4, 5, 6, 7, 8}));
  ASSERT_TRUE(waitFor([&] { return !sim.tkrmRequests().empty(); }));
  EXPECT_EQ(sim.tkrmRequests().front().mode, 0u);  // first-time association: no element

  ASSERT_TRUE(sim.settle(2000));
  ASSERT_EQ(1, sim.unbind());
  ExpectKeysOf(*ap, 2);
}

// An empty SSID leaves the choice to the driver; the network then takes the SSID the driver
// joined, and the pre-shared key made from it matches the access point's.
TEST_F(PreShared, EmptySsidJoinsTheNetworkTheDriverChose) {
  Network n = Psk(7, 3);
  n.keyManagement = 0;
  auto ap = AddAccessPoint(n.ssid, 1, -50, SimSecurity::wpa2Psk, n.passphrase);
  StartDaemon();
  n.ssid = "";
  Configure(n);
  ExpectKeysOf(*ap);
  EXPECT_EQ(sim.currentBssid(), (wlandrv::SimMac{0x02, 0x0A, 0x0B, 0x0C, 0x0D, 1}));
}

}  // namespace
