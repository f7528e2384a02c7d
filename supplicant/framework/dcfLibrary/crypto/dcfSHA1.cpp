// SHA-1 (FIPS 180-1): big-endian words, the 80-word schedule kept as a 16-word ring.
#include "crypto/dcfSHA1.h"

#include <cstring>

#include "dcf/dcfByteOrder.h"
#include "dcf/dcfSecureZero.h"

namespace {

inline uint32_t Rotl(uint32_t x, int n) {
  return (x << n) | (x >> (32 - n));
}

// The three round functions, in forms with one operation fewer than the textbook ones.
inline uint32_t Ch(uint32_t b, uint32_t c, uint32_t d) {
  return d ^ (b & (c ^ d));
}
inline uint32_t Parity(uint32_t b, uint32_t c, uint32_t d) {
  return b ^ c ^ d;
}
inline uint32_t Maj(uint32_t b, uint32_t c, uint32_t d) {
  return (b & c) | (d & (b | c));
}

// Word i of the schedule: the first 16 are the block, each later one replaces the word 16 steps
// back in the ring.
#define DCF_SHA1_W(i)            \
  ((i) < 16 ? w[(i)&15]          \
            : (w[(i)&15] = Rotl( \
                   w[((i) + 13) & 15] ^ w[((i) + 8) & 15] ^ w[((i) + 2) & 15] ^ w[(i)&15], 1)))

// One step; the caller rotates the roles of the five working words instead of moving them.
#define DCF_SHA1_STEP(f, k, a, b, c, d, e, i)           \
  do {                                                  \
    e += Rotl(a, 5) + f(b, c, d) + (k) + DCF_SHA1_W(i); \
    b = Rotl(b, 30);                                    \
  } while (0)

#define DCF_SHA1_FIVE(f, k, i)                 \
  DCF_SHA1_STEP(f, k, a, b, c, d, e, (i));     \
  DCF_SHA1_STEP(f, k, e, a, b, c, d, (i) + 1); \
  DCF_SHA1_STEP(f, k, d, e, a, b, c, (i) + 2); \
  DCF_SHA1_STEP(f, k, c, d, e, a, b, (i) + 3); \
  DCF_SHA1_STEP(f, k, b, c, d, e, a, (i) + 4)

#define DCF_SHA1_TWENTY(f, k, i) \
  DCF_SHA1_FIVE(f, k, (i));      \
  DCF_SHA1_FIVE(f, k, (i) + 5);  \
  DCF_SHA1_FIVE(f, k, (i) + 10); \
  DCF_SHA1_FIVE(f, k, (i) + 15)

}  // namespace

void dcfSHA1_Blocks(uint32_t* h, const byte* block, size_t count) {
  uint32_t w[16];
  for (; count > 0; --count, block += 64) {
    for (int i = 0; i < 16; ++i) w[i] = dcfBigEndian32::Get(block + 4 * i);
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    DCF_SHA1_TWENTY(Ch, 0x5A827999u, 0);
    DCF_SHA1_TWENTY(Parity, 0x6ED9EBA1u, 20);
    DCF_SHA1_TWENTY(Maj, 0x8F1BBCDCu, 40);
    DCF_SHA1_TWENTY(Parity, 0xCA62C1D6u, 60);
    h[0] += a, h[1] += b, h[2] += c, h[3] += d, h[4] += e;
  }
  // The ring holds message words: wiped once per call, not per block.
  dcfSecureZero(w, sizeof(w));
}

#undef DCF_SHA1_TWENTY
#undef DCF_SHA1_FIVE
#undef DCF_SHA1_STEP
#undef DCF_SHA1_W

void dcfSHA1_Init(dcfSHA1_CTX* ctx) {
  ctx->state[0] = 0x67452301u;
  ctx->state[1] = 0xEFCDAB89u;
  ctx->state[2] = 0x98BADCFEu;
  ctx->state[3] = 0x10325476u;
  ctx->state[4] = 0xC3D2E1F0u;
  ctx->bitCount[0] = ctx->bitCount[1] = 0;
  memset(ctx->block, 0, sizeof(ctx->block));
  ctx->used = 0;
}

void dcfSHA1_Update(dcfSHA1_CTX* ctx, const void* data, size_t length) {
  // Callers hand an empty field as (NULL, 0); memcpy may not take NULL even for no bytes.
  if (length == 0) return;
  const byte* in = static_cast<const byte*>(data);
  uint64_t bits = (static_cast<uint64_t>(ctx->bitCount[1]) << 32) | ctx->bitCount[0];
  bits += static_cast<uint64_t>(length) << 3;
  ctx->bitCount[0] = static_cast<uint32_t>(bits);
  ctx->bitCount[1] = static_cast<uint32_t>(bits >> 32);
  if (ctx->used > 0) {
    size_t n = 64 - ctx->used < length ? 64 - ctx->used : length;
    memcpy(ctx->block + ctx->used, in, n);
    ctx->used += static_cast<uint32_t>(n);
    in += n;
    length -= n;
    if (ctx->used < 64) return;
    dcfSHA1_Blocks(ctx->state, ctx->block, 1);
    ctx->used = 0;
  }
  // Whole blocks straight from the caller's bytes.
  size_t blocks = length / 64;
  if (blocks > 0) {
    dcfSHA1_Blocks(ctx->state, in, blocks);
    in += 64 * blocks;
    length -= 64 * blocks;
  }
  if (length > 0) {
    memcpy(ctx->block, in, length);
    ctx->used = static_cast<uint32_t>(length);
  }
}

void dcfSHA1_Final(byte* out, dcfSHA1_CTX* ctx) {
  uint32_t used = ctx->used;
  ctx->block[used++] = 0x80;
  if (used > 56) {
    memset(ctx->block + used, 0, 64 - used);
    dcfSHA1_Blocks(ctx->state, ctx->block, 1);
    used = 0;
  }
  memset(ctx->block + used, 0, 56 - used);
  dcfBigEndian32::Set(ctx->block + 56, ctx->bitCount[1]);
  dcfBigEndian32::Set(ctx->block + 60, ctx->bitCount[0]);
  dcfSHA1_Blocks(ctx->state, ctx->block, 1);
  ctx->used = 0;
  for (int i = 0; i < 5; ++i) dcfBigEndian32::Set(out + 4 * i, ctx->state[i]);
}

void dcfSHA1_Digest(byte* out, const void* data, size_t length) {
  dcfSHA1_CTX ctx;
  dcfSHA1_Init(&ctx);
  dcfSHA1_Update(&ctx, data, length);
  dcfSHA1_Final(out, &ctx);
  dcfSecureZero(&ctx, sizeof(ctx));
}

void dcfSHA1_GetState(byte* out, dcfSHA1_CTX* ctx) {
  byte* words = reinterpret_cast<byte*>(ctx->state);
  for (int i = 0; i < 5; ++i) {
    uint32_t v = ctx->state[i];
    dcfBigEndian32::Set(words + 4 * i, v);
  }
  memcpy(out, ctx->state, 20);
}

dcfSHA1::~dcfSHA1() {
  dcfSecureZero(&m_ctx, sizeof(m_ctx));
}
