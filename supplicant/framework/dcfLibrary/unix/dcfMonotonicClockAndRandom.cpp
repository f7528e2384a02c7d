#include "dcf/dcfMonotonicClockAndRandom.h"

#include <sys/random.h>
#include <time.h>

#include <cstdlib>
#include <cstring>

#include "crypto/dcfMD5.h"
#include "dcf/dcfException.h"
#include "dcf/dcfObject.h"
#include "dcf/dcfSecureZero.h"

// ---------------------------------------------------------------- clock

dcfMonotonicClock::dcfMonotonicClock() : m_nLast(0), m_nOffset(0), m_bStarted(false) {}

uint32_t dcfMonotonicClock::Advance(uint32_t raw) {
  os_mutex_guard guard(m_lock);
  if (m_bStarted && m_nLast > raw && static_cast<int32_t>(m_nLast - raw) >= 0) {
    m_nOffset += m_nLast - raw;
  }
  m_nLast = raw;
  m_bStarted = true;
  return raw + m_nOffset;
}

uint32_t dcfMonotonicClock::GetTime() {
  // The monotonic clock: setting the wall clock (the handset does after boot) must not move it.
  struct timespec ts;
  if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0) {
    dcfRaise(dcfUnsupportedPlatformException, "POSIX clock_gettime(CLOCK_MONOTONIC) method failed");
  }
  uint32_t raw =
      static_cast<uint32_t>(ts.tv_sec) * 1000u + static_cast<uint32_t>(ts.tv_nsec / 1000000L);
  return Advance(raw);
}

namespace {

// Built in this order before main: the clock, then the generator (which reads the clock). At
// exit the generator goes first.
dcfAutoPtr<dcfMonotonicClock> g_clock(new dcfMonotonicClock);
int g_staticObject;

}  // namespace

uint32_t dcfMonotonicClock::Now() {
  return g_clock->GetTime();
}

// ---------------------------------------------------------------- random generator

dcfRandom::dcfRandom() {
  Seed();
}

dcfRandom::~dcfRandom() {}

void dcfRandom::Seed() {
  dcfMD5 md5;
  uint32_t now = dcfMonotonicClock::Now();
  md5.Update(&now, sizeof(now));

  time_t t0 = time(nullptr);
  uint32_t count = 0;
  while (time(nullptr) == t0) ++count;
  md5.Update(&t0, sizeof(t0));
  md5.Update(&count, sizeof(count));

  // The kernel's generator fills the scratch area, so nothing uninitialised is read.
  byte scratch[32];
  memset(scratch, 0, sizeof(scratch));
  size_t got = 0;
  while (got < sizeof(scratch)) {
    ssize_t n = getrandom(scratch + got, sizeof(scratch) - got, 0);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  const void* scratchAddress = scratch;
  md5.Update(&scratchAddress, sizeof(scratchAddress));
  md5.Update(scratch, sizeof(scratch));

  const void* staticAddress = &g_staticObject;
  md5.Update(&staticAddress, sizeof(staticAddress));

  void* blocks[4];
  for (void*& b : blocks) {
    b = malloc(4);
    md5.Update(&b, sizeof(b));
  }

  byte digest[16];
  md5.Final(digest);
  m_stream.Seed(digest, sizeof(digest));
  for (void* b : blocks) free(b);
  dcfSecureZero(digest, sizeof(digest));
  dcfSecureZero(scratch, sizeof(scratch));
}

namespace {
dcfRandom g_random;
}  // namespace

void dcfRandom::Generate(void* buffer, size_t length) {
  os_mutex_guard guard(g_random.m_lock);
  g_random.m_stream.Read(static_cast<byte*>(buffer), length);
}
