#include "ksPassphrase.h"

#include <cstring>

#include "crypto/dcfPBKDF2.h"

void ksPbkdf2Sha1(const byte* password, uint32_t passwordLength, const byte* salt,
                  uint32_t saltLength, uint32_t iterations, byte* out, uint32_t outLength) {
  dcfPBKDF2_HMAC_SHA1(password, passwordLength, salt, saltLength, iterations, out, outLength);
}

void ksPassphraseToPsk(byte* psk32, const char* passphrase, const byte* ssid, uint32_t ssidLength) {
  ksPbkdf2Sha1(reinterpret_cast<const byte*>(passphrase), static_cast<uint32_t>(strlen(passphrase)),
               ssid, ssidLength, 4096, psk32, 32);
}
