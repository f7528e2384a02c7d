// The WPA pass-phrase mapping: PBKDF2-HMAC-SHA1 over the SSID, 4096 iterations, 32 bytes.
#pragma once

#include <cstdint>

#include "dcf/dcfTypes.h"

void ksPassphraseToPsk(byte* psk32, const char* passphrase, const byte* ssid, uint32_t ssidLength);
void ksPbkdf2Sha1(const byte* password, uint32_t passwordLength, const byte* salt,
                  uint32_t saltLength, uint32_t iterations, byte* out, uint32_t outLength);
