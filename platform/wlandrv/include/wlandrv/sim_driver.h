// A simulated WLAN driver: answers the private requests from a model of the
// driver's state and sends driver events over real netlink sockets to the
// processes that registered for them, as the driver on "wlan0" does.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "simworld/simworld.h"
#include "wlandrv/port.h"

namespace wlandrv {

// One request as the driver saw it.
struct SimRequest {
  unsigned long number = 0;
  std::array<uint8_t, kFrameSize> frame{};  // as received (data word as sent)
  uint32_t code = 0;
  uint32_t flags = 0;
  uint32_t length = 0;
  std::vector<uint8_t> input;  // the input bytes (inline or from the buffer)
  int result = 0;
};

struct SimRegistration {
  uint32_t id = 0;
  uint32_t type = 0;
  uint32_t pid = 0;
  std::array<uint8_t, kRegistrationSize> record{};  // as the driver holds it
};

using SimMac = std::array<uint8_t, 6>;

// Who answers for an access point: the frames it sends the station. Called on the driver's
// own worker thread, never under the driver's lock, one call at a time.
class SimApPeer {
 public:
  virtual ~SimApPeer() = default;
  // The station joined (or roamed here) with these association-request elements.
  virtual std::vector<std::vector<uint8_t>> associated(const SimMac& station,
                                                       const std::vector<uint8_t>& elements) = 0;
  // One EAPOL frame of the station (the Ethernet header taken off).
  virtual std::vector<std::vector<uint8_t>> receive(const std::vector<uint8_t>& frame) = 0;
  // One pre-authentication frame of the station, through the access point it is joined to.
  virtual std::vector<std::vector<uint8_t>> receivePreauth(const SimMac& station,
                                                           const std::vector<uint8_t>& frame) {
    (void)station;
    (void)frame;
    return {};
  }
  // Time passed at the access point (the test's clock): the frames it sends on its own, such as
  // retransmissions. Sets `deauthenticate` when it gives up on the station.
  virtual std::vector<std::vector<uint8_t>> elapsed(uint32_t ms, bool& deauthenticate) {
    (void)ms;
    (void)deauthenticate;
    return {};
  }
};

// A key request as the driver took it.
struct SimKey {
  uint32_t index = 0;  // bit 31 transmit, bit 30 pairwise, bit 29 receive sequence given
  SimMac bssid{};
  uint64_t rsc = 0;
  std::vector<uint8_t> key;
  bool pairwise() const { return index & (1u << 30); }
};
struct SimKeyRemoval {
  uint32_t index = 0;
  SimMac bssid{};
};
struct SimPmkidEntry {
  SimMac bssid{};
  std::array<uint8_t, 16> pmkid{};
};
// An authentication-success report (0x2234A0).
struct SimAuthReport {
  std::vector<uint8_t> ssid;
  SimMac bssid{};
};

// A rogue access point report (0x223474): reason, BSSID, access-point name.
struct SimRogueReport {
  uint16_t reason = 0;
  SimMac bssid{};
  std::string name;
};
// A TKRM request (0x22347C): the request word and its element.
struct SimTkrmRequest {
  uint32_t mode = 0;
  std::vector<uint8_t> element;
};

// The security element an access point of this kind announces (RSN or WPA; empty for open
// and WEP), and the one a station sends to it, with a PMKID when one is given.
std::vector<uint8_t> simSecurityElement(SimSecurity security, SimCipher cipher);
std::vector<uint8_t> simStationElement(uint32_t authMode, uint32_t encryption,
                                       const uint8_t* pmkid);

// The driver's records, decoded for tests (false when malformed).
bool simDecodeKey(const std::vector<uint8_t>& record, SimKey& out);
// WEP key record: u32 length, u32 index (bit 31 transmit), u32 key length, the key.
bool simDecodeWepKey(const std::vector<uint8_t>& record, SimKey& out);
bool simDecodeKeyRemoval(const std::vector<uint8_t>& record, SimKeyRemoval& out);
bool simDecodePmkidMap(const std::vector<uint8_t>& record, std::vector<SimPmkidEntry>& out);
bool simDecodeAuthReport(const std::vector<uint8_t>& record, SimAuthReport& out);
bool simDecodeRogueReport(const std::vector<uint8_t>& record, SimRogueReport& out);
bool simDecodeTkrmRequest(const std::vector<uint8_t>& record, SimTkrmRequest& out);

class SimDriver : public DriverPort {
 public:
  SimDriver();
  ~SimDriver() override;
  SimDriver(const SimDriver&) = delete;
  SimDriver& operator=(const SimDriver&) = delete;

  int request(int fd, unsigned long number, uint8_t* frame, void* data, size_t size) override;

  // The answer to requests with this code (gets and exchanges).
  void setAnswer(uint32_t code, std::vector<uint8_t> bytes);
  // Queues one answer for this code, used (once) before the standing one.
  void pushAnswer(uint32_t code, std::vector<uint8_t> bytes);
  // Makes every request with this code fail with `result` (0 clears).
  void setFailure(uint32_t code, int result);
  // Reports `length` as the answer's length for this code, whatever was
  // written (a driver that misreports).
  void setReportedLength(uint32_t code, uint32_t length);
  // When on (the default), setting the SSID of an access point of the world associates with
  // the strongest one of that name and sends an associated event; other SSIDs join nothing.
  void setAutoAssociate(bool on);

  // The world: access points the driver sees (the BSS list) and can join. A peer answers the
  // access point's side of EAPOL; without one the station's frames are only recorded.
  void addAccessPoint(const SimAp& ap, std::shared_ptr<SimApPeer> peer = nullptr,
                      std::vector<uint8_t> securityElement = {});
  // The access points of a world file (without peers); false when it cannot be read.
  bool loadWorld(const std::string& path);
  // When on (the default), an association with an RSN network announces the other access
  // points of its SSID as pre-authentication candidates (event 7), and the station's pairwise
  // key a new list with the joined one as well.
  void setAnnounceCandidates(bool on);
  // Moves the association to another access point of the same SSID (a roam); false when
  // not associated or no such access point.
  bool roam(const SimMac& bssid);
  // Joins this access point of the world on its own (a driver reconnecting after a loss);
  // false when there is none.
  bool join(const SimMac& bssid);
  // Sends the station an EAPOL frame from the joined access point (event 8).
  bool deliverEapol(const std::vector<uint8_t>& frame);
  // The driver's authentication event for the joined access point (event 7, status 0): the
  // record {u32 length 16, BSSID, 2 bytes padding, u32 flags}; flags 2 asks for a key update,
  // 4 and 8 report a pairwise and a group MIC failure, 1 asks to reauthenticate. False when
  // not associated.
  bool sendAuthenticationEvent(uint32_t flags);
  // The start of a TKRM fast hand-off (event 6): the 8-byte timestamp and the joined BSSID.
  bool sendTkrmStart(const std::array<uint8_t, 8>& timestamp);
  // The adapter loses its binding: the association ends without a disassociation report and
  // the unbound event (10) goes to every process that registered driver events. The library
  // keeps that registration itself, so the event carries no registration of the driver's.
  // Answers how many processes it was sent to.
  int unbind();
  // Waits until the peers' work queued so far is done (or the time is up).
  bool settle(int timeoutMs);
  bool associated() const;
  SimMac currentBssid() const;
  SimMac stationMac() const;
  // Decoded requests, in order.
  std::vector<SimKey> installedKeys() const;
  std::vector<SimKey> wepKeys() const;
  std::vector<SimKeyRemoval> keyRemovals() const;
  std::vector<SimPmkidEntry> pmkidMap() const;
  std::vector<SimAuthReport> authReports() const;
  std::vector<SimRogueReport> rogueReports() const;
  std::vector<SimMac> rogueListRequests() const;  // 0x223478
  std::vector<SimTkrmRequest> tkrmRequests() const;
  std::vector<uint32_t> tkrmResults() const;  // 0x223480
  // Frames the station sent to the joined access point, and pre-authentication frames.
  std::vector<std::vector<uint8_t>> stationFrames() const;
  std::vector<std::vector<uint8_t>> preauthFrames() const;
  // Moves the access points' clock on by `ms`: what the joined one sends then reaches the
  // station, and one that gives up deauthenticates it (a disassociated event).
  void advanceClock(uint32_t ms);
  // Deauthentications by an access point so far.
  int deauthentications() const;
  // The BSS list and association information as the driver answers them.
  std::vector<uint8_t> bssList() const;
  std::vector<uint8_t> associationInfo() const;

  std::vector<SimRequest> requests() const;
  void clearRequests();
  // The last input stored by a request with this code (empty when none).
  std::vector<uint8_t> lastInput(uint32_t code) const;
  std::vector<std::vector<uint8_t>> transmittedFrames() const;
  std::vector<SimRegistration> registrations() const;

  // Reports an association without an access point of the world.
  void associate(const std::array<uint8_t, 6>& bssid, const std::vector<uint8_t>& ssid,
                 uint32_t channel);
  void disassociate();

  // Sends one event of `type` with `data` to every registration of that type;
  // returns how many were sent.
  int emitEvent(uint32_t type, const std::vector<uint8_t>& data);
  // Sends raw bytes as one netlink datagram to port id `pid`; false on failure.
  bool sendNetlink(uint32_t pid, const std::vector<uint8_t>& datagram);
  // The whole netlink message of an event for one registration.
  static std::vector<uint8_t> eventMessage(const SimRegistration& reg,
                                           const std::vector<uint8_t>& data);

 private:
  std::vector<uint8_t> answerFor(uint32_t code, const std::vector<uint8_t>& input, bool exchange,
                                 size_t capacity);
  int emitLocked(uint32_t type, const std::vector<uint8_t>& data);
  bool sendLocked(uint32_t pid, const std::vector<uint8_t>& datagram);

  struct AccessPoint {
    SimAp ap;
    std::vector<uint8_t> element;
    std::shared_ptr<SimApPeer> peer;
  };
  struct Job {
    enum Kind { associated, eapol, preauth, tick } kind;
    std::shared_ptr<SimApPeer> peer;
    SimMac from{};  // the access point the answers come from
    std::vector<uint8_t> bytes;
    uint32_t ms = 0;  // a tick's time
  };
  int findAp(const SimMac& bssid) const;
  void onSsidLocked(const std::vector<uint8_t>& input);
  void joinLocked(int index);
  void leaveLocked();
  void announceCandidatesLocked(bool withJoined);
  void transmitLocked(const std::vector<uint8_t>& frame);
  void decodeLocked(uint32_t code, const std::vector<uint8_t>& input);
  std::vector<uint8_t> bssListLocked() const;
  std::vector<uint8_t> associationInfoLocked() const;
  // The joined access point alone, or the others of the world (its neighbours).
  std::vector<uint8_t> apListLocked(bool current) const;
  void queueLocked(Job job);
  void work();
  void emitFrameLocked(uint32_t type, const SimMac& from, uint16_t ethertype,
                       const std::vector<uint8_t>& body);

  mutable std::mutex mutex_;
  std::vector<AccessPoint> aps_;
  int joined_ = -1;  // index into aps_
  std::vector<uint8_t> requestElements_;
  bool announceCandidates_ = true;
  std::vector<SimKey> keys_, wepKeys_;
  std::vector<SimKeyRemoval> removals_;
  std::vector<SimPmkidEntry> pmkids_;
  std::vector<SimAuthReport> authReports_;
  std::vector<SimRogueReport> rogueReports_;
  std::vector<SimMac> rogueListRequests_;
  std::vector<SimTkrmRequest> tkrmRequests_;
  std::vector<uint32_t> tkrmResults_;
  std::vector<std::vector<uint8_t>> stationFrames_, preauthFrames_;
  std::deque<Job> jobs_;
  int deauthentications_ = 0;
  unsigned busy_ = 0;
  bool stopping_ = false;
  std::condition_variable jobsChanged_;
  std::thread worker_;
  std::map<uint32_t, std::vector<uint8_t>> values_;
  std::map<uint32_t, std::deque<std::vector<uint8_t>>> queued_;
  std::map<uint32_t, int> failures_;
  std::map<uint32_t, uint32_t> reportedLengths_;
  std::vector<SimRequest> requests_;
  std::vector<std::vector<uint8_t>> transmitted_;
  std::vector<SimRegistration> registrations_;
  uint32_t nextRegistration_ = 1;
  bool autoAssociate_ = true;
  int netlink_ = -1;
};

}  // namespace wlandrv
