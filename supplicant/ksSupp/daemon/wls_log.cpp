#include "wls_log.h"

#include <sys/time.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "wlanadapter/oal.h"

namespace wsupd {
namespace {
std::atomic<bool> g_trace{false};
}

void WlsSetTraceEnabled(bool on) {
  g_trace = on;
}
bool WlsTraceEnabled() {
  return g_trace;
}

void WlsLog(const char* text) {
  if (!g_trace || !text) return;
  timeval tv{};
  gettimeofday(&tv, nullptr);
  int32_t ms = static_cast<int32_t>(static_cast<int64_t>(tv.tv_sec) * 1000 + tv.tv_usec / 1000);
  WL_OAL* oal = WL_OAL::GetInstance();
  char line[1024] = {};
  std::snprintf(line, sizeof line, "[%ld] - WLSMgr thID = 0x%Xh %s", static_cast<long>(ms),
                static_cast<unsigned>(oal->GetThreadId()), text);
  oal->Print("%s", line);
  WL_OAL::ReleaseInstance();
}

void WlsLogf(const char* format, ...) {
  if (!g_trace) return;
  char text[900];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  WlsLog(text);
}

void WlsFormatHexLine(char out[67], const uint8_t* bytes, uint32_t n) {
  std::memset(out, ' ', 66);
  out[66] = '\0';
  static const char kHex[] = "0123456789ABCDEF";
  for (uint32_t i = 0; i < n && i < 16; ++i) {
    out[i * 3] = kHex[bytes[i] >> 4];
    out[i * 3 + 1] = kHex[bytes[i] & 15];
    uint8_t c = bytes[i];
    out[50 + i] = (c < 0x20 || c > 0x7E || c == '%') ? '.' : static_cast<char>(c);
  }
}

void WlsHexDump(const void* data, uint32_t length) {
  if (!g_trace || !data) return;
  const uint8_t* p = static_cast<const uint8_t*>(data);
  for (uint32_t line = 0; line < 10 && line * 16 < length; ++line) {
    uint32_t n = length - line * 16 < 16 ? length - line * 16 : 16;
    char field[67];
    WlsFormatHexLine(field, p + line * 16, n);
    char text[96];
    std::snprintf(text, sizeof text, "   %08X: %s\n", line * 16, field);
    WlsLog(text);
  }
}

void WlsToolkitLog(int level, int, const char* text, const void* data, uint32_t length) {
  const char* tag = level == 1   ? "[ERR]"
                    : level == 2 ? "[WRN]"
                    : level == 3 ? "[NRM]"
                    : level == 4 ? "[DTL]"
                                 : "[???]";
  if (text) WlsLogf("(%s %s)\n", tag, text);
  if (length != 0) WlsHexDump(data, length);
}

}  // namespace wsupd
