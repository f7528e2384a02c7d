// The clock of the key handlers, injectable so that tests drive time.
#pragma once

#include <cstdint>

class ksKeyClock {
 public:
  virtual ~ksKeyClock() {}
  // Monotonic milliseconds (wraps after about 49.7 days).
  virtual uint32_t NowMs() = 0;
  // Wall-clock seconds (the SKEV entries' creation time).
  virtual uint32_t WallSeconds() = 0;
  // The process's monotonic clock and the system time.
  static ksKeyClock& System();
};
