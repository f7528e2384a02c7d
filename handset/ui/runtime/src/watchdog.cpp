// Software watchdog: the GUI task's one-second work re-arms the count; past
// the limit the stuck report tells guiwatch which process to end.
#include <fcntl.h>
#include <signal.h>
#include <syslog.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "hs/path.h"
#include "lib5347/init.h"
#include "lib5347/util.h"
#include "ui/appmgr.h"
#include "ui/guilock.h"
#include "ui/runtime.h"

namespace hs::ui {
void dumpTraceRing();
}

namespace {

std::atomic<unsigned> gCount{0};
std::atomic<int> gLimit{10};
std::atomic<uint32_t> gStamp{0};
// Claimed by the first reporter; written once the file is there.
std::atomic<bool> gReported{false};
std::atomic<bool> gWritten{false};
std::atomic<bool> gEngineReady{false};
std::atomic<bool> gStarted{false};
// Periods since the watchdog began.
std::atomic<unsigned> gSeconds{0};
// Resolved once, so the signal handler needs no allocation.
char gStuckPath[512];

void resolveStuckPath() {
  if (!gStuckPath[0]) hs_resolve_path(GUI_STUCK_PATH, gStuckPath, sizeof gStuckPath);
}

// Async-signal-safe: unlink, create exclusively (never through a link),
// write the decimal pid without a line end.
void writeStuckFile(int pid) {
  if (!gStuckPath[0]) return;
  unlink(gStuckPath);
  int fd = open(gStuckPath, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return;
  char digits[16];
  int n = 0;
  unsigned v = pid > 0 ? static_cast<unsigned>(pid) : 0;
  do {
    digits[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v && n < 15);
  char out[16];
  for (int i = 0; i < n; ++i) out[i] = digits[n - 1 - i];
  ssize_t w = write(fd, out, n);
  (void)w;
  close(fd);
}

int entryPid() {
  int pid = GUI_RegistryId("Entry");
  return pid > 0 ? pid : static_cast<int>(getpid());
}

void watchdogLoop(int periodMs) {
  GUI_RegisterThread("Watchdog");
  struct timespec next;
  clock_gettime(CLOCK_MONOTONIC, &next);
  for (;;) {
    next.tv_nsec += static_cast<long>(periodMs % 1000) * 1000000L;
    next.tv_sec += periodMs / 1000;
    while (next.tv_nsec >= 1000000000L) {
      next.tv_nsec -= 1000000000L;
      ++next.tv_sec;
    }
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr) != 0) {
    }
    GUI_WatchdogTick();
  }
}

}  // namespace

namespace hs::ui {
void reportStuckFromSignal() {
  if (gReported.exchange(true)) return;
  writeStuckFile(entryPid());
  gWritten = true;
}
}  // namespace hs::ui

extern "C" {

void GUI_StartWatchdog(int periodMs) {
  resolveStuckPath();
  if (gStarted.exchange(true)) return;
  if (periodMs <= 0) periodMs = 1000;
  std::thread(watchdogLoop, periodMs).detach();
}

void GUI_WatchdogTick(void) {
  resolveStuckPath();
  ++gCount;
  const unsigned seconds = ++gSeconds;
  gStamp = static_cast<uint32_t>(lib_getSystemClock(nullptr));
  if (seconds >= 11 && !gEngineReady) SendRestartEventToInit();
  if (gCount.load() > static_cast<unsigned>(gLimit.load())) {
    if (!gReported) syslog(LOG_ERR, "#Reset from watchdog");
    GUI_ReportStuck();
  }
}

void GUI_KickWatchdog(void) {
  gCount = 0;
  gLimit = 10;
}

void GUI_SetWatchdogLimit(int seconds) {
  gLimit = seconds;
}
int GUI_WatchdogLimit(void) {
  return gLimit;
}
unsigned GUI_WatchdogCount(void) {
  return gCount;
}
uint32_t GUI_WatchdogStamp(void) {
  return gStamp;
}
void GUI_SetEngineReady(int ready) {
  gEngineReady = ready != 0;
}
int GUI_StuckReported(void) {
  return gWritten ? 1 : 0;
}

void GUI_StuckAppsLine(char* out, int size) {
  void* apps[5] = {};
  // A stuck GUI task may hold the lock the application list is under.
  if (guiTryLock()) {
    const char* names[5] = {"basic", "settings", "skclog", "volume", "dxxml"};
    for (int i = 0; i < 5; ++i) apps[i] = GUI_FindApp(names[i]);
    guiUnlock();
  }
  std::snprintf(out, static_cast<size_t>(size), "#APPS: %p(%p %p %p %p %p)",
                static_cast<void*>(GUI_CurrentApp()), apps[0], apps[1], apps[2], apps[3], apps[4]);
}

void GUI_ReportStuck(void) {
  if (gReported.exchange(true)) return;
  resolveStuckPath();
  char apps[160];
  GUI_StuckAppsLine(apps, sizeof apps);
  syslog(LOG_ERR, "%s", apps);
  hs::ui::dumpTraceRing();
  writeStuckFile(entryPid());
  gWritten = true;
}

}  // extern "C"
