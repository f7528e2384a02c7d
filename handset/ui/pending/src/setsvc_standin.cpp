// STAND-IN (setsvc): see setsvc_standin.h.
#include "ui/setsvc_standin.h"

#include <syslog.h>

#include <atomic>
#include <cstring>

namespace {
void once(std::atomic<bool>& flag, const char* what) {
  if (!flag.exchange(true)) syslog(LOG_INFO, "pending: %s is not built yet\n", what);
}
std::atomic<bool> gRing, gVersion, gPath, gRefresh, gFlags;
}  // namespace

extern "C" {

__attribute__((weak)) void GUI_SetHeadsetFlag(int) {
  once(gFlags, "GUI_SetHeadsetFlag");
}
__attribute__((weak)) void GUI_SetCurrentAudioPath(int) {
  once(gFlags, "GUI_SetCurrentAudioPath");
}

}  // extern "C"
