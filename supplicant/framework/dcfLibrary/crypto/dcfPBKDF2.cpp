#include "crypto/dcfPBKDF2.h"

#include <cstring>

#include "crypto/dcfHMAC.h"
#include "dcf/dcfByteOrder.h"
#include "dcf/dcfSecureZero.h"

void dcfPBKDF2_HMAC_SHA1(const void* password, size_t passwordLength, const void* salt,
                         size_t saltLength, uint32_t iterations, byte* out, size_t outLength) {
  enum { kLen = dcfSHA1::kDigestSize };
  if (iterations == 0) iterations = 1;
  dcfHMAC<dcfSHA1, 64u> mac;
  mac.SetKey(password, passwordLength);
  byte u[kLen], t[kLen], index[4];
  for (uint32_t block = 1; outLength > 0; ++block) {
    dcfBigEndian32::Set(index, block);
    mac.Init();
    mac.Update(salt, saltLength);
    mac.Update(index, sizeof index);
    mac.Final(u);
    memcpy(t, u, kLen);
    for (uint32_t i = 1; i < iterations; ++i) {
      mac.Init();
      mac.Update(u, kLen);
      mac.Final(u);
      for (unsigned j = 0; j < kLen; ++j) t[j] ^= u[j];
    }
    size_t n = outLength < kLen ? outLength : kLen;
    memcpy(out, t, n);
    out += n;
    outLength -= n;
  }
  dcfSecureZero(u, kLen);
  dcfSecureZero(t, kLen);
}
