// fake_netd [--log FILE] [--no-read]: the fake network daemon as a program for
// the sandbox and for tests that run it as a second process. It runs until
// SIGTERM or SIGINT; each command it receives is printed and, with --log,
// appended to FILE as "<type> <size> <hex of the bytes>".
#include <signal.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "hs/testing/fake_netd.h"

int main(int argc, char** argv) {
  std::string log;
  bool read = true;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--log") == 0 && i + 1 < argc) {
      log = argv[++i];
    } else if (std::strcmp(argv[i], "--no-read") == 0) {
      read = false;
    } else {
      std::fprintf(stderr, "usage: fake_netd [--log FILE] [--no-read]\n");
      return 2;
    }
  }
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  hs::testing::FakeNetd netd(read);
  if (!netd.ok()) {
    std::perror("fake_netd: queues");
    return 1;
  }
  netd.onCommand([log](const hs::testing::FakeNetd::Command& c) {
    std::string hex;
    char b[3];
    for (uint8_t v : c.body) {
      std::snprintf(b, sizeof b, "%02x", v);
      hex += b;
    }
    std::printf("command type %ld size %zu\n", c.type, c.body.size());
    std::fflush(stdout);
    if (!log.empty())
      std::ofstream(log, std::ios::app) << c.type << " " << c.body.size() << " " << hex << "\n";
  });
  std::printf("fake_netd ready\n");
  std::fflush(stdout);
  int sig = 0;
  sigwait(&set, &sig);
  return 0;
}
