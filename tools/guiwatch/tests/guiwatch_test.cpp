// The watchdog kills a stuck user interface and nothing else.
#include "guiwatch.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "hs/testing/temp_root.h"

namespace {

// A child running a copy of sleep named after the program it stands in for.
class StandIn {
 public:
  StandIn(const hs::testing::TempRoot& root, const std::string& name) {
    std::string exe = root.path("/bin/" + name);
    root.makeDirs("/bin");
    std::system(("cp /bin/sleep '" + exe + "'").c_str());
    pid_ = fork();
    if (pid_ == 0) {
      execl(exe.c_str(), name.c_str(), "60", static_cast<char*>(nullptr));
      _exit(127);
    }
    // Wait until the child runs the copy, not the test program.
    for (int i = 0; i < 200 && !guiwatch::isUserInterface(pid_) && name == "handsetui"; ++i)
      usleep(10000);
  }
  ~StandIn() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  pid_t pid() const { return pid_; }
  // Waits up to ms for the child to end; returns the signal that ended it, or 0.
  int waitEnd(int ms) {
    for (int i = 0; i < ms / 10; ++i) {
      int st = 0;
      if (waitpid(pid_, &st, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFSIGNALED(st) ? WTERMSIG(st) : 0;
      }
      usleep(10000);
    }
    return 0;
  }
  bool alive() const { return pid_ > 0 && kill(pid_, 0) == 0; }

 private:
  pid_t pid_ = -1;
};

class GuiWatch : public hs::testing::RootTest {
 protected:
  void stuck(const std::string& text) { root.writeFile("/var/tmp/guistuck", text); }
};

TEST_F(GuiWatch, ContentsThatNameNoProcessAreIgnored) {
  EXPECT_EQ(guiwatch::readStuckPid(), -1);  // no file
  EXPECT_EQ(guiwatch::pollOnce(), 0);
  for (const char* text : {"", "abc", "0", "-5"}) {
    SCOPED_TRACE(text);
    stuck(text);
    EXPECT_EQ(guiwatch::pollOnce(), 0);
  }
  stuck("2671\n");
  EXPECT_EQ(guiwatch::readStuckPid(), 2671);
}

TEST_F(GuiWatch, KillsOnlyTheUserInterface) {
  StandIn other(root, "sleeper");
  stuck(std::to_string(other.pid()));
  EXPECT_EQ(guiwatch::pollOnce(), 0);
  EXPECT_TRUE(other.alive());

  StandIn ui(root, "handsetui");
  ASSERT_TRUE(guiwatch::isUserInterface(ui.pid()));
  stuck(std::to_string(ui.pid()));
  EXPECT_EQ(guiwatch::pollOnce(), ui.pid());
  EXPECT_EQ(ui.waitEnd(2000), SIGKILL);
  EXPECT_TRUE(root.exists("/var/tmp/guistuck"));  // the file stays
}

TEST_F(GuiWatch, FileOfAnotherUserIsIgnored) {
  StandIn ui(root, "handsetui");
  stuck(std::to_string(ui.pid()));
  ASSERT_EQ(chown(root.path("/var/tmp/guistuck").c_str(), 4242, 4242), 0);
  EXPECT_EQ(guiwatch::pollOnce(), 0);
  EXPECT_TRUE(ui.alive());
}

TEST_F(GuiWatch, ProgramKillsAStuckUserInterface) {
  StandIn ui(root, "handsetui");
  stuck(std::to_string(ui.pid()));
  pid_t watch = fork();
  if (watch == 0) {
    setenv("HANDSET_ROOT", root.dir().c_str(), 1);
    std::string exe = hs::testing::binaryDir() + "/bin/guiwatch";
    execl(exe.c_str(), "guiwatch", static_cast<char*>(nullptr));
    _exit(127);
  }
  EXPECT_EQ(ui.waitEnd(5000), SIGKILL);  // first poll comes at once
  kill(watch, SIGKILL);
  waitpid(watch, nullptr, 0);
}

}  // namespace
