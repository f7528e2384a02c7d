// A point in time on CLOCK_MONOTONIC for bounded waits: every time-out of the
// system counts on this clock, which the wall-clock setting after boot does
// not move.
#pragma once

#include <time.h>

#include <cstdint>

namespace hs {

inline int64_t monotonicMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

inline int64_t monotonicNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Kept in nanoseconds so a wait never ends early by a rounded millisecond.
class Deadline {
 public:
  // ms from now; a negative ms never passes.
  explicit Deadline(int64_t ms) : end_(ms < 0 ? -1 : monotonicNs() + ms * 1000000) {}
  static Deadline never() { return Deadline(-1); }

  bool endless() const { return end_ < 0; }
  bool passed() const { return !endless() && monotonicNs() >= end_; }
  // The time left as a poll() time-out, rounded up: -1 without end, 0 once passed.
  int pollMs() const {
    if (endless()) return -1;
    int64_t left = end_ - monotonicNs();
    if (left <= 0) return 0;
    int64_t ms = (left + 999999) / 1000000;
    return ms > INT32_MAX ? INT32_MAX : static_cast<int>(ms);
  }

 private:
  int64_t end_;
};

}  // namespace hs
