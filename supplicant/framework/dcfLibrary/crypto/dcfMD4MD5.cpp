// MD4 (RFC 1320) and MD5 (RFC 1321): little-endian words, 64-byte blocks, byte counts. The
// rounds are written out so that the message word, constant and shift of each step are literals.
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

// The round functions, in forms with one operation fewer than the textbook ones.
inline uint32_t Md4F(uint32_t x, uint32_t y, uint32_t z) {
  return z ^ (x & (y ^ z));
}
inline uint32_t Md4G(uint32_t x, uint32_t y, uint32_t z) {
  return (x & y) | (z & (x | y));
}
inline uint32_t Md4H(uint32_t x, uint32_t y, uint32_t z) {
  return x ^ y ^ z;
}

#define DCF_MD4_STEP(f, a, b, c, d, k, K, s) a = Rotl(a + f(b, c, d) + x[k] + (K), s)

inline void MD4Rounds(uint32_t* state, const uint32_t* x) {
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  DCF_MD4_STEP(Md4F, a, b, c, d, 0, 0, 3);
  DCF_MD4_STEP(Md4F, d, a, b, c, 1, 0, 7);
  DCF_MD4_STEP(Md4F, c, d, a, b, 2, 0, 11);
  DCF_MD4_STEP(Md4F, b, c, d, a, 3, 0, 19);
  DCF_MD4_STEP(Md4F, a, b, c, d, 4, 0, 3);
  DCF_MD4_STEP(Md4F, d, a, b, c, 5, 0, 7);
  DCF_MD4_STEP(Md4F, c, d, a, b, 6, 0, 11);
  DCF_MD4_STEP(Md4F, b, c, d, a, 7, 0, 19);
  DCF_MD4_STEP(Md4F, a, b, c, d, 8, 0, 3);
  DCF_MD4_STEP(Md4F, d, a, b, c, 9, 0, 7);
  DCF_MD4_STEP(Md4F, c, d, a, b, 10, 0, 11);
  DCF_MD4_STEP(Md4F, b, c, d, a, 11, 0, 19);
  DCF_MD4_STEP(Md4F, a, b, c, d, 12, 0, 3);
  DCF_MD4_STEP(Md4F, d, a, b, c, 13, 0, 7);
  DCF_MD4_STEP(Md4F, c, d, a, b, 14, 0, 11);
  DCF_MD4_STEP(Md4F, b, c, d, a, 15, 0, 19);
  DCF_MD4_STEP(Md4G, a, b, c, d, 0, 0x5A827999u, 3);
  DCF_MD4_STEP(Md4G, d, a, b, c, 4, 0x5A827999u, 5);
  DCF_MD4_STEP(Md4G, c, d, a, b, 8, 0x5A827999u, 9);
  DCF_MD4_STEP(Md4G, b, c, d, a, 12, 0x5A827999u, 13);
  DCF_MD4_STEP(Md4G, a, b, c, d, 1, 0x5A827999u, 3);
  DCF_MD4_STEP(Md4G, d, a, b, c, 5, 0x5A827999u, 5);
  DCF_MD4_STEP(Md4G, c, d, a, b, 9, 0x5A827999u, 9);
  DCF_MD4_STEP(Md4G, b, c, d, a, 13, 0x5A827999u, 13);
  DCF_MD4_STEP(Md4G, a, b, c, d, 2, 0x5A827999u, 3);
  DCF_MD4_STEP(Md4G, d, a, b, c, 6, 0x5A827999u, 5);
  DCF_MD4_STEP(Md4G, c, d, a, b, 10, 0x5A827999u, 9);
  DCF_MD4_STEP(Md4G, b, c, d, a, 14, 0x5A827999u, 13);
  DCF_MD4_STEP(Md4G, a, b, c, d, 3, 0x5A827999u, 3);
  DCF_MD4_STEP(Md4G, d, a, b, c, 7, 0x5A827999u, 5);
  DCF_MD4_STEP(Md4G, c, d, a, b, 11, 0x5A827999u, 9);
  DCF_MD4_STEP(Md4G, b, c, d, a, 15, 0x5A827999u, 13);
  DCF_MD4_STEP(Md4H, a, b, c, d, 0, 0x6ED9EBA1u, 3);
  DCF_MD4_STEP(Md4H, d, a, b, c, 8, 0x6ED9EBA1u, 9);
  DCF_MD4_STEP(Md4H, c, d, a, b, 4, 0x6ED9EBA1u, 11);
  DCF_MD4_STEP(Md4H, b, c, d, a, 12, 0x6ED9EBA1u, 15);
  DCF_MD4_STEP(Md4H, a, b, c, d, 2, 0x6ED9EBA1u, 3);
  DCF_MD4_STEP(Md4H, d, a, b, c, 10, 0x6ED9EBA1u, 9);
  DCF_MD4_STEP(Md4H, c, d, a, b, 6, 0x6ED9EBA1u, 11);
  DCF_MD4_STEP(Md4H, b, c, d, a, 14, 0x6ED9EBA1u, 15);
  DCF_MD4_STEP(Md4H, a, b, c, d, 1, 0x6ED9EBA1u, 3);
  DCF_MD4_STEP(Md4H, d, a, b, c, 9, 0x6ED9EBA1u, 9);
  DCF_MD4_STEP(Md4H, c, d, a, b, 5, 0x6ED9EBA1u, 11);
  DCF_MD4_STEP(Md4H, b, c, d, a, 13, 0x6ED9EBA1u, 15);
  DCF_MD4_STEP(Md4H, a, b, c, d, 3, 0x6ED9EBA1u, 3);
  DCF_MD4_STEP(Md4H, d, a, b, c, 11, 0x6ED9EBA1u, 9);
  DCF_MD4_STEP(Md4H, c, d, a, b, 7, 0x6ED9EBA1u, 11);
  DCF_MD4_STEP(Md4H, b, c, d, a, 15, 0x6ED9EBA1u, 15);
  state[0] += a, state[1] += b, state[2] += c, state[3] += d;
}

#undef DCF_MD4_STEP

// The sine table of RFC 1321: floor(abs(sin(i + 1)) * 2^32).
constexpr uint32_t kMD5T[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

inline uint32_t Md5F(uint32_t b, uint32_t c, uint32_t d) {
  return d ^ (b & (c ^ d));
}
inline uint32_t Md5G(uint32_t b, uint32_t c, uint32_t d) {
  return c ^ (d & (b ^ c));
}
inline uint32_t Md5H(uint32_t b, uint32_t c, uint32_t d) {
  return b ^ c ^ d;
}
inline uint32_t Md5I(uint32_t b, uint32_t c, uint32_t d) {
  return c ^ (b | ~d);
}

#define DCF_MD5_STEP(f, a, b, c, d, k, t, s) a = b + Rotl(a + f(b, c, d) + x[k] + kMD5T[t], s)

inline void MD5Rounds(uint32_t* state, const uint32_t* x) {
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  DCF_MD5_STEP(Md5F, a, b, c, d, 0, 0, 7);
  DCF_MD5_STEP(Md5F, d, a, b, c, 1, 1, 12);
  DCF_MD5_STEP(Md5F, c, d, a, b, 2, 2, 17);
  DCF_MD5_STEP(Md5F, b, c, d, a, 3, 3, 22);
  DCF_MD5_STEP(Md5F, a, b, c, d, 4, 4, 7);
  DCF_MD5_STEP(Md5F, d, a, b, c, 5, 5, 12);
  DCF_MD5_STEP(Md5F, c, d, a, b, 6, 6, 17);
  DCF_MD5_STEP(Md5F, b, c, d, a, 7, 7, 22);
  DCF_MD5_STEP(Md5F, a, b, c, d, 8, 8, 7);
  DCF_MD5_STEP(Md5F, d, a, b, c, 9, 9, 12);
  DCF_MD5_STEP(Md5F, c, d, a, b, 10, 10, 17);
  DCF_MD5_STEP(Md5F, b, c, d, a, 11, 11, 22);
  DCF_MD5_STEP(Md5F, a, b, c, d, 12, 12, 7);
  DCF_MD5_STEP(Md5F, d, a, b, c, 13, 13, 12);
  DCF_MD5_STEP(Md5F, c, d, a, b, 14, 14, 17);
  DCF_MD5_STEP(Md5F, b, c, d, a, 15, 15, 22);
  DCF_MD5_STEP(Md5G, a, b, c, d, 1, 16, 5);
  DCF_MD5_STEP(Md5G, d, a, b, c, 6, 17, 9);
  DCF_MD5_STEP(Md5G, c, d, a, b, 11, 18, 14);
  DCF_MD5_STEP(Md5G, b, c, d, a, 0, 19, 20);
  DCF_MD5_STEP(Md5G, a, b, c, d, 5, 20, 5);
  DCF_MD5_STEP(Md5G, d, a, b, c, 10, 21, 9);
  DCF_MD5_STEP(Md5G, c, d, a, b, 15, 22, 14);
  DCF_MD5_STEP(Md5G, b, c, d, a, 4, 23, 20);
  DCF_MD5_STEP(Md5G, a, b, c, d, 9, 24, 5);
  DCF_MD5_STEP(Md5G, d, a, b, c, 14, 25, 9);
  DCF_MD5_STEP(Md5G, c, d, a, b, 3, 26, 14);
  DCF_MD5_STEP(Md5G, b, c, d, a, 8, 27, 20);
  DCF_MD5_STEP(Md5G, a, b, c, d, 13, 28, 5);
  DCF_MD5_STEP(Md5G, d, a, b, c, 2, 29, 9);
  DCF_MD5_STEP(Md5G, c, d, a, b, 7, 30, 14);
  DCF_MD5_STEP(Md5G, b, c, d, a, 12, 31, 20);
  DCF_MD5_STEP(Md5H, a, b, c, d, 5, 32, 4);
  DCF_MD5_STEP(Md5H, d, a, b, c, 8, 33, 11);
  DCF_MD5_STEP(Md5H, c, d, a, b, 11, 34, 16);
  DCF_MD5_STEP(Md5H, b, c, d, a, 14, 35, 23);
  DCF_MD5_STEP(Md5H, a, b, c, d, 1, 36, 4);
  DCF_MD5_STEP(Md5H, d, a, b, c, 4, 37, 11);
  DCF_MD5_STEP(Md5H, c, d, a, b, 7, 38, 16);
  DCF_MD5_STEP(Md5H, b, c, d, a, 10, 39, 23);
  DCF_MD5_STEP(Md5H, a, b, c, d, 13, 40, 4);
  DCF_MD5_STEP(Md5H, d, a, b, c, 0, 41, 11);
  DCF_MD5_STEP(Md5H, c, d, a, b, 3, 42, 16);
  DCF_MD5_STEP(Md5H, b, c, d, a, 6, 43, 23);
  DCF_MD5_STEP(Md5H, a, b, c, d, 9, 44, 4);
  DCF_MD5_STEP(Md5H, d, a, b, c, 12, 45, 11);
  DCF_MD5_STEP(Md5H, c, d, a, b, 15, 46, 16);
  DCF_MD5_STEP(Md5H, b, c, d, a, 2, 47, 23);
  DCF_MD5_STEP(Md5I, a, b, c, d, 0, 48, 6);
  DCF_MD5_STEP(Md5I, d, a, b, c, 7, 49, 10);
  DCF_MD5_STEP(Md5I, c, d, a, b, 14, 50, 15);
  DCF_MD5_STEP(Md5I, b, c, d, a, 5, 51, 21);
  DCF_MD5_STEP(Md5I, a, b, c, d, 12, 52, 6);
  DCF_MD5_STEP(Md5I, d, a, b, c, 3, 53, 10);
  DCF_MD5_STEP(Md5I, c, d, a, b, 10, 54, 15);
  DCF_MD5_STEP(Md5I, b, c, d, a, 1, 55, 21);
  DCF_MD5_STEP(Md5I, a, b, c, d, 8, 56, 6);
  DCF_MD5_STEP(Md5I, d, a, b, c, 15, 57, 10);
  DCF_MD5_STEP(Md5I, c, d, a, b, 6, 58, 15);
  DCF_MD5_STEP(Md5I, b, c, d, a, 13, 59, 21);
  DCF_MD5_STEP(Md5I, a, b, c, d, 4, 60, 6);
  DCF_MD5_STEP(Md5I, d, a, b, c, 11, 61, 10);
  DCF_MD5_STEP(Md5I, c, d, a, b, 2, 62, 15);
  DCF_MD5_STEP(Md5I, b, c, d, a, 9, 63, 21);
  state[0] += a, state[1] += b, state[2] += c, state[3] += d;
}

#undef DCF_MD5_STEP

// The compression function over whole blocks; the message words are wiped once per call.
template <void (*Rounds)(uint32_t*, const uint32_t*)>
void LEBlocks(uint32_t* state, const byte* block, size_t count) {
  uint32_t x[16];
  for (; count > 0; --count, block += 64) {
    LoadWords(x, block);
    Rounds(state, x);
  }
  dcfSecureZero(x, sizeof(x));
}

typedef void (*Blocks)(uint32_t*, const byte*, size_t);
const Blocks MD4Blocks = LEBlocks<MD4Rounds>;
const Blocks MD5Blocks = LEBlocks<MD5Rounds>;

void InitState(uint32_t* state, uint32_t* count, byte* block) {
  state[0] = 0x67452301u;
  state[1] = 0xefcdab89u;
  state[2] = 0x98badcfeu;
  state[3] = 0x10325476u;
  count[0] = count[1] = 0;
  memset(block, 0, 64);
}

void UpdateLE(uint32_t* state, uint32_t* count, byte* block, const void* data, size_t length,
              Blocks compress) {
  const byte* in = static_cast<const byte*>(data);
  size_t used = count[0] % 64;
  uint32_t low = count[0];
  count[0] += static_cast<uint32_t>(length);
  if (count[0] < low) ++count[1];
  count[1] += static_cast<uint32_t>(static_cast<uint64_t>(length) >> 32);
  if (used > 0) {
    size_t n = 64 - used < length ? 64 - used : length;
    memcpy(block + used, in, n);
    in += n;
    length -= n;
    if (used + n < 64) return;
    compress(state, block, 1);
  }
  // Whole blocks straight from the caller's bytes.
  size_t blocks = length / 64;
  if (blocks > 0) {
    compress(state, in, blocks);
    in += 64 * blocks;
    length -= 64 * blocks;
  }
  if (length > 0) memcpy(block, in, length);
}

void FinalLE(byte* out, uint32_t* state, uint32_t* count, byte* block, Blocks compress) {
  size_t used = count[0] % 64;
  uint32_t bitsLow = count[0] << 3;
  uint32_t bitsHigh = (count[1] << 3) | (count[0] >> 29);
  block[used++] = 0x80;
  if (used > 56) {
    memset(block + used, 0, 64 - used);
    compress(state, block, 1);
    used = 0;
  }
  memset(block + used, 0, 56 - used);
  dcfLittleEndian32::Set(block + 56, bitsLow);
  dcfLittleEndian32::Set(block + 60, bitsHigh);
  compress(state, block, 1);
  for (int i = 0; i < 4; ++i) dcfLittleEndian32::Set(out + 4 * i, state[i]);
}

}  // namespace

dcfMD4::~dcfMD4() {
  dcfSecureZero(this, sizeof(*this));
}
void dcfMD4::Init() {
  InitState(m_state, m_count, m_block);
}
void dcfMD4::Update(const void* data, size_t length) {
  UpdateLE(m_state, m_count, m_block, data, length, MD4Blocks);
}
void dcfMD4::Final(byte* out) {
  FinalLE(out, m_state, m_count, m_block, MD4Blocks);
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
  InitState(m_state, m_count, m_block);
}
void dcfMD5::Update(const void* data, size_t length) {
  UpdateLE(m_state, m_count, m_block, data, length, MD5Blocks);
}
void dcfMD5::Final(byte* out) {
  FinalLE(out, m_state, m_count, m_block, MD5Blocks);
}

void dcfMD5::Digest(byte* out, const void* data, size_t length) {
  dcfMD5 ctx;
  ctx.Update(data, length);
  ctx.Final(out);
}
