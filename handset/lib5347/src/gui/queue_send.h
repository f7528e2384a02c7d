#pragma once

#include <cstddef>
#include <cstdint>

#include "lib5347/fifo.h"

namespace hs::gui {

// Sends code (as 16 bits) with bytes as the payload, padded with zero bytes to
// whole words. Returns 0, or -1.
int sendBytes(const char* queue, int code, const uint8_t* bytes, size_t size);

}  // namespace hs::gui
