// The supplicant's log facility: a process-wide callback and level. Callers check the level
// (ksLogEnabled) before they format; the entries themselves do not.
#pragma once

#include <cstdint>

extern "C" {
// (level, category, text, data block or null, data length)
typedef void (*KSSTK_LOG_CALLBACK)(int level, int category, const char* text, const void* data,
                                   uint32_t length);
// Both answer 0. A null callback turns logging off.
int KSSTK_SetLogCallback(KSSTK_LOG_CALLBACK callback);
int KSSTK_SetLogLevel(int level);
}

enum ksLogLevel { KS_LOG_ERROR = 1, KS_LOG_WARNING = 2, KS_LOG_INFO = 3, KS_LOG_DETAIL = 4 };
enum ksLogCategory {
  KS_LOG_CAT_TOOLKIT = 0,
  KS_LOG_CAT_EAP = 1,
  KS_LOG_CAT_KEYS = 2,
  KS_LOG_CAT_EAPOL = 3
};

int ksLogGetLevel();
inline bool ksLogEnabled(int level) {
  return ksLogGetLevel() >= level;
}

// Longest text handed to the callback, without its terminator.
constexpr uint32_t kKsLogMaxText = 2047;

// Hands an already formatted text to the callback; the text is not interpreted again.
void ksLogPrint(int level, int category, const void* data, uint32_t length, const char* text);

// A data block is a frame or an element, never key material.
void ksLogError(int category, const void* data, uint32_t length, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
void ksLogWarning(int category, const void* data, uint32_t length, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
void ksLogInfo(int category, const void* data, uint32_t length, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
void ksLogDetail(int category, const void* data, uint32_t length, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
