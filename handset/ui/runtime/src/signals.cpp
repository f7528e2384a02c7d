// Signal handling: the handler only writes the signal number to a self-pipe;
// a thread does the logging and the shutdown. SIGSEGV cannot wait for a
// thread: it writes the registry, the crash line and the trace ring to
// stderr and the stuck report, with async-signal-safe calls only (no stdio,
// syslog or allocation), and ends the process by the default action, so the
// parent sees the crash.
#include <fcntl.h>
#include <signal.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <initializer_list>
#include <thread>

#include "ui/runtime.h"

namespace hs::ui {
void reportStuckFromSignal();
const char* registryRow(int i, int* id);
int traceIndex();
void traceEntry(int i, int32_t out[4]);
void freezeTrace();
}  // namespace hs::ui

namespace {

// One line built on the stack and written with write(2).
class SafeLine {
 public:
  SafeLine& text(const char* t) {
    while (t && *t && n_ < static_cast<int>(sizeof buf_) - 1) buf_[n_++] = *t++;
    return *this;
  }
  // Right-aligned in at least width places, as "%4d" would.
  SafeLine& num(long v, int width = 0) {
    char digits[24];
    int k = 0;
    unsigned long u = v < 0 ? 0UL - static_cast<unsigned long>(v) : static_cast<unsigned long>(v);
    do {
      digits[k++] = static_cast<char>('0' + u % 10);
      u /= 10;
    } while (u);
    if (v < 0) digits[k++] = '-';
    for (int pad = width - k; pad > 0; --pad) text(" ");
    while (k > 0 && n_ < static_cast<int>(sizeof buf_) - 1) buf_[n_++] = digits[--k];
    return *this;
  }
  void write(int fd) {
    buf_[n_++] = '\n';
    const char* p = buf_;
    int left = n_;
    while (left > 0) {
      const ssize_t w = ::write(fd, p, static_cast<size_t>(left));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) break;
      p += w;
      left -= static_cast<int>(w);
    }
    n_ = 0;
  }

 private:
  char buf_[128];
  int n_ = 0;
};

void crashReport() {
  SafeLine line;
  for (int i = 0; i < GUI_REGISTRY_ROWS; ++i) {
    int id = 0;
    const char* name = hs::ui::registryRow(i, &id);
    line.text(name).text(":").num(id).write(STDERR_FILENO);
  }
  line.text("SIGSEGV received: ").num(getpid()).text("-").num(getppid()).write(STDERR_FILENO);
  hs::ui::freezeTrace();
  line.text("#TrackIndex:").num(hs::ui::traceIndex()).write(STDERR_FILENO);
  for (int i = 0; i < GUI_TRACE_ENTRIES; ++i) {
    int32_t e[4];
    hs::ui::traceEntry(i, e);
    line.num(i).text(": ").num(e[0]).text(" l=").num(e[1], 4).text(" msg=").num(e[2], 2);
    line.text(" tm=").num(e[3]).write(STDERR_FILENO);
  }
}

int gPipe[2] = {-1, -1};
void (*gOnTerm)(void);

void onSignal(int sig) {
  if (sig == SIGSEGV) {
    crashReport();
    hs::ui::reportStuckFromSignal();
    signal(SIGSEGV, SIG_DFL);
    raise(SIGSEGV);
    return;
  }
  const int saved = errno;
  unsigned char b = static_cast<unsigned char>(sig);
  ssize_t w = write(gPipe[1], &b, 1);
  (void)w;
  errno = saved;
}

void signalLoop() {
  for (;;) {
    unsigned char b;
    ssize_t n = read(gPipe[0], &b, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    switch (b) {
      case SIGHUP:
        GUI_LogRegistry();
        break;
      case SIGPIPE:
        syslog(LOG_ERR, "SIGPIPE received");
        break;
      case SIGTERM:
        if (gOnTerm) gOnTerm();
        // Other threads still run: no static destructors under them.
        _exit(0);
      default:
        break;
    }
  }
}

}  // namespace

extern "C" {

int GUI_InstallSignals(void (*onTerm)(void)) {
  if (gPipe[0] >= 0) return 0;
  if (pipe2(gPipe, O_CLOEXEC) != 0) return -1;
  fcntl(gPipe[1], F_SETFL, O_NONBLOCK);
  gOnTerm = onTerm;
  std::thread(signalLoop).detach();
  struct sigaction sa {};
  sa.sa_handler = onSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int s : {SIGTERM, SIGCHLD, SIGHUP, SIGSEGV, SIGPIPE}) sigaction(s, &sa, nullptr);
  signal(SIGUSR1, SIG_IGN);
  return 0;
}

}  // extern "C"
