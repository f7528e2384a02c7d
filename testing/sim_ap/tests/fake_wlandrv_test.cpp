// The sandbox's driver process: the world file's access points, the pre-shared-key one answered
// by a test access point, with wsupd as the sandbox starts it and configured as handsetui does.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "hs/testing/temp_root.h"
#include "wlanadapter/adapter.h"
#include "wlandrv/sim_driver.h"

namespace {

bool waitFor(const std::function<bool()>& done, int ms = 10000) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < until) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

pid_t start(const std::string& program, const std::string& output) {
  pid_t pid = fork();
  if (pid == 0) {
    setenv("HANDSET_WLAN_DRIVER", "sim", 1);
    setenv("HANDSET_WSUPD_STORES", "/etc/wsupd", 1);
    if (!output.empty()) {
      FILE* f = std::freopen(output.c_str(), "w", stdout);
      (void)f;
    }
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

void stop(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

TEST(FakeWlandrv, ThePreSharedKeyAccessPointOfTheWorldKeysWsupd) {
  hs::testing::TempRoot root;
  root.writeFile("/etc/simworld.conf",
                 "ap ssid=Lab bssid=02:4c:41:00:00:01 channel=1 rssi=-55 security=wpa2-psk "
                 "psk=\"sandbox lab pass\"\n"
                 "ap ssid=Office bssid=02:4f:46:00:00:01 channel=6 security=wpa2-eap\n");
  root.makeDirs("/var/run");
  root.makeDirs("/voice");
  root.makeDirs("/etc/wsupd/my");
  root.writeFile("/dev/console", "");
  const std::string dir = hs::testing::binaryDir();
  const std::string log = root.path("/tmp/fake_wlandrv.out");
  root.makeDirs("/tmp");
  pid_t driver = start(dir + "/fakes/fake_wlandrv", log);
  ASSERT_TRUE(waitFor([&] { return root.exists("/dev/wlandrv"); }));
  pid_t daemon = start(dir + "/bin/wsupd", "");
  ASSERT_TRUE(waitFor([&] { return root.exists("/var/run/echo_server"); }));

  setenv("HANDSET_WLAN_DRIVER", "sim", 1);
  wlandrv::setActivePort(nullptr);
  CWL_WLAN_AdapterAPI* ui = WL_AdapterAcquire("wlan0", 1);
  ASSERT_EQ(0, ui->StartSupplicantForwarding());
  EXPECT_EQ(0, ui->SetAuthenticationMode(7));
  EXPECT_EQ(0, ui->SetEncryption(3));
  EXPECT_EQ(0, ui->SetKeyManagement(0));
  EXPECT_EQ(0, ui->SetPassphrase("sandbox lab pass"));
  EXPECT_EQ(0, ui->SetSsid("Lab"));
  EXPECT_TRUE(waitFor([&] {
    return root.readFile("/tmp/fake_wlandrv.out").find("Lab: station keyed") != std::string::npos;
  })) << root.readFile("/tmp/fake_wlandrv.out")
      << root.readFile("/dev/console");
  uint8_t bssid[6] = {};
  EXPECT_EQ(0, ui->QueryBssid(bssid));
  EXPECT_EQ(bssid[0], 0x02);
  EXPECT_EQ(bssid[5], 0x01);
  EXPECT_EQ(0, ui->StopSupplicantForwarding());
  WL_AdapterRelease(ui, 1);
  unsetenv("HANDSET_WLAN_DRIVER");
  stop(daemon);
  stop(driver);
}

}  // namespace
