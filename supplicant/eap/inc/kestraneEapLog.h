// The EAP methods' log sink: one function taking a level and a text, silent until the owner
// installs one. Passwords, hashes, challenge responses and keys are never handed to it.
#pragma once

enum kestraneEapLogLevel {
  kEapLogError = 1,
  kEapLogWarning = 2,
  kEapLogNormal = 3,
  kEapLogDetail = 4,
};

typedef void (*kestraneEapLogSink)(int level, const char* text);

// Null silences the log again.
void kestraneEapSetLogSink(kestraneEapLogSink sink);
void kestraneEapLog(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
