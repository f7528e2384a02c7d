#include "timer_core.h"

#include <cstring>
#include <vector>

namespace lib5347::timer {

namespace {
bool valid(const TM_TCB* t) {
  return t && t->id == TM_TIMER_ID;
}
bool badEnable(int enable) {
  return static_cast<unsigned>(enable) > 1;
}
}  // namespace

void TimerCore::reset() {
  {
    std::lock_guard<std::mutex> lock(createdMutex_);
    created_ = nullptr;
    total_ = 0;
  }
  std::lock_guard<std::mutex> lock(protect_);
  active_ = nullptr;
  busy_ = false;
  timerStart_ = 0;
  armed_ = false;
  interval_ = 0;
  armedAt_ = clock_();
  armedCv_.notify_all();
}

void TimerCore::arm(uint32_t interval) {
  interval_ = interval;
  armedAt_ = clock_();
  armed_ = true;
  armedCv_.notify_all();
}

uint32_t TimerCore::leftLocked() {
  if (!armed_ || interval_ == 0) return 0;
  uint64_t now = clock_();
  if (now < armedAt_) return 0;
  uint64_t elapsed = now - armedAt_;
  return elapsed >= interval_ ? 0 : static_cast<uint32_t>(interval_ - elapsed);
}

uint32_t TimerCore::timeLeft() {
  std::lock_guard<std::mutex> lock(protect_);
  return leftLocked();
}

// Inserts the node into the delta list. The interval timer is never armed
// with 0 (on the device that disarms it): a time of 0, which only an expired
// one-shot timer enabled again gets, waits for the next expiry and runs with
// it, or, with nothing armed, with the next timer that is started.
void TimerCore::start(TM_ACTIVE_NODE* node, uint32_t time) {
  if (!active_) {
    node->remaining = time;
    node->next = node->previous = node;
    active_ = node;
    timerStart_ = time;
    if (time != 0) arm(time);
    return;
  }
  if (!armed_ && !busy_) {
    // Only timers of time 0 wait: they run with this one, which leads.
    node->remaining = time;
    node->next = active_;
    node->previous = active_->previous;
    active_->previous->next = node;
    active_->previous = node;
    if (time != 0) {
      active_ = node;
      timerStart_ = time;
      arm(time);
    }
    return;
  }
  uint32_t left = leftLocked();
  if (!busy_) {
    uint32_t elapsed = timerStart_ > left ? timerStart_ - left : 0;
    active_->remaining = active_->remaining > elapsed ? active_->remaining - elapsed : 0;
    timerStart_ = left;
  }
  // A time of 0 joins the timers due at the head's expiry, after them.
  TM_ACTIVE_NODE* cur = time == 0 && !busy_ ? active_->next : active_;
  bool atEnd = cur == active_ && time == 0 && !busy_;
  while (!atEnd) {
    if (time < cur->remaining) break;
    time -= cur->remaining;
    cur = cur->next;
    if (cur == active_) atEnd = true;
  }
  node->remaining = time;
  // Before cur (or, at the end, before the head, which is after the tail).
  TM_ACTIVE_NODE* before = cur;
  node->next = before;
  node->previous = before->previous;
  before->previous->next = node;
  before->previous = node;
  if (!atEnd) {
    cur->remaining -= time;
    if (cur == active_) active_ = node;
  }
  if (!busy_ && active_->remaining <= timerStart_ && active_->remaining != 0) {
    timerStart_ = active_->remaining;
    if (active_->remaining < left || !armed_) arm(active_->remaining);
  }
}

void TimerCore::stop(TM_ACTIVE_NODE* node) {
  if (!node->next) return;  // not on the list
  if (node->next != active_) node->next->remaining += node->remaining;
  if (node->next == node) {
    active_ = nullptr;
  } else {
    node->previous->next = node->next;
    node->next->previous = node->previous;
    if (active_ == node) active_ = node->next;
  }
  node->next = node->previous = nullptr;
}

void TimerCore::enableLocked(TM_TCB* t) {
  t->enabled = 1;
  start(&t->active, t->expirations ? t->reschedule_time : t->initial_time);
}

int TimerCore::create(TM_TCB* t, const char* name, TM_EXPIRATION_ROUTINE routine, uint32_t id,
                      uint32_t initial, uint32_t reschedule, int enable) {
  if (!t) return TM_INVALID_TIMER;
  if (!routine) return TM_INVALID_FUNCTION;
  if (badEnable(enable)) return TM_INVALID_ENABLE;
  if (initial == 0) return TM_INVALID_TIME;
  std::memset(t->name, 0, sizeof t->name);
  if (name) std::strncpy(t->name, name, 6);
  t->expiration_routine = routine;
  t->expiration_id = id;
  t->initial_time = initial;
  t->reschedule_time = reschedule;
  t->enabled = 0;
  t->expirations = 0;
  t->created.previous = t->created.next = nullptr;
  t->active = TM_ACTIVE_NODE{0, t, nullptr, nullptr};
  {
    std::lock_guard<std::mutex> lock(createdMutex_);
    t->id = TM_TIMER_ID;
    CSC_Place_On_List(&created_, &t->created);
    ++total_;
  }
  if (enable == TM_ENABLE_TIMER) control(t, TM_ENABLE_TIMER);
  return TM_SUCCESS;
}

int TimerCore::control(TM_TCB* t, int enable) {
  if (!valid(t)) return TM_INVALID_TIMER;
  if (badEnable(enable)) return TM_INVALID_ENABLE;
  std::lock_guard<std::mutex> lock(protect_);
  if (enable == TM_ENABLE_TIMER && !t->enabled) {
    enableLocked(t);
  } else if (enable == TM_DISABLE_TIMER && t->enabled) {
    stop(&t->active);
    t->enabled = 0;
  }
  return TM_SUCCESS;
}

int TimerCore::resetTimer(TM_TCB* t, TM_EXPIRATION_ROUTINE routine, uint32_t initial,
                          uint32_t reschedule, int enable) {
  if (!valid(t)) return TM_INVALID_TIMER;
  if (!routine) return TM_INVALID_FUNCTION;
  if (badEnable(enable)) return TM_INVALID_ENABLE;
  if (initial == 0) return TM_INVALID_TIME;
  {
    std::lock_guard<std::mutex> lock(protect_);
    if (t->enabled) return TM_NOT_DISABLED;
    t->expiration_routine = routine;
    t->initial_time = initial;
    t->reschedule_time = reschedule;
    t->expirations = 0;
  }
  if (enable == TM_ENABLE_TIMER) control(t, TM_ENABLE_TIMER);
  return TM_SUCCESS;
}

int TimerCore::remove(TM_TCB* t) {
  if (!valid(t)) return TM_INVALID_TIMER;
  {
    std::lock_guard<std::mutex> lock(protect_);
    if (t->enabled) return TM_NOT_DISABLED;
    t->id = 0;
  }
  std::lock_guard<std::mutex> lock(createdMutex_);
  CSC_Remove_From_List(&created_, &t->created);
  --total_;
  return TM_SUCCESS;
}

int TimerCore::total() {
  std::lock_guard<std::mutex> lock(createdMutex_);
  return total_;
}

bool TimerCore::dueAt(uint64_t* at) {
  if (!armed_) return false;
  *at = armedAt_ + interval_;
  return true;
}

bool TimerCore::runDue() {
  std::unique_lock<std::mutex> lock(protect_);
  if (!armed_ || clock_() < armedAt_ + interval_) return false;
  armed_ = false;
  expire(lock);
  return true;
}

// Routines run one after another with the mutex given back, so they may start,
// stop and reset timers; the busy flag keeps their starts from re-arming.
void TimerCore::expire(std::unique_lock<std::mutex>& lock) {
  armedAt_ = clock_();
  busy_ = true;
  if (active_)
    active_->remaining = active_->remaining > timerStart_ ? active_->remaining - timerStart_ : 0;
  while (active_ && active_->remaining == 0) {
    TM_TCB* t = active_->timer;
    t->enabled = 0;
    ++t->expirations;
    stop(&t->active);
    if (t->reschedule_time != 0) {
      t->enabled = 1;
      start(&t->active, t->reschedule_time);
    }
    TM_EXPIRATION_ROUTINE routine = t->expiration_routine;
    uint32_t id = t->expiration_id;
    lock.unlock();
    if (routine) routine(id);
    lock.lock();
  }
  busy_ = false;
  if (active_) {
    timerStart_ = active_->remaining;
    arm(active_->remaining);
  }
}

std::vector<std::pair<TM_TCB*, uint32_t>> TimerCore::activeList() {
  std::lock_guard<std::mutex> lock(protect_);
  std::vector<std::pair<TM_TCB*, uint32_t>> out;
  if (!active_) return out;
  TM_ACTIVE_NODE* n = active_;
  do {
    out.emplace_back(n->timer, n->remaining);
    n = n->next;
  } while (n != active_);
  return out;
}

uint32_t TimerCore::timerStart() {
  std::lock_guard<std::mutex> lock(protect_);
  return timerStart_;
}

}  // namespace lib5347::timer
