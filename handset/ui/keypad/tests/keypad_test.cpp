#include "ui/keypad.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "hs/device_paths.h"
#include "hs/testing/temp_root.h"
#include "ui/runtime.h"

namespace {

std::mutex gLock;
std::vector<std::pair<int, int>> gPosted;
std::vector<std::string> gRequests;
std::atomic<int> gLocked{0};
int64_t gFakeNow = 100000;

void postKey(int type, int key) {
  std::lock_guard<std::mutex> g(gLock);
  gPosted.push_back({type, key});
}
void postRequest(const char* r) {
  std::lock_guard<std::mutex> g(gLock);
  gRequests.push_back(r);
}
int locked() {
  return gLocked;
}
std::atomic<int> gScreen{0};
std::atomic<int> gDiag{0};
int screen() {
  return gScreen;
}
int diag() {
  return gDiag;
}
int64_t fakeNow() {
  return gFakeNow;
}

std::vector<uint8_t> record(uint16_t type, uint16_t code, int32_t value) {
  KeyEvent e{1, 2, type, code, value};
  std::vector<uint8_t> b(KEY_EVENT_SIZE);
  Keypad_EncodeEvent(&e, b.data());
  return b;
}

class KeypadTest : public hs::testing::RootTest {
 protected:
  void SetUp() override {
    KeypadHooks h{};
    h.postKey = postKey;
    h.postRequest = postRequest;
    h.keypadLocked = locked;
    h.screen = screen;
    h.diagKeyMode = diag;
    Keypad_SetHooks(&h);
    Keypad_ResetState();
    Keypad_SetClock(fakeNow);
    gLocked = 0;
    gScreen = 0;
    gDiag = 0;
    GUI_SetLcdState(0);
    std::lock_guard<std::mutex> g(gLock);
    gPosted.clear();
    gRequests.clear();
  }
  std::vector<std::pair<int, int>> posted() {
    std::lock_guard<std::mutex> g(gLock);
    return gPosted;
  }
  void press(int code) {
    const uint32_t bit = 1u << (Keypad_IndexOfCode(code) - 1);
    ProcKeyCode(bit, KEY_ACTION_DOWN);
    ProcKeyCode(bit, KEY_ACTION_UP);
  }
};

TEST_F(KeypadTest, RecordLayoutIsTheDevicesThirtyTwoBitOne) {
  const uint8_t bytes[16] = {0x01, 0, 0, 0, 0x02, 0, 0, 0, 24, 0, 1, 0, 0xFE, 0xFF, 0xFF, 0xFF};
  KeyEvent e;
  ASSERT_EQ(0, Keypad_DecodeEvent(bytes, sizeof bytes, &e));
  EXPECT_EQ(1u, e.sec);
  EXPECT_EQ(2u, e.usec);
  EXPECT_EQ(24, e.type);
  EXPECT_EQ(1, e.code);
  EXPECT_EQ(-2, e.value);
  EXPECT_EQ(-1, Keypad_DecodeEvent(bytes, 15, &e));
  uint8_t out[16];
  Keypad_EncodeEvent(&e, out);
  EXPECT_EQ(0, memcmp(bytes, out, 16));
  EXPECT_EQ(8, KEY_EVENT_OFF_TYPE);
  EXPECT_EQ(12, KEY_EVENT_OFF_VALUE);
}

TEST_F(KeypadTest, KeyMapAndNames) {
  const std::pair<int, int> indexToCode[] = {{1, 1},   {4, 10},  {8, 0},   {12, 11},
                                             {18, 24}, {19, 25}, {21, 49}, {26, 40},
                                             {28, 28}, {0, -1},  {29, -1}};
  for (auto [index, code] : indexToCode) EXPECT_EQ(code, Keypad_CodeOfIndex(index)) << index;
  EXPECT_EQ(17, Keypad_IndexOfCode(29));  // the first of the two select keys
  EXPECT_EQ(11, Keypad_CodeOfName("pound"));
  EXPECT_EQ(24, Keypad_CodeOfName("SOFT1"));
  EXPECT_EQ(49, Keypad_CodeOfName("PTT"));
  EXPECT_EQ(-1, Keypad_CodeOfName("NOPE"));
}

TEST_F(KeypadTest, ThreadReadsTheFifoAndReleasesLowestFirst) {
  const std::string dev = root.path(HS_DEV_KEYPAD);
  root.makeDirs("/dev/input");
  ASSERT_EQ(0, mkfifo(dev.c_str(), 0600));
  pthread_t t;
  ASSERT_EQ(0, pthread_create(&t, nullptr, keypad_report, nullptr));
  int fd = open(dev.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  // Keys 1, 4 and 7 (bits 0, 1, 2) down together, then up together.
  auto down = record(24, 1, 7);
  // A record split over two writes.
  ASSERT_EQ(7, write(fd, down.data(), 7));
  usleep(20000);
  ASSERT_EQ(9, write(fd, down.data() + 7, 9));
  auto up = record(24, 0, -7);
  ASSERT_EQ(16, write(fd, up.data(), 16));
  close(fd);
  // The last writer went: the thread waits for the next one.
  fd = open(dev.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  auto hook = record(10, 13, 1);
  ASSERT_EQ(16, write(fd, hook.data(), 16));
  auto exitRecord = record(31, 0, 0);
  ASSERT_EQ(16, write(fd, exitRecord.data(), 16));
  close(fd);
  pthread_join(t, nullptr);
  const std::vector<std::pair<int, int>> want = {{GUIMSG_KEY_PRESS, 1},
                                                 {GUIMSG_KEY_RELEASE, 1},
                                                 {GUIMSG_KEY_RELEASE, 4},
                                                 {GUIMSG_KEY_RELEASE, 7},
                                                 {GUIMSG_KEY_PRESS, 28}};
  EXPECT_EQ(want, posted());
}

TEST_F(KeypadTest, RepeatsAndUnknownActions) {
  ProcKeyCode(1u << 11, KEY_ACTION_REPEAT);
  ProcKeyCode(1u << 11, 0x1234);
  ProcKeyCode(0, KEY_ACTION_DOWN);
  const std::vector<std::pair<int, int>> want = {{GUIMSG_KEY_REPEAT, 11}};
  EXPECT_EQ(want, posted());
  // During a push-to-talk call its key's repeats go nowhere; other keys'
  // repeats and the key's own presses still do.
  KeypadHooks h{};
  h.postKey = postKey;
  h.pttCallActive = [] { return 1; };
  Keypad_SetHooks(&h);
  const uint32_t ptt = 1u << (Keypad_IndexOfCode(KEY_PTT) - 1);
  ProcKeyCode(ptt, KEY_ACTION_REPEAT);
  ProcKeyCode(ptt, KEY_ACTION_DOWN);
  ProcKeyCode(1u << 11, KEY_ACTION_REPEAT);
  const std::vector<std::pair<int, int>> after = {
      {GUIMSG_KEY_REPEAT, 11}, {GUIMSG_KEY_PRESS, KEY_PTT}, {GUIMSG_KEY_REPEAT, 11}};
  EXPECT_EQ(after, posted());
}

TEST_F(KeypadTest, HistoryStartsAgainAfterFourSeconds) {
  press(1);
  gFakeNow += 4000;
  press(2);
  int h[16];
  ASSERT_EQ(2, Keypad_History(h, 16));
  gFakeNow += 4001;
  press(3);
  ASSERT_EQ(1, Keypad_History(h, 16));
  EXPECT_EQ(3, h[0]);
  for (int i = 0; i < 20; ++i) press(i % 10);
  EXPECT_EQ(16, Keypad_History(h, 16));
  EXPECT_EQ(9, h[15]);
}

TEST_F(KeypadTest, UnlockSequencePostsOnlyWhileLocked) {
  int n = 0;
  const int* seq = Keypad_Sequence(0, &n);
  ASSERT_EQ(3, n);
  std::vector<int> keys(seq, seq + n);
  for (int k : keys) press(k);
  EXPECT_TRUE(gRequests.empty());
  gLocked = 1;
  for (int k : keys) press(k);
  ASSERT_EQ(1u, gRequests.size());
  EXPECT_EQ("event=LDK_UNLOCK", gRequests[0]);
}

TEST_F(KeypadTest, DarkDisplayWakesAndOnlyListedKeysGoOn) {
  GUI_SetLcdState(2);
  press(KEY_SOFT1);  // only wakes
  EXPECT_EQ(0, GUI_LcdState());
  // Its press only woke the display; the release then reached the GUI.
  const std::vector<std::pair<int, int>> woke = {{GUIMSG_KEY_RELEASE, 24}};
  EXPECT_EQ(woke, posted());
  gPosted.clear();
  GUI_SetLcdState(2);
  ProcKeyCode(1u << 7, KEY_ACTION_DOWN);  // digit 0: a press that also wakes
  EXPECT_EQ(0, GUI_LcdState());
  const std::vector<std::pair<int, int>> want = {{GUIMSG_KEY_PRESS, 0}};
  EXPECT_EQ(want, posted());
}

}  // namespace

TEST_F(KeypadTest, SequencesActOnTheirScreensAndKeepTheirLastKey) {
  const struct {
    int which;
    int screen;
    const char* request;  // null: none
    bool delivered;       // the last key of the sequence reaches the GUI
  } rows[] = {{1, 1, "event=LDK_FACTRESET", false},
              {1, 0, nullptr, true},
              {3, 2, "event=STATUS&amp;rep=1", false},
              {3, 3, nullptr, true}};
  for (const auto& r : rows) {
    Keypad_ResetState();
    gRequests.clear();
    gPosted.clear();
    gScreen = r.screen;
    int n = 0;
    const int* seq = Keypad_Sequence(r.which, &n);
    for (int i = 0; i < n; ++i) press(seq[i]);
    if (r.request) {
      ASSERT_EQ(1u, gRequests.size()) << r.which << "/" << r.screen;
      EXPECT_EQ(r.request, gRequests[0]);
    } else {
      EXPECT_TRUE(gRequests.empty()) << r.which << "/" << r.screen;
    }
    const auto p = posted();
    // The presses that reached the GUI: all of them, or all but the last.
    const auto downs = std::count_if(p.begin(), p.end(), [](const std::pair<int, int>& e) {
      return e.first == GUIMSG_KEY_PRESS;
    });
    EXPECT_EQ(r.delivered ? n : n - 1, downs) << r.which << "/" << r.screen;
  }
}

TEST_F(KeypadTest, KeyTestScreenTakesEveryKeyButTheSecondSoftKey) {
  gDiag = 1;
  press(5);
  ProcKeyCode(1u << (Keypad_IndexOfCode(5) - 1), KEY_ACTION_REPEAT);
  press(KEY_SOFT2);
  EXPECT_EQ((std::vector<std::string>{"event=DIAGKEY_1_5", "event=DIAGKEY_0_5"}), gRequests);
  const std::vector<std::pair<int, int>> soft2 = {{GUIMSG_KEY_PRESS, KEY_SOFT2},
                                                  {GUIMSG_KEY_RELEASE, KEY_SOFT2}};
  EXPECT_EQ(soft2, posted());
}

namespace {

std::atomic<int> gHold{-1};
std::atomic<int> gHeld{0};
int holdCount() {
  return gHold;
}
void held() {
  ++gHeld;
}

// Whether the locked push-to-talk key is held back is decided when it goes
// down: a change of the settings while it is held does not matter.
TEST_F(KeypadTest, LockedPushToTalkHoldIsNotedOnThePress) {
  KeypadHooks h{};
  h.postKey = postKey;
  h.keypadLocked = locked;
  h.pttLockedHoldCount = holdCount;
  h.pttLockedHeld = held;
  Keypad_SetHooks(&h);
  gLocked = 1;
  gHeld = 0;
  const uint32_t bit = 1u << (Keypad_IndexOfCode(KEY_PTT) - 1);
  gHold = 2;
  ProcKeyCode(bit, KEY_ACTION_DOWN);
  gHold = -1;
  ProcKeyCode(bit, KEY_ACTION_REPEAT);
  ProcKeyCode(bit, KEY_ACTION_REPEAT);
  ProcKeyCode(bit, KEY_ACTION_UP);
  EXPECT_EQ(1, gHeld.load());
  EXPECT_TRUE(posted().empty());
  // Not held back when it went down: every action goes on.
  ProcKeyCode(bit, KEY_ACTION_DOWN);
  gHold = 2;
  ProcKeyCode(bit, KEY_ACTION_REPEAT);
  ProcKeyCode(bit, KEY_ACTION_UP);
  EXPECT_EQ(1, gHeld.load());
  EXPECT_EQ(3u, posted().size());
}

}  // namespace

extern "C" void Keypad_SetErrorPause(void (*pause)(int ms));

namespace {

std::vector<int> gPauses;
std::string gDevice;
// After six failed reads the device becomes a FIFO again.
void recordPause(int ms) {
  gPauses.push_back(ms);
  if (gPauses.size() == 6) {
    rmdir(gDevice.c_str());
    mkfifo(gDevice.c_str(), 0600);
  }
}

TEST_F(KeypadTest, FailingReadsBackOffLogOnceAndReopenTheDevice) {
  gDevice = root.path(HS_DEV_KEYPAD);
  root.makeDirs(HS_DEV_KEYPAD);  // a directory opens, and every read of it fails
  gPauses.clear();
  Keypad_SetErrorPause(recordPause);
  testing::internal::CaptureStderr();
  pthread_t t;
  ASSERT_EQ(0, pthread_create(&t, nullptr, keypad_report, nullptr));
  // The thread opens the FIFO again and ends on the exit record.
  struct stat st {};
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while ((stat(gDevice.c_str(), &st) != 0 || !S_ISFIFO(st.st_mode)) &&
         std::chrono::steady_clock::now() < giveUp)
    sched_yield();
  ASSERT_TRUE(S_ISFIFO(st.st_mode)) << "the thread never paused after its failed reads";
  int fd = open(gDevice.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  auto exitRecord = record(31, 0, 0);
  ASSERT_EQ(16, write(fd, exitRecord.data(), 16));
  close(fd);
  pthread_join(t, nullptr);
  Keypad_SetErrorPause(nullptr);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ((std::vector<int>{10, 20, 40, 80, 160, 320}), gPauses);
  size_t lines = 0;
  for (size_t at = log.find("read() return error"); at != std::string::npos;
       at = log.find("read() return error", at + 1))
    ++lines;
  EXPECT_EQ(1u, lines) << log;
}

}  // namespace
