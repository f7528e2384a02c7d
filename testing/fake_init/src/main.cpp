// The fake init process as a program for the sandbox: runs until SIGTERM or
// SIGINT and prints every command it receives.
#include <signal.h>

#include <cstdio>

#include "hs/testing/fake_init.h"

int main() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  hs::testing::FakeInit init;
  init.onCommand([](const hs::testing::FakeInit::Command& c) {
    std::printf("command type %ld event %d length %d\n", c.type, c.event, c.length);
    std::fflush(stdout);
  });
  std::printf("fake_init ready\n");
  std::fflush(stdout);
  int sig = 0;
  sigwait(&set, &sig);
  return 0;
}
