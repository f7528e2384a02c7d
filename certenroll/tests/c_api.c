/* The public header as outside C programs include it: compiled as C into the load test. */
#include <string.h>

#include "certenroll/certenroll.h"

int certenrollCApiSize(void) {
  CsrData data;
  CertDataInfo info;
  memset(&data, 0, sizeof data);
  memset(&info, 0, sizeof info);
  return (int)(sizeof info.subject + sizeof data.commonName + sizeof(CsrNameTable) > 0);
}
