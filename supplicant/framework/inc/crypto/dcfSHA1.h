// SHA-1 (FIPS 180-1), as plain functions on a context and as a class.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dcf/dcfTypes.h"

struct dcfSHA1_CTX {
  uint32_t state[5];
  uint32_t bitCount[2];  // bits hashed, low word first
  byte block[64];
  uint32_t used;
};

void dcfSHA1_Init(dcfSHA1_CTX* ctx);
void dcfSHA1_Update(dcfSHA1_CTX* ctx, const void* data, size_t length);
// Writes 20 bytes; the context must be started again before reuse.
void dcfSHA1_Final(byte* out, dcfSHA1_CTX* ctx);
void dcfSHA1_Digest(byte* out, const void* data, size_t length);
// The five chaining words, big-endian, without padding: after exactly one 64-byte block this is
// one compression of that block (the G function of the FIPS 186-2 generator). The context is
// unusable afterwards.
void dcfSHA1_GetState(byte* out, dcfSHA1_CTX* ctx);
// The compression function alone over count whole 64-byte blocks, for callers that keep their
// own chaining words (keyed HMAC states).
void dcfSHA1_Blocks(uint32_t* state, const byte* blocks, size_t count);

class dcfSHA1 {
 public:
  enum { kDigestSize = 20, kBlockSize = 64 };
  dcfSHA1() { Init(); }
  ~dcfSHA1();
  void Init() { dcfSHA1_Init(&m_ctx); }
  void Update(const void* data, size_t length) { dcfSHA1_Update(&m_ctx, data, length); }
  void Final(byte* out) { dcfSHA1_Final(out, &m_ctx); }
  static void Hash(byte* out, const void* data, size_t length) {
    dcfSHA1_Digest(out, data, length);
  }
  dcfSHA1_CTX* Context() { return &m_ctx; }
  const dcfSHA1_CTX* Context() const { return &m_ctx; }

 private:
  dcfSHA1_CTX m_ctx;
};
