// The RC4 stream cipher.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dcf/dcfTypes.h"

// Generator state: indices i and j and the permutation S, one value 0-255 a word.
struct dcfRC4_KEY {
  uint32_t x;
  uint32_t y;
  uint32_t data[256];
};

// Key schedule over 1 to 256 key bytes.
void dcfRC4_set_key(dcfRC4_KEY* key, int length, const byte* keyBytes);
// XORs the next keystream bytes over the input; input and output may be the same buffer.
void dcfRC4_crypt(dcfRC4_KEY* key, size_t length, const byte* in, byte* out);

class dcfRC4 {
 public:
  dcfRC4();
  ~dcfRC4();
  dcfRC4(const dcfRC4&) = delete;
  dcfRC4& operator=(const dcfRC4&) = delete;
  void SetKey(const byte* key, int length) { dcfRC4_set_key(&m_key, length, key); }
  void Crypt(byte* out, const byte* in, size_t length) { dcfRC4_crypt(&m_key, length, in, out); }

 private:
  dcfRC4_KEY m_key;
};
