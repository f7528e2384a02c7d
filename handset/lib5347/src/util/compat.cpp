#include <syslog.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lib5347/util.h"

L5347_API int nprintf(const char* format, ...) {
  if (!format) return 0;
  char buf[512];
  va_list ap;
  va_start(ap, format);
  int n = vsnprintf(buf, sizeof buf, format, ap);
  va_end(ap);
  syslog(LOG_INFO, "%s", buf);
  return n;
}

L5347_API int cksum_n(const void* data, int length) {
  if (!data || length <= 0) return 0;
  const auto* p = static_cast<const signed char*>(data);
  int sum = 0;
  for (int i = 0; i < length; ++i) sum += p[i];
  return sum;
}

L5347_API const char* userValueGetPtr(void) {
  static const char kZero[] = "0";
  return kZero;
}

L5347_API void* NuMalloc(size_t size) {
  return malloc(size);
}
// Zeroed: callers of a calloc-named allocator count on it.
L5347_API void* NuCalloc(size_t size) {
  return calloc(1, size);
}
L5347_API void NuFree(void* pointer) {
  free(pointer);
}
L5347_API void DMC_Deallocate_Memory(void* pointer) {
  free(pointer);
}

L5347_API void LD_reInit(void) {}
L5347_API void LD_ringSplash(void) {}
L5347_API void LD_logStatusMsg(void) {}
L5347_API void NU_Relinquish(void) {}
L5347_API int dcNeedColdStart(void) {
  return 0;
}
L5347_API void LED_on(void) {}
L5347_API void LED_off(void) {}
L5347_API int feRead(void) {
  return 0;
}
L5347_API int feWrite(void) {
  return 0;
}
