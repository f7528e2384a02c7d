// A fresh device root and a fresh simulated driver for every test case.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "hs/testing/temp_root.h"
#include "wlandrv/sim_driver.h"

namespace wltest {

class SimTest : public hs::testing::RootTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  wlandrv::SimDriver sim;
};

// The requests the driver saw with this code.
std::vector<wlandrv::SimRequest> requestsWith(const wlandrv::SimDriver& sim, uint32_t code);

// Waits (up to a few seconds) until `done` holds; false when it never did.
bool waitFor(const std::function<bool()>& done);

std::vector<uint8_t> bytes(std::initializer_list<int> list);
std::vector<uint8_t> u32(uint32_t v);
std::vector<uint8_t> cat(std::vector<uint8_t> a, const std::vector<uint8_t>& b);

}  // namespace wltest
