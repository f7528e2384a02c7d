// Signal handling: the handler only writes the signal number to a self-pipe;
// a thread does the logging and the shutdown. SIGSEGV cannot wait for a
// thread: it writes the stuck report with async-signal-safe calls and ends
// the process by the default action.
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
}

namespace {

int gPipe[2] = {-1, -1};
void (*gOnTerm)(void);

void onSignal(int sig) {
  if (sig == SIGSEGV) {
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
