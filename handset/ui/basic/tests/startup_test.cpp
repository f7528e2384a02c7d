// handsetui started as the device would start it, on a fresh root: the idle
// screen reaches the frame buffer, and keys through the key-pad FIFO lock and
// unlock the keypad.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "hs/device_paths.h"
#include "hs/devices.h"
#include "hs/testing/fake_init.h"
#include "hs/testing/temp_root.h"
#include "lib5347/audio.h"
#include "lib5347/evmgr.h"
#include "lib5347/fifo.h"
#include "lib5347/gui.h"
#include "lib5347/gui_msg.h"
#include "lib5347/init.h"
#include "ui/keypad.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

bool waitFor(const std::function<bool()>& ok, int ms = 5000) {
  for (int i = 0; i < ms / 20; ++i) {
    if (ok()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return ok();
}

class StartupTest : public hs::testing::RootTest {
 protected:
  void SetUp() override {
    for (const char* d : {"/var/tmp", "/tmp", "/etc", "/dev/input", "/usr/share/graphics"})
      root.makeDirs(d);
    for (const auto& e : fs::directory_iterator(hs::testing::binaryDir() + "/share/graphics"))
      if (e.is_regular_file())
        fs::copy_file(e.path(), root.path("/usr/share/graphics/") + e.path().filename().string());
    root.writeFile("/dev/fb0", std::string(77440, '\0'));
    ASSERT_EQ(0, mkfifo(root.path(HS_DEV_KEYPAD).c_str(), 0600));
    root.writeFile("/var/tmp/guistuck", "123");
    hs::devices::createStandIns();
  }
  void start() {
    const std::string program = hs::testing::binaryDir() + "/bin/handsetui";
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, root.path("/tmp/handsetui.out").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    ASSERT_EQ(0, posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, environ));
    posix_spawn_file_actions_destroy(&actions);
  }
  void TearDown() override {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  std::string frame() { return root.readFile("/dev/fb0"); }
  // The soft-key bar (the clock above may turn over during a test).
  std::string softKeys() { return frame().substr(2 * 176 * 200); }
  // The soft-key bar once it has not changed for a second: start-up may still
  // be relabelling it when the first frame is painted.
  std::string settledSoftKeys() {
    std::string last = softKeys();
    auto since = std::chrono::steady_clock::now();
    const auto end = since + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < end &&
           std::chrono::steady_clock::now() - since < std::chrono::seconds(1)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      std::string now = softKeys();
      if (now != last) {
        last = std::move(now);
        since = std::chrono::steady_clock::now();
      }
    }
    return last;
  }
  void keys(const std::vector<std::vector<int32_t>>& records) {
    int fd = open(root.path(HS_DEV_KEYPAD).c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    for (const auto& r : records) {
      KeyEvent e{0, 0, static_cast<uint16_t>(r[0]), static_cast<uint16_t>(r[1]), r[2]};
      uint8_t b[KEY_EVENT_SIZE];
      Keypad_EncodeEvent(&e, b);
      // The reader reopens the device after the last writer went: a writer
      // that came in between sees no reader and writes again on a new open.
      ssize_t n = write(fd, b, sizeof b);
      for (int retry = 0; n != 16 && retry < 20; ++retry) {
        close(fd);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        fd = open(root.path(HS_DEV_KEYPAD).c_str(), O_WRONLY);
        n = write(fd, b, sizeof b);
      }
      ASSERT_EQ(16, n);
      std::this_thread::sleep_for(std::chrono::milliseconds(r.size() > 3 ? r[3] : 60));
    }
    close(fd);
  }
  static int32_t bit(int code) { return 1 << (Keypad_IndexOfCode(code) - 1); }
  void tap(int code) { keys({{24, 1, bit(code)}, {24, 0, -bit(code)}}); }
  pid_t pid_ = -1;
};

TEST_F(StartupTest, IdleScreenThenPoundHeldLocksAndTheSoftKeysUnlock) {
  start();
  const std::string blank(77440, '\0');
  ASSERT_TRUE(waitFor([&] { return frame() != blank; })) << root.readFile("/tmp/handsetui.out");
  EXPECT_FALSE(root.exists("/var/tmp/guistuck"));
  EXPECT_TRUE(root.exists("/var/tmp/guistat"));
  EXPECT_FALSE(root.exists("/var/tmp/chgstat"));
  // The status bar and the soft-key bar are painted: no black rows there.
  const std::string idle = frame();
  auto pixel = [&](const std::string& f, int x, int y) {
    return static_cast<uint8_t>(f[2 * (176 * y + x)]) |
           static_cast<uint8_t>(f[2 * (176 * y + x) + 1]) << 8;
  };
  EXPECT_NE(0, pixel(idle, 88, 1));
  EXPECT_NE(0, pixel(idle, 88, 218));
  ASSERT_TRUE(waitFor([] { return GUI_getKeypadLockStatus() == 0; }));
  const std::string idleKeys = settledSoftKeys();

  // Pound held for two one-second ticks: the driver repeats it.
  std::vector<std::vector<int32_t>> hold = {{24, 1, bit(KEY_POUND), 100}};
  for (int i = 0; i < 28; ++i) hold.push_back({24, 2, bit(KEY_POUND), 100});
  hold.push_back({24, 0, -bit(KEY_POUND)});
  keys(hold);
  ASSERT_TRUE(waitFor([] { return GUI_getKeypadLockStatus() > 0; }, 6000));
  ASSERT_TRUE(waitFor([&] { return softKeys() != idleKeys; }));

  // A forged key code through the named queue reaches nothing.
  const int32_t forged[2] = {35, KEY_SOFT2};
  fifoNameSend(GUI_QUEUE_PATH, 35, 2, forged, 0);
  fifoNameSend(GUI_QUEUE_PATH, 34, 2, forged, 0);
  // A refresh between the two keys (a new battery level) starts the unlock
  // sequence again, as on the device: try again then.
  for (int attempt = 0; attempt < 3 && GUI_getKeypadLockStatus() > 0; ++attempt) {
    tap(KEY_SOFT2);
    tap(KEY_SOFT1);
    waitFor([] { return GUI_getKeypadLockStatus() == 0; }, 2000);
  }
  ASSERT_EQ(0, GUI_getKeypadLockStatus()) << root.readFile("/tmp/handsetui.out");
  ASSERT_TRUE(waitFor([&] { return softKeys() == idleKeys; }, 10000))
      << root.readFile("/tmp/handsetui.out");

  // SIGHUP logs the ten registry rows and the process runs on.
  kill(pid_, SIGHUP);
  const char* rows[] = {"Entry:", "Keypad:", "Charing:", "Main:",   "EXE:",
                        "GUI:",   "HTTP:",   "Timer1:",  "Timer2:", "Watchdog:"};
  ASSERT_TRUE(waitFor([&] {
    return root.readFile("/tmp/handsetui.out").find("GUI: Watchdog:") != std::string::npos;
  }));
  const std::string out = root.readFile("/tmp/handsetui.out");
  for (const char* r : rows) EXPECT_NE(std::string::npos, out.find(std::string("GUI: ") + r)) << r;
  EXPECT_EQ(0, kill(pid_, 0));

  // SIGTERM ends it with status 0, without a stuck report.
  kill(pid_, SIGTERM);
  int status = 0;
  ASSERT_EQ(pid_, waitpid(pid_, &status, 0));
  pid_ = -1;
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(0, WEXITSTATUS(status));
  EXPECT_FALSE(root.exists("/var/tmp/guistuck"));
}

TEST_F(StartupTest, ChargerOnlyBootShowsChargingUntilThePowerKeyIsHeld) {
  hs::testing::FakeInit init;
  hs::devices::setState(HS_PROC_COOKIE, "r4096", "1");
  start();
  auto pixel = [&](int x, int y) {
    const std::string f = frame();
    return static_cast<uint8_t>(f[2 * (176 * y + x)]) |
           static_cast<uint8_t>(f[2 * (176 * y + x) + 1]) << 8;
  };
  ASSERT_TRUE(waitFor([&] { return pixel(2, 2) == 0x3186; }))
      << root.readFile("/tmp/handsetui.out");
  EXPECT_TRUE(root.exists("/var/tmp/chgstat"));
  EXPECT_FALSE(root.exists("/var/tmp/guistat"));
  // Keys other than the power key do nothing here.
  tap(KEY_SOFT2);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(0x3186, pixel(2, 2));
  EXPECT_TRUE(root.exists("/var/tmp/chgstat"));
  // The power key held: a press and the driver's repeats.
  keys({{24, 1, bit(KEY_ONHOOK), 100},
        {24, 2, bit(KEY_ONHOOK), 100},
        {24, 2, bit(KEY_ONHOOK), 100},
        {24, 0, -bit(KEY_ONHOOK)}});
  ASSERT_TRUE(waitFor([&] { return root.exists("/var/tmp/guistat"); }, 8000))
      << root.readFile("/tmp/handsetui.out");
  EXPECT_FALSE(root.exists("/var/tmp/chgstat"));
  ASSERT_TRUE(init.waitCommands(1, 3000));
  EXPECT_EQ(INIT_EV_POWER_ON_KEY, init.commands()[0].event);
  EXPECT_TRUE(waitFor([&] { return pixel(88, 218) != 0x3186 && pixel(88, 1) != 0x3186; }, 4000));
}

}  // namespace

namespace {

// Started with the headset in, the handset talks on the headset from the
// start (the jack is read at activation, before the later one-shot check).
TEST_F(StartupTest, HeadsetPluggedBeforeStartIsUsed) {
  ASSERT_GE(initGEvmgrVarStruct(), 0);
  ASSERT_GE(setGPIOStat(3, 1), 0);
  start();
  const std::string blank(77440, '\0');
  ASSERT_TRUE(waitFor([&] { return frame() != blank; })) << root.readFile("/tmp/handsetui.out");
  EXPECT_TRUE(waitFor([] { return AUD_getAudioPath() == 1; }, 3000))
      << root.readFile("/tmp/handsetui.out");
}

}  // namespace
