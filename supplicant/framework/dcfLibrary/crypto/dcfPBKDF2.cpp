#include "crypto/dcfPBKDF2.h"

#include <cstring>

#include "crypto/dcfHMAC.h"
#include "dcf/dcfByteOrder.h"
#include "dcf/dcfSecureZero.h"

// Every iteration after the first MACs one 20-byte value: that is exactly one inner and one outer
// compression from the keyed states, each over a block whose padding and length never change. So
// the loop only rewrites the first 20 bytes of two fixed blocks and runs the compression function.
void dcfPBKDF2_HMAC_SHA1(const void* password, size_t passwordLength, const void* salt,
                         size_t saltLength, uint32_t iterations, byte* out, size_t outLength) {
  enum { kLen = dcfSHA1::kDigestSize, kBlock = dcfSHA1::kBlockSize };
  if (iterations == 0) iterations = 1;
  dcfHMAC<dcfSHA1, 64u> mac;
  mac.SetKey(password, passwordLength);
  const uint32_t* innerKeyed = mac.InnerKeyed().Context()->state;
  const uint32_t* outerKeyed = mac.OuterKeyed().Context()->state;

  // [20 message bytes][0x80][zeros][bit length of pad block + 20 bytes, big-endian]
  byte inner[kBlock], outer[kBlock];
  memset(inner, 0, kBlock);
  inner[kLen] = 0x80;
  dcfBigEndian32::Set(inner + kBlock - 4, (kBlock + kLen) * 8);
  memcpy(outer, inner, kBlock);

  uint32_t h[5], t[5];
  byte index[4];
  for (uint32_t block = 1; outLength > 0; ++block) {
    dcfBigEndian32::Set(index, block);
    mac.Init();
    mac.Update(salt, saltLength);
    mac.Update(index, sizeof index);
    mac.Final(inner);  // U1, which is also the next iteration's message
    for (int j = 0; j < 5; ++j) t[j] = dcfBigEndian32::Get(inner + 4 * j);
    for (uint32_t i = 1; i < iterations; ++i) {
      memcpy(h, innerKeyed, sizeof h);
      dcfSHA1_Blocks(h, inner, 1);
      for (int j = 0; j < 5; ++j) dcfBigEndian32::Set(outer + 4 * j, h[j]);
      memcpy(h, outerKeyed, sizeof h);
      dcfSHA1_Blocks(h, outer, 1);
      for (int j = 0; j < 5; ++j) {
        dcfBigEndian32::Set(inner + 4 * j, h[j]);
        t[j] ^= h[j];
      }
    }
    byte tb[kLen];
    for (int j = 0; j < 5; ++j) dcfBigEndian32::Set(tb + 4 * j, t[j]);
    size_t n = outLength < static_cast<size_t>(kLen) ? outLength : static_cast<size_t>(kLen);
    memcpy(out, tb, n);
    out += n;
    outLength -= n;
    dcfSecureZero(tb, kLen);
  }
  dcfSecureZero(inner, kBlock);
  dcfSecureZero(outer, kBlock);
  dcfSecureZero(h, sizeof h);
  dcfSecureZero(t, sizeof t);
}
