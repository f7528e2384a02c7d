// Header-only set-up shared by the key tests and fuzz targets: a station handler on an
// association and the matching test authenticator.
#pragma once

#include <memory>

#include "kestraneSupplicantKeyRSN.h"
#include "kestraneSupplicantKeyWPA.h"
#include "keyauth/keyauth.h"

namespace keytest {

using keyauth::Bytes;

inline const Bytes& AA() {
  static const Bytes a = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
  return a;
}
inline const Bytes& SPA() {
  static const Bytes a = {0x02, 0x66, 0x77, 0x88, 0x99, 0xAA};
  return a;
}

inline std::unique_ptr<kestraneSupplicantKeyRsnWpaBase> MakeStation(
    bool rsn, kestraneSupplicantKeyObserver* observer) {
  if (rsn) return std::make_unique<kestraneSupplicantKeyRSN>(observer);
  return std::make_unique<kestraneSupplicantKeyWPA>(observer);
}

// A new association: reset, both addresses, the beacon's and this station's elements.
inline void Associate(kestraneSupplicantKeyRsnWpaBase& station, const Bytes& aa,
                      const Bytes& beacon, const Bytes& own, const Bytes& spa = SPA()) {
  station.Reset();
  station.SetAuthenticatorAddress(aa.data());
  station.SetSupplicantAddress(spa.data());
  station.SetAuthenticatorIE(beacon.data(), static_cast<uint32_t>(beacon.size()));
  station.SetSupplicantIE(own.data(), static_cast<uint32_t>(own.size()));
}

// The authenticator of that association, advertising and expecting `element`.
inline keyauth::Config AuthConfig(bool rsn, int version, uint32_t pairwise, uint32_t group,
                                  const Bytes& pmk, const Bytes& element, const Bytes& aa = AA(),
                                  const Bytes& spa = SPA()) {
  keyauth::Config c;
  c.rsn = rsn;
  c.descriptorVersion = version;
  c.pairwiseCipher = pairwise;
  c.groupCipher = group;
  c.pmk = pmk;
  c.aa = aa;
  c.spa = spa;
  c.authenticatorIE = element;
  c.expectedSupplicantIE = element;
  return c;
}

// Keeps the last frame the station sent.
class LastFrameObserver : public kestraneSupplicantKeyObserver {
 public:
  void TransmitEapolKey(const byte* frame, uint32_t length) override {
    last.assign(frame, frame + length);
  }
  Bytes last;
};

// Messages 1 to 3 of a four-way handshake, without checks (fuzz targets' set-up).
inline void RunFourWay(kestraneSupplicantKeyRsnWpaBase& station, keyauth::Authenticator& auth,
                       LastFrameObserver& sink) {
  Bytes m1 = auth.Message1();
  station.ProcessEapolKey(m1.data(), static_cast<uint32_t>(m1.size()));
  auth.CheckMessage2(sink.last);
  Bytes m3 = auth.Message3();
  station.ProcessEapolKey(m3.data(), static_cast<uint32_t>(m3.size()));
}

inline bool Feed(kestraneSupplicantKeyRsnWpaBase& station, const Bytes& frame) {
  return station.ProcessEapolKey(frame.data(), static_cast<uint32_t>(frame.size()));
}

}  // namespace keytest
