// What the TFTP request daemon reads from the handset services library's
// settings, behind small calls (see lib_glue.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

namespace xferd {

constexpr size_t kNetworkSettingsSize = 364;
constexpr size_t kStatusInfoSize = 260;

// The WLAN interface's network settings record; false when it cannot be read.
bool readNetworkSettings(uint8_t* out);
// The status group; false when the store cannot be reached.
bool readStatusInfo(uint8_t* out);
// Trace level of the syslog settings (0..7).
int traceLevel();

}  // namespace xferd
