// A test access point as the peer of one access point of the simulated driver. Each
// association builds a fresh access point for the station, which checks the station's key
// messages against the element the station associated with; a PMK from an earlier
// authentication or a pre-authentication is kept (the PMKSA cache) and, when the station names
// its PMKID, used without EAP.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "hs/testing/test_ap.h"
#include "wlandrv/sim_driver.h"

namespace hs::testing {

// The two ways a frame travels between the access point and the station.
enum class Leg { toStation, toAccessPoint };
// One frame's passage: sent on after delayMs of the access point's clock (0: at once).
struct Delivery {
  Bytes frame;
  uint32_t delayMs = 0;
};
// The air between the access point and the station, deciding each frame's fate: no delivery
// loses it, two duplicate it, a changed frame rewrites it, a delay holds it back so that later
// frames overtake it. Runs on the driver's worker thread under the adapter's lock.
using AirFault = std::function<std::vector<Delivery>(Leg, const Bytes&)>;

class SimApPeerAdapter : public wlandrv::SimApPeer {
 public:
  // config names the access point (bssid, ssid, rsn, psk, RADIUS server); its station is
  // taken from each association.
  explicit SimApPeerAdapter(ApConfig config);

  std::vector<Bytes> associated(const wlandrv::SimMac& station, const Bytes& elements) override;
  std::vector<Bytes> receive(const Bytes& frame) override;
  std::vector<Bytes> receivePreauth(const wlandrv::SimMac& station, const Bytes& frame) override;
  // The access point's clock moves on: frames held back by the air arrive, unanswered key
  // messages go out again, and the access point may give up on the station.
  std::vector<Bytes> elapsed(uint32_t ms, bool& deauthenticate) override;

  // Every frame of both legs passes the fault from now on (none: a clean air).
  void SetAirFault(AirFault fault);
  // The next association starts with message 1 naming a PMKSA of this PMK, whatever the
  // station's request names: the access point believes in a PMKSA the station does not hold.
  void BelievePmksa(const Bytes& pmk);
  // The access point gave up on the station of the current association.
  bool Deauthenticated() const;
  // Frames the air still holds back.
  size_t HeldFrames() const;

  // What the current association has reached.
  bool EapAccepted() const;
  bool EapRejected() const;
  bool Keyed() const;
  Bytes PairwiseKey() const;
  Bytes GroupKey() const;
  // Dynamic WEP: the keys the access point sent.
  Bytes WepUnicastKey() const;
  Bytes WepBroadcastKey() const;
  std::string Error() const;
  // The element of the station's last association request.
  Bytes AssociationElement() const;
  // Associations so far, and those that went straight to the keys by a cached PMKSA.
  int Associations() const;
  int CachedAssociations() const;
  // A pre-authentication ended in an Access-Accept: the PMK is cached.
  bool Preauthenticated() const;
  // The PMKID of the PMKSA cached for this station, or empty.
  Bytes CachedPmkid(const wlandrv::SimMac& station) const;
  // The cached PMKSAs expire.
  void ForgetPmksa();
  // A new group key in a group message 1 (which the access point then retransmits on its clock
  // until acknowledged), and the last key message again now; both for the test to deliver to
  // the station, empty before the keys.
  Bytes RekeyGroup();
  Bytes RetransmitLast();

 private:
  void KeepPmkLocked(const Bytes& station);
  void WatchElementLocked();
  // Frames through the air: the AP's to the station (what arrives now), the station's to the
  // AP (the AP's answers that arrive now).
  std::vector<Bytes> ToStationLocked(const std::vector<Bytes>& frames);
  std::vector<Bytes> ToAccessPointLocked(const Bytes& frame);
  std::vector<Bytes> ApReceiveLocked(const Bytes& frame);

  struct Held {
    uint64_t due = 0;
    Leg leg = Leg::toStation;
    Bytes frame;
  };

  mutable std::mutex mutex_;
  ApConfig config_;
  Bytes elements_;
  Bytes station_;
  std::unique_ptr<TestAccessPoint> ap_;
  std::unique_ptr<TestAccessPoint> preauth_;
  std::map<Bytes, Bytes> pmksa_;  // station -> PMK
  int associations_ = 0;
  int cached_ = 0;
  bool preauthenticated_ = false;
  bool expectationSet_ = false;
  AirFault fault_;
  std::vector<Held> held_;
  uint64_t clockMs_ = 0;
  Bytes believedPmk_;
  bool deauthReported_ = false;
};

}  // namespace hs::testing
