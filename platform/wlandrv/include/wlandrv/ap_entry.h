// The driver's access-point entries, as its access-point list and current
// access-point answers carry them: a 32-bit count, then up to 32 entries of 92
// bytes (the current access point is a list of one). Integers little-endian.
#pragma once

#include <cstddef>

namespace wlandrv {

constexpr size_t kApListSize = 2948;  // count word and 32 entries
constexpr size_t kApListCountAt = 0;
constexpr size_t kApListFirstEntry = 4;
constexpr size_t kApEntrySize = 92;
constexpr size_t kApListMaxEntries = (kApListSize - kApListFirstEntry) / kApEntrySize;

// Within an entry.
constexpr size_t kApBssidAt = 0;         // 6 bytes
constexpr size_t kApChannelAt = 8;       // u32
constexpr size_t kApRssiAt = 12;         // i32, dBm
constexpr size_t kApUtilizationAt = 16;  // u32, channel utilization
constexpr size_t kApNameAt = 20;         // text, NUL-terminated
constexpr size_t kApNameSize = 32;
constexpr size_t kApSsidAt = 52;  // text, NUL-terminated
constexpr size_t kApSsidSize = 33;

}  // namespace wlandrv
