#include "lib_glue.h"

#include <syslog.h>

#include "lib5347/profiles.h"
#include "lib5347/settings.h"
#include "lib5347/status.h"

namespace xferd {

namespace {
constexpr int kDefaultTraceLevel = LOG_NOTICE;
}  // namespace

bool readNetworkSettings(NetworkSettings* out) {
  *out = NetworkSettings{};
  if (getNetworkSettings(out) == 0) return true;
  *out = NetworkSettings{};
  return false;
}

bool readStatusInfo(StatusInfo* out) {
  *out = StatusInfo{};
  if (getStatusInfo(out) == 1) return true;
  *out = StatusInfo{};
  return false;
}

int traceLevel() {
  SyslogSettings settings{};
  if (getSyslogSettings(&settings) != 1) return kDefaultTraceLevel;
  int level = l5347::get(settings, l5347::syslogcfg::transferTraceLevel);
  return level > LOG_DEBUG ? LOG_DEBUG : level;
}

}  // namespace xferd
