// An access point in memory: the station's EAPOL frames go in, the access point's come out.
// 802.1X: EAP relayed to a RADIUS server on 127.0.0.1; on Access-Accept an EAP-Success and the
// four-way handshake with the PMK from the first 32 bytes of MS-MPPE-Recv-Key || Send-Key.
// Pre-shared: the PMK is PBKDF2 of the pass phrase. The handshakes are testing/keyauth's.
// Dynamic WEP: after the EAP-Success, RC4 key descriptors as RFC 3580 keys them (signed with
// MS-MPPE-Send-Key, the broadcast key encrypted under the key IV and MS-MPPE-Recv-Key, the
// unicast key the first bytes of MS-MPPE-Recv-Key). TKRM: the first-time handshake derives the
// PTK from the base transient key. An EAP server in process (a scripted one) may stand in for
// RADIUS; its MSK then is the PMK (16 bytes for LEAP).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "hs/testing/eap/eap_server.h"
#include "keyauth/keyauth.h"

namespace hs::testing {

using Bytes = std::vector<uint8_t>;

// An unanswered key message (message 1, message 3, a group message) goes out again after
// kKeyRetransmitMs with the next replay counter, kKeyMessageSends times in all (hostapd's
// defaults); then the access point gives up and deauthenticates the station.
constexpr uint32_t kKeyRetransmitMs = 1000;
constexpr int kKeyMessageSends = 4;
// How long the access point waits for its RADIUS server to answer before it turns to the next
// server and starts the authentication again (802.1X's server time-out).
constexpr uint32_t kServerTimeoutMs = 30000;

// What an EAPOL frame is, by its type and key information.
enum class KeyMessage {
  other,
  eap,
  start,
  message1,
  message2,
  message3,
  message4,
  group,
  groupAck
};
KeyMessage KeyMessageOf(const Bytes& frame);

struct ApConfig {
  bool rsn = true;
  bool psk = false;
  std::string passphrase;
  Bytes ssid = Bytes{'l', 'a', 'b'};
  Bytes bssid = Bytes{0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
  Bytes station = Bytes{0x02, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE};
  int radiusPort = 0;
  std::string radiusSecret = "testing123";
  // A second RADIUS server (same secret), used when the first one does not answer.
  int secondRadiusPort = 0;
  // How long one relay waits for a RADIUS reply on loopback before it counts as unanswered.
  int radiusReplyWaitMs = 5000;
  // With a cached PMKSA the access point names its PMKID in message 1 and skips EAP.
  bool pmkidInMessage1 = false;
  // After a whole EAP run message 1 names the new PMKSA's PMKID as well.
  bool pmkidAfterEap = false;
  // Legacy 802.1X: dynamic WEP keys of this length instead of a WPA or RSN handshake.
  bool dynamicWep = false;
  uint16_t wepKeyLength = 13;
  // TKRM (AKM 00-40-96:0) in the elements and the first-time handshake.
  bool tkrm = false;
  // An EAP server in process instead of RADIUS (shared, so configurations stay copyable).
  std::shared_ptr<eap::EapServer> eapServer;
};

class TestAccessPoint {
 public:
  explicit TestAccessPoint(ApConfig config);

  // The access point's WPA or RSN element (beacon) and the one the station sends when it
  // associates.
  Bytes AuthenticatorElement() const;
  Bytes StationElement() const;

  // The station associated: the frames the access point sends first (EAP-Request/Identity
  // for 802.1X, message 1 for a pre-shared key or a cached PMKSA).
  std::vector<Bytes> Associate();
  // One frame of the station; the access point's answers.
  std::vector<Bytes> Receive(const Bytes& frame);
  // Time passes at the access point (the caller's clock): the frames it sends on its own
  // (retransmissions, a new start after a silent server). Deauthenticated() once it gave up.
  std::vector<Bytes> Elapse(uint32_t ms);
  bool Deauthenticated() const { return deauthenticated_; }
  // A new group key: the group message to send, retransmitted until acknowledged; empty
  // before the keys.
  Bytes RekeyGroup();
  // The last key message again under the next replay counter, now (on the caller's demand).
  Bytes RetransmitLast();

  bool EapAccepted() const { return accepted_; }
  bool EapRejected() const { return rejected_; }
  bool Keyed() const { return keyed_; }
  const Bytes& Pmk() const { return pmk_; }
  // The pairwise temporal key and the group key the access point derived.
  Bytes PairwiseKey() const;
  Bytes GroupKey() const;
  // Dynamic WEP: the keys the access point sent.
  const Bytes& WepUnicastKey() const { return wepUnicast_; }
  const Bytes& WepBroadcastKey() const { return wepBroadcast_; }
  keyauth::Authenticator* Keys() { return keys_.get(); }
  const std::string& Error() const { return error_; }
  // Sets the PMK without EAP (a PMKSA both ends hold).
  void SetPmk(const Bytes& pmk) { pmk_ = pmk; }

  // TKRM fast hand-off to this access point. The infrastructure hands it the key request key
  // and base transient key of the first-time handshake and the station element that handshake
  // saw; TkrmResponse checks the station's 26-byte request element with the KRK and answers the
  // element of the reassociation response (the request number's PTK, the group key wrapped or
  // RC4-encrypted under its KEK), or nothing (Error says why). The keys then are the hand-off's.
  void SetTkrmKeys(const Bytes& krk, const Bytes& btk, const Bytes& savedStationElement);
  Bytes TkrmResponse(const Bytes& request);

 private:
  // What the access point waits for from the station.
  enum class Await { nothing, message2, message4, groupAck, server };
  std::vector<Bytes> StartEap();
  std::vector<Bytes> StartHandshake();
  std::vector<Bytes> ReceiveKey(const Bytes& frame);
  // A key message goes out and waits for its answer.
  Bytes Sent(Bytes frame, Await next);
  std::vector<Bytes> SendWepKeys(const Bytes& recvKey, const Bytes& sendKey);
  // After an answer of the EAP server: keys or handshake once it accepted.
  void Accepted(const Bytes& recvKey, const Bytes& sendKey, std::vector<Bytes>& out);
  eap::EapServer* Server() const;
  static Bytes Eapol(uint8_t type, const Bytes& body);

  ApConfig config_;
  std::unique_ptr<eap::RadiusEapServer> radius_;
  std::unique_ptr<keyauth::Authenticator> keys_;
  Bytes pmk_;
  Bytes wepUnicast_, wepBroadcast_;
  Bytes tkrmKrk_, tkrmBtk_, tkrmSavedElement_, handoffPtk_, handoffGtk_;
  uint8_t identifier_ = 0;
  bool accepted_ = false;
  bool rejected_ = false;
  bool keyed_ = false;
  Await await_ = Await::nothing;
  uint32_t waitedMs_ = 0;
  int sends_ = 0;
  bool deauthenticated_ = false;
  bool onSecondServer_ = false;
  std::string error_;
};

}  // namespace hs::testing
