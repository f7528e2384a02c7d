#include <pthread.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>

#include "lib5347/util.h"

namespace {

struct TaskStart {
  TaskEntry entry = nullptr;
  TaskEntryEx entryEx = nullptr;
  void* argument = nullptr;
};

void* taskMain(void* p) {
  TaskStart* s = static_cast<TaskStart*>(p);
  TaskStart copy = *s;
  delete s;
  if (copy.entry)
    copy.entry();
  else
    copy.entryEx(copy.argument);
  return nullptr;
}

unsigned long startTask(TaskStart* s) {
  pthread_t t;
  if (pthread_create(&t, nullptr, taskMain, s) != 0) {
    delete s;
    return 0;
  }
  return static_cast<unsigned long>(t);
}

}  // namespace

L5347_API int NU_Sleep(int ticks) {
  if (ticks <= 0) return 0;
  // Ticks are 10 ms. Counted in microseconds they would overflow the device's
  // 32-bit long after about 36 minutes, so the time is split here.
  struct timespec req = {ticks / 100, static_cast<long>(ticks % 100) * 10000000L};
  struct timespec rem;
  while (nanosleep(&req, &rem) != 0 && errno == EINTR) req = rem;
  return 0;
}

L5347_API int NU_Sleep_Usec(long microseconds) {
  if (microseconds < 0) return -1;
  struct timespec req = {microseconds / 1000000L, (microseconds % 1000000L) * 1000L};
  struct timespec rem;
  while (nanosleep(&req, &rem) != 0) {
    if (errno != EINTR) return -1;
    req = rem;
  }
  return 0;
}

L5347_API unsigned long SpawnTask(const char* /*name*/, TaskEntry entry, int /*stackSize*/,
                                  int /*priority*/, int /*flags*/) {
  if (!entry) return 0;
  auto* s = new TaskStart;
  s->entry = entry;
  return startTask(s);
}

L5347_API unsigned long SpawnTaskEx(const char* /*name*/, TaskEntryEx entry, int /*stackSize*/,
                                    int /*priority*/, int /*flags*/, int /*reserved*/,
                                    void* argument) {
  if (!entry) return 0;
  auto* s = new TaskStart;
  s->entryEx = entry;
  s->argument = argument;
  return startTask(s);
}

L5347_API void WatchdogStop(void) {
  syslog(LOG_ERR, "### watchdogstop\n");
  exit(-1);
}
