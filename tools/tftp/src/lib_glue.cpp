#include "lib_glue.h"

#include <syslog.h>

#include "hs/bytes.h"
#include "lib5347/settings.h"

namespace tftp {

namespace {
constexpr size_t kSyslogTraceLevel = 4;
constexpr size_t kVrtqTos = 980;
constexpr int kDefaultTraceLevel = LOG_NOTICE;
}  // namespace

int traceLevel() {
  SyslogSettings settings{};
  if (getSyslogSettings(&settings) != 1) return kDefaultTraceLevel;
  int level = hs::ByteReader(settings.bytes, sizeof settings.bytes).u16leAt(kSyslogTraceLevel);
  return level > LOG_DEBUG ? LOG_DEBUG : level;
}

int typeOfService() {
  VRTQSettings settings{};
  if (getVRTQSettings(&settings) != 1) return 0;
  return hs::ByteReader(settings.bytes, sizeof settings.bytes).i32leAt(kVrtqTos);
}

}  // namespace tftp
