// The TLS 1.0 pseudo-random function (RFC 2246 section 5) and the keying
// material exported from a connection's master secret.
#pragma once

#include <cstdint>

#include "dcf/dcfTypes.h"

// out = P_MD5(first half, seed) XOR P_SHA1(second half, seed); false when a
// digest fails.
bool kslibPrf(const byte* secret, uint32_t secretLength, const byte* seed, uint32_t seedLength,
              byte* out, uint32_t outLength);

class kslibTlsConnection;
// PRF(master secret, label + client random + server random); 0 or -1.
int kslibExportKey(const kslibTlsConnection& connection, const char* label, byte* buffer,
                   uint32_t length);
