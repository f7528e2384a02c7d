// The fake event manager as a program for the sandbox: runs until SIGTERM or
// SIGINT and prints every posted event.
#include <signal.h>

#include <cstdio>

#include "hs/testing/fake_evmgr.h"

int main() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  hs::testing::FakeEvmgr evmgr;
  evmgr.onPosted([](const hs::testing::FakeEvmgr::Event& e) {
    std::printf("posted class %d:", e.type);
    for (int32_t w : e.words) std::printf(" %d", w);
    std::printf("\n");
    std::fflush(stdout);
  });
  std::printf("fake_evmgr ready\n");
  std::fflush(stdout);
  int sig = 0;
  sigwait(&set, &sig);
  return 0;
}
