// libFuzzer entry: association-response elements for the TKRM check, after a first-time TKRM
// handshake and a Start. With bit 0 of the first byte the harness signs the first TKRM element
// of the list under the PTK of its request number, so the fuzzer reaches the group key step.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "station_setup.h"

namespace {

using keyauth::Bytes;
const Bytes& kAA = keytest::AA();
const Bytes& kSPA = keytest::SPA();

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  bool rsn = (data[0] & 2) == 0;
  bool ccmp = (data[0] & 4) == 0;
  keytest::LastFrameObserver sink;
  auto station = keytest::MakeStation(rsn, &sink);
  uint32_t cipher = rsn ? (ccmp ? keyauth::kRsnCcmp : keyauth::kRsnTkip)
                        : (ccmp ? keyauth::kWpaCcmp : keyauth::kWpaTkip);
  Bytes ie = rsn ? keyauth::RsnElement(cipher, cipher, 0x0A3D7100)
                 : keyauth::WpaElement(cipher, cipher, 0x0A3D7100);
  Bytes pmk(32, 0x5A);
  keytest::Associate(*station, keytest::AA(), ie, ie);
  station->SetPMK(pmk.data(), 32);
  keyauth::Config c = keytest::AuthConfig(rsn, rsn || ccmp ? 2 : 1, cipher, cipher, pmk, ie);
  c.tkrm = true;
  keyauth::Authenticator auth(c);
  keytest::RunFourWay(*station, auth, sink);
  byte ts[8] = {};
  if (data[0] & 8) station->TKRM_ProcessStart(ts, kAA.data());

  Bytes elements(data + 1, data + size);
  if (data[0] & 1) {
    for (size_t i = 0; i + 30 <= elements.size(); i += 2u + elements[i + 1]) {
      size_t len = 2u + elements[i + 1];
      if (i + len > elements.size()) break;
      if (elements[i] != 156 || len < 30) continue;
      uint32_t rn = elements[i + 6] | elements[i + 7] << 8 | elements[i + 8] << 16 |
                    static_cast<uint32_t>(elements[i + 9]) << 24;
      size_t L = elements[i + 26] | elements[i + 27] << 8;
      if (auth.Btk().size() != 32 || 30 + L > len) break;
      Bytes ptk = keyauth::TkrmPtk(auth.Btk(), rn, kAA, 64);
      Bytes macData = kSPA;
      macData.insert(macData.end(), ie.begin(), ie.end());
      macData.insert(macData.end(), elements.begin() + i + 6, elements.begin() + i + 22);
      macData.insert(macData.end(), elements.begin() + i + 30, elements.begin() + i + 30 + L);
      Bytes kck(ptk.begin(), ptk.begin() + 16);
      Bytes mic = rsn ? keyauth::HmacSha1(kck, macData) : keyauth::HmacMd5(kck, macData);
      std::copy(mic.begin(), mic.begin() + 8, elements.begin() + i + 22);
      break;
    }
  }
  station->TKRM_ProcessReassocResponse(elements.data(), static_cast<uint32_t>(elements.size()));
  return 0;
}
