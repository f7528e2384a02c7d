// Test-only, loaded with LD_PRELOAD: the wall clock of the process starts at
// $HANDSET_FIXED_CLOCK (seconds since the epoch) when it is first read and runs
// on with the monotonic clock, and local time is UTC. Screenshots then show the
// same clock and dates on every run and every host. The monotonic clock, which
// time-outs use, is untouched.
#include <dlfcn.h>
#include <sys/time.h>
#include <time.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>

namespace {

using ClockGettime = int (*)(clockid_t, struct timespec*);

ClockGettime realClockGettime() {
  static ClockGettime real = reinterpret_cast<ClockGettime>(dlsym(RTLD_NEXT, "clock_gettime"));
  return real;
}

int64_t monotonicNs() {
  struct timespec t {};
  realClockGettime()(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Nanoseconds since the epoch on the fixed clock.
int64_t fixedNowNs() {
  static const int64_t start = [] {
    const char* v = std::getenv("HANDSET_FIXED_CLOCK");
    return (v ? std::strtoll(v, nullptr, 10) : 0) * 1000000000;
  }();
  static const int64_t base = monotonicNs();
  return start + (monotonicNs() - base);
}

bool isWallClock(clockid_t id) {
  return id == CLOCK_REALTIME || id == CLOCK_REALTIME_COARSE;
}

}  // namespace

extern "C" {

int clock_gettime(clockid_t id, struct timespec* ts) {
  if (!isWallClock(id) || !ts) return realClockGettime()(id, ts);
  const int64_t ns = fixedNowNs();
  ts->tv_sec = static_cast<time_t>(ns / 1000000000);
  ts->tv_nsec = static_cast<long>(ns % 1000000000);
  return 0;
}

int gettimeofday(struct timeval* tv, void*) {
  if (tv) {
    const int64_t ns = fixedNowNs();
    tv->tv_sec = static_cast<time_t>(ns / 1000000000);
    tv->tv_usec = static_cast<suseconds_t>(ns % 1000000000 / 1000);
  }
  return 0;
}

time_t time(time_t* out) {
  const time_t now = static_cast<time_t>(fixedNowNs() / 1000000000);
  if (out) *out = now;
  return now;
}

struct tm* localtime_r(const time_t* t, struct tm* out) {
  return gmtime_r(t, out);
}

struct tm* localtime(const time_t* t) {
  return gmtime(t);
}

}  // extern "C"
