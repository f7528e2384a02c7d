// SHA-1 (FIPS 180-1): big-endian words, an 80-word schedule.
#include "crypto/dcfSHA1.h"

#include <cstring>

#include "dcf/dcfByteOrder.h"
#include "dcf/dcfSecureZero.h"

namespace {

inline uint32_t Rotl(uint32_t x, int n) {
  return (x << n) | (x >> (32 - n));
}

void Compress(uint32_t* h, const byte* block) {
  uint32_t w[80];
  for (int i = 0; i < 16; ++i) w[i] = dcfBigEndian32::Get(block + 4 * i);
  for (int i = 16; i < 80; ++i) w[i] = Rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
  uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
  for (int i = 0; i < 80; ++i) {
    uint32_t f, k;
    if (i < 20) {
      f = (b & c) | (~b & d);
      k = 0x5A827999u;
    } else if (i < 40) {
      f = b ^ c ^ d;
      k = 0x6ED9EBA1u;
    } else if (i < 60) {
      f = (b & c) | (b & d) | (c & d);
      k = 0x8F1BBCDCu;
    } else {
      f = b ^ c ^ d;
      k = 0xCA62C1D6u;
    }
    uint32_t t = Rotl(a, 5) + f + e + k + w[i];
    e = d, d = c, c = Rotl(b, 30), b = a, a = t;
  }
  h[0] += a, h[1] += b, h[2] += c, h[3] += d, h[4] += e;
  dcfSecureZero(w, sizeof(w));
}

}  // namespace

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
  const byte* in = static_cast<const byte*>(data);
  uint64_t bits = (static_cast<uint64_t>(ctx->bitCount[1]) << 32) | ctx->bitCount[0];
  bits += static_cast<uint64_t>(length) << 3;
  ctx->bitCount[0] = static_cast<uint32_t>(bits);
  ctx->bitCount[1] = static_cast<uint32_t>(bits >> 32);
  while (length > 0) {
    size_t n = 64 - ctx->used < length ? 64 - ctx->used : length;
    memcpy(ctx->block + ctx->used, in, n);
    ctx->used += static_cast<uint32_t>(n);
    in += n;
    length -= n;
    if (ctx->used == 64) {
      Compress(ctx->state, ctx->block);
      ctx->used = 0;
    }
  }
}

void dcfSHA1_Final(byte* out, dcfSHA1_CTX* ctx) {
  uint32_t used = ctx->used;
  ctx->block[used++] = 0x80;
  if (used > 56) {
    memset(ctx->block + used, 0, 64 - used);
    Compress(ctx->state, ctx->block);
    used = 0;
  }
  memset(ctx->block + used, 0, 56 - used);
  dcfBigEndian32::Set(ctx->block + 56, ctx->bitCount[1]);
  dcfBigEndian32::Set(ctx->block + 60, ctx->bitCount[0]);
  Compress(ctx->state, ctx->block);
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
