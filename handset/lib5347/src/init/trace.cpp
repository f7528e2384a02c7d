#include <syslog.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>

#include "lib5347/cfgstore.h"
#include "lib5347/evmgr.h"
#include "lib5347/init.h"
#include "lib5347/settings.h"

using namespace l5347;

namespace {
std::atomic<int> traceModule{0};
}

L5347_API int Trace(int level, const char* format, ...) {
  if (!format) return 0;
  char buf[1024];
  va_list ap;
  va_start(ap, format);
  int n = vsnprintf(buf, sizeof buf, format, ap);
  va_end(ap);
  syslog(level, "%s", buf);
  return n;
}

L5347_API int setTraceLevel(void) {
  SyslogSettings group{};
  if (getCfgData(group.bytes, 0, CFG_SYSLOG, 0) != 1) return -1;
  const int module = traceModule;
  if (module < 0 || module >= static_cast<int>(syslogcfg::moduleLevel.count)) return -1;
  int level = get(group, syslogcfg::moduleLevel(module));
  syslog(LOG_DEBUG, "Setting my trace level to %d\n", level);
  setlogmask(level + 1 >= 32 ? ~0 : (1 << (level + 1)) - 1);
  return level;
}

L5347_API void handleSyslogChangeEvent(FifoMsg* event) {
  if (!event) return;
  if (event->type != EVMGR_CLASS_CONFIG) {
    syslog(LOG_ERR, "Unknown event received");
    return;
  }
  if (event->count > 0 && event->words[0] == 7) setTraceLevel();
}

L5347_API int syslog_init(int module) {
  if (module < 0 || module >= static_cast<int>(syslogcfg::moduleLevel.count)) return -1;
  traceModule = module;
  setTraceLevel();
  return subscribeToEventManager(EVMGR_CLASS_CONFIG, handleSyslogChangeEvent);
}
