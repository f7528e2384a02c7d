// The simulated driver's access points: joining on an SSID, the BSS list and association
// information it answers, EAPOL to the access points' peers, and the decoded key requests.
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>

#include "hs/bytes.h"
#include "wlandrv/ap_entry.h"
#include "wlandrv/sim_driver.h"

namespace {

using Bytes = std::vector<uint8_t>;
using wlandrv::SimDriver;
using wlandrv::SimMac;

constexpr uint32_t kSetSsid = 0x222014, kGetBssList = 0x22200C, kGetAssocInfo = 0x222020,
                   kSetAuth = 0x222040, kSetEncryption = 0x223410, kSendEapol = 0x223444,
                   kAddKey = 0x223434, kPmkidMap = 0x2234A4;

SimAp Ap(const char* ssid, uint8_t last, int rssi, SimSecurity security) {
  SimAp ap;
  ap.ssid = ssid;
  ap.bssid = {0x02, 0xA0, 0, 0, 0, last};
  ap.rssi = rssi;
  ap.channel = 6;
  ap.security = security;
  ap.cipher = security == SimSecurity::wpaPsk || security == SimSecurity::wpaEap ? SimCipher::tkip
                                                                                 : SimCipher::ccmp;
  return ap;
}

struct RecordingPeer : wlandrv::SimApPeer {
  std::mutex m;
  std::vector<Bytes> got, preauth, elements;
  std::vector<Bytes> associated(const SimMac&, const Bytes& e) override {
    std::lock_guard<std::mutex> l(m);
    elements.push_back(e);
    return {{1, 2, 3}};
  }
  std::vector<Bytes> receive(const Bytes& f) override {
    std::lock_guard<std::mutex> l(m);
    got.push_back(f);
    return {};
  }
  std::vector<Bytes> receivePreauth(const SimMac&, const Bytes& f) override {
    std::lock_guard<std::mutex> l(m);
    preauth.push_back(f);
    return {};
  }
};

class SimAir : public ::testing::Test {
 protected:
  SimDriver sim;
  int set(uint32_t code, Bytes input) {
    uint8_t frame[wlandrv::kFrameSize] = {};
    std::memcpy(frame, "wlan0", 5);
    hs::storeU32le(frame + wlandrv::kFrameCode, code);
    hs::storeU32le(frame + wlandrv::kFrameFlags, wlandrv::kFlagInput);
    hs::storeU32le(frame + wlandrv::kFrameLength, static_cast<uint32_t>(input.size()));
    if (input.size() <= 4) {
      std::memcpy(frame + wlandrv::kFrameData, input.data(), input.size());
      return sim.request(0, wlandrv::kIoctlSetGet, frame, nullptr, 0);
    }
    return sim.request(0, wlandrv::kIoctlSetGet, frame, input.data(), input.size());
  }
  Bytes get(uint32_t code, size_t capacity) {
    uint8_t frame[wlandrv::kFrameSize] = {};
    hs::storeU32le(frame + wlandrv::kFrameCode, code);
    hs::storeU32le(frame + wlandrv::kFrameFlags, wlandrv::kFlagOutput);
    hs::storeU32le(frame + wlandrv::kFrameLength, static_cast<uint32_t>(capacity));
    Bytes out(capacity);
    EXPECT_EQ(0, sim.request(0, wlandrv::kIoctlGet, frame, out.data(), out.size()));
    out.resize(hs::loadU32le(frame + wlandrv::kFrameLength));
    return out;
  }
  static Bytes Word(uint32_t v) {
    Bytes b(4);
    hs::storeU32le(b.data(), v);
    return b;
  }
  int ssid(const std::string& s) {
    Bytes rec(36, 0);
    hs::storeU32le(rec.data(), static_cast<uint32_t>(s.size()));
    std::memcpy(rec.data() + 4, s.data(), s.size());
    return set(kSetSsid, rec);
  }
  static Bytes Eth(const SimMac& to, uint16_t type, Bytes body) {
    Bytes f(to.begin(), to.end());
    f.insert(f.end(), {0x02, 0x11, 0x22, 0x33, 0x44, 0x55, uint8_t(type >> 8), uint8_t(type)});
    f.insert(f.end(), body.begin(), body.end());
    return f;
  }
};

TEST_F(SimAir, AnSsidJoinsOnlyTheStrongestAccessPointOfTheWorld) {
  sim.addAccessPoint(Ap("corp", 1, -70, SimSecurity::wpa2Eap));
  sim.addAccessPoint(Ap("corp", 2, -40, SimSecurity::wpa2Eap));
  sim.addAccessPoint(Ap("lab", 3, -30, SimSecurity::wpaPsk));
  ASSERT_EQ(0, ssid("elsewhere"));
  EXPECT_FALSE(sim.associated()) << "an SSID no access point has joins nothing";
  ASSERT_EQ(0, ssid("corp"));
  EXPECT_TRUE(sim.associated());
  EXPECT_EQ(sim.currentBssid()[5], 2);
  EXPECT_TRUE(sim.roam({0x02, 0xA0, 0, 0, 0, 1}));
  EXPECT_EQ(sim.currentBssid()[5], 1);
  EXPECT_FALSE(sim.roam({0x02, 0xA0, 0, 0, 0, 3})) << "a roam stays within the SSID";
  ASSERT_EQ(0, set(kSetSsid, {5, 0, 0, 0, 0x05, 0x15, 0x0D, 0x11, 0x1E}));
  EXPECT_FALSE(sim.associated()) << "the dummy SSID leaves the network";
  EXPECT_FALSE(sim.roam({0x02, 0xA0, 0, 0, 0, 2}));
}

TEST_F(SimAir, BssListEntriesCarryTheAccessPointsElements) {
  sim.addAccessPoint(Ap("corp", 1, -48, SimSecurity::wpa2Eap));
  sim.addAccessPoint(Ap("legacy", 2, -60, SimSecurity::wpaPsk));
  Bytes list = get(kGetBssList, 40000);
  hs::ByteReader r(list);
  ASSERT_EQ(r.u32leAt(0), 2u);
  size_t at = 4;
  const Bytes expected[2] = {wlandrv::simSecurityElement(SimSecurity::wpa2Eap, SimCipher::ccmp),
                             wlandrv::simSecurityElement(SimSecurity::wpaPsk, SimCipher::tkip)};
  for (int i = 0; i < 2; ++i) {
    uint32_t length = r.u32leAt(at);
    ASSERT_GE(length, 117u);
    ASSERT_LE(at + length, list.size());
    EXPECT_EQ(list[at + 9], i + 1);                   // BSSID at 4
    EXPECT_EQ(r.u32leAt(at + 12), i == 0 ? 4u : 6u);  // SSID length at 12
    EXPECT_EQ(0, std::memcmp(&list[at + 16], i == 0 ? "corp" : "legacy", i == 0 ? 4 : 6));
    EXPECT_EQ(static_cast<int32_t>(r.u32leAt(at + 52)), i == 0 ? -48 : -60);
    uint32_t ies = r.u32leAt(at + 112);
    ASSERT_GT(ies, 12u);
    ASSERT_LE(116 + ies, length);
    Bytes elements(list.begin() + at + 128, list.begin() + at + 116 + ies);
    Bytes tail(elements.end() - expected[i].size(), elements.end());
    EXPECT_EQ(tail, expected[i]);
    EXPECT_EQ(elements[0], 0);  // the SSID element first
    at += length;
  }
  EXPECT_TRUE(r.ok());
}

TEST_F(SimAir, AssociationInformationFollowsTheModesAndTheHeldPmkid) {
  sim.addAccessPoint(Ap("corp", 1, -48, SimSecurity::wpa2Eap));
  sim.addAccessPoint(Ap("legacy", 2, -48, SimSecurity::wpaPsk));
  struct Case {
    const char* ssid;
    uint32_t auth, encryption;
    bool pmkid;
    Bytes suffix;  // last bytes of the station's element
  } cases[] = {
      {"corp", 6, 6, false, {0x00, 0x0F, 0xAC, 0x01, 0, 0}},
      {"corp", 7, 6, false, {0x00, 0x0F, 0xAC, 0x02, 0, 0}},
      {"legacy", 4, 4, false, {0x00, 0x50, 0xF2, 0x02}},
      {"corp", 6, 6, true, {}},
  };
  for (const Case& c : cases) {
    if (c.pmkid) {
      Bytes map(8 + 22 * 2, 0xEE);
      hs::storeU32le(map.data(), static_cast<uint32_t>(map.size()));
      hs::storeU32le(map.data() + 4, 2);
      std::memcpy(map.data() + 8, "\x02\xA0\x00\x00\x00\x09", 6);  // another BSSID first
      std::memcpy(map.data() + 30, "\x02\xA0\x00\x00\x00\x01", 6);
      ASSERT_EQ(0, set(kPmkidMap, map));
      ASSERT_EQ(sim.pmkidMap().size(), 2u);
    }
    ASSERT_EQ(0, set(kSetAuth, Word(c.auth)));
    ASSERT_EQ(0, set(kSetEncryption, Word(c.encryption)));
    ASSERT_EQ(0, ssid(c.ssid));
    Bytes info = get(kGetAssocInfo, 10000);
    hs::ByteReader r(info);
    ASSERT_EQ(r.u32leAt(0), 44u) << c.ssid;
    uint32_t reqLength = r.u32leAt(18), reqOffset = r.u32leAt(22);
    uint32_t respLength = r.u32leAt(36), respOffset = r.u32leAt(40);
    ASSERT_TRUE(r.ok());
    ASSERT_EQ(reqOffset, 44u);
    ASSERT_LE(reqOffset + reqLength, info.size());
    ASSERT_GT(respLength, 0u);
    ASSERT_LE(respOffset + respLength, 44 + reqLength + respLength);
    Bytes request(info.begin() + reqOffset, info.begin() + reqOffset + reqLength);
    Bytes suffix = c.suffix;
    if (c.pmkid) {  // the capabilities, then one PMKID: the one held for this BSSID
      suffix = {0, 0, 1, 0};
      suffix.insert(suffix.end(), 16, 0xEE);
    }
    ASSERT_GE(request.size(), suffix.size());
    EXPECT_EQ(Bytes(request.end() - suffix.size(), request.end()), suffix)
        << c.ssid << " " << c.auth;
  }
}

TEST_F(SimAir, EapolGoesToTheJoinedAccessPointAndPreauthenticationToItsNeighbour) {
  auto first = std::make_shared<RecordingPeer>(), second = std::make_shared<RecordingPeer>(),
       other = std::make_shared<RecordingPeer>();
  sim.addAccessPoint(Ap("corp", 1, -40, SimSecurity::wpa2Eap), first);
  sim.addAccessPoint(Ap("corp", 2, -60, SimSecurity::wpa2Eap), second);
  sim.addAccessPoint(Ap("lab", 3, -60, SimSecurity::wpa2Eap), other);
  ASSERT_EQ(0, set(kSetAuth, Word(6)));
  ASSERT_EQ(0, set(kSetEncryption, Word(6)));
  ASSERT_EQ(0, ssid("corp"));
  const SimMac a1 = {0x02, 0xA0, 0, 0, 0, 1}, a2 = {0x02, 0xA0, 0, 0, 0, 2},
               a3 = {0x02, 0xA0, 0, 0, 0, 3};
  ASSERT_EQ(0, set(kSendEapol, Eth(a1, 0x888E, {2, 1, 0, 0})));
  ASSERT_EQ(0, set(kSendEapol, Eth(a2, 0x888E, {2, 1, 0, 1})));  // not joined there
  ASSERT_EQ(0, set(kSendEapol, Eth(a2, 0x88C7, {2, 1, 0, 2})));
  ASSERT_EQ(0, set(kSendEapol, Eth(a3, 0x88C7, {2, 1, 0, 3})));  // another network
  ASSERT_TRUE(sim.settle(2000));
  std::lock_guard<std::mutex> l1(first->m), l2(second->m), l3(other->m);
  ASSERT_EQ(first->elements.size(), 1u);
  EXPECT_EQ(first->elements[0], wlandrv::simStationElement(6, 6, nullptr));
  EXPECT_EQ(first->got, std::vector<Bytes>({{2, 1, 0, 0}}));
  EXPECT_TRUE(second->got.empty());
  EXPECT_EQ(second->preauth, std::vector<Bytes>({{2, 1, 0, 2}}));
  EXPECT_TRUE(other->preauth.empty());
}

TEST_F(SimAir, KeyRequestsAreDecoded) {
  Bytes key(28 + 16, 0);
  hs::storeU32le(key.data(), 44);
  hs::storeU32le(key.data() + 4, 0xE0000000u);
  hs::storeU32le(key.data() + 8, 16);
  std::memcpy(key.data() + 12, "\x02\xA0\x00\x00\x00\x01", 6);
  hs::storeU32le(key.data() + 20, 7);
  for (int i = 0; i < 16; ++i) key[28 + i] = static_cast<uint8_t>(i);
  ASSERT_EQ(0, set(kAddKey, key));
  Bytes bad = key;
  hs::storeU32le(bad.data() + 8, 17);  // longer than the record
  ASSERT_EQ(0, set(kAddKey, bad));
  auto keys = sim.installedKeys();
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_TRUE(keys[0].pairwise());
  EXPECT_EQ(keys[0].rsc, 7u);
  EXPECT_EQ(keys[0].bssid[5], 1);
  EXPECT_EQ(keys[0].key, Bytes(key.begin() + 28, key.end()));
  std::vector<wlandrv::SimPmkidEntry> map;
  EXPECT_FALSE(wlandrv::simDecodePmkidMap({30, 0, 0, 0, 2, 0, 0, 0}, map)) << "count past end";
  wlandrv::SimAuthReport report;
  Bytes success(42, 0);
  success[0] = 33;
  EXPECT_FALSE(wlandrv::simDecodeAuthReport(success, report));

  Bytes rogue(24, 0);
  rogue[0] = 3;
  std::memcpy(rogue.data() + 2, "\x02\xA0\x00\x00\x00\x05", 6);
  std::memcpy(rogue.data() + 8, "ap-name-sixteen!", 16);  // no NUL: cut at 16
  ASSERT_EQ(0, set(0x223474, rogue));
  ASSERT_EQ(0, set(0x22347C, {1, 0, 0, 0, 2, 0, 0, 0, 0xDD, 0x00}));
  ASSERT_EQ(0, set(0x22347C, {1, 0, 0, 0, 9, 0, 0, 0, 0xDD}));  // element past the end
  ASSERT_EQ(0, set(0x223480, Word(5)));
  auto rogues = sim.rogueReports();
  ASSERT_EQ(rogues.size(), 1u);
  EXPECT_EQ(rogues[0].reason, 3);
  EXPECT_EQ(rogues[0].bssid[5], 5);
  EXPECT_EQ(rogues[0].name, "ap-name-sixteen!");
  auto tkrm = sim.tkrmRequests();
  ASSERT_EQ(tkrm.size(), 1u);
  EXPECT_EQ(tkrm[0].element, Bytes({0xDD, 0x00}));
  EXPECT_EQ(sim.tkrmResults(), std::vector<uint32_t>({5}));
}

}  // namespace

TEST_F(SimAir, AccessPointListsNameTheJoinedOneAndItsNeighbours) {
  using namespace wlandrv;
  constexpr uint32_t kGetApList = 0x224010, kGetCurrentAp = 0x224014;
  for (uint8_t i = 1; i <= 40; ++i)
    sim.addAccessPoint(Ap(i == 2 ? "corp" : "other", i, -30 - i, SimSecurity::open));
  EXPECT_EQ(hs::loadU32le(get(kGetCurrentAp, kApListSize).data()), 0u)
      << "not joined: no current one";
  ASSERT_EQ(0, ssid("corp"));
  const Bytes current = get(kGetCurrentAp, kApListSize);
  ASSERT_EQ(current.size(), kApListSize);
  hs::ByteReader c(current);
  EXPECT_EQ(c.u32leAt(kApListCountAt), 1u);
  const size_t e = kApListFirstEntry;
  EXPECT_EQ(c.u8At(e + kApBssidAt + 5), 2);
  EXPECT_EQ(c.u32leAt(e + kApChannelAt), 6u);
  EXPECT_EQ(c.i32leAt(e + kApRssiAt), -32);
  EXPECT_EQ(c.u32leAt(e + kApUtilizationAt), 0u);
  EXPECT_EQ(c.fixedStringAt(e + kApNameAt, kApNameSize), "corp");
  EXPECT_EQ(c.fixedStringAt(e + kApSsidAt, kApSsidSize), "corp");
  // The others, as many as the answer holds.
  const Bytes list = get(kGetApList, kApListSize);
  hs::ByteReader l(list);
  EXPECT_EQ(l.u32leAt(kApListCountAt), 32u);
  EXPECT_EQ(l.u8At(kApListFirstEntry + kApBssidAt + 5), 1);
  EXPECT_EQ(l.u8At(kApListFirstEntry + kApEntrySize + kApBssidAt + 5), 3);
  EXPECT_EQ(kApListFirstEntry + kApListMaxEntries * kApEntrySize, kApListSize);
}
