/*
 * Implements the framework's mutex, scoped guard, interlocked counters, deadline arithmetic and
 * event on top of pthread calls. Result codes are turned into framework exceptions or reports, and
 * the event's set and wait handle those exceptions themselves and answer by returning. One lazily
 * created attribute object serves the mutexes of both os_mutex and the event. The counters share a
 * single process-wide os_mutex, taken through a guard for the length of one addition or
 * subtraction. An event combines a flag, a condition variable and a mutex: set raises the flag,
 * and wait sleeps until it sees the flag and then takes it down.
 */
#include "dcf/dcfPosixLocks.h"

#include <errno.h>

#include <new>

#include "dcf/dcfAssert.h"
#include "dcf/os.h"

// The initializer runs once, under the language's guarantee for local statics. A failed creation
// is remembered as null, so later calls raise as well and do not try again.
pthread_mutexattr_t* os_mutex_attributes::Instance() {
  // Error-checking mutexes: a second lock by the holder or an unlock by another thread is
  // reported instead of hanging or corrupting the mutex.
  static pthread_mutexattr_t* _pSingleton = [] {
    pthread_mutexattr_t* p = new (std::nothrow) pthread_mutexattr_t;
    if (p != nullptr) {
      if (pthread_mutexattr_init(p) != 0) {
        // Plain delete is enough here: the attribute object was never initialized, so there is
        // nothing for pthread_mutexattr_destroy to undo.
        delete p;
        return static_cast<pthread_mutexattr_t*>(nullptr);
      }
      pthread_mutexattr_settype(p, PTHREAD_MUTEX_ERRORCHECK);
    }
    return p;
  }();
  if (_pSingleton == nullptr) {
    dcfRaise(dcfOutOfMemoryException, "_pSingleton != NULL");
  }
  return _pSingleton;
}

// ---------------------------------------------------------------- os_mutex

os_mutex::os_mutex() : m_bHeld(false) {
  // Failures of the shared attributes and of pthread_mutex_init both end up in the handler below,
  // so a caller sees one exception type, dcfUnavailableResourceException, whatever the cause. The
  // destructor does not run for a constructor that raises, so it never meets an uninitialized
  // m_mutex.
  try {
    int rc = pthread_mutex_init(&m_mutex, os_mutex_attributes::Instance());
    if (rc == EINVAL) {
      dcfRaise(dcfRangeException, "invalid mutex parameters");
    } else if (rc != 0) {
      dcfRaise(dcfUnsupportedPlatformException,
               "POSIX pthread_mutex_init returned unknown result code");
    }
  } catch (dcfException& e) {
    dcfHandle(e);
    dcfRaise(dcfUnavailableResourceException,
             "could not create os_mutex through the POSIX implementation");
  }
}

os_mutex::~os_mutex() {
  (void)pthread_mutex_destroy(&m_mutex);
}

void os_mutex::lock() {
  int rc = pthread_mutex_lock(&m_mutex);
  if (rc == 0) {
    m_bHeld = true;
  } else if (rc == EINVAL) {
    dcfReport<dcfTargetUninitializedException>("unitialized os_mutex used by os_mutex::lock",
                                               __FILE__, __LINE__);
    m_bHeld = true;
  } else if (rc == EDEADLK) {
    dcfRaise(dcfSequenceException, "deadlock: already held os_mutex used by os_mutex::lock");
  } else {
    dcfRaise(dcfUnsupportedPlatformException,
             "unknown result code from POSIX pthread_mutex_lock()");
  }
}

void os_mutex::unlock() {
  // Cleared while the mutex is still owned. Once it is released another thread may lock it and set
  // the flag, and a later write from here would overwrite that thread's value.
  m_bHeld = false;
  int rc = pthread_mutex_unlock(&m_mutex);
  if (rc == 0) return;
  if (rc == EINVAL) {
    dcfReport<dcfTargetUninitializedException>("unitialized os_mutex used by os_mutex::unlock",
                                               __FILE__, __LINE__);
  } else if (rc == EPERM) {
    dcfRaise(dcfSequenceException, "tried to unlock a mutex not currently held");
  } else {
    dcfRaise(dcfUnsupportedPlatformException,
             "unknown result code from POSIX pthread_mutex_unlock()");
  }
}

// ---------------------------------------------------------------- os_mutex_guard

os_mutex_guard::os_mutex_guard(os_mutex& mutex, bool lockNow) : m_pMutex(&mutex), m_bHeld(false) {
  if (lockNow) lock();
}

// Does nothing when unlock was already called or the lock was never taken. Destructors are
// implicitly noexcept, so an exception escaping from the unlock would terminate the process; it is
// handled here instead.
os_mutex_guard::~os_mutex_guard() {
  try {
    unlock();
  } catch (dcfException& e) {
    dcfHandle(e);
  }
}

void os_mutex_guard::lock() {
  if (m_bHeld) return;
  m_pMutex->lock();
  // Set only after the mutex call returned: if lock raises, the guard stays not held and its
  // destructor leaves the mutex alone.
  m_bHeld = true;
}

void os_mutex_guard::unlock() {
  if (!m_bHeld) return;
  // Cleared before the call so that an unlock that raises is not attempted a second time by the
  // destructor.
  m_bHeld = false;
  m_pMutex->unlock();
}

// ---------------------------------------------------------------- global lock and counters

os_mutex& os_GlobalLock() {
  // Never destroyed: objects released by other static destructors at exit
  // still take it.
  static os_mutex* dcfGlobalLock = new os_mutex;
  return *dcfGlobalLock;
}

namespace {
// Built before main so that the first counter change does not race its creation.
struct GlobalLockInit {
  GlobalLockInit() { (void)os_GlobalLock(); }
} g_globalLockInit;
}  // namespace

int32_t os_InterlockedIncrement(int32_t* pl) {
  dcfAssertExists(pl != NULL);
  os_mutex_guard guard(os_GlobalLock());
  // The return value is computed before the guard's destructor releases the lock, so it is the
  // value this call produced. Reading *pl after the release could show another thread's change.
  return ++*pl;
}

int32_t os_InterlockedDecrement(int32_t* pl) {
  dcfAssertExists(pl != NULL);
  os_mutex_guard guard(os_GlobalLock());
  // As above, the result belongs to this call alone: two threads that both decrement a count of 2
  // receive 1 and 0, never the same number.
  return --*pl;
}

// ---------------------------------------------------------------- _dcfTimeOut

struct timespec _dcfTimeOut::Add(struct timespec now, uint32_t ms) {
  // Whole seconds are split off first so the nanosecond product stays at 999000000 or less, which
  // fits even a 32-bit long. For 2500 ms added to 10 s 700000000 ns, this gives 12 s 1200000000
  // ns.
  if (ms >= 1000) {
    now.tv_sec += ms / 1000;
    now.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
  } else {
    now.tv_nsec += static_cast<long>(ms) * 1000000L;
  }
  // Carries the excess into seconds, since pthread_cond_timedwait rejects a nanosecond field of
  // 1000000000 or more. The example becomes 13 s 200000000 ns. With a normalized clock reading the
  // loop runs at most once.
  while (now.tv_nsec >= 1000000000L) {
    now.tv_nsec -= 1000000000L;
    now.tv_sec += 1;
  }
  return now;
}

_dcfTimeOut::_dcfTimeOut(uint32_t milliseconds) {
  struct timespec now;
  int nResult = clock_gettime(CLOCK_MONOTONIC, &now);
  dcfAssert(nResult == 0);
  // The deadline is fixed once, at construction. A wait that wakes early and sleeps again uses the
  // same end point and does not start its time-out over.
  m_deadline = Add(now, milliseconds);
}

// ---------------------------------------------------------------- os_gate_event_base

template <bool ManualReset>
os_gate_event_base<ManualReset>::os_gate_event_base() : m_bSignalled(false) {
  // These record how far construction got. A constructor that raises gets no destructor call, so
  // the outer handler must release exactly the parts that exist.
  bool attrBuilt = false;
  bool condBuilt = false;
  try {
    int rc = pthread_condattr_init(&m_condAttr);
    if (rc == ENOMEM) {
      dcfRaise(dcfOutOfMemoryException, "condition variable attributes could not be created");
    } else if (rc != 0) {
      dcfRaise(dcfUnsupportedPlatformException,
               "unknown result code from POSIX pthread_condattr_init()");
    }
    attrBuilt = true;
    // Deadlines are on the monotonic clock: setting the wall clock must not stretch a wait.
    (void)pthread_condattr_setclock(&m_condAttr, CLOCK_MONOTONIC);

    rc = pthread_cond_init(&m_cond, &m_condAttr);
    if (rc == EFAULT) {
      dcfRaise(dcfTargetDoesNotExistException,
               "trying to pthread_cond_init something that is not a condition variable");
    } else if (rc == EINVAL) {
      dcfRaise(dcfRangeException, "invalid condition variable attributes in pthread_cond_init");
    } else if (rc == ENOSYS) {
      dcfRaise(dcfUnsupportedPlatformException,
               "POSIX pthread_cond_init() is not supported on this platform.");
    } else if (rc != 0) {
      dcfRaise(dcfUnsupportedPlatformException,
               "unknown result code from POSIX pthread_cond_init()");
    }
    condBuilt = true;

    try {
      rc = pthread_mutex_init(&m_mutex, os_mutex_attributes::Instance());
      if (rc == EFAULT) {
        dcfRaise(dcfTargetDoesNotExistException,
                 "trying to pthread_mutex_init something that is not a mutex");
      } else if (rc == EINVAL) {
        dcfRaise(dcfRangeException, "invalid mutex attributes in pthread_mutex_init");
      } else if (rc == ENOSYS) {
        dcfRaise(dcfUnsupportedPlatformException,
                 "POSIX pthread_mutex_init() is not supported on this platform.");
      } else if (rc != 0) {
        dcfRaise(dcfUnsupportedPlatformException,
                 "unknown result code from POSIX pthread_mutex_init()");
      }
    } catch (dcfException& e) {
      (void)pthread_cond_destroy(&m_cond);
      // The condition variable is already destroyed at this point; clearing the flag keeps the
      // outer handler, reached by the rethrow, from destroying it twice.
      condBuilt = false;
      dcfAddLevel(e, __FILE__, __LINE__, "tried to clean up condition variable");
      throw;
    }
  } catch (dcfException& e) {
    if (condBuilt) (void)pthread_cond_destroy(&m_cond);
    if (attrBuilt) (void)pthread_condattr_destroy(&m_condAttr);
    dcfHandle(e);
    dcfRaise(dcfUnavailableResourceException,
             "could not create os_gate_event_base through the POSIX implementation");
  }
}

template <bool ManualReset>
os_gate_event_base<ManualReset>::~os_gate_event_base() {
  // No thread may still be waiting when the event is destroyed. Problems are reported, not raised,
  // because this is a destructor, and the remaining parts are still destroyed after a report.
  int rc = pthread_cond_destroy(&m_cond);
  if (rc == EBUSY) {
    dcfReport<dcfSequenceException>("condition variable currently used but being destroyed",
                                    __FILE__, __LINE__);
  } else if (rc == EINVAL) {
    dcfReport<dcfTargetDoesNotExistException>(
        "condition variable was not created but being destroyed", __FILE__, __LINE__);
  } else if (rc != 0) {
    dcfReport<dcfUnsupportedPlatformException>("pthread_cond_destroy returned unknown result code",
                                               __FILE__, __LINE__);
  }
  (void)pthread_condattr_destroy(&m_condAttr);
  rc = pthread_mutex_destroy(&m_mutex);
  if (rc == EINVAL) {
    dcfReport<dcfTargetDoesNotExistException>("tried to destroy non-existent mutex", __FILE__,
                                              __LINE__);
  } else if (rc != 0) {
    dcfReport<dcfUnsupportedPlatformException>("unknown result code from pthread_mutex_destroy",
                                               __FILE__, __LINE__);
  }
}

template <bool ManualReset>
void os_gate_event_base<ManualReset>::LockMutex() {
  int rc = pthread_mutex_lock(&m_mutex);
  if (rc == 0) return;
  if (rc == EAGAIN || rc == EDEADLK) {
    (void)pthread_mutex_unlock(&m_mutex);
    dcfRaise(dcfSequenceException, "deadlock (mutex already held) detected on pthread_mutex_lock");
  } else if (rc == EFAULT) {
    dcfRaise(dcfTargetUninitializedException, "attempted to lock an invalid mutex");
  } else {
    dcfRaise(dcfUnsupportedPlatformException,
             "unknown result code from POSIX pthread_mutex_lock()");
  }
}

template <bool ManualReset>
void os_gate_event_base<ManualReset>::UnlockMutex() {
  int rc = pthread_mutex_unlock(&m_mutex);
  if (rc == 0) return;
  if (rc == EPERM) {
    dcfRaise(dcfUnexpectedCallException, "attempted to unlock a mutex we don't hold");
  } else {
    dcfRaise(dcfUnsupportedPlatformException,
             "unknown result code from POSIX pthread_mutex_unlock()");
  }
}

template <bool ManualReset>
void os_gate_event_base<ManualReset>::set() {
  try {
    LockMutex();
  } catch (dcfException& e) {
    dcfHandle(e);
    return;
  }
  // Changed under the mutex, so a waiter cannot test the flag, miss this change and then go to
  // sleep. The flag also keeps a signal that arrives when nobody waits; several sets before the
  // next wait count as one.
  m_bSignalled = true;
  int rc = pthread_cond_signal(&m_cond);
  if (rc != 0) {
    // The mutex is released before the failure is reported, otherwise later set and wait calls
    // would block on it.
    try {
      UnlockMutex();
    } catch (dcfException& e) {
      dcfHandle(e);
    }
    if (rc == EINVAL) {
      dcfReport<dcfTargetUninitializedException>(
          "pthread_cond_signal called on uninitialized condition variable", __FILE__, __LINE__);
    } else {
      dcfReport<dcfUnsupportedPlatformException>(
          "POSIX pthread_cond_signal returned unknown result code", __FILE__, __LINE__);
    }
    return;
  }
  try {
    UnlockMutex();
  } catch (dcfException& e) {
    dcfHandle(e);
  }
}

template <bool ManualReset>
bool os_gate_event_base<ManualReset>::wait(int32_t milliseconds) {
  try {
    LockMutex();
  } catch (dcfException& e) {
    dcfHandle(e);
    return false;
  }
  try {
    if (milliseconds < 0) {
      // The flag is tested before sleeping, so an earlier set returns at once. It is tested again
      // after each wake-up, because condition variables may wake without a signal and another
      // waiter may have consumed it first.
      while (!m_bSignalled) {
        int rc = pthread_cond_wait(&m_cond, &m_mutex);
        if (rc == EINVAL) {
          (void)pthread_mutex_unlock(&m_mutex);
          dcfRaise(dcfSequenceException, "pthread_cond_wait terminated with EINVAL (see errno.h)");
        } else if (rc != 0) {
          (void)pthread_mutex_unlock(&m_mutex);
          dcfRaise(dcfUnsupportedPlatformException,
                   "POSIX pthread_cond_wait returned unknown result code");
        }
      }
    } else {
      // A time-out of 0 makes this a poll: a set flag gives true at once, otherwise the deadline
      // has already passed and the timed wait ends with ETIMEDOUT.
      _dcfTimeOut timeOut(static_cast<uint32_t>(milliseconds));
      while (!m_bSignalled) {
        int rc = pthread_cond_timedwait(&m_cond, &m_mutex, &timeOut.Deadline());
        if (rc == ETIMEDOUT) {
          // pthread_cond_timedwait returns with the mutex locked again even on a time-out, so it
          // must be unlocked on this path too.
          UnlockMutex();
          return false;
        } else if (rc == EINVAL) {
          (void)pthread_mutex_unlock(&m_mutex);
          dcfRaise(dcfSequenceException, "pthread_cond_timedwait returned EINVAL (see errno.h)");
        } else if (rc != 0) {
          (void)pthread_mutex_unlock(&m_mutex);
          dcfRaise(dcfUnsupportedPlatformException,
                   "POSIX pthread_cond_wait returned unknown result code");
        }
      }
    }
    // Still under the mutex, so one set satisfies one wait: of two threads woken together, the
    // first clears the flag and the second finds it false and sleeps on.
    if (!ManualReset) m_bSignalled = false;
    UnlockMutex();
    return true;
  } catch (dcfException& e) {
    // The paths that raise in the loops have already unlocked the mutex, so this handler must not
    // do it again.
    dcfHandle(e);
    return false;
  }
}

// The member definitions are visible only in this source, and the header declares this
// instantiation extern. Using the true form elsewhere would need its own instantiation here.
template class os_gate_event_base<false>;
