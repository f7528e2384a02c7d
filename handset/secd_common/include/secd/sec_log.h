// Logging of the security-daemon client. A line is announced with
// secLog_begin (dropped when its level is switched off) and then printed.
#pragma once

#include <cstddef>
#include <string>

enum SecLogType {
  SECLOG_GENR = 1,
  SECLOG_VERB = 2,
  SECLOG_INFO = 3,
  SECLOG_DBUG = 4,
  SECLOG_SYSL = 5,
  SECLOG_WARN = 6,
  SECLOG_EROR = 7,
};

bool secLog_begin(int level, const char* file, int line, const char* function);
void secLog_print(const char* format, ...) __attribute__((format(printf, 1, 2)));
void secLog_raw(const char* format, ...) __attribute__((format(printf, 1, 2)));
void secLog_withProg(const char* text);
void secLog_hexDump(const void* data, size_t length);

void secLog_setFileLine(int on);
void secLog_setDebug(int on);
void secLog_setVerbose(int on);
void secLog_setInfo(int on);
void secLog_setSyslog(int on);
int secLog_getDebug();
int secLog_getVerbose();
int secLog_getInfo();

// The program name used in log lines and in the client socket's name (at
// most 63 characters; empty until set).
void secLog_storeProgName(const char* name);
const std::string& secLog_progName();

// Each source file defines SECLOG_FILE as its module path without extension.
#define SECLOG(level, ...)                                                                 \
  do {                                                                                     \
    if (secLog_begin((level), SECLOG_FILE, __LINE__, __func__)) secLog_print(__VA_ARGS__); \
  } while (0)
#define SECLOG_FN(level, fn, ...)                                                      \
  do {                                                                                 \
    if (secLog_begin((level), SECLOG_FILE, __LINE__, (fn))) secLog_print(__VA_ARGS__); \
  } while (0)
