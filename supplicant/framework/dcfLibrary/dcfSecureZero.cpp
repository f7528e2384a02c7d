#include "dcf/dcfSecureZero.h"

#include <cstring>

void dcfSecureZero(void* p, size_t n) {
  if (n == 0) return;
#if defined(__GNUC__)
  // A plain memset, then a barrier that claims to read the bytes: the stores cannot be dropped as
  // dead, and the memset stays as fast as the library makes it.
  memset(p, 0, n);
  __asm__ __volatile__("" : : "r"(p) : "memory");
#else
  volatile unsigned char* q = static_cast<volatile unsigned char*>(p);
  while (n-- > 0) *q++ = 0;
#endif
}
