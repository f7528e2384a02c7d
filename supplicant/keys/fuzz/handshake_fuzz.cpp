// libFuzzer entry: the RSN (first byte bit 0 clear) or WPA handler, after a completed four-way
// handshake, fed one frame. Bit 1 of the first byte has the harness fix the lengths and sign
// the frame with the PTK, bit 2 also wrap its key data under the KEK, so that the fuzzer
// reaches the steps behind the MIC check.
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
  bool rsn = (data[0] & 1) == 0;
  keytest::LastFrameObserver sink;
  auto station = keytest::MakeStation(rsn, &sink);
  uint32_t cipher = rsn ? keyauth::kRsnCcmp : keyauth::kWpaCcmp;
  Bytes ie = rsn ? keyauth::RsnElement(cipher, cipher, keyauth::kRsnAkmPsk)
                 : keyauth::WpaElement(cipher, cipher, keyauth::kWpaAkmPsk);
  Bytes pmk(32, 0x5A);
  keytest::Associate(*station, keytest::AA(), ie, ie);
  station->SetPMK(pmk.data(), 32);
  keyauth::Authenticator auth(keytest::AuthConfig(rsn, 2, cipher, cipher, pmk, ie));
  keytest::RunFourWay(*station, auth, sink);

  Bytes frame(data + 1, data + size);
  if ((data[0] & 2) && frame.size() >= 99) {
    if (data[0] & 4) {
      Bytes plain(frame.begin() + 99, frame.end());
      while (plain.size() < 16 || plain.size() % 8 != 0) plain.push_back(0);
      Bytes kek(auth.Ptk().begin() + 16, auth.Ptk().begin() + 32);
      Bytes wrapped = keyauth::AesWrap(kek, plain);
      frame.resize(99);
      frame.insert(frame.end(), wrapped.begin(), wrapped.end());
    }
    size_t keyData = frame.size() - 99;
    frame[2] = static_cast<uint8_t>((frame.size() - 4) >> 8);
    frame[3] = static_cast<uint8_t>(frame.size() - 4);
    frame[97] = static_cast<uint8_t>(keyData >> 8);
    frame[98] = static_cast<uint8_t>(keyData);
    frame = auth.Sign(frame);
  }
  station->ProcessEapolKey(frame.data(), static_cast<uint32_t>(frame.size()));
  byte ts[8] = {};
  station->TKRM_ProcessStart(ts, kAA.data());
  station->ProcessAuthIndication(size & 0xF, kAA.data());
  return 0;
}
