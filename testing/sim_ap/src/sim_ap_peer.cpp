#include "hs/testing/sim_ap_peer.h"

#include <algorithm>

namespace hs::testing {
namespace {

// The PMKID an RSN element names (the first of its list), or empty.
Bytes PmkidOf(const Bytes& e) {
  if (e.size() < 2 || e[0] != 48 || e.size() < size_t{e[1]} + 2) return {};
  size_t end = size_t{e[1]} + 2, p = 4 + 4;  // version, group suite
  auto count = [&](size_t at) {
    return at + 2 <= end ? size_t{e[at]} | size_t{e[at + 1]} << 8 : 0;
  };
  p += 2 + 4 * count(p);  // pairwise suites
  p += 2 + 4 * count(p);  // key management suites
  p += 2;                 // capabilities
  if (p + 2 > end || count(p) == 0 || p + 2 + 16 > end) return {};
  return Bytes(e.begin() + p + 2, e.begin() + p + 18);
}

}  // namespace

SimApPeerAdapter::SimApPeerAdapter(ApConfig config) : config_(std::move(config)) {}

void SimApPeerAdapter::KeepPmkLocked(const Bytes& station) {
  if (ap_ && ap_->EapAccepted() && !config_.psk) pmksa_[station] = ap_->Pmk();
}

void SimApPeerAdapter::WatchElementLocked() {
  // Message 2 repeats the element of the association request, PMKID included.
  if (!expectationSet_ && ap_ && ap_->Keys() && !elements_.empty()) {
    ap_->Keys()->config().expectedSupplicantIE = elements_;
    expectationSet_ = true;
  }
}

std::vector<Bytes> SimApPeerAdapter::associated(const wlandrv::SimMac& station,
                                                const Bytes& elements) {
  std::lock_guard<std::mutex> lock(mutex_);
  ApConfig c = config_;
  c.station.assign(station.begin(), station.end());
  elements_ = elements;
  station_ = c.station;
  expectationSet_ = false;
  deauthReported_ = false;
  held_.clear();  // frames of the last association are lost with it
  ++associations_;
  Bytes pmk;
  const Bytes named = PmkidOf(elements);
  if (!believedPmk_.empty()) {
    c.pmkidInMessage1 = true;
    pmk.swap(believedPmk_);
  } else if (!named.empty() && !c.psk) {
    auto it = pmksa_.find(c.station);
    if (it != pmksa_.end() && keyauth::Pmkid(it->second, c.bssid, c.station) == named) {
      c.pmkidInMessage1 = true;
      pmk = it->second;
      ++cached_;
    }
  }
  ap_ = std::make_unique<TestAccessPoint>(c);
  if (!pmk.empty()) ap_->SetPmk(pmk);
  std::vector<Bytes> out = ToStationLocked(ap_->Associate());
  WatchElementLocked();
  return out;
}

std::vector<Bytes> SimApPeerAdapter::ToStationLocked(const std::vector<Bytes>& frames) {
  if (!fault_) return frames;
  std::vector<Bytes> now;
  for (const Bytes& f : frames) {
    for (Delivery& d : fault_(Leg::toStation, f)) {
      if (d.delayMs == 0) {
        now.push_back(std::move(d.frame));
      } else {
        held_.push_back(Held{clockMs_ + d.delayMs, Leg::toStation, std::move(d.frame)});
      }
    }
  }
  return now;
}

std::vector<Bytes> SimApPeerAdapter::ApReceiveLocked(const Bytes& frame) {
  std::vector<Bytes> out = ToStationLocked(ap_->Receive(frame));
  WatchElementLocked();
  KeepPmkLocked(station_);
  return out;
}

std::vector<Bytes> SimApPeerAdapter::ToAccessPointLocked(const Bytes& frame) {
  if (!fault_) return ApReceiveLocked(frame);
  std::vector<Bytes> out;
  for (Delivery& d : fault_(Leg::toAccessPoint, frame)) {
    if (d.delayMs == 0) {
      for (Bytes& a : ApReceiveLocked(d.frame)) out.push_back(std::move(a));
    } else {
      held_.push_back(Held{clockMs_ + d.delayMs, Leg::toAccessPoint, std::move(d.frame)});
    }
  }
  return out;
}

std::vector<Bytes> SimApPeerAdapter::receive(const Bytes& frame) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!ap_) return {};
  return ToAccessPointLocked(frame);
}

std::vector<Bytes> SimApPeerAdapter::elapsed(uint32_t ms, bool& deauthenticate) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!ap_) return {};
  clockMs_ += ms;
  std::vector<Bytes> out;
  // Held frames arrive in the order they fall due, those due together in the order sent.
  std::stable_sort(held_.begin(), held_.end(),
                   [](const Held& a, const Held& b) { return a.due < b.due; });
  std::vector<Held> due;
  while (!held_.empty() && held_.front().due <= clockMs_) {
    due.push_back(std::move(held_.front()));
    held_.erase(held_.begin());
  }
  for (Held& h : due) {
    if (h.leg == Leg::toStation) {
      out.push_back(std::move(h.frame));
    } else {
      for (Bytes& a : ApReceiveLocked(h.frame)) out.push_back(std::move(a));
    }
  }
  for (Bytes& f : ToStationLocked(ap_->Elapse(ms))) out.push_back(std::move(f));
  WatchElementLocked();
  if (ap_->Deauthenticated() && !deauthReported_) {
    deauthReported_ = true;
    deauthenticate = true;
  }
  return out;
}

void SimApPeerAdapter::SetAirFault(AirFault fault) {
  std::lock_guard<std::mutex> lock(mutex_);
  fault_ = std::move(fault);
}

void SimApPeerAdapter::BelievePmksa(const Bytes& pmk) {
  std::lock_guard<std::mutex> lock(mutex_);
  believedPmk_ = pmk;
}

size_t SimApPeerAdapter::HeldFrames() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return held_.size();
}

bool SimApPeerAdapter::Deauthenticated() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return ap_ && ap_->Deauthenticated();
}

std::vector<Bytes> SimApPeerAdapter::receivePreauth(const wlandrv::SimMac& station,
                                                    const Bytes& frame) {
  std::lock_guard<std::mutex> lock(mutex_);
  Bytes mac(station.begin(), station.end());
  if (!preauth_ || (frame.size() >= 2 && frame[1] == 1)) {
    ApConfig c = config_;
    c.station = mac;
    c.psk = false;
    preauth_ = std::make_unique<TestAccessPoint>(c);
  }
  std::vector<Bytes> out;
  for (Bytes& f : preauth_->Receive(frame)) {
    if (f.size() > 1 && f[1] == 0) out.push_back(std::move(f));  // EAP only: no keys here
  }
  if (preauth_->EapAccepted()) {
    pmksa_[mac] = preauth_->Pmk();
    preauthenticated_ = true;
  }
  return out;
}

bool SimApPeerAdapter::EapAccepted() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return ap_ && ap_->EapAccepted();
}

bool SimApPeerAdapter::EapRejected() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return ap_ && ap_->EapRejected();
}

bool SimApPeerAdapter::Keyed() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return ap_ && ap_->Keyed();
}

Bytes SimApPeerAdapter::PairwiseKey() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return ap_ ? ap_->PairwiseKey() : Bytes{};
}

Bytes SimApPeerAdapter::GroupKey() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return ap_ ? ap_->GroupKey() : Bytes{};
}

Bytes SimApPeerAdapter::WepUnicastKey() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return ap_ ? ap_->WepUnicastKey() : Bytes{};
}

Bytes SimApPeerAdapter::WepBroadcastKey() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return ap_ ? ap_->WepBroadcastKey() : Bytes{};
}

std::string SimApPeerAdapter::Error() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return ap_ ? ap_->Error() : std::string("no association");
}

Bytes SimApPeerAdapter::AssociationElement() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return elements_;
}

int SimApPeerAdapter::Associations() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return associations_;
}

int SimApPeerAdapter::CachedAssociations() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return cached_;
}

bool SimApPeerAdapter::Preauthenticated() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return preauthenticated_;
}

Bytes SimApPeerAdapter::CachedPmkid(const wlandrv::SimMac& station) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = pmksa_.find(Bytes(station.begin(), station.end()));
  if (it == pmksa_.end()) return {};
  return keyauth::Pmkid(it->second, config_.bssid, it->first);
}

void SimApPeerAdapter::ForgetPmksa() {
  std::lock_guard<std::mutex> lock(mutex_);
  pmksa_.clear();
}

Bytes SimApPeerAdapter::RekeyGroup() {
  std::lock_guard<std::mutex> lock(mutex_);
  return ap_ ? ap_->RekeyGroup() : Bytes{};
}

Bytes SimApPeerAdapter::RetransmitLast() {
  std::lock_guard<std::mutex> lock(mutex_);
  return ap_ ? ap_->RetransmitLast() : Bytes{};
}

}  // namespace hs::testing
