#include "support/sim_fixture.h"

#include <thread>

#include "hs/bytes.h"
#include "wlanadapter/ipc.h"
#include "wlandrv/port.h"

namespace wltest {

void SimTest::SetUp() {
  wlandrv::setActivePort(&sim);
  // The process's netlink id is taken before any simulated driver sends.
  ASSERT_EQ(0, ipc_Initialize());
}

void SimTest::TearDown() {
  wlandrv::setActivePort(nullptr);
}

std::vector<wlandrv::SimRequest> requestsWith(const wlandrv::SimDriver& sim, uint32_t code) {
  std::vector<wlandrv::SimRequest> out;
  for (auto& r : sim.requests())
    if (r.code == code) out.push_back(r);
  return out;
}

bool waitFor(const std::function<bool()>& done) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < until) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return done();
}

std::vector<uint8_t> bytes(std::initializer_list<int> list) {
  std::vector<uint8_t> v;
  for (int b : list) v.push_back(static_cast<uint8_t>(b));
  return v;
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

}  // namespace wltest
