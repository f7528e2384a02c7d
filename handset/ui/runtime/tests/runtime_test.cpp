#include "ui/runtime.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "hs/testing/temp_root.h"
#include "lib5347/fifo.h"
#include "lib5347/gui_msg.h"
#include "ui/appmgr.h"
#include "ui/guilock.h"
#include "ui/guiqueue.h"

namespace {

using hs::testing::RootTest;

FifoMsg* message(int type, std::vector<int32_t> words) {
  auto* m = static_cast<FifoMsg*>(calloc(1, 8 + 4 * words.size() + 1));
  m->type = type;
  m->count = static_cast<int32_t>(words.size());
  for (size_t i = 0; i < words.size(); ++i) m->words[i] = words[i];
  return m;
}

TEST(NamedQueue, TakesTextFormOnly) {
  struct Case {
    int code, count, accepted;
  };
  const Case cases[] = {{34, 2, 0},  {35, 2, 0},  {36, 2, 0},  {37, 0, 0}, {38, 0, 0}, {44, 2, 0},
                        {46, 2, 0},  {47, 2, 0},  {48, 2, 0},  {50, 0, 0}, {69, 2, 0}, {63, 27, 0},
                        {63, 28, 1}, {68, 79, 0}, {68, 80, 1}, {52, 3, 1}, {65, 0, 1}, {66, 5, 1},
                        // The GUI task's own messages: a pushed object, the MIDlet's
                        // minimising, the held push-to-talk key (a key press).
                        {200, 2, 0}, {1001, 0, 0}, {1002, 1, 0}};
  for (const Case& c : cases) {
    FifoMsg* m = message(c.code, std::vector<int32_t>(c.count, 0));
    EXPECT_EQ(c.accepted, GUI_AcceptNamedMsg(m)) << c.code << " " << c.count;
    free(m);
  }
  EXPECT_EQ(0, GUI_AcceptNamedMsg(nullptr));
}

struct Seen {
  int code;
  std::string text;
};
std::vector<Seen> gSeen;
int record(int code, void*, const FifoMsg* named) {
  gSeen.push_back({code, named ? std::string(reinterpret_cast<const char*>(named->words)) : ""});
  return code == 70;
}

class GuiQueueTest : public RootTest {
 protected:
  void SetUp() override {
    root.makeDirs("/var/tmp");
    gSeen.clear();
  }
  void TearDown() override { GUI_StopNamedQueue(); }
  void waitPending(int n) {
    for (int i = 0; i < 200 && queuePending(GUI_Queue()) < n; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
};

TEST_F(GuiQueueTest, ForgedPointerCodesFromTheFifoAreDropped) {
  ASSERT_EQ(0, GUI_StartNamedQueue());
  const int32_t forged[2] = {35, 0x12345678};
  EXPECT_EQ(0, fifoNameSend(GUI_QUEUE_PATH, 35, 2, forged, 0));
  EXPECT_EQ(0, fifoNameSend(GUI_QUEUE_PATH, 44, 2, forged, 0));
  EXPECT_EQ(0, SendMsgToGuiNamedQ(GUI_QUEUE_PATH, 52, "card=idle"));
  const int32_t shortPrompt[27] = {};
  EXPECT_EQ(0, fifoNameSend(GUI_QUEUE_PATH, 63, 27, shortPrompt, 0));
  SendStatusPromptMsgToGui(5, 0x60000, 1, 3, 9, "Hello");
  waitPending(2);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(2, GUI_RunBatch(record));
  ASSERT_EQ(2u, gSeen.size());
  EXPECT_EQ(52, gSeen[0].code);
  EXPECT_EQ("card=idle", gSeen[0].text);
  EXPECT_EQ(63, gSeen[1].code);
}

int threadCount() {
  int n = 0;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/task")) n += e.exists();
  return n;
}

// The reader is gone once Stop returns, whether it waited in a read or had a
// message in hand: none reads the closed descriptor or shares the next FIFO.
TEST_F(GuiQueueTest, StopEndsTheReaderBeforeItReturns) {
  const int before = threadCount();
  for (int round = 0; round < 20; ++round) {
    ASSERT_EQ(0, GUI_StartNamedQueue());
    EXPECT_EQ(before + 1, threadCount());
    EXPECT_EQ(0, SendMsgToGuiNamedQ(GUI_QUEUE_PATH, 52, "card=idle"));
    if (round % 2) waitPending(1);
    GUI_StopNamedQueue();
    ASSERT_EQ(before, threadCount()) << "round " << round;
  }
  while (queuePending(GUI_Queue()) > 0) GUI_RunBatch(record);
  for (const Seen& s : gSeen) EXPECT_EQ("card=idle", s.text);
}

TEST_F(GuiQueueTest, TwentyRedrawsGiveOneAndChargingEndsTheBatch) {
  for (int i = 0; i < 20; ++i) sendQueueWord(GUI_Queue(), 50, 0);
  EXPECT_EQ(1, GUI_RunBatch(record));
  ASSERT_EQ(1u, gSeen.size());
  EXPECT_EQ(50, gSeen[0].code);
  gSeen.clear();
  sendQueueWord(GUI_Queue(), 37, 0);
  sendQueueWord(GUI_Queue(), 70, 0);
  sendQueueWord(GUI_Queue(), 65, 0);
  GUI_RunBatch(record);
  ASSERT_EQ(2u, gSeen.size());
  EXPECT_EQ(70, gSeen[1].code);
  EXPECT_EQ(0, queuePending(GUI_Queue()));
}

TEST(LongPress, TimersFireOnceAtTheirLimit) {
  GUI_ResetLongPressTimers();
  GUI_LongPressTimer(35, 5);
  EXPECT_EQ(0, GUI_LongPressTimer(0, 0));
  EXPECT_EQ(9, GUI_LongPressTimer(0, 0));
  EXPECT_EQ(0, GUI_LongPressTimer(0, 0));
  GUI_LongPressTimer(35, 40);
  GUI_LongPressTimer(0, 0);
  GUI_LongPressTimer(34, 40);
  EXPECT_EQ(0, GUI_LongPressTimer(0, 0));
  EXPECT_EQ(0, GUI_LongPressTimer(0, 0));
  // Pound and a digit held together: pound's row comes first.
  GUI_LongPressTimer(35, 11);
  GUI_LongPressTimer(35, 3);
  GUI_LongPressTimer(0, 0);
  EXPECT_EQ(2, GUI_LongPressTimer(0, 0));
  EXPECT_EQ(7, GUI_LongPressTimer(0, 0));
  EXPECT_EQ(0, GUI_LongPressTimer(99, 12));
}

class FilesTest : public RootTest {};

TEST_F(FilesTest, MarkersAreNeverFollowedThroughALink) {
  root.makeDirs("/var/tmp");
  EXPECT_EQ(0, GUI_CreateMarkerFile("/var/tmp/guistat"));
  EXPECT_TRUE(root.exists("/var/tmp/guistat"));
  ASSERT_EQ(0, symlink(root.path("/etc/target").c_str(), root.path("/var/tmp/chgstat").c_str()));
  EXPECT_EQ(-1, GUI_CreateMarkerFile("/var/tmp/chgstat"));
  EXPECT_FALSE(root.exists("/etc/target"));
  EXPECT_EQ(0, GUI_AppendDateLine("/var/tmp/guistart"));
  EXPECT_EQ(0, GUI_AppendDateLine("/var/tmp/guistart"));
  const std::string lines = root.readFile("/var/tmp/guistart");
  EXPECT_EQ(2, std::count(lines.begin(), lines.end(), '\n'));
  EXPECT_EQ(-1, GUI_AppendDateLine("/var/tmp/chgstat"));
}

TEST_F(FilesTest, StampsStaySmall) {
  root.makeDirs("/etc");
  ASSERT_EQ(0, GUI_StampFile("/etc/batfull.timestamp"));
  const std::string one = root.readFile("/etc/batfull.timestamp");
  ASSERT_EQ(20u, one.size());  // "YYYY-MM-DD HH:MM:SS\n"
  EXPECT_EQ('-', one[4]);
  root.writeFile("/etc/batfull.timestamp", std::string(2048, 'x'));
  ASSERT_EQ(0, GUI_StampFile("/etc/batfull.timestamp"));
  EXPECT_EQ(20u, root.readFile("/etc/batfull.timestamp").size());
  ASSERT_EQ(0, symlink(root.path("/etc/x").c_str(), root.path("/etc/batlow.timestamp").c_str()));
  EXPECT_EQ(-1, GUI_StampFile("/etc/batlow.timestamp"));
  EXPECT_FALSE(root.exists("/etc/x"));
}

class WatchdogTest : public RootTest {};

TEST_F(WatchdogTest, ReportsOnceAfterTheLimitAndTwentyHoldsOffFifteen) {
  root.makeDirs("/var/tmp");
  GUI_SetEngineReady(1);
  GUI_RegisterThread("Entry");
  GUI_SetWatchdogLimit(20);
  for (int i = 0; i < 15; ++i) GUI_WatchdogTick();
  EXPECT_FALSE(GUI_StuckReported());
  EXPECT_FALSE(root.exists("/var/tmp/guistuck"));
  GUI_KickWatchdog();
  EXPECT_EQ(10, GUI_WatchdogLimit());
  // The kick re-arms the count: ten periods are within the limit, the eleventh is past it.
  for (int i = 0; i < 10; ++i) GUI_WatchdogTick();
  EXPECT_FALSE(GUI_StuckReported());
  EXPECT_FALSE(root.exists("/var/tmp/guistuck"));
  GUI_WatchdogTick();
  ASSERT_TRUE(GUI_StuckReported());
  EXPECT_EQ(11u, GUI_WatchdogCount());
  EXPECT_EQ(std::to_string(getpid()), root.readFile("/var/tmp/guistuck"));
  // Once per process life.
  root.writeFile("/var/tmp/guistuck", "x");
  for (int i = 0; i < 3; ++i) GUI_WatchdogTick();
  GUI_ReportStuck();
  EXPECT_EQ("x", root.readFile("/var/tmp/guistuck"));
}

}  // namespace

namespace {

// A crash in a child: its stderr holds the registry, the crash line and the
// trace ring, and it ends by the signal.
TEST(CrashReport, SegvWritesRegistryAndRingThenDiesBySignal) {
  int fds[2];
  ASSERT_EQ(0, pipe(fds));
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    dup2(fds[1], STDERR_FILENO);
    close(fds[0]);
    GUI_InstallSignals(nullptr);
    GUI_RegisterThread("Entry");
    GUI_SetTraceType(44);
    GUI_TraceMark(7, 123);
    raise(SIGSEGV);
    _exit(0);
  }
  close(fds[1]);
  std::string out;
  char buf[4096];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(SIGSEGV, WTERMSIG(status));
  EXPECT_NE(out.find("Entry:" + std::to_string(child) + "\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\nWatchdog:"), std::string::npos);
  EXPECT_NE(out.find("SIGSEGV received: " + std::to_string(child) + "-" + std::to_string(getpid()) +
                     "\n"),
            std::string::npos);
  EXPECT_NE(out.find("\n#TrackIndex:"), std::string::npos);
  // Each entry as the stuck report formats it (the ring may be frozen by an
  // earlier report of this test program, so the mark itself may be absent).
  const std::regex entry(R"(\n0: -?\d+ l= {0,3}-?\d+ msg= ?-?\d+ tm=-?\d+\n)");
  EXPECT_TRUE(std::regex_search(out, entry)) << out;
  EXPECT_NE(out.find("\n199: "), std::string::npos);
}

}  // namespace

namespace {

// The stuck report names the applications without waiting on a GUI lock
// that the stuck thread holds.
TEST(StuckReport, AppsLineDoesNotWaitOnAHeldGuiLock) {
  char line[160];
  GUI_StuckAppsLine(line, sizeof line);
  EXPECT_STREQ("#APPS: (nil)((nil) (nil) (nil) (nil) (nil))", line);
  std::atomic<bool> held{false}, done{false};
  std::thread owner([&] {
    guiLock();
    held = true;
    while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    guiUnlock();
  });
  while (!held) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::thread reporter([&] {
    char other[160];
    GUI_StuckAppsLine(other, sizeof other);
    done = true;
  });
  reporter.join();
  owner.join();
  EXPECT_TRUE(done);
}

}  // namespace
