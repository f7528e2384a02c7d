// Shared by the barcode client's files.
#pragma once

#include <atomic>

namespace hs::barcode {
// Set by a started trigger, cleared by the next event.
extern std::atomic<bool> gScanPending;
void log(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
}  // namespace hs::barcode
