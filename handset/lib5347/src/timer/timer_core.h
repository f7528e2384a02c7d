// The application timers' state and algorithms, apart from the thread and the
// clock that drive them, so the delta list can be driven by an injected clock.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include "lib5347/timer.h"

namespace lib5347::timer {

class TimerCore {
 public:
  // Milliseconds of a monotonic clock.
  using Clock = std::function<uint64_t()>;
  explicit TimerCore(Clock clock) : clock_(std::move(clock)) {}

  // Empties both lists and the armed interval (TM_Initialize).
  void reset();

  int create(TM_TCB* t, const char* name, TM_EXPIRATION_ROUTINE routine, uint32_t id,
             uint32_t initial, uint32_t reschedule, int enable);
  int control(TM_TCB* t, int enable);
  int resetTimer(TM_TCB* t, TM_EXPIRATION_ROUTINE routine, uint32_t initial, uint32_t reschedule,
                 int enable);
  int remove(TM_TCB* t);
  uint32_t timeLeft();
  int total();

  // Runs the expiry when the armed interval has passed; true when it ran.
  bool runDue();
  // The moment (clock ms) the armed interval passes; false when none is armed.
  bool dueAt(uint64_t* at);

  // For tests: the active list's deltas from the head, and the armed interval.
  std::vector<std::pair<TM_TCB*, uint32_t>> activeList();
  uint32_t timerStart();

  std::mutex& protect() { return protect_; }
  // Signalled whenever the armed interval changes.
  std::condition_variable& armed() { return armedCv_; }

 private:
  void start(TM_ACTIVE_NODE* node, uint32_t time);
  void stop(TM_ACTIVE_NODE* node);
  void arm(uint32_t interval);
  uint32_t leftLocked();
  void enableLocked(TM_TCB* t);
  void expire(std::unique_lock<std::mutex>& lock);

  Clock clock_;
  std::mutex createdMutex_;
  CSC_NODE* created_ = nullptr;
  int total_ = 0;

  std::mutex protect_;
  std::condition_variable armedCv_;
  TM_ACTIVE_NODE* active_ = nullptr;
  uint32_t timerStart_ = 0;
  bool busy_ = false;
  bool armed_ = false;
  uint32_t interval_ = 0;
  uint64_t armedAt_ = 0;
};

}  // namespace lib5347::timer
