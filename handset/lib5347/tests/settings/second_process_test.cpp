// The groups round-trip through a fake cfgmgr running as its own process,
// which logs each change event it receives.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "hs/testing/temp_root.h"
#include "lib5347/cfgstore.h"
#include "lib5347/profiles.h"
#include "lib5347/settings.h"

namespace {

class CfgmgrProcess : public hs::testing::RootTest {
 protected:
  void SetUp() override {
    log_ = root.path("/var/log/cfgmgr.events");
    std::string program = hs::testing::binaryDir() + "/fakes/fake_cfgmgr";
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    pid_ = fork();
    ASSERT_GE(pid_, 0);
    if (pid_ == 0) {
      dup2(out[1], 1);
      execl(program.c_str(), program.c_str(), "--log", log_.c_str(), nullptr);
      _exit(127);
    }
    close(out[1]);
    // The program says it is ready once the store exists and it listens.
    char line[32] = {};
    ssize_t n = read(out[0], line, sizeof line - 1);
    close(out[0]);
    ASSERT_GT(n, 0) << "fake_cfgmgr did not start: " << program;
    ASSERT_EQ(std::string(line, 5), "fake_");
  }
  void TearDown() override {
    l5347::cfgstore::resetClient();
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      waitpid(pid_, &status, 0);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
  }
  // Waits (bounded) until the log holds `lines` lines; returns the last one.
  std::string eventLine(size_t lines) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until) {
      std::string text = root.readFile("/var/log/cfgmgr.events");
      size_t count = 0, last = 0;
      for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\n') continue;
        if (++count == lines) return text.substr(last, i - last);
        last = i + 1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return "(none)";
  }

  pid_t pid_ = -1;
  std::string log_;
};

}  // namespace

TEST_F(CfgmgrProcess, EveryGroupRoundTripsWithItsEvent) {
  auto buf = std::make_unique<ServicesSettings>();
  struct Case {
    int type;
    const char* line;
  };
  const Case cases[] = {
      {CFG_VRTQ, "1 4 0 0"},      {CFG_MISC, "1 5 0 0"},         {CFG_SYSLOG, "1 7 0 0"},
      {CFG_UI, "1 8 0 0"},        {CFG_URL, "1 9 0 0"},          {CFG_SECURITY, "1 10 0 0"},
      {CFG_USB, "1 13 0 0"},      {CFG_GLOBAL_MODE, "1 25 0 0"}, {CFG_WAVELINK, "1 37 0 0"},
      {CFG_SERVICES, "1 39 0 0"}, {CFG_BLUETOOTH, "1 40 0 0"},
  };
  size_t lines = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    ASSERT_EQ(getCfgData(buf->bytes, 0, c.type, 0), 1);
    ASSERT_EQ(setCfgData(buf->bytes, c.type), 1);  // unchanged: no event
    buf->bytes[0] ^= 1;
    ASSERT_EQ(setCfgData(buf->bytes, c.type), 1);
    EXPECT_EQ(eventLine(++lines), c.line);
    auto back = std::make_unique<ServicesSettings>();
    ASSERT_EQ(getCfgData(back->bytes, 0, c.type, 0), 1);
    EXPECT_EQ(back->bytes[0], buf->bytes[0]);
  }
  WlanProfile p;
  ASSERT_EQ(getWlanProfileNew(&p, nullptr, 3), 1);
  ASSERT_EQ(setWlanProfileNew(&p, "Lab", 3), 1);
  EXPECT_EQ(eventLine(++lines), "1 2 1 3");
}
