// The daemon's trace: off at start and turned on by nothing in the daemon, so in operation only
// the direct prints reach the console. No caller hands it a secret.
#pragma once

#include <cstdint>

namespace wsupd {

void WlsSetTraceEnabled(bool on);
bool WlsTraceEnabled();
// Traces one line ("[ms] - WLSMgr thID = 0x..h text").
void WlsLog(const char* text);
// printf-style form for lines with values; formats only while the trace is on.
void WlsLogf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// At most 10 lines of 16 bytes: address, hex and the printable characters.
void WlsHexDump(const void* data, uint32_t length);
// The toolkit's log callback.
void WlsToolkitLog(int level, int category, const char* text, const void* data, uint32_t length);

// Diagnostic: the SHA-1 of "my/<name>" (relative to the store directory) into hash, printed.
void GetMyCertificate(uint8_t hash[20], const char* name);

// One hex-dump line as WlsHexDump writes it (for the tests).
void WlsFormatHexLine(char out[67], const uint8_t* bytes, uint32_t n);

}  // namespace wsupd
