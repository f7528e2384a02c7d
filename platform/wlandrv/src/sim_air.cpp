// The simulated driver's radio side: the access points of the world, the BSS list and the
// association information it answers, joining on an SSID, roaming, and EAPOL both ways
// between the station and the access points' peers.
#include <algorithm>
#include <chrono>
#include <cstdio>

#include "hs/bytes.h"
#include "wlandrv/ap_entry.h"
#include "wlandrv/sim_driver.h"

namespace wlandrv {
namespace {

constexpr uint32_t kGetSsid = 0x222010, kGetBssid = 0x222004, kGetChannel = 0x222C0C,
                   kGetMac = 0x223838, kGetState = 0x223864;
constexpr uint32_t kSetAuthMode = 0x222040, kSetEncryption = 0x223410;
constexpr uint32_t kAddWep = 0x223404, kAddKey = 0x223434, kRemoveKey = 0x223438,
                   kPmkidMap = 0x2234A4, kAuthSuccess = 0x2234A0, kRogueAp = 0x223474,
                   kRogueList = 0x223478, kTkrmRequest = 0x22347C, kTkrmResult = 0x223480;
constexpr uint32_t kStateAssociated = 4, kStateIdle = 0;
constexpr uint16_t kEthertypeEapol = 0x888E, kEthertypePreauth = 0x88C7;
constexpr uint32_t kStatusCandidateList = 2, kCandidatePreauth = 1;
constexpr size_t kKeptFrames = 4096;
constexpr size_t kMaxPmkids = 64;

// Driver authentication modes and encryption states as the adapter sets them.
constexpr uint32_t kAuthWpa = 3, kAuthWpaPsk = 4, kAuthWpa2 = 6, kAuthWpa2Psk = 7;
constexpr uint32_t kEncryptionTkip = 4, kEncryptionAes = 6;

constexpr uint8_t kRsnOui[3] = {0x00, 0x0F, 0xAC};
constexpr uint8_t kWpaOui[3] = {0x00, 0x50, 0xF2};

void putSuite(std::vector<uint8_t>& e, const uint8_t* oui, uint8_t type) {
  e.insert(e.end(), oui, oui + 3);
  e.push_back(type);
}

// One suite of each kind; RSN adds the capabilities and, when given, one PMKID.
std::vector<uint8_t> securityElement(bool rsn, uint8_t cipher, uint8_t akm, const uint8_t* pmkid) {
  const uint8_t* oui = rsn ? kRsnOui : kWpaOui;
  std::vector<uint8_t> e;
  if (rsn) {
    e = {48, 0, 1, 0};
  } else {
    e = {221, 0, kWpaOui[0], kWpaOui[1], kWpaOui[2], 0x01, 1, 0};
  }
  putSuite(e, oui, cipher);
  e.insert(e.end(), {1, 0});
  putSuite(e, oui, cipher);
  e.insert(e.end(), {1, 0});
  putSuite(e, oui, akm);
  if (rsn) {
    e.insert(e.end(), {0, 0});
    if (pmkid) {
      e.insert(e.end(), {1, 0});
      e.insert(e.end(), pmkid, pmkid + 16);
    }
  }
  e[1] = static_cast<uint8_t>(e.size() - 2);
  return e;
}

SimMac macAt(const uint8_t* p) {
  SimMac m;
  std::copy_n(p, 6, m.begin());
  return m;
}

uint32_t valueWord(const std::map<uint32_t, std::vector<uint8_t>>& values, uint32_t code) {
  auto it = values.find(code);
  return it != values.end() && it->second.size() >= 4 ? hs::loadU32le(it->second.data()) : 0;
}

std::vector<uint8_t> ssidRecord(const std::string& ssid) {
  std::vector<uint8_t> rec(36, 0);
  size_t n = std::min<size_t>(ssid.size(), 32);
  hs::storeU32le(rec.data(), static_cast<uint32_t>(n));
  std::copy_n(ssid.begin(), n, rec.begin() + 4);
  return rec;
}

uint32_t frequencyKhz(int channel) {
  if (channel >= 1 && channel <= 13) return static_cast<uint32_t>(2407 + 5 * channel) * 1000;
  if (channel == 14) return 2484000;
  return static_cast<uint32_t>(5000 + 5 * channel) * 1000;
}

}  // namespace

std::vector<uint8_t> simSecurityElement(SimSecurity security, SimCipher cipher) {
  const uint8_t c = cipher == SimCipher::tkip ? 2 : 4;
  switch (security) {
    case SimSecurity::wpaPsk:
      return securityElement(false, c, 2, nullptr);
    case SimSecurity::wpaEap:
      return securityElement(false, c, 1, nullptr);
    case SimSecurity::wpa2Psk:
      return securityElement(true, c, 2, nullptr);
    case SimSecurity::wpa2Eap:
      return securityElement(true, c, 1, nullptr);
    case SimSecurity::open:
    case SimSecurity::wep:
      break;
  }
  return {};
}

std::vector<uint8_t> simStationElement(uint32_t authMode, uint32_t encryption,
                                       const uint8_t* pmkid) {
  const uint8_t cipher = encryption == kEncryptionTkip ? 2 : 4;
  switch (authMode) {
    case kAuthWpa:
      return securityElement(false, cipher, 1, nullptr);
    case kAuthWpaPsk:
      return securityElement(false, cipher, 2, nullptr);
    case kAuthWpa2:
      return securityElement(true, cipher, 1, pmkid);
    case kAuthWpa2Psk:
      return securityElement(true, cipher, 2, pmkid);
    default:
      return {};
  }
}

// Key record: u32 length, u32 index, u32 key length, BSSID (6), 2 spare, u64 receive
// sequence, the key from 28.
bool simDecodeKey(const std::vector<uint8_t>& record, SimKey& out) {
  hs::ByteReader r(record);
  uint32_t length = r.u32leAt(0), keyLength = r.u32leAt(8);
  if (!r.ok() || record.size() < 28 || length < 28 || length > record.size() ||
      keyLength > length - 28)
    return false;
  out.index = r.u32leAt(4);
  out.bssid = macAt(record.data() + 12);
  out.rsc = uint64_t{r.u32leAt(20)} | uint64_t{r.u32leAt(24)} << 32;
  out.key.assign(record.begin() + 28, record.begin() + 28 + keyLength);
  return true;
}

bool simDecodeWepKey(const std::vector<uint8_t>& record, SimKey& out) {
  if (record.size() < 12) return false;
  uint32_t keyLength = hs::loadU32le(record.data() + 8);
  if (keyLength > 32 || 12 + size_t{keyLength} > record.size()) return false;
  out = SimKey{};
  out.index = hs::loadU32le(record.data() + 4);
  out.key.assign(record.begin() + 12, record.begin() + 12 + keyLength);
  return true;
}

bool simDecodeKeyRemoval(const std::vector<uint8_t>& record, SimKeyRemoval& out) {
  if (record.size() < 14) return false;
  out.index = hs::loadU32le(record.data() + 4);
  out.bssid = macAt(record.data() + 8);
  return true;
}

// PMKID map: u32 length, u32 count, entries of BSSID (6) and PMKID (16).
bool simDecodePmkidMap(const std::vector<uint8_t>& record, std::vector<SimPmkidEntry>& out) {
  if (record.size() < 8) return false;
  uint32_t count = hs::loadU32le(record.data() + 4);
  if (count > kMaxPmkids || 8 + size_t{count} * 22 > record.size()) return false;
  out.clear();
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* e = record.data() + 8 + i * 22;
    SimPmkidEntry entry;
    entry.bssid = macAt(e);
    std::copy_n(e + 6, 16, entry.pmkid.begin());
    out.push_back(entry);
  }
  return true;
}

bool simDecodeAuthReport(const std::vector<uint8_t>& record, SimAuthReport& out) {
  if (record.size() < 42) return false;
  uint32_t n = hs::loadU32le(record.data());
  if (n > 32) return false;
  out.ssid.assign(record.begin() + 4, record.begin() + 4 + n);
  out.bssid = macAt(record.data() + 36);
  return true;
}

// Rogue report: u16 reason, BSSID (6), a name of up to 16 bytes.
bool simDecodeRogueReport(const std::vector<uint8_t>& record, SimRogueReport& out) {
  if (record.size() < 24) return false;
  out.reason = hs::loadU16le(record.data());
  out.bssid = macAt(record.data() + 2);
  const char* name = reinterpret_cast<const char*>(record.data() + 8);
  out.name.assign(name, std::find(name, name + 16, '\0'));
  return true;
}

// TKRM request: u32 request word, u32 element length, the element.
bool simDecodeTkrmRequest(const std::vector<uint8_t>& record, SimTkrmRequest& out) {
  if (record.size() < 8) return false;
  uint32_t n = hs::loadU32le(record.data() + 4);
  if (n > record.size() - 8) return false;
  out.mode = hs::loadU32le(record.data());
  out.element.assign(record.begin() + 8, record.begin() + 8 + n);
  return true;
}

void SimDriver::addAccessPoint(const SimAp& ap, std::shared_ptr<SimApPeer> peer,
                               std::vector<uint8_t> securityElement) {
  std::lock_guard<std::mutex> lock(mutex_);
  AccessPoint a;
  a.ap = ap;
  a.element =
      securityElement.empty() ? simSecurityElement(ap.security, ap.cipher) : securityElement;
  a.peer = std::move(peer);
  aps_.push_back(std::move(a));
}

bool SimDriver::loadWorld(const std::string& path) {
  SimWorld world;
  if (!simworld_load(path, world)) return false;
  for (const SimAp& ap : world.aps) addAccessPoint(ap);
  return true;
}

void SimDriver::setAnnounceCandidates(bool on) {
  std::lock_guard<std::mutex> lock(mutex_);
  announceCandidates_ = on;
}

int SimDriver::findAp(const SimMac& bssid) const {
  for (size_t i = 0; i < aps_.size(); ++i)
    if (aps_[i].ap.bssid == bssid) return static_cast<int>(i);
  return -1;
}

void SimDriver::onSsidLocked(const std::vector<uint8_t>& input) {
  if (!autoAssociate_ || input.size() < 4) return;
  size_t n = std::min<size_t>({hs::loadU32le(input.data()), 32, input.size() - 4});
  std::string ssid(input.begin() + 4, input.begin() + 4 + n);
  int best = -1;
  for (size_t i = 0; i < aps_.size(); ++i) {
    // An empty SSID joins the strongest access point of any network, as a driver does.
    if (!ssid.empty() && aps_[i].ap.ssid != ssid) continue;
    if (best < 0 || aps_[i].ap.rssi > aps_[best].ap.rssi) best = static_cast<int>(i);
  }
  // Leaving the network comes first, as a real driver reports it, whatever comes next.
  if (valueWord(values_, kGetState) == kStateAssociated) leaveLocked();
  if (best >= 0) joinLocked(best);
}

void SimDriver::joinLocked(int index) {
  const AccessPoint& a = aps_[index];
  joined_ = index;
  values_[kGetBssid].assign(a.ap.bssid.begin(), a.ap.bssid.end());
  values_[kGetSsid] = ssidRecord(a.ap.ssid);
  values_[kGetChannel] = std::vector<uint8_t>(4);
  hs::storeU32le(values_[kGetChannel].data(), static_cast<uint32_t>(a.ap.channel));
  values_[kGetState] = std::vector<uint8_t>(4);
  hs::storeU32le(values_[kGetState].data(), kStateAssociated);

  // The station's element follows what it was told to use, with the PMKID it holds here.
  const uint8_t* pmkid = nullptr;
  for (const SimPmkidEntry& e : pmkids_)
    if (e.bssid == a.ap.bssid) pmkid = e.pmkid.data();
  requestElements_ = a.element.empty()
                         ? std::vector<uint8_t>{}
                         : simStationElement(valueWord(values_, kSetAuthMode),
                                             valueWord(values_, kSetEncryption), pmkid);
  emitLocked(IPC_EVENT_ASSOCIATED, {});
  if (a.peer) {
    Job job{Job::associated, a.peer, a.ap.bssid, requestElements_};
    queueLocked(std::move(job));
  }
  announceCandidatesLocked(false);
}

// The access points of the joined RSN network as pre-authentication candidates (event 7). At
// association the others; once the station has its keys, a new scan's list with the joined
// one too, so that the station can name the PMKSA it holds for it.
void SimDriver::announceCandidatesLocked(bool withJoined) {
  if (!announceCandidates_ || joined_ < 0) return;
  const AccessPoint& a = aps_[joined_];
  if (a.element.empty() || a.element[0] != 48) return;
  std::vector<const AccessPoint*> listed;
  for (const AccessPoint& o : aps_)
    if (o.ap.ssid == a.ap.ssid && (withJoined || &o != &a)) listed.push_back(&o);
  if (listed.empty()) return;
  hs::ByteWriter w;
  w.u32le(kStatusCandidateList);
  w.u32le(1);  // version
  w.u32le(static_cast<uint32_t>(listed.size()));
  for (const AccessPoint* o : listed) {
    w.bytes(o->ap.bssid.data(), 6);
    w.u32le(kCandidatePreauth);
  }
  emitLocked(IPC_EVENT_MEDIA_SPECIFIC, w.take());
}

void SimDriver::leaveLocked() {
  values_[kGetState] = std::vector<uint8_t>(4);
  hs::storeU32le(values_[kGetState].data(), kStateIdle);
  values_.erase(kGetBssid);
  joined_ = -1;
  requestElements_.clear();
  emitLocked(IPC_EVENT_DISASSOCIATED, {});
}

bool SimDriver::roam(const SimMac& bssid) {
  std::lock_guard<std::mutex> lock(mutex_);
  int to = findAp(bssid);
  if (joined_ < 0 || to < 0 || to == joined_ || aps_[to].ap.ssid != aps_[joined_].ap.ssid)
    return false;
  // A reassociation: the station goes on without a disassociation in between.
  joinLocked(to);
  return true;
}

bool SimDriver::join(const SimMac& bssid) {
  std::lock_guard<std::mutex> lock(mutex_);
  int to = findAp(bssid);
  if (to < 0) return false;
  if (valueWord(values_, kGetState) == kStateAssociated) leaveLocked();
  joinLocked(to);
  return true;
}

bool SimDriver::associated() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return valueWord(values_, kGetState) == kStateAssociated;
}

SimMac SimDriver::currentBssid() const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = values_.find(kGetBssid);
  return it != values_.end() && it->second.size() >= 6 ? macAt(it->second.data()) : SimMac{};
}

SimMac SimDriver::stationMac() const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = values_.find(kGetMac);
  return it != values_.end() && it->second.size() >= 6 ? macAt(it->second.data()) : SimMac{};
}

void SimDriver::transmitLocked(const std::vector<uint8_t>& frame) {
  if (frame.size() < 14) return;
  const SimMac to = macAt(frame.data());
  const uint16_t ethertype = hs::loadU16be(frame.data() + 12);
  std::vector<uint8_t> body(frame.begin() + 14, frame.end());
  if (ethertype == kEthertypeEapol) {
    if (joined_ < 0 || aps_[joined_].ap.bssid != to) return;  // nobody hears it
    if (stationFrames_.size() >= kKeptFrames) stationFrames_.erase(stationFrames_.begin());
    stationFrames_.push_back(body);
    if (aps_[joined_].peer) queueLocked(Job{Job::eapol, aps_[joined_].peer, to, std::move(body)});
  } else if (ethertype == kEthertypePreauth) {
    // Through the joined access point to another one of its network.
    int target = findAp(to);
    if (joined_ < 0 || target < 0 || aps_[target].ap.ssid != aps_[joined_].ap.ssid) return;
    if (preauthFrames_.size() >= kKeptFrames) preauthFrames_.erase(preauthFrames_.begin());
    preauthFrames_.push_back(body);
    if (aps_[target].peer) queueLocked(Job{Job::preauth, aps_[target].peer, to, std::move(body)});
  }
}

void SimDriver::decodeLocked(uint32_t code, const std::vector<uint8_t>& input) {
  switch (code) {
    case kAddKey: {
      SimKey k;
      if (simDecodeKey(input, k)) {
        const bool pairwise = k.pairwise();
        keys_.push_back(std::move(k));
        if (pairwise) announceCandidatesLocked(true);
      }
      break;
    }
    case kAddWep: {
      SimKey k;
      if (simDecodeWepKey(input, k)) wepKeys_.push_back(std::move(k));
      break;
    }
    case kRemoveKey: {
      SimKeyRemoval r;
      if (simDecodeKeyRemoval(input, r)) removals_.push_back(r);
      break;
    }
    case kPmkidMap: {
      std::vector<SimPmkidEntry> map;
      if (simDecodePmkidMap(input, map)) pmkids_ = std::move(map);
      break;
    }
    case kRogueAp: {
      SimRogueReport r;
      if (simDecodeRogueReport(input, r)) rogueReports_.push_back(std::move(r));
      break;
    }
    case kRogueList:
      if (input.size() >= 6) rogueListRequests_.push_back(macAt(input.data()));
      break;
    case kTkrmRequest: {
      SimTkrmRequest t;
      if (simDecodeTkrmRequest(input, t)) tkrmRequests_.push_back(std::move(t));
      break;
    }
    case kTkrmResult:
      if (input.size() >= 4) tkrmResults_.push_back(hs::loadU32le(input.data()));
      break;
    case kAuthSuccess: {
      SimAuthReport a;
      if (simDecodeAuthReport(input, a)) authReports_.push_back(std::move(a));
      break;
    }
  }
}

std::vector<uint8_t> SimDriver::apListLocked(bool current) const {
  std::vector<uint8_t> out(kApListSize, 0);
  hs::ByteWriter w(out.data(), out.size());
  uint32_t n = 0;
  for (size_t i = 0; i < aps_.size() && n < kApListMaxEntries; ++i) {
    const bool joined = static_cast<int>(i) == joined_;
    if (current != joined) continue;
    const SimAp& ap = aps_[i].ap;
    const size_t at = kApListFirstEntry + n * kApEntrySize;
    w.bytesAt(at + kApBssidAt, ap.bssid.data(), 6);
    w.u32leAt(at + kApChannelAt, static_cast<uint32_t>(ap.channel));
    w.u32leAt(at + kApRssiAt, static_cast<uint32_t>(static_cast<int32_t>(ap.rssi)));
    w.u32leAt(at + kApUtilizationAt, 0);
    // The world names access points by their network.
    w.fixedStringAt(at + kApNameAt, ap.ssid, kApNameSize);
    w.fixedStringAt(at + kApSsidAt, ap.ssid, kApSsidSize);
    ++n;
  }
  w.u32leAt(kApListCountAt, n);
  return out;
}

std::vector<uint8_t> SimDriver::bssListLocked() const {
  hs::ByteWriter w;
  w.u32le(static_cast<uint32_t>(aps_.size()));
  for (const AccessPoint& a : aps_) {
    // Elements: timestamp, beacon interval and capabilities, then SSID, rates, channel and
    // the security element.
    std::vector<uint8_t> ies(8, 0);
    ies.insert(ies.end(), {100, 0});
    uint16_t capabilities = 0x0001 | (a.ap.security != SimSecurity::open ? 0x0010 : 0);
    ies.push_back(static_cast<uint8_t>(capabilities));
    ies.push_back(static_cast<uint8_t>(capabilities >> 8));
    ies.push_back(0);
    ies.push_back(static_cast<uint8_t>(a.ap.ssid.size()));
    ies.insert(ies.end(), a.ap.ssid.begin(), a.ap.ssid.end());
    ies.insert(ies.end(), {1, 8, 0x82, 0x84, 0x8B, 0x96, 0x0C, 0x12, 0x18, 0x24});
    ies.insert(ies.end(), {3, 1, static_cast<uint8_t>(a.ap.channel)});
    ies.insert(ies.end(), a.element.begin(), a.element.end());
    const size_t length = (116 + ies.size() + 3) & ~size_t{3};
    hs::ByteWriter e;
    e.u32le(static_cast<uint32_t>(length));
    e.bytes(a.ap.bssid.data(), 6);
    e.u16le(0);
    std::vector<uint8_t> ssid = ssidRecord(a.ap.ssid);
    e.bytes(ssid);
    e.u32le(a.ap.security != SimSecurity::open ? 1 : 0);  // privacy
    e.u32le(static_cast<uint32_t>(static_cast<int32_t>(a.ap.rssi)));
    e.u32le(3);  // 2.4 GHz OFDM
    e.u32le(32);
    e.u32le(100);
    e.u32le(0);
    e.u32le(frequencyKhz(a.ap.channel));
    e.u32le(16);
    e.u32le(0);
    e.u32le(0);
    e.u32le(0);
    e.u32le(1);  // infrastructure
    const uint8_t rates[16] = {0x82, 0x84, 0x8B, 0x96, 0x0C, 0x12, 0x18, 0x24};
    e.bytes(rates, sizeof rates);
    e.u32le(static_cast<uint32_t>(ies.size()));
    e.bytes(ies);
    std::vector<uint8_t> entry = e.take();
    entry.resize(length, 0);
    w.bytes(entry);
  }
  return w.take();
}

// Association information: a 44-byte fixed part (its length at 0, the request elements'
// length and offset at 18 and 22, the response elements' at 36 and 40), then the elements.
std::vector<uint8_t> SimDriver::associationInfoLocked() const {
  const AccessPoint& a = aps_[joined_];
  std::vector<uint8_t> request = {0, static_cast<uint8_t>(a.ap.ssid.size())};
  request.insert(request.end(), a.ap.ssid.begin(), a.ap.ssid.end());
  request.insert(request.end(), {1, 8, 0x82, 0x84, 0x8B, 0x96, 0x0C, 0x12, 0x18, 0x24});
  request.insert(request.end(), requestElements_.begin(), requestElements_.end());
  const std::vector<uint8_t> response = {1, 8, 0x82, 0x84, 0x8B, 0x96, 0x0C, 0x12, 0x18, 0x24};
  std::vector<uint8_t> info(44 + request.size() + response.size(), 0);
  hs::storeU32le(info.data(), 44);
  hs::storeU16le(info.data() + 4, 7);  // capabilities, listen interval, current AP given
  hs::storeU16le(info.data() + 6, 0x0011);
  hs::storeU16le(info.data() + 8, 10);
  std::copy(a.ap.bssid.begin(), a.ap.bssid.end(), info.begin() + 10);
  hs::storeU32le(info.data() + 18, static_cast<uint32_t>(request.size()));
  hs::storeU32le(info.data() + 22, 44);
  hs::storeU16le(info.data() + 26, 7);
  hs::storeU16le(info.data() + 28, 0x0011);
  hs::storeU16le(info.data() + 32, 1);  // association id
  hs::storeU32le(info.data() + 36, static_cast<uint32_t>(response.size()));
  hs::storeU32le(info.data() + 40, static_cast<uint32_t>(44 + request.size()));
  std::copy(request.begin(), request.end(), info.begin() + 44);
  std::copy(response.begin(), response.end(), info.begin() + 44 + request.size());
  return info;
}

std::vector<uint8_t> SimDriver::bssList() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return bssListLocked();
}

std::vector<uint8_t> SimDriver::associationInfo() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return joined_ >= 0 ? associationInfoLocked() : std::vector<uint8_t>{};
}

void SimDriver::emitFrameLocked(uint32_t type, const SimMac& from, uint16_t ethertype,
                                const std::vector<uint8_t>& body) {
  auto mac = values_.find(kGetMac);
  hs::ByteWriter w;
  if (mac != values_.end() && mac->second.size() >= 6)
    w.bytes(mac->second.data(), 6);
  else
    w.bytes(SimMac{}.data(), 6);
  w.bytes(from.data(), 6);
  w.u16be(ethertype);
  w.bytes(body);
  emitLocked(type, w.take());
}

bool SimDriver::deliverEapol(const std::vector<uint8_t>& frame) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (joined_ < 0) return false;
  emitFrameLocked(IPC_EVENT_EAPOL, aps_[joined_].ap.bssid, kEthertypeEapol, frame);
  return true;
}

void SimDriver::queueLocked(Job job) {
  if (!worker_.joinable()) worker_ = std::thread([this] { work(); });
  jobs_.push_back(std::move(job));
  jobsChanged_.notify_all();
}

void SimDriver::work() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (true) {
    jobsChanged_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
    if (stopping_) return;
    Job job = std::move(jobs_.front());
    jobs_.pop_front();
    ++busy_;
    SimMac station{};
    if (auto mac = values_.find(kGetMac); mac != values_.end() && mac->second.size() >= 6)
      station = macAt(mac->second.data());
    lock.unlock();
    std::vector<std::vector<uint8_t>> answers;
    bool deauthenticate = false;
    switch (job.kind) {
      case Job::associated:
        answers = job.peer->associated(station, job.bytes);
        break;
      case Job::eapol:
        answers = job.peer->receive(job.bytes);
        break;
      case Job::preauth:
        answers = job.peer->receivePreauth(station, job.bytes);
        break;
      case Job::tick:
        answers = job.peer->elapsed(job.ms, deauthenticate);
        break;
    }
    lock.lock();
    --busy_;
    if (job.kind == Job::preauth) {
      for (const auto& f : answers)
        emitFrameLocked(IPC_EVENT_PREAUTH_EAPOL, job.from, kEthertypePreauth, f);
    } else if (joined_ >= 0 && aps_[joined_].ap.bssid == job.from) {
      // Frames of an access point the station has left are lost in the air.
      for (const auto& f : answers) emitFrameLocked(IPC_EVENT_EAPOL, job.from, kEthertypeEapol, f);
      if (deauthenticate) {
        ++deauthentications_;
        leaveLocked();
      }
    }
    jobsChanged_.notify_all();
  }
}

void SimDriver::advanceClock(uint32_t ms) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const AccessPoint& a : aps_) {
    if (!a.peer) continue;
    Job job{Job::tick, a.peer, a.ap.bssid, {}};
    job.ms = ms;
    queueLocked(std::move(job));
  }
}

int SimDriver::deauthentications() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return deauthentications_;
}

bool SimDriver::settle(int timeoutMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  return jobsChanged_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                               [&] { return jobs_.empty() && busy_ == 0; });
}

std::vector<SimKey> SimDriver::installedKeys() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return keys_;
}

std::vector<SimKey> SimDriver::wepKeys() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return wepKeys_;
}

std::vector<SimKeyRemoval> SimDriver::keyRemovals() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return removals_;
}

std::vector<SimPmkidEntry> SimDriver::pmkidMap() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return pmkids_;
}

std::vector<SimAuthReport> SimDriver::authReports() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return authReports_;
}

std::vector<SimRogueReport> SimDriver::rogueReports() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return rogueReports_;
}

std::vector<SimMac> SimDriver::rogueListRequests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return rogueListRequests_;
}

std::vector<SimTkrmRequest> SimDriver::tkrmRequests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return tkrmRequests_;
}

std::vector<uint32_t> SimDriver::tkrmResults() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return tkrmResults_;
}

std::vector<std::vector<uint8_t>> SimDriver::stationFrames() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return stationFrames_;
}

std::vector<std::vector<uint8_t>> SimDriver::preauthFrames() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return preauthFrames_;
}

}  // namespace wlandrv
