#include "sysport/sysport.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstring>
#include <vector>

TEST(SysPort, RunsProgramsByArgumentVector) {
  // The argument reaches the program as one word: no shell splits or expands it.
  int status = hs::sysport::runProgram({"/bin/test", "a b;$(false)", "=", "a b;$(false)"});
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  status = hs::sysport::runProgram({"/bin/false"});
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  status = hs::sysport::runProgram({"/nonexistent/program"});
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 127);
  EXPECT_EQ(hs::sysport::runProgram({}), -1);
}

TEST(SysPort, RandomSourceFillsTheBuffer) {
  std::vector<unsigned char> a(1000), b(1000);
  EXPECT_EQ(hs::sysport::port().readRandom(a.data(), a.size()), 1000);
  EXPECT_EQ(hs::sysport::port().readRandom(b.data(), b.size()), 1000);
  EXPECT_NE(a, b);
}

TEST(SysPort, ReplacedPortTakesTheCallsAndCanBeRemoved) {
  struct Recorder : hs::sysport::Port {
    std::vector<std::string> reboots;
    int reboot(const std::string& argument) override {
      reboots.push_back(argument);
      return 0;
    }
    long readRandom(void*, size_t) override { return -1; }
  } recorder;
  hs::sysport::setPort(&recorder);
  EXPECT_EQ(hs::sysport::port().reboot("0x38340009"), 0);
  unsigned char byte;
  EXPECT_EQ(hs::sysport::port().readRandom(&byte, 1), -1);
  hs::sysport::setPort(nullptr);
  EXPECT_EQ(recorder.reboots, std::vector<std::string>{"0x38340009"});
  EXPECT_EQ(hs::sysport::port().readRandom(&byte, 1), 1);
}
