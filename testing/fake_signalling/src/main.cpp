// The fake call-signalling process as a program for the sandbox: registers,
// gives the status line its time and date forms as a call server does (a
// 24-hour time, so the clock's width never changes), then runs until SIGTERM
// or SIGINT and prints every message it reads.
#include <signal.h>

#include <atomic>
#include <cstdio>
#include <thread>

#include "hs/testing/fake_signalling.h"
#include "lib5347/callstate.h"

int main() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  hs::testing::FakeSignalling signalling;
  if (!signalling.ready()) {
    std::fprintf(stderr, "fake_signalling: cannot create the queue\n");
    return 1;
  }
  SIG3GUI_setTimeTemplate("H:i");
  SIG3GUI_setDateTemplate("m/d/y");
  std::printf("fake_signalling ready\n");
  std::fflush(stdout);
  // The printer stops and is joined before the object it reads goes away.
  std::atomic<bool> running{true};
  std::thread printer([&] {
    size_t seen = 0;
    while (running) {
      signalling.waitFor(seen + 1, 500);
      auto m = signalling.messages();
      for (; seen < m.size(); ++seen)
        std::printf("message type 0x%x, %zu words, event %d %d\n",
                    static_cast<unsigned>(m[seen].type), m[seen].words.size(), m[seen].code(),
                    m[seen].argument());
      std::fflush(stdout);
    }
  });
  int sig = 0;
  sigwait(&set, &sig);
  running = false;
  printer.join();
  return 0;
}
