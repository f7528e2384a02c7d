// The process-wide millisecond clock that never runs backwards, and the random generator that
// all of the supplicant's own random bytes come from.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dcf/dcfPosixLocks.h"
#include "dcfMD5Stream.h"

class dcfMonotonicClock {
 public:
  dcfMonotonicClock();
  virtual ~dcfMonotonicClock() {}

  // Milliseconds of the process-wide clock; wraps after about 49.7 days.
  static uint32_t Now();
  // One reading of this clock object.
  uint32_t GetTime();
  // Folds one raw millisecond reading into the clock: a backward step is absorbed into the
  // offset, so the value never falls below the last one.
  uint32_t Advance(uint32_t raw);
  uint32_t GetOffset() const { return m_nOffset; }

 private:
  uint32_t m_nLast;
  uint32_t m_nOffset;
  bool m_bStarted;
  os_mutex m_lock;
};

class dcfRandom {
 public:
  dcfRandom();
  ~dcfRandom();
  // Fills the buffer from the process-wide generator; never fails.
  static void Generate(void* buffer, size_t length);

 private:
  void Seed();
  os_mutex m_lock;
  dcfMD5Stream m_stream;
};
