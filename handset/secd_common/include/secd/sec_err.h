// The per-process last-error record of the security-daemon client and the
// names of its error codes.
#pragma once

#include <string>

enum SecErrCode {
  SEC_ERR_NONE = 0,
  SEC_ERR_INTERNAL = 1,
  SEC_ERR_SYS = 2,
  SEC_ERR_CERT = 3,
  SEC_ERR_SSL_HANDSHAKE = 4,
  SEC_ERR_SSL_ALERT = 5,
  SEC_ERR_SSL_LIB = 6,
  SEC_ERR_CTL = 7,
  SEC_ERR_VERIFY = 8,
  SEC_ERR_TFTP = 9,
  SEC_ERR_ENRP = 10,
  SEC_ERR_UNKNOWN_ERR = 11,
};

// Sub-codes of SEC_ERR_INTERNAL.
enum SecErrInternal {
  SEC_INT_NONE = 0,
  SEC_INT_BAD_ARG = 1,
  SEC_INT_RESOURCE_BUSY = 2,
  SEC_INT_ERR_INIT = 3,
  SEC_INT_BAD_REQ = 4,
  SEC_INT_BAD_REP = 5,
  SEC_INT_WRONG_REP = 6,
  SEC_INT_TIMEOUT = 7,
  SEC_INT_TOO_SMALL = 8,
  SEC_INT_TOO_BIG = 9,
  SEC_INT_BAD_ADDR = 10,
  SEC_INT_UNSUPPORTED = 11,
  SEC_INT_ERR_EXIT = 12,
  SEC_INT_NO_SERVICE = 13,
};

constexpr int kSecErrDescMax = 64;

struct SecLastError {
  int code = 0;
  int subcode = 0;
  std::string desc;  // at most kSecErrDescMax characters
};

void secErr_clear();
void secErr_set(int code, int subcode, const char* desc);
// The same as secErr_set, under the name its users know.
inline void secErr_setLast(int code, int subcode, const char* desc) {
  secErr_set(code, subcode, desc);
}
SecLastError secErr_getLast();
// Logs the last error (nothing when its code is 0).
void secErr_dumpLast(const char* function);

const char* secErr_codeName(int code);
std::string secErr_subcodeName(int code, int subcode);
const char* secErr_alertName(int alert);
