#include "crypto/dcfRC4.h"

#include "dcf/dcfSecureZero.h"

void dcfRC4_set_key(dcfRC4_KEY* key, int length, const byte* keyBytes) {
  uint32_t* s = key->data;
  for (uint32_t i = 0; i < 256; ++i) s[i] = i;
  uint32_t j = 0;
  for (uint32_t i = 0; i < 256; ++i) {
    j = (j + s[i] + keyBytes[i % static_cast<uint32_t>(length)]) & 0xFF;
    uint32_t t = s[i];
    s[i] = s[j];
    s[j] = t;
  }
  key->x = 0;
  key->y = 0;
}

void dcfRC4_crypt(dcfRC4_KEY* key, size_t length, const byte* in, byte* out) {
  uint32_t x = key->x;
  uint32_t y = key->y;
  uint32_t* s = key->data;
  for (size_t n = 0; n < length; ++n) {
    x = (x + 1) & 0xFF;
    y = (y + s[x]) & 0xFF;
    uint32_t t = s[x];
    s[x] = s[y];
    s[y] = t;
    out[n] = static_cast<byte>(in[n] ^ s[(s[x] + s[y]) & 0xFF]);
  }
  key->x = x;
  key->y = y;
}

dcfRC4::dcfRC4() {
  dcfSecureZero(&m_key, sizeof(m_key));
}
dcfRC4::~dcfRC4() {
  dcfSecureZero(&m_key, sizeof(m_key));
}
