#include "dcf/dcfSecureZero.h"

void dcfSecureZero(void* p, size_t n) {
  volatile unsigned char* q = static_cast<volatile unsigned char*>(p);
  while (n-- > 0) *q++ = 0;
}
