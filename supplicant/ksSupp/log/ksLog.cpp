#include "ksLog.h"

#include <cstdarg>
#include <cstdio>

namespace {

// Set before the supplicant runs and only read afterwards, so they are not locked.
KSSTK_LOG_CALLBACK g_callback = nullptr;
int g_level = 0;

void Format(int level, int category, const void* data, uint32_t length, const char* format,
            va_list args) {
  char text[kKsLogMaxText + 1];
  int n = vsnprintf(text, sizeof(text), format, args);
  if (n < 0) text[0] = 0;
  text[kKsLogMaxText] = 0;
  ksLogPrint(level, category, data, length, text);
}

}  // namespace

extern "C" int KSSTK_SetLogCallback(KSSTK_LOG_CALLBACK callback) {
  g_callback = callback;
  return 0;
}

extern "C" int KSSTK_SetLogLevel(int level) {
  g_level = level;
  return 0;
}

int ksLogGetLevel() {
  return g_level;
}

void ksLogPrint(int level, int category, const void* data, uint32_t length, const char* text) {
  KSSTK_LOG_CALLBACK callback = g_callback;
  if (callback != nullptr) callback(level, category, text, data, data != nullptr ? length : 0);
}

#define KS_LOG_ENTRY(name, level)                                                       \
  void name(int category, const void* data, uint32_t length, const char* format, ...) { \
    va_list args;                                                                       \
    va_start(args, format);                                                             \
    Format(level, category, data, length, format, args);                                \
    va_end(args);                                                                       \
  }

KS_LOG_ENTRY(ksLogError, KS_LOG_ERROR)
KS_LOG_ENTRY(ksLogWarning, KS_LOG_WARNING)
KS_LOG_ENTRY(ksLogInfo, KS_LOG_INFO)
KS_LOG_ENTRY(ksLogDetail, KS_LOG_DETAIL)
