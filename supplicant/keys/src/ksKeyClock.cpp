#include "ksKeyClock.h"

#include <ctime>

#include "dcf/dcfMonotonicClockAndRandom.h"

namespace {

class ksSystemKeyClock : public ksKeyClock {
 public:
  uint32_t NowMs() override { return dcfMonotonicClock::Now(); }
  uint32_t WallSeconds() override { return static_cast<uint32_t>(time(nullptr)); }
};

}  // namespace

ksKeyClock& ksKeyClock::System() {
  static ksSystemKeyClock clock;
  return clock;
}
