// fake_secd: the fake security daemon as a program for the sandbox. Trust-list
// entries come from "/etc/fake_secd.ctl", lines of "<server> <result>" (9
// secure, 10 not secure); every other server is not found.
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "hs/path.h"
#include "hs/testing/fake_secd.h"

namespace {
volatile sig_atomic_t g_stop = 0;
void onStop(int) {
  g_stop = 1;
}
}  // namespace

int main() {
  signal(SIGTERM, onStop);
  signal(SIGINT, onStop);
  hs::testing::FakeSecd secd;
  std::ifstream ctl(hs::resolvePath("/etc/fake_secd.ctl"));
  std::string line;
  while (std::getline(ctl, line)) {
    std::istringstream in(line);
    std::string name;
    int result = 0;
    if (in >> name >> result && name[0] != '#') secd.setServer(name, result);
  }
  if (!secd.start()) return 1;
  while (!g_stop) pause();
  secd.stop();
  return 0;
}
