#include "kslibPrf_OSSL.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstring>

#include "kslibTls_OSSL.h"

namespace {

// P_hash(secret, seed) XORed into out (RFC 2246 section 5).
bool xorPHash(const EVP_MD* md, const byte* secret, uint32_t secretLength, const byte* seed,
              uint32_t seedLength, byte* out, uint32_t outLength) {
  HMAC_CTX* ctx = HMAC_CTX_new();
  if (ctx == nullptr) return false;
  unsigned char a[EVP_MAX_MD_SIZE];
  unsigned char block[EVP_MAX_MD_SIZE];
  unsigned int aLength = 0;
  bool ok = HMAC_Init_ex(ctx, secret, static_cast<int>(secretLength), md, nullptr) == 1 &&
            HMAC_Update(ctx, seed, seedLength) == 1 && HMAC_Final(ctx, a, &aLength) == 1;
  uint32_t done = 0;
  while (ok && done < outLength) {
    unsigned int blockLength = 0;
    ok = HMAC_Init_ex(ctx, nullptr, 0, nullptr, nullptr) == 1 &&
         HMAC_Update(ctx, a, aLength) == 1 && HMAC_Update(ctx, seed, seedLength) == 1 &&
         HMAC_Final(ctx, block, &blockLength) == 1;
    if (!ok) break;
    for (unsigned int i = 0; i < blockLength && done < outLength; ++i) out[done++] ^= block[i];
    ok = HMAC_Init_ex(ctx, nullptr, 0, nullptr, nullptr) == 1 &&
         HMAC_Update(ctx, a, aLength) == 1 && HMAC_Final(ctx, a, &aLength) == 1;
  }
  OPENSSL_cleanse(a, sizeof a);
  OPENSSL_cleanse(block, sizeof block);
  HMAC_CTX_free(ctx);
  return ok;
}

}  // namespace

bool kslibPrf(const byte* secret, uint32_t secretLength, const byte* seed, uint32_t seedLength,
              byte* out, uint32_t outLength) {
  memset(out, 0, outLength);
  const uint32_t half = (secretLength + 1) / 2;
  const byte* second = secret + (secretLength - half);
  if (!xorPHash(EVP_md5(), secret, half, seed, seedLength, out, outLength) ||
      !xorPHash(EVP_sha1(), second, half, seed, seedLength, out, outLength)) {
    OPENSSL_cleanse(out, outLength);
    return false;
  }
  return true;
}

int kslibExportKey(const kslibTlsConnection& connection, const char* label, byte* buffer,
                   uint32_t length) {
  if (label == nullptr || buffer == nullptr) return KS_E_FAIL;
  const size_t labelLength = strnlen(label, 257);
  if (labelLength > 256) return KS_E_FAIL;
  byte seed[256 + 64];
  memcpy(seed, label, labelLength);
  memcpy(seed + labelLength, connection.ClientRandom(), 32);
  memcpy(seed + labelLength + 32, connection.ServerRandom(), 32);
  byte* temp =
      length == 0 ? nullptr
                  : static_cast<byte*>(CRYPTO_malloc(length, "ksLib_OSSL/kslibPrf_OSSL", __LINE__));
  if (length != 0 && temp == nullptr) return KS_E_FAIL;
  const bool ok = kslibPrf(connection.MasterSecret(), 48, seed,
                           static_cast<uint32_t>(labelLength + 64), temp, length);
  if (ok && length != 0) memcpy(buffer, temp, length);
  if (temp != nullptr) {
    OPENSSL_cleanse(temp, length);
    CRYPTO_free(temp, "ksLib_OSSL/kslibPrf_OSSL", __LINE__);
  }
  OPENSSL_cleanse(seed, sizeof seed);
  return ok ? KS_OK : KS_E_FAIL;
}
