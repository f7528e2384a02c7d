// The framework's layer over POSIX threads: a mutex with a scoped guard, an auto-reset event
// with an optional time-out, and the deadline of timed waits.
#pragma once

#include <pthread.h>
#include <time.h>

#include <cstdint>

#include "dcf/dcfException.h"

// The one mutex attribute object of the process, created on first use and never destroyed.
class os_mutex_attributes {
 public:
  static pthread_mutexattr_t* Instance();
};

class os_mutex {
 public:
  os_mutex();
  virtual ~os_mutex();
  os_mutex(const os_mutex&) = delete;
  os_mutex& operator=(const os_mutex&) = delete;

  void lock();
  void unlock();
  // Informational only: set after a successful lock, cleared before unlock.
  bool is_held() const { return m_bHeld; }

 private:
  pthread_mutex_t m_mutex;
  bool m_bHeld;
};

class os_mutex_guard {
 public:
  explicit os_mutex_guard(os_mutex& mutex, bool lockNow = true);
  ~os_mutex_guard();
  os_mutex_guard(const os_mutex_guard&) = delete;
  os_mutex_guard& operator=(const os_mutex_guard&) = delete;

  void lock();
  void unlock();

 private:
  os_mutex* m_pMutex;
  bool m_bHeld;
};

// An absolute deadline for timed waits, on the monotonic clock.
class _dcfTimeOut {
 public:
  explicit _dcfTimeOut(uint32_t milliseconds);
  virtual ~_dcfTimeOut() {}
  const struct timespec& Deadline() const { return m_deadline; }
  // Adds a time-out to a reading of the clock.
  static struct timespec Add(struct timespec now, uint32_t milliseconds);

 private:
  struct timespec m_deadline;
};

// Event over a condition variable. With ManualReset false (the only form in use) a successful
// wait consumes the signal.
template <bool ManualReset>
class os_gate_event_base {
 public:
  os_gate_event_base();
  virtual ~os_gate_event_base();
  os_gate_event_base(const os_gate_event_base&) = delete;
  os_gate_event_base& operator=(const os_gate_event_base&) = delete;

  // Marks the event signalled and wakes one waiter. Never raises.
  void set();
  // Waits up to the time-out in milliseconds (-1: without limit). True when the event was
  // signalled; false on time-out or failure. Never raises.
  bool wait(int32_t milliseconds);

 private:
  void LockMutex();
  void UnlockMutex();

  bool m_bSignalled;
  pthread_condattr_t m_condAttr;
  pthread_cond_t m_cond;
  pthread_mutex_t m_mutex;
};

extern template class os_gate_event_base<false>;

class os_event : public os_gate_event_base<false> {
 public:
  os_event() {}
  ~os_event() override {}
};
