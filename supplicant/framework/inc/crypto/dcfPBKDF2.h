// PBKDF2 with HMAC-SHA-1 (RFC 2898 section 5.2): the WPA pass-phrase mapping's key derivation.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dcf/dcfTypes.h"

// Writes outLength bytes derived from the password and salt; iterations of 0 count as 1.
void dcfPBKDF2_HMAC_SHA1(const void* password, size_t passwordLength, const void* salt,
                         size_t saltLength, uint32_t iterations, byte* out, size_t outLength);
