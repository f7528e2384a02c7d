#include "support/daemon_fixture.h"

#include <chrono>
#include <thread>

#include "config.h"
#include "hs/bytes.h"
#include "supp_manager.h"
#include "wlanadapter/ipc.h"
#include "wlandrv/port.h"

namespace wsupdtest {

void DaemonTest::SetUp() {
  wlandrv::setActivePort(&sim);
  ASSERT_EQ(0, ipc_Initialize());
  faketk::reset();
  wsupd::ResetDaemonForTests();
}

void DaemonTest::TearDown() {
  wsupd::ResetDaemonForTests();
  wsupd::Manager().ResetAssociation();
  wlandrv::setActivePort(nullptr);
}

int DaemonTest::send(uint32_t code, const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> m = cat(u32(code), payload);
  return wsupd::WlsConfigDispatch(m.data(), static_cast<uint32_t>(m.size()));
}

int DaemonTest::sendText(uint32_t code, const std::string& text) {
  std::vector<uint8_t> p(text.begin(), text.end());
  p.push_back(0);
  return send(code, p);
}

void DaemonTest::start() {
  ASSERT_EQ(1, sendText(0x223458, "wlan0"));
  ASSERT_TRUE(waitFor([] {
    std::lock_guard<std::mutex> l(wsupd::Manager().lock);
    return wsupd::Manager().running;
  }));
  // Registered for its events before anything else happens.
  ASSERT_TRUE(waitFor([this] { return sim.registrations().size() == 7; }));
}

std::vector<wlandrv::SimRequest> DaemonTest::requestsWith(uint32_t code) const {
  std::vector<wlandrv::SimRequest> out;
  for (auto& r : sim.requests())
    if (r.code == code) out.push_back(r);
  return out;
}

bool waitFor(const std::function<bool()>& done, int ms) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < until) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return done();
}

std::vector<uint8_t> u32(uint32_t v) {
  std::vector<uint8_t> b(4);
  hs::storeU32le(b.data(), v);
  return b;
}

std::vector<uint8_t> cat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::vector<uint8_t> ssidPayload(const std::string& ssid, uint32_t lengthWord) {
  std::vector<uint8_t> p = u32(lengthWord);
  std::vector<uint8_t> bytes(32, 0);
  std::copy(ssid.begin(), ssid.end(), bytes.begin());
  return cat(p, bytes);
}

}  // namespace wsupdtest
