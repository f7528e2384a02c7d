#include <chrono>
#include <thread>

#include "lib5347/timer.h"
#include "timer_core.h"

using lib5347::timer::TimerCore;

namespace {

uint64_t monotonicMs() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

TimerCore& core() {
  static TimerCore c(monotonicMs);
  return c;
}

// The timer thread waits for the armed interval on the monotonic clock and
// runs the expirations.
struct TimerThread {
  std::thread thread;
  bool stop = false;
};

TimerThread& timerThread() {
  static TimerThread t;
  return t;
}

void timerMain() {
  TimerCore& c = core();
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(c.protect());
      if (timerThread().stop) return;
      uint64_t at = 0;
      if (!c.dueAt(&at)) {
        c.armed().wait(lock);
        continue;
      }
      uint64_t now = monotonicMs();
      if (now < at) {
        c.armed().wait_for(lock, std::chrono::milliseconds(at - now));
        continue;
      }
    }
    c.runDue();
  }
}

void stopThread() {
  TimerThread& t = timerThread();
  if (!t.thread.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(core().protect());
    t.stop = true;
    core().armed().notify_all();
  }
  if (t.thread.get_id() == std::this_thread::get_id()) {
    t.thread.detach();
  } else {
    t.thread.join();
  }
}

}  // namespace

L5347_API int TM_Initialize(void) {
  stopThread();
  core().reset();
  timerThread().stop = false;
  timerThread().thread = std::thread(timerMain);
  return TM_SUCCESS;
}

L5347_API int TM_Create_Timer(TM_TCB* timer, const char* name, TM_EXPIRATION_ROUTINE routine,
                              uint32_t id, uint32_t initialTime, uint32_t rescheduleTime,
                              int enable) {
  return core().create(timer, name, routine, id, initialTime, rescheduleTime, enable);
}

L5347_API int TM_Control_Timer(TM_TCB* timer, int enable) {
  return core().control(timer, enable);
}

L5347_API int TM_Reset_Timer(TM_TCB* timer, TM_EXPIRATION_ROUTINE routine, uint32_t initialTime,
                             uint32_t rescheduleTime, int enable) {
  return core().resetTimer(timer, routine, initialTime, rescheduleTime, enable);
}

L5347_API int TM_Delete_Timer(TM_TCB* timer) {
  return core().remove(timer);
}

L5347_API uint32_t TM_Read_Timer(void) {
  return core().timeLeft();
}

L5347_API void TM_Remove(void) {
  stopThread();
}

L5347_API void TM_System_Protect(void) {
  core().protect().lock();
}

L5347_API void TM_System_Unprotect(void) {
  core().protect().unlock();
}

L5347_API int TM_Total_Timers(void) {
  return core().total();
}
