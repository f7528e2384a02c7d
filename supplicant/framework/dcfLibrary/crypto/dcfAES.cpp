// AES through the TLS library's EVP interface (its low-level AES calls are deprecated).
#include "crypto/dcfAES.h"

#include <openssl/evp.h>

#include <cstring>

#include "dcf/dcfAssert.h"
#include "dcf/dcfException.h"
#include "dcf/dcfSecureZero.h"
#include "dcfAESWrap.h"

namespace {

// The cipher objects are fetched from the library once per process: naming a cipher on every
// initialisation costs a provider look-up each time.
struct AesCiphers {
  EVP_CIPHER* cbc128 = EVP_CIPHER_fetch(nullptr, "AES-128-CBC", nullptr);
  EVP_CIPHER* ecb128 = EVP_CIPHER_fetch(nullptr, "AES-128-ECB", nullptr);
  EVP_CIPHER* ecb192 = EVP_CIPHER_fetch(nullptr, "AES-192-ECB", nullptr);
  EVP_CIPHER* ecb256 = EVP_CIPHER_fetch(nullptr, "AES-256-ECB", nullptr);
  ~AesCiphers() {
    EVP_CIPHER_free(cbc128);
    EVP_CIPHER_free(ecb128);
    EVP_CIPHER_free(ecb192);
    EVP_CIPHER_free(ecb256);
  }
};

const AesCiphers& Ciphers() {
  static const AesCiphers ciphers;
  return ciphers;
}

// A fetch that failed at first use (no provider loaded yet) falls back to the library's implicit
// look-up on each call.
const EVP_CIPHER* Pick(const EVP_CIPHER* fetched, const EVP_CIPHER* (*named)()) {
  return fetched != nullptr ? fetched : named();
}

}  // namespace

dcfAES::dcfAES() : m_ctx(EVP_CIPHER_CTX_new()), m_direction(kEncrypt), m_bKeySet(false) {
  memset(m_key, 0, sizeof(m_key));
  if (m_ctx == nullptr) dcfRaise(dcfOutOfMemoryException, "m_ctx != NULL");
}

dcfAES::~dcfAES() {
  EVP_CIPHER_CTX_free(m_ctx);
  dcfSecureZero(m_key, sizeof(m_key));
}

void dcfAES::SetKey(const byte* key16, int direction) {
  memcpy(m_key, key16, sizeof(m_key));
  m_direction = direction;
  m_bKeySet = true;
}

void dcfAES::CBC(byte* out, const byte* in, size_t nSize, const byte* iv16) {
  dcfAssert(nSize % AES_BLOCK_SIZE == 0);
  dcfAssert(m_bKeySet);
  byte iv[AES_BLOCK_SIZE];
  memcpy(iv, iv16, sizeof(iv));
  int enc = m_direction == kDecrypt ? 0 : 1;
  int outLength = 0;
  const EVP_CIPHER* cipher = Pick(Ciphers().cbc128, EVP_aes_128_cbc);
  bool ok = EVP_CipherInit_ex(m_ctx, cipher, nullptr, m_key, iv, enc) == 1 &&
            EVP_CIPHER_CTX_set_padding(m_ctx, 0) == 1;
  size_t done = 0;
  // EVP takes int lengths: feed large inputs in chunks.
  while (ok && done < nSize) {
    size_t chunk = nSize - done > (1u << 30) ? (1u << 30) : nSize - done;
    ok = EVP_CipherUpdate(m_ctx, out + done, &outLength, in + done, static_cast<int>(chunk)) == 1;
    done += static_cast<size_t>(outLength);
  }
  dcfSecureZero(iv, sizeof(iv));
  if (!ok || done != nSize) dcfRaise(dcfRunTimeException, "AES-CBC failed in the crypto library");
}

// ---------------------------------------------------------------- dcfAESWrap

dcfAESWrap::dcfAESWrap() : m_ctx(EVP_CIPHER_CTX_new()) {
  if (m_ctx == nullptr) dcfRaise(dcfOutOfMemoryException, "m_ctx != NULL");
}

dcfAESWrap::~dcfAESWrap() {
  EVP_CIPHER_CTX_free(m_ctx);
}

void dcfAESWrap::SetKey(const byte* key, size_t nSize) {
  if (!(nSize == 16 || nSize == 24 || nSize == 32)) {
    dcfAssertionFailed(dcfAssertPlain, "inc/dcfAESWrap", __LINE__,
                       "nSize == 16 || nSize == 24 || nSize == 32");
  }
  const AesCiphers& c = Ciphers();
  const EVP_CIPHER* cipher = nSize == 16   ? Pick(c.ecb128, EVP_aes_128_ecb)
                             : nSize == 24 ? Pick(c.ecb192, EVP_aes_192_ecb)
                                           : Pick(c.ecb256, EVP_aes_256_ecb);
  if (EVP_DecryptInit_ex(m_ctx, cipher, nullptr, key, nullptr) != 1 ||
      EVP_CIPHER_CTX_set_padding(m_ctx, 0) != 1) {
    dcfRaise(dcfRunTimeException, "AES key could not be set in the crypto library");
  }
}

bool dcfAESWrap::Decrypt(byte* out, size_t plainLength, const byte* in,
                         const byte* integrityValue) {
  static const byte kDefaultIV[8] = {0xA6, 0xA6, 0xA6, 0xA6, 0xA6, 0xA6, 0xA6, 0xA6};
  if (plainLength < 8 || plainLength % 8 != 0) return false;
  size_t n = plainLength / 8;
  if (n > UINT32_MAX / 6) return false;
  // A, then R[1..n]: one working array of n + 1 blocks.
  byte* work = new byte[plainLength + 8];
  memcpy(work, in, plainLength + 8);
  byte b[16];
  bool ok = true;
  for (int j = 5; j >= 0 && ok; --j) {
    for (size_t i = n; i >= 1; --i) {
      uint32_t t = static_cast<uint32_t>(n * static_cast<size_t>(j) + i);
      work[4] ^= static_cast<byte>(t >> 24);
      work[5] ^= static_cast<byte>(t >> 16);
      work[6] ^= static_cast<byte>(t >> 8);
      work[7] ^= static_cast<byte>(t);
      memcpy(b, work, 8);
      memcpy(b + 8, work + 8 * i, 8);
      int len = 0;
      if (EVP_DecryptUpdate(m_ctx, b, &len, b, 16) != 1 || len != 16) {
        ok = false;
        break;
      }
      memcpy(work, b, 8);
      memcpy(work + 8 * i, b + 8, 8);
    }
  }
  const byte* expected = integrityValue != nullptr ? integrityValue : kDefaultIV;
  ok = ok && memcmp(work, expected, 8) == 0;
  if (ok) memcpy(out, work + 8, plainLength);
  dcfSecureZero(work, plainLength + 8);
  dcfSecureZero(b, sizeof(b));
  delete[] work;
  return ok;
}
