// What the TFTP request daemon reads from the handset services library's
// settings, behind small calls (see lib_glue.cpp). The records are read
// through their field descriptors (lib5347/profiles.h, lib5347/status.h).
#pragma once

#include "lib5347/profiles.h"
#include "lib5347/status.h"

namespace xferd {

// The WLAN interface's network settings record (zeros when it cannot be
// read); false then.
bool readNetworkSettings(NetworkSettings* out);
// The status group (zeros when the store cannot be reached); false then.
bool readStatusInfo(StatusInfo* out);
// Trace level of the syslog settings (0..7).
int traceLevel();

}  // namespace xferd
