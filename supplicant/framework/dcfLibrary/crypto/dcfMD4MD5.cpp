// MD4 (RFC 1320) and MD5 (RFC 1321): little-endian words, 64-byte blocks, byte counts.
#include <cstring>

#include "crypto/dcfMD4.h"
#include "crypto/dcfMD5.h"
#include "dcf/dcfByteOrder.h"
#include "dcf/dcfSecureZero.h"

namespace {

inline uint32_t Rotl(uint32_t x, int n) {
  return (x << n) | (x >> (32 - n));
}

void LoadWords(uint32_t* x, const byte* block) {
  for (int i = 0; i < 16; ++i) x[i] = dcfLittleEndian32::Get(block + 4 * i);
}

void MD4Compress(uint32_t* state, const byte* block) {
  uint32_t x[16];
  LoadWords(x, block);
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  auto F = [](uint32_t x, uint32_t y, uint32_t z) { return (x & y) | (~x & z); };
  auto G = [](uint32_t x, uint32_t y, uint32_t z) { return (x & y) | (x & z) | (y & z); };
  auto H = [](uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; };
  static const int s1[4] = {3, 7, 11, 19}, s2[4] = {3, 5, 9, 13}, s3[4] = {3, 9, 11, 15};
  for (int i = 0; i < 16; ++i) {
    uint32_t t = Rotl(a + F(b, c, d) + x[i], s1[i % 4]);
    a = d, d = c, c = b, b = t;
  }
  static const int o2[16] = {0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15};
  for (int i = 0; i < 16; ++i) {
    uint32_t t = Rotl(a + G(b, c, d) + x[o2[i]] + 0x5A827999u, s2[i % 4]);
    a = d, d = c, c = b, b = t;
  }
  static const int o3[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};
  for (int i = 0; i < 16; ++i) {
    uint32_t t = Rotl(a + H(b, c, d) + x[o3[i]] + 0x6ED9EBA1u, s3[i % 4]);
    a = d, d = c, c = b, b = t;
  }
  state[0] += a, state[1] += b, state[2] += c, state[3] += d;
  dcfSecureZero(x, sizeof(x));
}

// The sine table of RFC 1321: floor(abs(sin(i + 1)) * 2^32).
const uint32_t kMD5T[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

void MD5Compress(uint32_t* state, const byte* block) {
  static const int s[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};
  uint32_t x[16];
  LoadWords(x, block);
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  for (int i = 0; i < 64; ++i) {
    uint32_t f;
    int g;
    int round = i / 16;
    if (round == 0) {
      f = (b & c) | (~b & d);
      g = i;
    } else if (round == 1) {
      f = (b & d) | (c & ~d);
      g = (5 * i + 1) % 16;
    } else if (round == 2) {
      f = b ^ c ^ d;
      g = (3 * i + 5) % 16;
    } else {
      f = c ^ (b | ~d);
      g = (7 * i) % 16;
    }
    uint32_t t = b + Rotl(a + f + kMD5T[i] + x[g], s[round][i % 4]);
    a = d, d = c, c = b, b = t;
  }
  state[0] += a, state[1] += b, state[2] += c, state[3] += d;
  dcfSecureZero(x, sizeof(x));
}

typedef void (*Compress)(uint32_t*, const byte*);

void InitState(uint32_t* state, uint32_t* count) {
  state[0] = 0x67452301u;
  state[1] = 0xefcdab89u;
  state[2] = 0x98badcfeu;
  state[3] = 0x10325476u;
  count[0] = count[1] = 0;
}

void UpdateLE(uint32_t* state, uint32_t* count, byte* block, const void* data, size_t length,
              Compress compress) {
  const byte* in = static_cast<const byte*>(data);
  size_t used = count[0] % 64;
  uint32_t low = count[0];
  count[0] += static_cast<uint32_t>(length);
  if (count[0] < low) ++count[1];
  count[1] += static_cast<uint32_t>(static_cast<uint64_t>(length) >> 32);
  while (length > 0) {
    size_t n = 64 - used < length ? 64 - used : length;
    memcpy(block + used, in, n);
    used += n;
    in += n;
    length -= n;
    if (used == 64) {
      compress(state, block);
      used = 0;
    }
  }
}

void FinalLE(byte* out, uint32_t* state, uint32_t* count, byte* block, Compress compress) {
  size_t used = count[0] % 64;
  uint32_t bitsLow = count[0] << 3;
  uint32_t bitsHigh = (count[1] << 3) | (count[0] >> 29);
  block[used++] = 0x80;
  if (used > 56) {
    memset(block + used, 0, 64 - used);
    compress(state, block);
    used = 0;
  }
  memset(block + used, 0, 56 - used);
  dcfLittleEndian32::Set(block + 56, bitsLow);
  dcfLittleEndian32::Set(block + 60, bitsHigh);
  compress(state, block);
  for (int i = 0; i < 4; ++i) dcfLittleEndian32::Set(out + 4 * i, state[i]);
}

}  // namespace

dcfMD4::~dcfMD4() {
  dcfSecureZero(this, sizeof(*this));
}
void dcfMD4::Init() {
  InitState(m_state, m_count);
  memset(m_block, 0, sizeof(m_block));
}
void dcfMD4::Update(const void* data, size_t length) {
  UpdateLE(m_state, m_count, m_block, data, length, MD4Compress);
}
void dcfMD4::Final(byte* out) {
  FinalLE(out, m_state, m_count, m_block, MD4Compress);
}

void dcfMD4_Digest(byte* out, const void* data, size_t length) {
  dcfMD4 ctx;
  ctx.Update(data, length);
  ctx.Final(out);
}

dcfMD5::~dcfMD5() {
  dcfSecureZero(this, sizeof(*this));
}
void dcfMD5::Init() {
  InitState(m_state, m_count);
  memset(m_block, 0, sizeof(m_block));
}
void dcfMD5::Update(const void* data, size_t length) {
  UpdateLE(m_state, m_count, m_block, data, length, MD5Compress);
}
void dcfMD5::Final(byte* out) {
  FinalLE(out, m_state, m_count, m_block, MD5Compress);
}

void dcfMD5::Digest(byte* out, const void* data, size_t length) {
  dcfMD5 ctx;
  ctx.Update(data, length);
  ctx.Final(out);
}
