// The daemon's tests: a fresh root, the simulated driver as this process's driver, the recording
// toolkit, and the daemon's state back at start-up after each case.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "hs/testing/temp_root.h"
#include "support/fake_toolkit.h"
#include "wlandrv/sim_driver.h"

namespace wsupdtest {

class DaemonTest : public hs::testing::RootTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Sends one configuration message through the dispatcher: code and payload.
  int send(uint32_t code, const std::vector<uint8_t>& payload = {});
  int sendText(uint32_t code, const std::string& text);
  // Starts the supplicant (code 0x223458) and waits for its thread.
  void start();
  std::vector<wlandrv::SimRequest> requestsWith(uint32_t code) const;
  wlandrv::SimDriver sim;
};

bool waitFor(const std::function<bool()>& done, int ms = 5000);
std::vector<uint8_t> u32(uint32_t v);
std::vector<uint8_t> cat(std::vector<uint8_t> a, const std::vector<uint8_t>& b);
std::vector<uint8_t> ssidPayload(const std::string& ssid, uint32_t lengthWord);

}  // namespace wsupdtest
