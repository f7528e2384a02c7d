// The Java VM stand-in as a program for the sandbox: runs until SIGTERM or
// SIGINT and prints every command and key it receives.
#include <signal.h>

#include <atomic>
#include <cstdio>
#include <thread>

#include "hs/testing/fake_jvm.h"

int main() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  hs::testing::FakeJvm jvm;
  if (!jvm.listening()) {
    std::fprintf(stderr, "fake_jvm: port 13322 is taken\n");
    return 1;
  }
  std::printf("fake_jvm ready\n");
  std::fflush(stdout);
  // The printer stops and is joined before the object it reads goes away.
  std::atomic<bool> running{true};
  std::thread printer([&] {
    size_t seen = 0, seenKeys = 0;
    while (running) {
      jvm.waitForCommands(seen + 1, 200);
      auto c = jvm.commands();
      for (; seen < c.size(); ++seen) std::printf("command %s\n", c[seen].c_str());
      auto k = jvm.keys();
      for (; seenKeys < k.size(); ++seenKeys) std::printf("key %d %d\n", k[seenKeys].code, k[seenKeys].type);
      std::fflush(stdout);
    }
  });
  int sig = 0;
  sigwait(&set, &sig);
  running = false;
  printer.join();
  return 0;
}
