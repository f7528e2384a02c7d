// The network statistics record and its seconds-since-start word.
#include <stdlib.h>
#include <string.h>

#include <atomic>

#include "ui/runtime.h"

namespace {
std::atomic<uint8_t*> gRecord{nullptr};
}  // namespace

extern "C" {

uint8_t* GUI_AllocNetStats(void) {
  uint8_t* r = gRecord.load();
  if (r != nullptr) return r;
  auto* fresh = static_cast<uint8_t*>(calloc(1, GUI_NETSTATS_BYTES));
  if (fresh == nullptr) return nullptr;
  if (!gRecord.compare_exchange_strong(r, fresh)) {
    free(fresh);
    return r;
  }
  return fresh;
}

uint8_t* GUI_NetStats(void) {
  return gRecord.load();
}

// The word is in this process's own byte order: the record never leaves it.
void GUI_NetStatsSecond(void) {
  uint8_t* r = gRecord.load();
  if (r == nullptr) return;
  uint32_t seconds;
  memcpy(&seconds, r, sizeof seconds);
  ++seconds;
  memcpy(r, &seconds, sizeof seconds);
}

uint32_t GUI_NetStatsSeconds(void) {
  const uint8_t* r = gRecord.load();
  if (r == nullptr) return 0;
  uint32_t seconds;
  memcpy(&seconds, r, sizeof seconds);
  return seconds;
}

}  // extern "C"
