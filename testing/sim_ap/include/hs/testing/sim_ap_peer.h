// A test access point as the peer of one access point of the simulated driver. Each
// association builds a fresh access point for the station, which checks the station's key
// messages against the element the station associated with; a PMK from an earlier
// authentication or a pre-authentication is kept (the PMKSA cache) and, when the station names
// its PMKID, used without EAP.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "hs/testing/test_ap.h"
#include "wlandrv/sim_driver.h"

namespace hs::testing {

class SimApPeerAdapter : public wlandrv::SimApPeer {
 public:
  // config names the access point (bssid, ssid, rsn, psk, RADIUS server); its station is
  // taken from each association.
  explicit SimApPeerAdapter(ApConfig config);

  std::vector<Bytes> associated(const wlandrv::SimMac& station, const Bytes& elements) override;
  std::vector<Bytes> receive(const Bytes& frame) override;
  std::vector<Bytes> receivePreauth(const wlandrv::SimMac& station, const Bytes& frame) override;

  // What the current association has reached.
  bool EapAccepted() const;
  bool EapRejected() const;
  bool Keyed() const;
  Bytes PairwiseKey() const;
  Bytes GroupKey() const;
  std::string Error() const;
  // Associations so far, and those that went straight to the keys by a cached PMKSA.
  int Associations() const;
  int CachedAssociations() const;
  // A pre-authentication ended in an Access-Accept: the PMK is cached.
  bool Preauthenticated() const;
  // A new group key in a group message 1, and the last key message again (for the test to
  // deliver to the station); empty before the keys.
  Bytes RekeyGroup();
  Bytes RetransmitLast();

 private:
  void KeepPmkLocked(const Bytes& station);
  void WatchElementLocked();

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
};

}  // namespace hs::testing
