// wsupd as a process, as the sandbox starts it: its configuration over the socket from the
// adapter as handsetui sends it, the simulated driver served by the test.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "hs/bytes.h"
#include "hs/testing/temp_root.h"
#include "support/daemon_fixture.h"
#include "wlanadapter/adapter.h"
#include "wlanadapter/supplicant_ipc.h"
#include "wlandrv/sim_driver.h"
#include "wlandrv/sim_link.h"

namespace {

using wsupdtest::waitFor;

class ProcessTest : public ::testing::Test {
 protected:
  hs::testing::TempRoot root;
  wlandrv::SimDriver sim;
  volatile bool stop = false;
  std::thread server;
  pid_t daemon = -1;

  void SetUp() override {
    root.makeDirs("/var/run");
    root.makeDirs("/voice");
    root.makeDirs("/etc/wsupd/my");
    root.writeFile("/dev/console", "");
    sim.setAutoAssociate(true);
    server = std::thread([this] { wlandrv::serveSimDriver(sim, wlandrv::kSimSocketPath, stop); });
    ASSERT_TRUE(waitFor([&] { return root.exists("/dev/wlandrv"); }));
  }
  void TearDown() override {
    if (daemon > 0) {
      kill(daemon, SIGKILL);
      waitpid(daemon, nullptr, 0);
    }
    stop = true;
    server.join();
  }
  void startDaemon(const char* output = nullptr) {
    std::string program = hs::testing::binaryDir() + "/bin/wsupd";
    ASSERT_EQ(0, access(program.c_str(), X_OK)) << program;
    daemon = fork();
    if (daemon == 0) {
      setenv("HANDSET_WLAN_DRIVER", "sim", 1);
      setenv("HANDSET_WSUPD_STORES", "/etc/wsupd", 1);
      if (output)
        execl(program.c_str(), "wsupd", output, static_cast<char*>(nullptr));
      else
        execl(program.c_str(), "wsupd", static_cast<char*>(nullptr));
      _exit(127);
    }
    ASSERT_TRUE(waitFor([&] { return root.exists("/var/run/echo_server"); }));
  }
  int waitExit(int ms) {
    int status = -1;
    bool done = waitFor(
        [&] {
          pid_t r = waitpid(daemon, &status, WNOHANG);
          return r == daemon;
        },
        ms);
    if (!done) return -1000;
    daemon = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -2000;
  }
  bool sawSsid(const std::string& ssid) {
    for (auto& r : sim.requests())
      if (r.code == 0x222014 && r.input.size() == 36 &&
          std::string(r.input.begin() + 4, r.input.begin() + 4 + hs::loadU32le(r.input.data())) ==
              ssid)
        return true;
    return false;
  }
};

TEST_F(ProcessTest, ConfiguredAsHandsetuiDoesAssociatesAndStopsWithoutShowingSecrets) {
  startDaemon();
  // The handset's side: an adapter of its own with forwarding on.
  setenv("HANDSET_WLAN_DRIVER", "sim", 1);
  wlandrv::setActivePort(nullptr);
  CWL_WLAN_AdapterAPI* ui = WL_AdapterAcquire("wlan0", 1);
  ASSERT_EQ(0, ui->StartSupplicantForwarding());
  EXPECT_EQ(0, ui->SetAuthenticationMode(7));
  EXPECT_EQ(0, ui->SetEncryption(3));
  EXPECT_EQ(0, ui->SetPassphrase("pass-phrase-8473"));
  EXPECT_EQ(0, ui->SetEapType(25));
  EXPECT_EQ(0, ui->SetUserCredentials("alice", "hunter2-secret"));
  EXPECT_EQ(0, ui->SetSsid("corp"));
  // Sent right after the start, as handsetui does: the daemon waits for its thread.
  EXPECT_TRUE(waitFor([&] { return sawSsid("corp"); })) << root.readFile("/dev/console");
  // The driver's association reaches the daemon: its registrations are there.
  EXPECT_TRUE(waitFor([&] { return sim.registrations().size() == 7; }));
  EXPECT_EQ(0, ui->StopSupplicantForwarding());
  WL_AdapterRelease(ui, 1);
  unsetenv("HANDSET_WLAN_DRIVER");

  // The stop code goes straight to the daemon's socket, as the adapter's forwarding would.
  {
    WL_IPC_Supplicant client(nullptr);
    config_ipc_init();
    EXPECT_EQ(0, client.Send(0x22345C, nullptr, 0));
  }
  EXPECT_EQ(0, waitExit(5000));
  EXPECT_TRUE(sim.registrations().empty());
  std::string console = root.readFile("/dev/console");
  EXPECT_NE(std::string::npos, console.find("Supplicant thread started."));
  EXPECT_EQ(std::string::npos, console.find("hunter2"));
  EXPECT_EQ(std::string::npos, console.find("8473"));
}

TEST_F(ProcessTest, OutputFileMustExist) {
  startDaemon();
  kill(daemon, SIGKILL);
  waitpid(daemon, nullptr, 0);
  daemon = fork();
  std::string program = hs::testing::binaryDir() + "/bin/wsupd";
  std::string missing = root.path("/tmp/none/out.log");
  if (daemon == 0) {
    execl(program.c_str(), "wsupd", missing.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  EXPECT_EQ(0, waitExit(5000));
  EXPECT_FALSE(root.exists("/tmp/none/out.log"));
}

}  // namespace
