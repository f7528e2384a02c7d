#include "lib_glue.h"

#include <syslog.h>

#include <cstring>

#include "lib5347/profiles.h"
#include "lib5347/settings.h"
#include "lib5347/status.h"

namespace xferd {

namespace {
constexpr int kDefaultTraceLevel = LOG_NOTICE;
static_assert(kNetworkSettingsSize == NETWORK_SETTINGS_SIZE, "network record size");
static_assert(kStatusInfoSize == CFG_STATUS_SIZE, "status record size");
}  // namespace

bool readNetworkSettings(uint8_t* out) {
  NetworkSettings settings{};
  bool ok = getNetworkSettings(&settings) == 0;
  std::memcpy(out, ok ? settings.bytes : NetworkSettings{}.bytes, kNetworkSettingsSize);
  return ok;
}

bool readStatusInfo(uint8_t* out) {
  StatusInfo status{};
  bool ok = getStatusInfo(&status) == 1;
  std::memcpy(out, ok ? status.bytes : StatusInfo{}.bytes, kStatusInfoSize);
  return ok;
}

int traceLevel() {
  SyslogSettings settings{};
  if (getSyslogSettings(&settings) != 1) return kDefaultTraceLevel;
  int level = l5347::get(settings, l5347::syslogcfg::transferTraceLevel);
  return level > LOG_DEBUG ? LOG_DEBUG : level;
}

}  // namespace xferd
