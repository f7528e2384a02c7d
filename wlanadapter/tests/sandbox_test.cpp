// The adapter against the simulated driver running as a process of its own,
// as the sandbox starts it: requests over its socket, events over netlink.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>

#include "hs/bytes.h"
#include "hs/testing/temp_root.h"
#include "support/sim_fixture.h"
#include "wlanadapter/adapter.h"
#include "wlandrv/port.h"

namespace {

std::atomic<int> g_associated{0};
void onAssociated(const uint8_t* event, uint32_t size) {
  if (size >= 28 && hs::loadU32le(event) == IPC_EVENT_ASSOCIATED) ++g_associated;
}

TEST(SandboxTest, SimulatedDriverProcess) {
  hs::testing::TempRoot root;
  // The driver joins only an access point of its world.
  root.writeFile("/etc/simworld.conf",
                 "ap ssid=sandbox bssid=02:00:5a:00:00:01 channel=6 rssi=-50 security=open\n");
  std::string program = hs::testing::binaryDir() + "/fakes/fake_wlandrv";
  ASSERT_EQ(0, access(program.c_str(), X_OK)) << program;
  pid_t driver = fork();
  if (driver == 0) {
    execl(program.c_str(), "fake_wlandrv", static_cast<char*>(nullptr));
    _exit(127);
  }
  ASSERT_TRUE(wltest::waitFor([&] { return root.exists("/dev/wlandrv"); }));
  setenv("HANDSET_WLAN_DRIVER", "sim", 1);
  wlandrv::setActivePort(nullptr);

  CWL_WLAN_AdapterAPI* adapter = WL_AdapterAcquire("wlan0", 1);
  uint8_t mac[6] = {};
  EXPECT_EQ(0, adapter->QueryMacAddress(mac));
  EXPECT_EQ(0x02, mac[0]);
  IPC_EVENT_REGISTRATION reg;
  reg.eventType = IPC_EVENT_ASSOCIATED;
  reg.callback = onAssociated;
  ASSERT_EQ(0, adapter->RegisterEvent(&reg));
  // An SSID no access point has joins nothing; the world's makes the driver associate and
  // tell us.
  ASSERT_EQ(0, adapter->SetSsid("nowhere"));
  ASSERT_EQ(0, adapter->SetSsid("sandbox"));
  EXPECT_TRUE(wltest::waitFor([] { return g_associated == 1; }));
  uint32_t state = 0;
  EXPECT_EQ(0, adapter->QueryDriverState(&state));
  EXPECT_EQ(4u, state);
  uint8_t ssid[36] = {};
  EXPECT_EQ(0, adapter->QuerySsid(ssid));
  EXPECT_EQ(7u, hs::loadU32le(ssid));
  EXPECT_EQ(0, adapter->UnregisterEvent(&reg));
  WL_AdapterRelease(adapter, 1);

  unsetenv("HANDSET_WLAN_DRIVER");
  kill(driver, SIGTERM);
  int status = 0;
  waitpid(driver, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
