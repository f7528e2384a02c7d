// The barcode client against the fake server running as its own process.
#include "apps/barcode.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "hs/testing/fake_cfgmgr.h"
#include "hs/testing/temp_root.h"
#include "lib5347/cfgstore.h"
#include "lib5347/cfgstore_fields.h"
#include "lib5347/gui.h"
#include "lib5347/settings.h"
#include "lib5347/shrec.h"

namespace {

std::mutex gMutex;
std::vector<std::string> gLog;
std::vector<std::string> gPosted;
std::vector<std::string> gStatusTexts;
struct Event {
  int type;
  std::string data;
  int length;
};
std::vector<Event> gEvents;

void logSink(int, const char* line) {
  std::lock_guard<std::mutex> lock(gMutex);
  gLog.push_back(line);
}

void recordEvent(int type, const uint8_t* data, int length) {
  std::lock_guard<std::mutex> lock(gMutex);
  // The client promises a NUL after the data.
  std::string text = data != nullptr ? std::string(reinterpret_cast<const char*>(data)) : "";
  gEvents.push_back({type, text, length});
}

template <class F>
bool waitFor(F condition, int ms = 5000) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < until) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return condition();
}

bool logHas(const std::string& text) {
  std::lock_guard<std::mutex> lock(gMutex);
  for (const auto& line : gLog)
    if (line.find(text) != std::string::npos) return true;
  return false;
}

}  // namespace

void postHref(const char* text) {
  std::lock_guard<std::mutex> lock(gMutex);
  gPosted.push_back(text);
}

void postStatus(int id, int duration, const char* text) {
  std::lock_guard<std::mutex> lock(gMutex);
  gStatusTexts.push_back(std::to_string(id) + "/" + std::to_string(duration) + "/" + text);
}

namespace {

class Barcode : public hs::testing::RootTest {
 protected:
  void SetUp() override {
    {
      std::lock_guard<std::mutex> lock(gMutex);
      gLog.clear();
      gPosted.clear();
      gStatusTexts.clear();
      gEvents.clear();
    }
    hs::barcode::setLogSink(logSink);
    hs::barcode::setPosters(postHref, postStatus);
    hs::barcode::setReplyTimeoutMs(9000);
    hs::barcode::setResetRetryMs(5000);
    // A loaded machine may take longer than the device's second to start it.
    hs::barcode::setServerStartMs(10000);
    root.makeDirs("/tmp");
    root.makeDirs("/voice");
    if (init_shstruct(GUI_SHM_KEY, GUI_SHM_SIZE, GUI_SEM_KEY, 1, 0) != 1) {
      rm_shstruct(GUI_SHM_KEY, GUI_SHM_SIZE, GUI_SEM_KEY, 1, 0);
      ASSERT_EQ(init_shstruct(GUI_SHM_KEY, GUI_SHM_SIZE, GUI_SEM_KEY, 1, 0), 1);
    }
    ASSERT_EQ(GUI_initGGuiVarStruct(), 0);
    GUI_LoadBuiltinPhrases();
  }
  void TearDown() override {
    ASSERT_TRUE(hs::barcode::waitSetupIdle(10000));
    stopServer();
    rm_shstruct(GUI_SHM_KEY, GUI_SHM_SIZE, GUI_SEM_KEY, 1, 0);
  }

  std::string program() const { return hs::testing::binaryDir() + "/fakes/fake_bcserver"; }

  void startServer(const std::string& script = "") {
    std::vector<std::string> args = {program(), "--record", root.path("/tmp/frames")};
    if (!script.empty()) {
      root.writeFile("/tmp/script", script);
      args.push_back("--script");
      args.push_back(root.path("/tmp/script"));
    }
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    pid_ = fork();
    ASSERT_GE(pid_, 0);
    if (pid_ == 0) {
      dup2(out[1], 1);
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(out[1]);
    char line[32] = {};
    ssize_t n = read(out[0], line, sizeof line - 1);
    close(out[0]);
    ASSERT_GT(n, 0) << "fake_bcserver did not start";
  }
  void stopServer() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      waitpid(pid_, &status, 0);
      pid_ = -1;
    }
  }
  // Frames the server received, as "code hex".
  std::vector<std::string> frames() const {
    std::vector<std::string> out;
    if (!root.exists("/tmp/frames")) return out;
    std::string text = root.readFile("/tmp/frames");
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\n') {
        out.push_back(text.substr(start, i - start));
        start = i + 1;
      }
    }
    return out;
  }
  void control(const std::string& line) {
    int fd = open(root.path("/tmp/bc_fake_ctl").c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    std::string text = line + "\n";
    ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(fd);
  }

  pid_t pid_ = -1;
};

TEST_F(Barcode, ReplyStatusesMapToResults) {
  std::string script;
  // One command code per status, so one server serves the whole table.
  const struct {
    int code;
    int status;
    int result;
  } cases[] = {{33, 0, 0},  {34, 1, -1}, {35, 2, -6}, {36, 3, -4}, {37, 4, -10},
               {38, 5, -3}, {39, 6, 1},  {40, 7, -9}, {42, 8, 0},  {43, 9, 0}};
  for (const auto& c : cases)
    script += std::to_string(c.code) + " " + std::to_string(c.status) + " 0\n";
  startServer(script);
  for (const auto& c : cases) {
    EXPECT_EQ(bcCommand(c.code, nullptr, 0, nullptr, 0, nullptr), c.result)
        << "status " << c.status;
  }
}

TEST_F(Barcode, CodesOutsideTheCommandRangeAreRefusedWithoutIo) {
  startServer();
  for (int code : {0, 15, 17, 31, 53, 255})
    EXPECT_EQ(bcCommand(code, nullptr, 0, nullptr, 0, nullptr), -10);
  EXPECT_TRUE(frames().empty());
}

TEST_F(Barcode, ReplyDataLengthsAndFraming) {
  startServer(
      "36 0 0 0a0b0c0d\n"          // longer than the caller's buffer below
      "38 0 0 raw cd000000\n"      // not a reply frame
      "40 0 0 raw ba0000\n"        // a short header, then silence
      "42 0 0 raw ba000004aabb\n"  // data shorter than announced
      "43 0 600\n");               // slower than the reply wait
  uint8_t buf[2];
  int n = -1;
  EXPECT_EQ(bcCommand(36, nullptr, 0, buf, sizeof buf, &n), -7);
  EXPECT_EQ(bcCommand(38, nullptr, 0, buf, sizeof buf, &n), -1);
  hs::barcode::setReplyTimeoutMs(300);
  EXPECT_EQ(bcCommand(40, nullptr, 0, buf, sizeof buf, &n), -1);
  uint8_t big[8];
  EXPECT_EQ(bcCommand(42, nullptr, 0, big, sizeof big, &n), -1);
  EXPECT_EQ(bcCommand(43, nullptr, 0, nullptr, 0, nullptr), -5);
  // The late reply of the last command is drained by the next transaction.
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  hs::barcode::setReplyTimeoutMs(9000);
  char echo[16];
  EXPECT_EQ(bcCommand(32, BC_ECHO_TEXT, 9, echo, sizeof echo, &n), 0);
  EXPECT_EQ(std::string(echo, static_cast<size_t>(n)), BC_ECHO_TEXT);
}

TEST_F(Barcode, UntrustedPipesAreNotUsed) {
  // Missing pipes.
  EXPECT_EQ(bcCommand(33, nullptr, 0, nullptr, 0, nullptr), -2);
  // A regular file and a FIFO anyone may write stand in for the command pipe.
  root.writeFile("/tmp/bc_cmd", "");
  ASSERT_EQ(mkfifo(root.path("/tmp/bc_rep").c_str(), 0600), 0);
  EXPECT_EQ(bcCommand(33, nullptr, 0, nullptr, 0, nullptr), -2);
  unlink(root.path("/tmp/bc_cmd").c_str());
  ASSERT_EQ(mkfifo(root.path("/tmp/bc_cmd").c_str(), 0600), 0);
  ASSERT_EQ(chmod(root.path("/tmp/bc_cmd").c_str(), 0622), 0);
  EXPECT_EQ(bcCommand(33, nullptr, 0, nullptr, 0, nullptr), -2);
  // A link to a good FIFO is not followed.
  unlink(root.path("/tmp/bc_cmd").c_str());
  ASSERT_EQ(mkfifo(root.path("/tmp/real_cmd").c_str(), 0600), 0);
  ASSERT_EQ(symlink(root.path("/tmp/real_cmd").c_str(), root.path("/tmp/bc_cmd").c_str()), 0);
  EXPECT_EQ(bcCommand(33, nullptr, 0, nullptr, 0, nullptr), -2);
}

TEST_F(Barcode, AnotherClientHoldingTheChannelGivesBusy) {
  startServer();
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t other = fork();
  ASSERT_GE(other, 0);
  if (other == 0) {
    int fd = open(root.path("/tmp/bc_cmd").c_str(), O_RDWR | O_NONBLOCK);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    bool held = fd >= 0 && fcntl(fd, F_SETLK, &lock) == 0;
    char c = held ? 'y' : 'n';
    (void)!write(ready[1], &c, 1);
    pause();
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  EXPECT_EQ(bcCommand(33, nullptr, 0, nullptr, 0, nullptr), -4);
  // The mode command retries three times, 1 ms apart, then gives up busy.
  EXPECT_EQ(bcSetScannerMode(3), -4);
  kill(other, SIGKILL);
  waitpid(other, nullptr, 0);
  EXPECT_EQ(bcSetScannerMode(3), 0);
  EXPECT_EQ(frames(), std::vector<std::string>{"39 03"});
}

TEST_F(Barcode, CommandsCarryTheirDataAsFramed) {
  startServer();
  EXPECT_EQ(bcSyncBaudRate(115200), 115200);
  EXPECT_EQ(bcGetWord(), 1);
  EXPECT_EQ(bcSetWord(0x1234), 0);
  EXPECT_EQ(bcGetByte(), 1);
  EXPECT_EQ(bcSendTexts("ab", "", "c"), 0);
  EXPECT_EQ(bcSendShortText(std::string(50, 'x').c_str()), 0);
  EXPECT_EQ(bcWriteTfs(0x0102), 0);
  std::vector<std::string> f = frames();
  ASSERT_EQ(f.size(), 7u);
  EXPECT_EQ(f[0], "41 0001c200");
  EXPECT_EQ(f[1], "36 ");
  EXPECT_EQ(f[2], "37 1234");
  EXPECT_EQ(f[4],
            "40 0003616200000100000263"
            "00");
  // Cut to 34 bytes with its NUL.
  EXPECT_EQ(
      f[5], "52 0022" + [] {
        std::string hex;
        for (int i = 0; i < 33; ++i) hex += "78";
        return hex + "00";
      }());
  EXPECT_EQ(f[6],
            "16 41738001"
            "02");
}

TEST_F(Barcode, EventsUpToTheirLimitArriveTerminated) {
  startServer();
  ASSERT_EQ(bcRegisterEvents(recordEvent), 0);
  control("event all 7 fill 8192");
  ASSERT_TRUE(waitFor([] {
    std::lock_guard<std::mutex> lock(gMutex);
    return !gEvents.empty();
  }));
  {
    std::lock_guard<std::mutex> lock(gMutex);
    EXPECT_EQ(gEvents[0].type, 7);
    EXPECT_EQ(gEvents[0].length, 8192);
    EXPECT_EQ(gEvents[0].data, std::string(8192, 'A'));  // a NUL right after the data
  }
  control("event all 5");  // an empty event
  control("event all 7 fill 8193");
  control("event all 9 41");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  std::lock_guard<std::mutex> lock(gMutex);
  ASSERT_EQ(gEvents.size(), 2u);  // the oversized event ended the thread: no type 9
  EXPECT_EQ(gEvents[1].type, 5);
  EXPECT_EQ(gEvents[1].length, 0);
}

TEST_F(Barcode, ScannerCommandStringParsing) {
  const struct {
    const char* text;
    std::vector<std::vector<uint8_t>> commands;
    std::vector<std::string> notes;
  } cases[] = {
      {"414C4001,4142", {{0x41, 0x4C, 0x40, 0x01}}, {"cmd too short: 2"}},
      {"41 4C 40 01",
       {},
       {"cmd too short: 1", "cmd too short: 1", "cmd too short: 1", "cmd too short: 1"}},
      {"414c4", {}, {"cmd too short: 2"}},
      {"41424Z434445", {{0x43, 0x44, 0x45}}, {"cmd too short: 2"}},
      {",,;;", {}, {}},
      {"", {}, {}},
  };
  for (const auto& c : cases) {
    auto parsed = hs::barcode::parseScannerCommands(c.text);
    EXPECT_EQ(parsed.commands, c.commands) << c.text;
    EXPECT_EQ(parsed.notes, c.notes) << c.text;
  }
  // 22 pairs: two dropped, the command goes on to its end and is sent with 20.
  std::string longCommand;
  for (int i = 0; i < 22; ++i) longCommand += "4A";
  auto parsed = hs::barcode::parseScannerCommands(longCommand + ",414243");
  ASSERT_EQ(parsed.commands.size(), 2u);
  EXPECT_EQ(parsed.commands[0].size(), 20u);
  EXPECT_EQ(parsed.commands[1], (std::vector<uint8_t>{0x41, 0x42, 0x43}));
  EXPECT_EQ(parsed.notes, (std::vector<std::string>{"cmd too long: 20", "cmd too long: 20"}));
}

TEST_F(Barcode, SetupLoadsTheTablesOnceAndThenOnlySetsTheMode) {
  hs::testing::FakeCfgmgr cfgmgr;
  ASSERT_TRUE(cfgmgr.createStore());
  ASSERT_TRUE(cfgmgr.serve());
  VRTQSettings vrtq{};
  ASSERT_EQ(getVRTQSettings(&vrtq), 1);
  l5347::set(vrtq, l5347::vrtq::symbologyGroup, 1);
  l5347::set(vrtq, l5347::vrtq::scannerCommands, std::string("414C4001,4142"));
  ASSERT_EQ(setVRTQSettings(&vrtq), 1);
  startServer();
  bcStartSetup(0, 0);
  bcStartSetup(0, 0);  // refused while the first runs
  ASSERT_TRUE(hs::barcode::waitSetupIdle(10000));
  EXPECT_TRUE(logHas("Scanner Setup in progress"));
  EXPECT_TRUE(logHas("cmd too short: 2"));
  std::vector<std::string> f = frames();
  // 42 40 03, 8 basic, 16 extended, the one 4-byte command, mode 3.
  ASSERT_EQ(f.size(), 1u + 8 + 16 + 1 + 1);
  EXPECT_EQ(f[0], "16 424003");
  EXPECT_EQ(f[1], "16 41424001");
  EXPECT_EQ(f[24], "16 414c4201");
  EXPECT_EQ(f[25], "16 414c4001");
  EXPECT_EQ(f[26], "39 03");
  EXPECT_TRUE(root.exists("/voice/scannerinit"));

  // The marker is there and load is 0: the status message and mode 3 only.
  unlink(root.path("/tmp/frames").c_str());
  bcStartSetup(0, 0);
  ASSERT_TRUE(hs::barcode::waitSetupIdle(10000));
  EXPECT_EQ(frames(), std::vector<std::string>{"39 03"});
  EXPECT_TRUE(root.readFile("/var/tmp/StatusMsg").find("Symbology Group:Extended") !=
              std::string::npos);

  // Load 2 synchronises the rate first and ends with "Done" on the status line.
  unlink(root.path("/tmp/frames").c_str());
  bcStartSetup(0, 2);
  ASSERT_TRUE(hs::barcode::waitSetupIdle(10000));
  f = frames();
  ASSERT_GE(f.size(), 3u);
  EXPECT_EQ(f[0], "16 424002");
  EXPECT_EQ(f[1], "41 0001c200");
  EXPECT_EQ(f[2], "16 424003");
  {
    std::lock_guard<std::mutex> lock(gMutex);
    ASSERT_EQ(gStatusTexts.size(), 1u);
    EXPECT_EQ(gStatusTexts[0], std::to_string(0x60001) + "/5/Done");
  }
  l5347::cfgstore::resetClient();
}

TEST_F(Barcode, MissingServerIsStartedFromTheSetting) {
  // A bare name is found in the system's program folders, not in PATH.
  root.makeDirs("/usr/sbin");
  ASSERT_EQ(symlink(program().c_str(), root.path("/usr/sbin/bcServer").c_str()), 0);
  EXPECT_EQ(bcEnsureServer(nullptr), 0);
  EXPECT_EQ(bcTriggerStop(), 0);
  // The server started detached; end it through its pipes' owner.
  system("pkill -x bcServer");
}

TEST_F(Barcode, AConfiguredCommandIsRunWithoutAShell) {
  // An absolute name is a device path.
  root.makeDirs("/opt/scanner");
  ASSERT_EQ(symlink(program().c_str(), root.path("/opt/scanner/server").c_str()), 0);
  root.writeFile("/etc/5347-barcode.cfg",
                 "server=/opt/scanner/server --barcode $(touch " + root.path("/tmp/pwned") + ")\n");
  EXPECT_EQ(bcEnsureServer(nullptr), 0);
  EXPECT_FALSE(root.exists("/tmp/pwned"));
  system("pkill -f ^/opt/scanner/server");
  // A name that is nowhere gives the pipes' error after both attempts.
  unlink(root.path("/tmp/bc_cmd").c_str());
  unlink(root.path("/tmp/bc_rep").c_str());
  root.writeFile("/etc/5347-barcode.cfg", "server=noSuchServer\n");
  EXPECT_EQ(bcEnsureServer(nullptr), -2);
}

TEST_F(Barcode, StartSequenceAndAScanReachTheScannerTestCard) {
  startServer();
  ASSERT_EQ(bcGetTFS(), 1);
  ASSERT_TRUE(hs::barcode::waitSetupIdle(10000));
  EXPECT_TRUE(logHas("TFS = 256"));
  std::vector<std::string> f = frames();
  ASSERT_GE(f.size(), 5u);
  EXPECT_EQ(
      f[0], "32 " + [] {
        std::string hex;
        for (char c : std::string(BC_ECHO_TEXT)) {
          char b[3];
          snprintf(b, sizeof b, "%02x", static_cast<unsigned char>(c));
          hex += b;
        }
        return hex;
      }());
  EXPECT_EQ(f[1].substr(0, 3), "49 ");
  EXPECT_EQ(f[2].substr(0, 3), "51 ");
  EXPECT_EQ(f[3], "16 407380");
  EXPECT_EQ(f[4], "16 4160c10000");

  EXPECT_EQ(bcTriggerStart(), 0);
  {
    // The scan may already have arrived (and cleared the mark) by the time
    // the trigger's reply is read.
    std::lock_guard<std::mutex> lock(gMutex);
    EXPECT_TRUE(bcScanPending() || !gPosted.empty());
  }
  ASSERT_TRUE(waitFor([] {
    std::lock_guard<std::mutex> lock(gMutex);
    return !gPosted.empty();
  }));
  EXPECT_FALSE(bcScanPending());
  {
    std::lock_guard<std::mutex> lock(gMutex);
    EXPECT_EQ(gPosted[0], "card=SCAN_DIAG&amp;barcode=4006381333931");
  }
  // A barcode cannot add a pair to the request; a short one is dropped.
  control("scan 12&amp;event=X");
  control("event all 96 4142");
  ASSERT_TRUE(waitFor([] {
    std::lock_guard<std::mutex> lock(gMutex);
    return gPosted.size() >= 2;
  }));
  ASSERT_TRUE(waitFor([] { return logHas("barcode event too short: 2"); }));
  std::lock_guard<std::mutex> lock(gMutex);
  ASSERT_EQ(gPosted.size(), 2u);
  EXPECT_EQ(gPosted[1].find("&amp;event"), std::string::npos);
}

}  // namespace
