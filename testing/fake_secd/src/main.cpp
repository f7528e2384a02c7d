// fake_secd: the fake security daemon as a program for the sandbox and for
// tests that run it as a second process. Its state comes from a file of the
// form FakeSecd::load reads, "/etc/fake_secd.ctl" unless --config names
// another device path; --record <device path> appends every request to that
// file (see FakeSecd::setRecordPath), for tests only: requests carry secrets.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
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

int main(int argc, char** argv) {
  signal(SIGTERM, onStop);
  signal(SIGINT, onStop);
  std::string config = "/etc/fake_secd.ctl";
  std::string record;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--config") == 0)
      config = argv[i + 1];
    else if (std::strcmp(argv[i], "--record") == 0)
      record = argv[i + 1];
  }
  hs::testing::FakeSecd secd;
  std::ifstream in(hs::resolvePath(config));
  std::ostringstream text;
  text << in.rdbuf();
  if (!secd.load(text.str())) return 2;
  if (!record.empty()) secd.setRecordPath(hs::resolvePath(record));
  if (!secd.start()) {
    std::fprintf(stderr, "fake_secd: cannot open its socket\n");
    return 1;
  }
  std::printf("fake_secd ready\n");
  std::fflush(stdout);
  while (!g_stop) pause();
  secd.stop();
  return 0;
}
