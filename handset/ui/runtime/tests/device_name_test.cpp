// The device name from the interfaces of this test's own network namespace
// (veth pairs: this kernel has no dummy links).
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "ui/runtime.h"

extern char** environ;

namespace {

int run(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void link(const std::string& name, const std::string& mac) {
  ASSERT_EQ(0, run({"ip", "link", "add", name, "type", "veth", "peer", "name", name + "p"}));
  ASSERT_EQ(0, run({"ip", "link", "set", name, "address", mac}));
}

TEST(DeviceName, WlanOverEthernetElseZeros) {
  GUI_BuildDeviceName();
  EXPECT_STREQ("HDV000000000000", GUI_GetDeviceName());
  link("eth0", "02:00:00:00:00:e0");
  GUI_BuildDeviceName();
  EXPECT_STREQ("HDV0200000000E0", GUI_GetDeviceName());
  // One end of a pair renamed wlan0.
  link("vtmp", "02:11:22:aa:bb:cc");
  ASSERT_EQ(0, run({"ip", "link", "set", "vtmp", "name", "wlan0"}));
  GUI_BuildDeviceName();
  char copy[GUI_DEVICE_NAME_SIZE];
  GUI_CopyDeviceName(copy);
  EXPECT_STREQ("HDV021122AABBCC", copy);
}

}  // namespace
