// A supplicant link on a driven clock with an observer that records what it reports, wired to a
// test access point: frames the link transmits go to the access point and its answers back.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "hs/testing/test_ap.h"
#include "kestraneSuppLink.h"

namespace linktest {

using Bytes = std::vector<uint8_t>;

struct FakeClock : ksLinkClock {
  uint32_t now = 1000;
  uint32_t NowMs() override { return now; }
};

struct InstalledKey {
  uint32_t suite;
  uint32_t index;
  Bytes key;
};

struct Recorder : kestraneSuppLinkObserver {
  std::vector<uint32_t> states;
  std::deque<Bytes> sent;
  std::vector<Bytes> preauthSent;
  std::vector<InstalledKey> keys;
  std::vector<uint32_t> errors;
  std::vector<uint16_t> rogue;
  std::vector<std::string> media;
  std::vector<kestraneSuppAuthReport> reports;
  int startAuthentications = 0;
  int successes = 0;
  std::vector<std::pair<uint32_t, Bytes>> tkrmRequests;
  std::vector<uint32_t> tkrmResults;

  void ReportLinkState(uint32_t s) override { states.push_back(s); }
  void ReportAuthStatus(const byte* target, const kestraneSuppAuthReport& r) override {
    if (target == nullptr) reports.push_back(r);
  }
  void ReportMediaConnect() override { media.push_back("connect"); }
  void ReportMediaDisconnect() override { media.push_back("disconnect"); }
  void ReportMediaRoam() override { media.push_back("roam"); }
  void ReportRogueAp(uint32_t, uint16_t reason, const byte*, const char*) override {
    rogue.push_back(reason);
  }
  void ReportAuthSuccess(uint32_t, const byte*, uint32_t, const byte*) override { ++successes; }
  void InstallKey(uint32_t suite, uint32_t index, const byte* key, uint32_t length, const byte*,
                  uint64_t) override {
    keys.push_back({suite, index, Bytes(key, key + length)});
  }
  void InstallWepKey(uint32_t index, const byte* key, uint32_t length) override {
    keys.push_back({0, index, Bytes(key, key + length)});
  }
  void TransmitEapol(const byte* target, const byte* frame, uint32_t length) override {
    if (target == nullptr) {
      sent.emplace_back(frame, frame + length);
    } else {
      preauthSent.emplace_back(frame, frame + length);
    }
  }
  void StartAuthentication(const byte*) override { ++startAuthentications; }
  void ReportConnectionError(uint32_t reason) override { errors.push_back(reason); }
  void RequestTkrm(uint32_t mode, const byte* element, uint32_t length) override {
    tkrmRequests.push_back({mode, element != nullptr ? Bytes(element, element + length) : Bytes()});
  }
  void ReportTkrmResult(uint32_t failed) override { tkrmResults.push_back(failed); }
  std::vector<std::pair<uint32_t, Bytes>> removals;
  std::vector<std::pair<uint32_t, uint32_t>> keyEvents;
  void RemoveKey(uint32_t index, const byte* bssid) override {
    removals.push_back({index, Bytes(bssid, bssid + 6)});
  }
  void ReportKeyEvent(uint32_t a, uint32_t b) override { keyEvents.push_back({a, b}); }
};

// Network information for a station associated with the access point.
inline kestraneSuppNetworkInfo* MakeNetwork(const hs::testing::TestAccessPoint& ap,
                                            const hs::testing::ApConfig& c, int32_t keyType,
                                            int32_t authType) {
  auto* info = new kestraneSuppNetworkInfo();
  info->SetKeyManagementMode(2);
  info->SetAuthenticationMode(c.rsn ? KS_AUTH_MODE_RSN : KS_AUTH_MODE_WPA);
  info->SetAuthenticationType(authType);
  info->SetKeyType(keyType);
  info->SetCipher(c.rsn ? KS_CIPHER_CCMP : KS_CIPHER_TKIP);
  info->SetSupplicantAddress(c.station.data());
  info->SetAuthenticatorAddress(c.bssid.data());
  info->SetSSID(c.ssid.data(), static_cast<uint32_t>(c.ssid.size()));
  if (!c.passphrase.empty()) info->SetPassphrase(c.passphrase.c_str());
  const Bytes station = ap.StationElement();
  const Bytes beacon = ap.AuthenticatorElement();
  info->SetSupplicantIE(station.data(), static_cast<uint32_t>(station.size()));
  info->SetAuthenticatorIE(beacon.data(), static_cast<uint32_t>(beacon.size()));
  return info;
}

// Relays frames both ways until neither side has anything more to say.
inline void Pump(kestraneSuppLink& link, Recorder& r, hs::testing::TestAccessPoint& ap,
                 std::vector<Bytes> toStation, int rounds = 200) {
  for (int i = 0; i < rounds; ++i) {
    for (Bytes& f : toStation) link.ReceiveEapol(f.data(), static_cast<uint32_t>(f.size()));
    toStation.clear();
    if (r.sent.empty()) return;
    Bytes frame = r.sent.front();
    r.sent.pop_front();
    toStation = ap.Receive(frame);
  }
}

}  // namespace linktest
