#include "secd/sec_log.h"

#include <syslog.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

struct Switches {
  bool fileLine = false;
  bool debug = false;
  bool verbose = false;
  bool info = false;
  bool useSyslog = false;
};
Switches g_sw;
std::string g_progName;

// The line announced by secLog_begin, per thread.
struct Pending {
  int level = 0;
  const char* file = "";
  int line = 0;
  const char* function = "";
};
thread_local Pending t_pending;

const char* typeName(int level) {
  static const char* const names[] = {"GENR", "VERB", "INFO", "DBUG", "SYSL", "WARN", "EROR"};
  if (level < 1 || level > 7) return "<TYPE ?!>";
  return names[level - 1];
}

int priorityOf(int level) {
  switch (level) {
    case SECLOG_VERB:
    case SECLOG_DBUG:
      return LOG_DEBUG;
    case SECLOG_INFO:
      return LOG_INFO;
    case SECLOG_WARN:
      return LOG_WARNING;
    case SECLOG_EROR:
      return LOG_ERR;
    default:
      return LOG_NOTICE;
  }
}

void writeOut(const char* text) {
  std::fputs(text, stdout);
  std::fflush(stdout);
}

const std::string& progNameForPrint() {
  if (g_progName.empty()) g_progName = "pid_" + std::to_string(getpid());
  return g_progName;
}

}  // namespace

bool secLog_begin(int level, const char* file, int line, const char* function) {
  if ((level == SECLOG_VERB && !g_sw.verbose) || (level == SECLOG_INFO && !g_sw.info) ||
      (level == SECLOG_DBUG && !g_sw.debug))
    return false;
  t_pending = Pending{level, file ? file : "", line, function ? function : ""};
  return true;
}

void secLog_print(const char* format, ...) {
  char text[256];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  const Pending& p = t_pending;
  const char* type = typeName(p.level);
  bool loud = p.level == SECLOG_WARN || p.level == SECLOG_EROR;
  const std::string& prog = progNameForPrint();
  char line[512];
  if (g_sw.fileLine) {
    if (g_sw.useSyslog)
      std::snprintf(line, sizeof line, "%s:%s[%d]:%s: %s\n", type, p.file, p.line, p.function,
                    text);
    else
      std::snprintf(line, sizeof line, "%s:%s:%s[%d]:%s: %s\n", prog.c_str(), type, p.file, p.line,
                    p.function, text);
  } else if (g_sw.useSyslog) {
    if (loud)
      std::snprintf(line, sizeof line, "%s:%s: %s\n", type, p.function, text);
    else
      std::snprintf(line, sizeof line, "%s: %s\n", p.function, text);
  } else {
    if (loud)
      std::snprintf(line, sizeof line, "%s:%s:%s: %s\n", prog.c_str(), type, p.function, text);
    else
      std::snprintf(line, sizeof line, "%s:%s: %s\n", prog.c_str(), p.function, text);
  }
  if (g_sw.useSyslog)
    syslog(priorityOf(p.level), "%s", line);
  else
    writeOut(line);
}

void secLog_raw(const char* format, ...) {
  char line[512];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(line, sizeof line, format, ap);
  va_end(ap);
  if (g_sw.useSyslog)
    syslog(LOG_NOTICE, "%s", line);
  else
    writeOut(line);
}

void secLog_withProg(const char* text) {
  secLog_raw("%s:%s", progNameForPrint().c_str(), text);
}

void secLog_hexDump(const void* data, size_t length) {
  const auto* p = static_cast<const unsigned char*>(data);
  for (size_t off = 0; off < length; off += 16) {
    char line[128];
    size_t pos = 0;
    char chars[17] = {};
    size_t n = length - off < 16 ? length - off : 16;
    for (size_t i = 0; i < 16; ++i) {
      if (i < n) {
        pos +=
            std::snprintf(line + pos, sizeof line - pos, i == 0 ? " * %02X" : " %02X", p[off + i]);
        unsigned char c = p[off + i];
        chars[i] = (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '.';
      } else {
        pos += std::snprintf(line + pos, sizeof line - pos, "   ");
      }
    }
    secLog_raw("%s  [%s]\n", line, chars);
  }
}

void secLog_setFileLine(int on) {
  g_sw.fileLine = on > 0;
}
void secLog_setDebug(int on) {
  g_sw.debug = on > 0;
}
void secLog_setVerbose(int on) {
  g_sw.verbose = on > 0;
}
void secLog_setInfo(int on) {
  g_sw.info = on > 0;
}
void secLog_setSyslog(int on) {
  g_sw.useSyslog = on == 1;
}
int secLog_getDebug() {
  return g_sw.debug;
}
int secLog_getVerbose() {
  return g_sw.verbose;
}
int secLog_getInfo() {
  return g_sw.info;
}

void secLog_storeProgName(const char* name) {
  g_progName = name ? std::string(name).substr(0, 63) : std::string();
}

const std::string& secLog_progName() {
  return g_progName;
}
