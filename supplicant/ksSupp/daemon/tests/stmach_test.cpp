#include <gtest/gtest.h>

#include <array>

#include "config.h"
#include "hs/bytes.h"
#include "supp_manager.h"
#include "support/daemon_fixture.h"

namespace {

using namespace wsupdtest;
using wsupd::NetworkInfo;

TEST(AssociateMapping, NetworkSettingsToDriverValues) {
  struct Case {
    int32_t mode, authMode, keyType, cipher;
    uint32_t infra, driverAuth, encryption;
    bool passphrase;
  };
  const Case cases[] = {
      {2, 1, 1, 0, 1, 0, 1, false},   // open, no cipher
      {2, 1, 1, 1, 1, 0, 0, false},   // open WEP
      {2, 1, 1, 2, 1, 0, 0, false},   // open with TKIP: WEP enabled
      {2, 1, 1, 3, 1, 0, 0, false},   // open with AES: WEP enabled
      {2, 2, 1, 1, 1, 1, 0, false},   // shared key
      {2, -1, 1, 2, 1, 2, 0, false},  // automatic with a cipher: WEP
      {2, 3, 1, 2, 1, 4, 4, true},    // WPA-PSK TKIP
      {2, 3, 2, 2, 1, 3, 4, false},   // WPA 802.1X
      {2, 4, 1, 3, 1, 7, 6, true},    // WPA2-PSK
      {2, 4, 2, 3, 1, 6, 6, false},   // WPA2 802.1X
      {2, 4, 2, 1, 1, 6, 6, false},   // WPA2 with WEP: AES
      {2, 3, 2, 0, 1, 3, 6, false},   // WPA without cipher: AES
      {2, 4, 0, 3, 1, 6, 6, false},   // key type 0: disabled, then AES for WPA
      {1, 2, 1, 1, 0, 0, 0, false},   // ad hoc shared key: open
      {1, 3, 2, 2, 0, 5, 4, true},    // ad hoc WPA: WPA-None
      {1, 4, 1, 3, 0, 5, 6, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.mode << "/" << c.authMode << "/" << c.keyType << "/" << c.cipher);
    NetworkInfo n;
    n.mode = c.mode;
    n.authMode = c.authMode;
    n.keyType = c.keyType;
    n.cipher = c.cipher;
    wsupd::DriverAssociation a = wsupd::MapAssociation(n);
    EXPECT_EQ(c.infra, a.infrastructure);
    EXPECT_EQ(c.driverAuth, a.authMode);
    EXPECT_EQ(c.encryption, a.encryption);
    EXPECT_EQ(c.passphrase, a.passphraseToLink);
  }
}

std::vector<uint8_t> associationInfo(uint32_t fixed, uint32_t reqLen, uint32_t reqOff,
                                     uint32_t respLen, uint32_t respOff, size_t size) {
  std::vector<uint8_t> r(size, 0);
  for (size_t i = 44; i < size; ++i) r[i] = static_cast<uint8_t>(i);
  hs::storeU32le(r.data(), fixed);
  hs::storeU32le(r.data() + 18, reqLen);
  hs::storeU32le(r.data() + 22, reqOff);
  hs::storeU32le(r.data() + 36, respLen);
  hs::storeU32le(r.data() + 40, respOff);
  return r;
}

TEST(GetIEsParsers, AssociationInformationBounds) {
  struct Case {
    const char* name;
    std::vector<uint8_t> record;
    size_t request, response;
  };
  const Case cases[] = {
      {"both lists", associationInfo(44, 10, 44, 6, 54, 60), 10, 6},
      {"short fixed part", associationInfo(40, 10, 44, 6, 48, 60), 0, 6},
      {"request past the record", associationInfo(44, 100, 44, 6, 54, 60), 0, 6},
      {"response past the lengths", associationInfo(44, 10, 44, 6, 55, 60), 10, 0},
      {"response offset wraps", associationInfo(44, 10, 44, 6, 0xFFFFFFFE, 60), 10, 0},
      {"request offset past the end", associationInfo(44, 4, 0xFFFFFFF0, 0, 0, 60), 0, 0},
      {"record shorter than its fixed part", std::vector<uint8_t>(43, 0), 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> req{1}, resp{1};
    wsupd::ParseAssociationInfo(c.record.data(), c.record.size(), &req, &resp);
    EXPECT_EQ(c.request, req.size());
    EXPECT_EQ(c.response, resp.size());
  }
  auto r = associationInfo(44, 2, 50, 0, 0, 60);
  std::vector<uint8_t> req, resp;
  wsupd::ParseAssociationInfo(r.data(), r.size(), &req, &resp);
  EXPECT_EQ((std::vector<uint8_t>{50, 51}), req);
}

// One BSS-list entry: length, BSSID at 4, SSID length at 12, SSID at 16, element length at 112,
// 12 fixed bytes at 116, elements from 128.
std::vector<uint8_t> bssEntry(const std::array<uint8_t, 6>& bssid, const std::string& ssid,
                              const std::vector<uint8_t>& ies, uint32_t ieLengthWord = 0) {
  std::vector<uint8_t> e(128 + ies.size(), 0);
  hs::storeU32le(e.data(), static_cast<uint32_t>(e.size()));
  std::copy(bssid.begin(), bssid.end(), e.begin() + 4);
  hs::storeU32le(e.data() + 12, static_cast<uint32_t>(ssid.size()));
  std::copy(ssid.begin(), ssid.end(), e.begin() + 16);
  hs::storeU32le(e.data() + 112,
                 ieLengthWord ? ieLengthWord : static_cast<uint32_t>(12 + ies.size()));
  std::copy(ies.begin(), ies.end(), e.begin() + 128);
  return e;
}

std::vector<uint8_t> bssList(uint32_t count, std::vector<std::vector<uint8_t>> entries) {
  std::vector<uint8_t> l = u32(count);
  for (auto& e : entries) l = cat(l, e);
  return l;
}

TEST(GetIEsParsers, BssListTakesTheJoinedNetworksEntryOnly) {
  const std::array<uint8_t, 6> ap = {2, 0xAA, 0xBB, 0xCC, 0xDD, 1}, other = {2, 9, 9, 9, 9, 9};
  const std::vector<uint8_t> rsn = {0x30, 2, 1, 0};
  auto shortEntry = bssEntry(ap, "corp", {});  // 128 bytes but elements only the fixed 12
  auto tooLong = bssEntry(ap, "corp", rsn, 100);
  struct Case {
    const char* name;
    std::vector<uint8_t> list;
    bool found;
  };
  const Case cases[] = {
      {"second entry", bssList(2, {bssEntry(other, "corp", {1}), bssEntry(ap, "corp", rsn)}), true},
      {"other SSID", bssList(1, {bssEntry(ap, "guest", rsn)}), false},
      {"count stops the walk",
       bssList(1, {bssEntry(other, "corp", {1}), bssEntry(ap, "corp", rsn)}), false},
      {"elements only the fixed part", bssList(1, {shortEntry}), false},
      {"element length past the entry", bssList(1, {tooLong}), false},
      {"entry past the list",
       [&] {
         auto l = bssList(1, {bssEntry(ap, "corp", rsn)});
         l.resize(l.size() - 1);
         return l;
       }(),
       false},
      {"huge count", bssList(0xFFFFFFFF, {bssEntry(ap, "corp", rsn)}), true},
      {"empty", std::vector<uint8_t>{}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> ies;
    EXPECT_EQ(c.found, wsupd::FindBssElements(c.list.data(), c.list.size(), ap,
                                              reinterpret_cast<const uint8_t*>("corp"), 4, &ies));
    if (c.found) {
      EXPECT_EQ(rsn, ies);
    }
  }
}

class AssociationTest : public DaemonTest {
 protected:
  const std::array<uint8_t, 6> ap = {2, 0xAA, 0xBB, 0xCC, 0xDD, 1};
  const std::array<uint8_t, 6> own = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
  const std::vector<uint8_t> rsn = {0x30, 2, 1, 0};

  void SetUp() override {
    DaemonTest::SetUp();
    sim.setAnswer(0x222020, associationInfo(44, 3, 44, 2, 47, 49));
    sim.setAnswer(0x22200C, bssList(1, {bssEntry(ap, "corp", rsn)}));
    start();
  }
  size_t updates() { return faketk::networks().size(); }
  std::vector<uint8_t> eapol(const std::array<uint8_t, 6>& dst, const std::array<uint8_t, 6>& src,
                             uint16_t type, size_t body) {
    std::vector<uint8_t> f(dst.begin(), dst.end());
    f.insert(f.end(), src.begin(), src.end());
    f.push_back(static_cast<uint8_t>(type >> 8));
    f.push_back(static_cast<uint8_t>(type));
    f.resize(14 + body, 0x55);
    return f;
  }
  void associate() {
    send(0x222040, u32(7));
    send(0x223410, u32(6));
    sendText(0x223460, "passphrase");
    std::vector<uint8_t> wep1 = cat(cat(u32(44), u32(1)), cat(u32(5), std::vector<uint8_t>(32, 1)));
    std::vector<uint8_t> wep3 = cat(cat(u32(44), u32(3)), cat(u32(5), std::vector<uint8_t>(32, 3)));
    send(0x223404, wep3);
    send(0x223404, wep1);
    ASSERT_EQ(0, send(0x222014, ssidPayload("corp", 4)));
    ASSERT_TRUE(waitFor([&] { return wsupd::Manager().state == wsupd::STATE_WAIT_ASSOCIATED; }));
    sim.associate(ap, {'c', 'o', 'r', 'p'}, 6);
    ASSERT_TRUE(waitFor([&] { return updates() == 1; }));
    ASSERT_TRUE(waitFor([&] { return wsupd::Manager().linkReady.load(); }));
  }
};

TEST_F(AssociationTest, AssociatesAndHandsTheNetworkToTheLink) {
  associate();
  // Settings to the driver in order, the present WEP keys in index order, the SSID last.
  std::vector<uint32_t> codes;
  for (auto& r : sim.requests())
    if (r.code == 0x222034 || r.code == 0x222040 || r.code == 0x223410 || r.code == 0x223404 ||
        r.code == 0x222014)
      codes.push_back(r.code);
  std::vector<uint32_t> tail(codes.end() - 6, codes.end());
  EXPECT_EQ((std::vector<uint32_t>{0x222034, 0x222040, 0x223410, 0x223404, 0x223404, 0x222014}),
            tail);
  auto weps = requestsWith(0x223404);
  ASSERT_GE(weps.size(), 2u);
  EXPECT_EQ(1u, hs::loadU32le(weps[weps.size() - 2].input.data() + 4));
  EXPECT_EQ(3u, hs::loadU32le(weps.back().input.data() + 4));
  EXPECT_EQ(7u, hs::loadU32le(requestsWith(0x222040).back().input.data()));

  faketk::NetworkRecord n = faketk::networks()[0];
  EXPECT_EQ(76u, hs::loadU32le(n.record.data()));
  EXPECT_EQ(std::vector<uint8_t>(own.begin(), own.end()),
            std::vector<uint8_t>(n.record.begin() + 24, n.record.begin() + 30));
  EXPECT_EQ(std::vector<uint8_t>(ap.begin(), ap.end()),
            std::vector<uint8_t>(n.record.begin() + 30, n.record.begin() + 36));
  EXPECT_EQ((std::vector<uint8_t>{'c', 'o', 'r', 'p'}), n.ssid);
  EXPECT_EQ((std::vector<uint8_t>{44, 45, 46}), n.supplicantIE);
  EXPECT_EQ((std::vector<uint8_t>{47, 48}), n.responseIE);
  EXPECT_EQ(rsn, n.authenticatorIE);
  EXPECT_EQ(1u, faketk::callsStartingWith("KSSTK_LINK_PortUp").size());
  EXPECT_EQ(wsupd::STATE_ASSOCIATED, wsupd::Manager().state);
}

TEST_F(AssociationTest, EapolFramesReachTheLinkOnlyFromTheAccessPointToThisStation) {
  associate();
  const std::array<uint8_t, 6> stranger = {2, 7, 7, 7, 7, 7};
  sim.emitEvent(8, eapol(own, ap, 0x888E, 0));        // 14 bytes: no frame
  sim.emitEvent(8, eapol(own, ap, 0x86DD, 4));        // not EAPOL
  sim.emitEvent(8, eapol(own, stranger, 0x888E, 4));  // another BSSID
  sim.emitEvent(8, eapol(stranger, ap, 0x888E, 4));   // to another station
  sim.emitEvent(11, eapol(stranger, stranger, 0x88C7, 3));
  sim.emitEvent(11, eapol(own, stranger, 0x88C7, 3));  // pre-authentication: any source
  sim.emitEvent(8, eapol(own, ap, 0x888E, 1));         // 15 bytes: a 1-byte frame
  ASSERT_TRUE(
      waitFor([] { return !faketk::callsStartingWith("KSSTK_LINK_ReceiveEapol").empty(); }));
  EXPECT_EQ((std::vector<std::string>{"KSSTK_LINK_ReceiveEapol 1"}),
            faketk::callsStartingWith("KSSTK_LINK_ReceiveEapol"));
  EXPECT_EQ((std::vector<std::string>{"KSSTK_LINK_ReceivePreauthEapol 7 3"}),
            faketk::callsStartingWith("KSSTK_LINK_ReceivePreauthEapol"));
}

TEST_F(AssociationTest, SecondAssociationReportAndDisassociation) {
  associate();
  const std::array<uint8_t, 6> ap2 = {2, 0xAA, 0xBB, 0xCC, 0xDD, 2};
  sim.setAnswer(0x22200C, bssList(1, {bssEntry(ap2, "corp", rsn)}));
  sim.associate(ap2, {'c', 'o', 'r', 'p'}, 11);
  // The report runs the Associated step, and the roam to another BSSID then hands the link the
  // held identity, the resumption lifetime and the network once more, with the port up.
  ASSERT_TRUE(waitFor([&] { return updates() == 3; }));
  ASSERT_TRUE(waitFor([] { return !wsupd::Manager().roaming.load(); }));
  for (size_t i : {1, 2}) {
    faketk::NetworkRecord n = faketk::networks()[i];
    EXPECT_EQ(std::vector<uint8_t>(ap2.begin(), ap2.end()),
              std::vector<uint8_t>(n.record.begin() + 30, n.record.begin() + 36));
  }
  EXPECT_EQ((std::vector<std::string>{"KSSTK_LINK_SetResumptionLifetime 3600"}),
            faketk::callsStartingWith("KSSTK_LINK_SetResumptionLifetime"));
  EXPECT_EQ(1u, faketk::callsStartingWith("KSSTK_LINK_SetIdentity").size());
  EXPECT_EQ(3u, faketk::callsStartingWith("KSSTK_LINK_PortUp").size());
  // A report from the same access point is no roam.
  sim.associate(ap2, {'c', 'o', 'r', 'p'}, 11);
  ASSERT_TRUE(waitFor([&] { return updates() == 4; }));
  ASSERT_TRUE(waitFor([] { return !wsupd::Manager().roaming.load(); }));
  EXPECT_EQ(1u, faketk::callsStartingWith("KSSTK_LINK_SetResumptionLifetime").size());

  size_t downs = faketk::callsStartingWith("KSSTK_LINK_PortDown").size();
  sim.disassociate();
  ASSERT_TRUE(waitFor([&] { return wsupd::Manager().state == wsupd::STATE_WAIT_ASSOCIATED; }));
  EXPECT_EQ(downs + 1, faketk::callsStartingWith("KSSTK_LINK_PortDown").size());
  EXPECT_FALSE(wsupd::Manager().linkReady);
}

TEST_F(AssociationTest, EmptySsidTakesTheDriversAndStopDisassociates) {
  ASSERT_EQ(0, send(0x222014, ssidPayload("", 0)));
  ASSERT_TRUE(waitFor([&] { return wsupd::Manager().state == wsupd::STATE_WAIT_ASSOCIATED; }));
  sim.associate(ap, {'c', 'o', 'r', 'p'}, 6);
  ASSERT_TRUE(waitFor([&] { return updates() == 1; }));
  EXPECT_EQ((std::vector<uint8_t>{'c', 'o', 'r', 'p'}), faketk::networks()[0].ssid);
  sim.clearRequests();
  ASSERT_EQ(0, send(0x22345C));
  // The thread's exit path leaves the network with the dummy SSID.
  auto ssids = requestsWith(0x222014);
  ASSERT_FALSE(ssids.empty());
  EXPECT_EQ(5u, hs::loadU32le(ssids.back().input.data()));
  EXPECT_EQ(0x05, ssids.back().input[4]);
}

}  // namespace
