#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <syslog.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "hs/bytes.h"
#include "hs/device_paths.h"
#include "hs/devices.h"
#include "hs/handle_table.h"
#include "lib5347/timer.h"

namespace {

// What the driver's words name: the driver only ever sees a handle of this.
struct Registration {
  KTM_TIMER* block;
  KTM_CALLBACK callback;
  void* argument;
  uint32_t timerId;
};

struct Ktm {
  std::mutex m;
  int fd = -1;
  std::atomic<int> queue{-1};
  std::atomic<bool> stop{false};
  std::atomic<bool> down{false};  // the driver hung up or KTM_exit ran
  pthread_t thread{};
  bool threadRunning = false;
  hs::HandleTable<Registration> handles;
  std::map<KTM_TIMER*, uint32_t> byBlock;
};

Ktm& ktm() {
  static Ktm k;
  return k;
}

void* ktmThread(void*) {
  Ktm& k = ktm();
  int q = hs::devices::ioctl(k.fd, 15, nullptr);
  syslog(LOG_INFO, "KTM_AddTimerQue ...%x \n", q);
  if (q < 0) {
    k.down = true;
    return nullptr;
  }
  k.queue = q;
  errno = 0;
  if (nice(-25) == -1 && errno != 0) syslog(LOG_DEBUG, "KTM thread: niceness unchanged\n");
  int policy = 0;
  struct sched_param sp;
  pthread_getschedparam(pthread_self(), &policy, &sp);
  syslog(LOG_INFO, "KTM thread running, pid=%d, priority %d\n\r", getpid(), sp.sched_priority);
  while (!k.stop && !k.down) KTM_WaitTimer();
  return nullptr;
}

}  // namespace

L5347_API int KTM_Init(void) {
  Ktm& k = ktm();
  std::lock_guard<std::mutex> lock(k.m);
  if (k.fd >= 0) return 0;
  k.fd = hs::devices::open(HS_DEV_DSP, O_RDONLY | O_NONBLOCK | O_ASYNC);
  if (k.fd < 0) return -1;
  syslog(LOG_INFO, "KTM_init() dspTimerFd: %d", k.fd);
  k.stop = false;
  k.down = false;
  k.queue = -1;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setinheritsched(&attr, PTHREAD_EXPLICIT_SCHED);
  pthread_attr_setschedpolicy(&attr, SCHED_FIFO);
  struct sched_param sp;
  sp.sched_priority = sched_get_priority_max(SCHED_FIFO);
  pthread_attr_setschedparam(&attr, &sp);
  int rc = pthread_create(&k.thread, &attr, ktmThread, nullptr);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    // Without the right to real-time scheduling the thread still runs, at
    // normal priority.
    syslog(LOG_WARNING, "KTM thread: real-time priority refused (%d)\n", rc);
    rc = pthread_create(&k.thread, nullptr, ktmThread, nullptr);
  }
  if (rc != 0) {
    hs::devices::close(k.fd);
    k.fd = -1;
    return -1;
  }
  k.threadRunning = true;
  usleep(3000);
  return 0;
}

L5347_API int KTM_AddTimer(KTM_TIMER* timer, const char* name, uint32_t value1, uint32_t value2,
                           KTM_CALLBACK callback, void* argument, int verbose) {
  Ktm& k = ktm();
  if (!timer || !callback) {
    syslog(LOG_WARNING, "addTimer: %s exit - no callback function defined or ktm %d\n",
           name ? name : "", timer ? 1 : 0);
    return -1;
  }
  if (k.down) return -1;
  while (k.queue < 0) {
    if (k.down) return -1;
    syslog(LOG_INFO, "addTimer waits KTM_Init() to complete\n");
    usleep(3000);
  }
  std::memset(timer->name, 0, sizeof timer->name);
  if (name) std::strncpy(timer->name, name, KTM_NAME_SIZE - 1);
  uint32_t handle = k.handles.add(new Registration{timer, callback, argument, 0});
  uint8_t block[24];
  hs::ByteWriter w(block, sizeof block);
  w.u32le(handle);
  w.u32le(static_cast<uint32_t>(k.queue.load()));
  w.u32le(handle);
  w.u32le(value1);
  w.u32le(value2);
  w.u32le(handle);
  int rc = hs::devices::ioctl(k.fd, 10, block);
  if (rc < 0) {
    delete k.handles.take(handle);
    return rc;
  }
  timer->timer_id = hs::loadU32le(block);
  timer->verbose = verbose ? 1 : 0;
  {
    std::lock_guard<std::mutex> lock(k.m);
    if (Registration* r = k.handles.find(handle)) r->timerId = timer->timer_id;
    auto old = k.byBlock.find(timer);
    if (old != k.byBlock.end()) delete k.handles.take(old->second);
    k.byBlock[timer] = handle;
  }
  syslog(LOG_INFO, "addTimer -%s- to dsp driver, timer_id: %x \n", timer->name, timer->timer_id);
  return rc;
}

L5347_API int KTM_SetTimer(KTM_TIMER* timer, uint32_t oneShot, uint32_t period, uint32_t flags) {
  Ktm& k = ktm();
  if (!timer || k.fd < 0) {
    syslog(LOG_ERR, "No ktm %x or dspTimerFd %x \n", timer ? 1u : 0u, static_cast<unsigned>(k.fd));
    return -1;
  }
  if (timer->verbose)
    syslog(LOG_INFO, "setTimer -%s- id %x oneshot %u period %u flags %x\n", timer->name,
           timer->timer_id, oneShot, period, flags);
  uint8_t block[16];
  hs::ByteWriter w(block, sizeof block);
  w.u32le(timer->timer_id);
  w.u32le(oneShot);
  w.u32le(period);
  w.u32le(flags & 1);
  return hs::devices::ioctl(k.fd, 12, block);
}

L5347_API int KTM_DelTimer(KTM_TIMER* timer) {
  Ktm& k = ktm();
  if (!timer || k.fd < 0) return -1;
  syslog(LOG_INFO, "delTimer to dsp driver, timer_id: %x: %s\n", timer->timer_id, timer->name);
  {
    std::lock_guard<std::mutex> lock(k.m);
    auto it = k.byBlock.find(timer);
    if (it != k.byBlock.end()) {
      delete k.handles.take(it->second);
      k.byBlock.erase(it);
    }
  }
  return hs::devices::ioctlValue(k.fd, 11, timer->timer_id);
}

L5347_API int KTM_WaitTimer(void) {
  Ktm& k = ktm();
  int q = k.queue;
  if (k.fd < 0 || q < 0) return -1;
  uint8_t block[20] = {};
  hs::storeU32le(block, static_cast<uint32_t>(q));
  int rc = hs::devices::ioctl(k.fd, 13, block);
  hs::ByteReader r(block, sizeof block);
  uint32_t callbackWord = r.u32le();
  r.u32le();  // the argument word: the registration holds the argument
  uint32_t timerId = r.u32le();
  uint32_t blockWord = r.u32le();
  uint32_t event = r.u32le();
  if (rc != q) {
    if (!k.stop)
      syslog(LOG_WARNING, "KTM timedout: unsolistic timer id %x cbFunc: %x\n", timerId,
             callbackWord);
    return -1;
  }
  if (event == KTM_EVENT_HANGUP) {
    // The driver went away: driver timers stop; the process carries on.
    syslog(LOG_NOTICE, "KTM exit at signal POLLHUP\n");
    k.down = true;
    return -1;
  }
  Registration reg{nullptr, nullptr, nullptr, 0};
  {
    std::lock_guard<std::mutex> lock(k.m);
    Registration* found = k.handles.find(callbackWord);
    if (found && callbackWord == blockWord && found->timerId == timerId) reg = *found;
  }
  if (!reg.block || !reg.callback) {
    syslog(LOG_ERR, "NULL ktm %d or func_ptr %d\n", static_cast<int>(blockWord),
           static_cast<int>(callbackWord));
    return -1;
  }
  if (reg.block->verbose)
    syslog(LOG_INFO, "KTM timedout: -%s- id %x cbFunc: %x\n", reg.block->name, timerId,
           callbackWord);
  return reg.callback(reg.argument);
}

L5347_API void KTM_exit(void) {
  Ktm& k = ktm();
  std::unique_lock<std::mutex> lock(k.m);
  if (k.fd < 0) return;
  k.stop = true;
  int q = k.queue;
  if (q >= 0) {
    uint8_t block[4];
    hs::storeU32le(block, static_cast<uint32_t>(q));
    hs::devices::ioctl(k.fd, 16, block);
    syslog(LOG_INFO, "KTM_DelTimerQue ...%x \n", q);
  }
  bool running = k.threadRunning;
  pthread_t t = k.thread;
  k.threadRunning = false;
  lock.unlock();
  if (running) {
    if (pthread_equal(t, pthread_self()))
      pthread_detach(t);
    else
      pthread_join(t, nullptr);
  }
  lock.lock();
  for (auto& [block, handle] : k.byBlock) delete k.handles.take(handle);
  k.byBlock.clear();
  hs::devices::close(k.fd);
  k.fd = -1;
  k.queue = -1;
  k.down = true;
}
