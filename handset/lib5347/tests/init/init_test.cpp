// Commands to init through its queue, and the trace level that follows the
// syslog settings. The queue id is kept for the life of the process, so one
// fake init serves every case.
#include "lib5347/init.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <syslog.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "hs/bytes.h"
#include "hs/devices.h"
#include "hs/testing/fake_cfgmgr.h"
#include "hs/testing/fake_evmgr.h"
#include "hs/testing/fake_init.h"
#include "hs/testing/temp_root.h"
#include "lib5347/cfgstore.h"
#include "lib5347/evmgr.h"
#include "lib5347/settings.h"

namespace {

using hs::testing::FakeInit;

std::atomic<int> usr1{0};

class InitTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ = new hs::testing::TempRoot;
    hs::devices::createStandIns();
    init_ = new FakeInit;
    signal(SIGUSR1, [](int) { usr1 += 1; });
  }
  static void TearDownTestSuite() {
    delete init_;
    delete root_;
  }
  // Only a test that is process 1 of its own namespace may receive init's
  // signal; anywhere else it would reach the host's init.
  static bool signalsAreOurs() { return getpid() == 1; }

  FakeInit::Command lastAfter(size_t n) {
    EXPECT_TRUE(init_->waitCommands(n));
    auto all = init_->commands();
    return all.empty() ? FakeInit::Command{} : all.back();
  }

  static hs::testing::TempRoot* root_;
  static FakeInit* init_;
};
hs::testing::TempRoot* InitTest::root_ = nullptr;
FakeInit* InitTest::init_ = nullptr;

TEST_F(InitTest, NetworkUpIsAPlainCommandWithNameAndPid) {
  size_t before = init_->commands().size();
  ASSERT_EQ(SendNetworkEventToInit("wlan0", 1), 0);
  FakeInit::Command c = lastAfter(before + 1);
  EXPECT_EQ(c.type, 255);
  EXPECT_EQ(c.event, 16);
  EXPECT_EQ(c.length, 16);
  EXPECT_EQ(c.size, 40u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(c.data.data())), "wlan0");
  EXPECT_EQ(hs::loadU32le(c.data.data() + 12), static_cast<uint32_t>(getpid()));
  for (size_t i = 16; i < 32; ++i) EXPECT_EQ(c.data[i], 0) << i;
  EXPECT_EQ(SendNetworkEventToInit(nullptr, 1), 22);
  EXPECT_EQ(init_->commands().size(), before + 1);
}

TEST_F(InitTest, CommandTable) {
  if (!signalsAreOurs()) GTEST_SKIP() << "needs its own PID namespace";
  struct Case {
    const char* what;
    int (*send)();
    long type;
    int32_t event;
    int32_t length;
    bool pid;
  };
  const Case cases[] = {
      {"power-on key", SendPowerOnKeyEventToInit, 255, 8, 0, false},
      {"shutdown", SendShutdownEventToInit, 254, 32, 4, true},
      {"restart", SendRestartEventToInit, 254, 32, 4, true},
      {"power-down key", SendPowerDownKeyEventToInit, 254, 256, 0, false},
      {"reset", SendResetEventToInit, 254, 512, 4, true},
      {"upgrade", SendUpgradeEventToInit, 254, 1024, 4, true},
      {"network down", [] { return SendNetworkEventToInit("eth0", 0); }, 254, 128, 16, false},
      {"charging", [] { return SendBatteryChargingUpdateEventToInit(3); }, 255, 2048, 4, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    size_t before = init_->commands().size();
    int signals = usr1;
    ASSERT_EQ(c.send(), 0);
    FakeInit::Command got = lastAfter(before + 1);
    EXPECT_EQ(got.type, c.type);
    EXPECT_EQ(got.event, c.event);
    EXPECT_EQ(got.length, c.length);
    if (c.pid) {
      EXPECT_EQ(hs::loadU32le(got.data.data()), static_cast<uint32_t>(getpid()));
    }
    for (int i = 0; i < 1000 && usr1 == signals && c.type == 254; ++i) usleep(1000);
    EXPECT_EQ(usr1 - signals, c.type == 254 ? 1 : 0);
  }
  EXPECT_EQ(hs::loadU32le(init_->commands().back().data.data()), 3u);
  EXPECT_EQ(root_->readFile("/proc/vlox_cookie"), "bl_action 2");
}

TEST_F(InitTest, BadLengthsSendNothing) {
  size_t before = init_->commands().size();
  uint8_t data[40] = {};
  EXPECT_EQ(sendInitCmd(255, 8, 33, data), -1);
  EXPECT_EQ(sendInitCmd(255, 8, 4, nullptr), -2);
  EXPECT_EQ(sendInitCmd(255, 8, 32, data), 0);
  ASSERT_TRUE(init_->waitCommands(before + 1));
  EXPECT_EQ(init_->commands().size(), before + 1);
}

TEST_F(InitTest, TraceLevelFollowsTheSyslogSettings) {
  hs::testing::FakeCfgmgr cfgmgr;
  ASSERT_TRUE(cfgmgr.createStore());
  hs::testing::FakeEvmgr evmgr;
  const int module = 3;
  auto setLevel = [&](uint16_t v) {
    ASSERT_TRUE(l5347::set(l5347::cfgstore::inStore<SyslogSettings>(cfgmgr.store()),
                           l5347::syslogcfg::moduleLevel(module), v));
  };
  setLevel(3);
  ASSERT_EQ(syslog_init(module), 0);
  ASSERT_TRUE(evmgr.waitClients(1));
  EXPECT_EQ(setlogmask(0), 0xF);  // error and more severe only

  setLevel(7);
  evmgr.broadcast(1, {7});   // another class: not subscribed
  evmgr.broadcast(64, {9});  // not the syslog event
  EXPECT_EQ(setlogmask(0), 0xF);
  evmgr.broadcast(64, {7});
  for (int i = 0; i < 3000 && setlogmask(0) != 0xFF; ++i) usleep(1000);
  EXPECT_EQ(setlogmask(0), 0xFF);
  unsubscribeFromEventManager(EVMGR_CLASS_MASK);

  setLevel(40);  // beyond the mask's width: everything passes
  EXPECT_EQ(setTraceLevel(), 40);
  EXPECT_EQ(setlogmask(0), ~0);
  setlogmask(0xFF);
  cfgmgr.removeStore();
}

}  // namespace
