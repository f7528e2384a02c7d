// fake_cfgmgr [--log FILE] [--result N] [--no-relay]: creates the store at
// $HANDSET_ROOT, serves the cfgmgr socket until SIGTERM or SIGINT, then removes
// both. Change events go on to the event manager unless --no-relay.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "hs/testing/fake_cfgmgr.h"

int main(int argc, char** argv) {
  hs::testing::FakeCfgmgr fake;
  fake.setEvmgrRelay(true);
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--log" && i + 1 < argc) {
      fake.setMessageLog(argv[++i]);
    } else if (a == "--no-relay") {
      fake.setEvmgrRelay(false);
    } else if (a == "--result" && i + 1 < argc) {
      fake.setReplyResult(std::atoi(argv[++i]));
    } else {
      std::fprintf(stderr, "usage: fake_cfgmgr [--log FILE] [--result N] [--no-relay]\n");
      return 2;
    }
  }
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  if (!fake.createStore()) {
    std::perror("fake_cfgmgr: store");
    return 1;
  }
  if (!fake.serve()) {
    std::perror("fake_cfgmgr: socket");
    return 1;
  }
  std::printf("fake_cfgmgr ready\n");
  std::fflush(stdout);
  int sig = 0;
  sigwait(&set, &sig);
  fake.stop();
  fake.removeStore();
  return 0;
}
