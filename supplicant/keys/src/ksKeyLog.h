// Level-checked logging of the key handlers (category keys). Data blocks are frames and
// elements only, never key material.
#pragma once

#include "ksLog.h"

#define KSK_LOG(level, entry, data, length, ...)                                \
  do {                                                                          \
    if (ksLogEnabled(level)) entry(KS_LOG_CAT_KEYS, data, length, __VA_ARGS__); \
  } while (0)

#define KSK_ERROR(...) KSK_LOG(KS_LOG_ERROR, ksLogError, nullptr, 0, __VA_ARGS__)
#define KSK_ERROR_DATA(d, n, ...) KSK_LOG(KS_LOG_ERROR, ksLogError, d, n, __VA_ARGS__)
#define KSK_WARN(...) KSK_LOG(KS_LOG_WARNING, ksLogWarning, nullptr, 0, __VA_ARGS__)
#define KSK_INFO(...) KSK_LOG(KS_LOG_INFO, ksLogInfo, nullptr, 0, __VA_ARGS__)
#define KSK_DETAIL(...) KSK_LOG(KS_LOG_DETAIL, ksLogDetail, nullptr, 0, __VA_ARGS__)
#define KSK_DETAIL_DATA(d, n, ...) KSK_LOG(KS_LOG_DETAIL, ksLogDetail, d, n, __VA_ARGS__)

#define KSK_MAC_FORMAT "%02X%02X%02X%02X%02X%02X"
#define KSK_MAC_ARGS(a) (a)[0], (a)[1], (a)[2], (a)[3], (a)[4], (a)[5]
