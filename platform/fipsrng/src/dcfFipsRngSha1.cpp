// G is one SHA-1 compression without the final padding, which only libcrypto's low-level SHA-1
// interface offers; it is deprecated but kept by OpenSSL 3.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "fipsrng/dcfFipsRngSha1.h"

#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/sha.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// a := (a + b) mod 2^(8n), both big-endian n-byte numbers.
void AddModulo(uint8_t* a, const uint8_t* b, size_t n) {
  unsigned carry = 0;
  for (size_t i = n; i-- > 0;) {
    unsigned sum = a[i] + b[i] + carry;
    a[i] = static_cast<uint8_t>(sum);
    carry = sum >> 8;
  }
}

// x := x mod q, both 20 bytes big-endian.
void ReduceModulo(uint8_t* x, const uint8_t* q) {
  BIGNUM* bx = BN_bin2bn(x, 20, nullptr);
  BIGNUM* bq = BN_bin2bn(q, 20, nullptr);
  BN_CTX* ctx = BN_CTX_new();
  BIGNUM* r = BN_new();
  if (bx && bq && ctx && r && !BN_is_zero(bq) && BN_mod(r, bx, bq, ctx)) BN_bn2binpad(r, x, 20);
  BN_clear_free(bx);
  BN_free(bq);
  BN_clear_free(r);
  BN_CTX_free(ctx);
}

// The chaining word, big-endian, into four bytes.
void PutWord(uint8_t* out, SHA_LONG v) {
  out[0] = static_cast<uint8_t>(v >> 24);
  out[1] = static_cast<uint8_t>(v >> 16);
  out[2] = static_cast<uint8_t>(v >> 8);
  out[3] = static_cast<uint8_t>(v);
}

}  // namespace

dcfFipsRngSha1::~dcfFipsRngSha1() {
  OPENSSL_cleanse(m_aBlock, sizeof(m_aBlock));
  OPENSSL_cleanse(m_aXKEY, sizeof(m_aXKEY));
}

void dcfFipsRngSha1::Reset() {
  m_nKeyLength = 0;
  m_nPosition = kBlockSize;
  m_bHasQ = false;
  OPENSSL_cleanse(m_aBlock, sizeof(m_aBlock));
  OPENSSL_cleanse(m_aXKEY, sizeof(m_aXKEY));
  memset(m_aQ, 0, sizeof(m_aQ));
}

void dcfFipsRngSha1::SetKey(const uint8_t* key, size_t b, const uint8_t* q) {
  if (b > sizeof(m_aXKEY)) {
    // A programming error: the callers' keys are of fixed sizes.
    fprintf(stderr, "dcfFipsRngSha1: a key of %zu bytes, more than the state's %zu\n", b,
            sizeof(m_aXKEY));
    abort();
  }
  OPENSSL_cleanse(m_aXKEY, sizeof(m_aXKEY));
  if (b) memcpy(m_aXKEY, key, b);
  m_nKeyLength = b;
  m_bHasQ = q != nullptr;
  if (q) memcpy(m_aQ, q, sizeof(m_aQ));
}

void dcfFipsRngSha1::AddToKey(const uint8_t* value, size_t n) {
  if (n > m_nKeyLength) n = m_nKeyLength;
  uint8_t aligned[64] = {};
  memcpy(aligned + (m_nKeyLength - n), value, n);
  AddModulo(m_aXKEY, aligned, m_nKeyLength);
  OPENSSL_cleanse(aligned, sizeof(aligned));
  m_nPosition = kBlockSize;
}

void dcfFipsRngSha1::NextBlock() {
  SHA_CTX ctx;
  SHA1_Init(&ctx);
  SHA1_Transform(&ctx, m_aXKEY);  // zero beyond b: the padding of G
  const SHA_LONG words[] = {ctx.h0, ctx.h1, ctx.h2, ctx.h3, ctx.h4};
  for (size_t i = 0; i < 5; ++i) PutWord(m_aBlock + 4 * i, words[i]);
  OPENSSL_cleanse(&ctx, sizeof(ctx));
  if (m_bHasQ) ReduceModulo(m_aBlock, m_aQ);
  // XKEY := (1 + XKEY + x) mod 2^(8b), x aligned to the low end of XKEY.
  if (m_nKeyLength) {
    uint8_t addend[64] = {};
    size_t n = m_nKeyLength < kBlockSize ? m_nKeyLength : kBlockSize;
    memcpy(addend + (m_nKeyLength - n), m_aBlock + (kBlockSize - n), n);
    AddModulo(m_aXKEY, addend, m_nKeyLength);
    memset(addend, 0, sizeof(addend));
    addend[m_nKeyLength - 1] = 1;
    AddModulo(m_aXKEY, addend, m_nKeyLength);
  }
  m_nPosition = 0;
}

void dcfFipsRngSha1::Generate(uint8_t* out, size_t n) {
  while (n > 0) {
    if (m_nPosition == kBlockSize) NextBlock();
    size_t take = kBlockSize - m_nPosition;
    if (take > n) take = n;
    memcpy(out, m_aBlock + m_nPosition, take);
    m_nPosition += take;
    out += take;
    n -= take;
  }
}
