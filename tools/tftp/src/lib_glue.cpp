#include "lib_glue.h"

#include <syslog.h>

#include "lib5347/settings.h"

namespace tftp {

namespace {
constexpr int kDefaultTraceLevel = LOG_NOTICE;
}  // namespace

int traceLevel() {
  SyslogSettings settings{};
  if (getSyslogSettings(&settings) != 1) return kDefaultTraceLevel;
  int level = l5347::get(settings, l5347::syslogcfg::transferTraceLevel);
  return level > LOG_DEBUG ? LOG_DEBUG : level;
}

int typeOfService() {
  VRTQSettings settings{};
  if (getVRTQSettings(&settings) != 1) return 0;
  return l5347::get(settings, l5347::vrtq::dscpConfig);
}

}  // namespace tftp
