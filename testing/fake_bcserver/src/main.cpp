// The barcode server stand-in as a program (sandbox and tests):
//   fake_bcserver [--script FILE] [--record FILE] [--barcode TEXT]
// A script line is "CODE STATUS DELAY_MS [HEX | raw HEX]". Control lines
// ("scan TEXT", "event PID|all TYPE HEX", "event PID|all TYPE fill N") are read
// from the owner-only FIFO /tmp/bc_fake_ctl. Ends on SIGTERM or SIGINT.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "hs/path.h"
#include "hs/testing/fake_bcserver.h"

namespace {

// Written by the signal handler and read by main's loop; volatile sig_atomic_t is a type a handler
// may portably store to.
volatile sig_atomic_t gStop = 0;
void onSignal(int) {
  gStop = 1;
}

// Two digits make one byte, so "0aff" gives 0a and ff. An odd last digit is dropped, an empty
// string gives no bytes, and std::stoi throws on a pair such as "zz".
std::vector<uint8_t> fromHex(const std::string& hex) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return out;
}

bool loadScript(hs::testing::FakeBcServer& server, const char* path) {
  std::ifstream in(path);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    int code = 0;
    hs::testing::FakeBcServer::Answer answer;
    std::string first, second;
    // A line whose first three fields do not all parse is skipped without a message, and the load
    // still counts as a success.
    if (!(words >> code >> answer.status >> answer.delayMs)) continue;
    // Both words are optional: a failed extraction leaves them empty, so "5 0 0" scripts an answer
    // without data.
    words >> first >> second;
    if (first == "raw") {
      answer.raw = true;
      answer.rawBytes = fromHex(second);
    } else {
      answer.data = fromHex(first);
    }
    server.script(code, answer);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  hs::testing::FakeBcServer server;
  // Options are taken in pairs. An unknown option is passed over with its value, and a last
  // argument without a value is not looked at.
  for (int i = 1; i + 1 < argc; i += 2) {
    if (strcmp(argv[i], "--script") == 0) {
      if (!loadScript(server, argv[i + 1])) {
        fprintf(stderr, "fake_bcserver: cannot read %s\n", argv[i + 1]);
        return 2;
      }
    } else if (strcmp(argv[i], "--record") == 0) {
      server.recordTo(argv[i + 1]);
    } else if (strcmp(argv[i], "--barcode") == 0) {
      server.setBarcode(argv[i + 1]);
    }
  }
  struct sigaction sa {};
  sa.sa_handler = onSignal;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  // With SIGPIPE ignored, a write to a pipe without a reader fails with EPIPE instead of ending
  // the process.
  signal(SIGPIPE, SIG_IGN);
  if (!server.start()) {
    fprintf(stderr, "fake_bcserver: cannot make the pipes\n");
    return 1;
  }
  std::string control = hs::resolvePath("/tmp/bc_fake_ctl");
  mkfifo(control.c_str(), 0600);
  // O_RDWR keeps a writer open in this process, so the FIFO does not report end of file each time
  // an outside writer closes it.
  int fd = open(control.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
  printf("fake_bcserver ready\n");
  fflush(stdout);
  std::string pending;
  while (!gStop) {
    pollfd p{fd, POLLIN, 0};
    // poll ignores a negative descriptor, so without a FIFO only a signal ends the wait; with one,
    // gStop is looked at again after at most 200 ms.
    if (poll(&p, 1, fd >= 0 ? 200 : -1) <= 0) continue;
    char buf[512];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) continue;
    // One read may bring part of a line or several lines; the unfinished tail stays in pending
    // until its newline arrives.
    pending.append(buf, static_cast<size_t>(n));
    size_t nl;
    while ((nl = pending.find('\n')) != std::string::npos) {
      std::string line = pending.substr(0, nl);
      pending.erase(0, nl + 1);
      printf("control: %s -> %d\n", line.c_str(), server.control(line) ? 1 : 0);
      fflush(stdout);
    }
  }
  server.stop();
  return 0;
}
