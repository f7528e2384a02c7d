// The fake audio server as a program for the sandbox: runs until SIGTERM or
// SIGINT and prints every command it receives.
#include <signal.h>

#include <cstdio>

#include "hs/testing/fake_audio.h"

int main() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  hs::testing::FakeAudio audio;
  // The port and version requests of the handset get plausible answers.
  audio.setAnswer(97, {0x40, 0x1F, 0, 0});
  audio.setAnswer(30, std::vector<uint8_t>(12, 1));
  audio.onCommand([](const hs::testing::FakeAudio::Command& c) {
    std::printf("client %ld code %d%s, %zu bytes\n", c.client, c.code, c.tone ? " (tone)" : "",
                c.data.size());
    std::fflush(stdout);
  });
  std::printf("fake_audio ready\n");
  std::fflush(stdout);
  int sig = 0;
  sigwait(&set, &sig);
  return 0;
}
