#include "kestraneEapLog.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace {
std::atomic<kestraneEapLogSink> g_sink{nullptr};
}

void kestraneEapSetLogSink(kestraneEapLogSink sink) {
  g_sink.store(sink);
}

void kestraneEapLog(int level, const char* format, ...) {
  kestraneEapLogSink sink = g_sink.load();
  if (sink == nullptr) return;
  char text[512];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  sink(level, text);
}
