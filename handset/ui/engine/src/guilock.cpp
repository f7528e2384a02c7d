// The GUI lock. Threads of handsetui share one process id, so the owner is a
// thread id.
#include "ui/guilock.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <syslog.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

namespace {

std::mutex gMutex;
std::atomic<long> gOwner{0};
int gDepth = 0;  // touched only by the owner

// The thread id is asked of the kernel once per thread: the lock is taken
// for every dictionary look-up while a screen is drawn.
thread_local long tSelf = 0;

void forgetSelf() {
  tSelf = 0;  // a forked child runs as a new thread
}

long self() {
  if (tSelf == 0) {
    static const int registered = pthread_atfork(nullptr, nullptr, forgetSelf);
    (void)registered;
    tSelf = static_cast<long>(syscall(SYS_gettid));
  }
  return tSelf;
}

}  // namespace

extern "C" {

void guiLock(void) {
  long me = self();
  if (gOwner.load() == me) {
    ++gDepth;
    return;
  }
  if (!gMutex.try_lock()) {
    syslog(LOG_INFO, "wait lock: %ld %ld", gOwner.load(), me);
    gMutex.lock();
  }
  gOwner.store(me);
  gDepth = 0;
}

void guiUnlock(void) {
  if (gOwner.load() != self()) return;
  if (gDepth > 0) {
    --gDepth;
    return;
  }
  gOwner.store(0);
  gMutex.unlock();
}

int guiTryLock(void) {
  const long me = self();
  if (gOwner.load() == me) {
    ++gDepth;
    return 1;
  }
  if (!gMutex.try_lock()) return 0;
  gOwner.store(me);
  gDepth = 0;
  return 1;
}

int guiLockHeld(void) {
  return gOwner.load() == self() ? 1 : 0;
}

}  // extern "C"
