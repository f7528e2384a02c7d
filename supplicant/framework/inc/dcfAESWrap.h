// AES key unwrap (RFC 3394) under one key-encryption key.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dcf/dcfTypes.h"

typedef struct evp_cipher_ctx_st EVP_CIPHER_CTX;

class dcfAESWrap {
 public:
  dcfAESWrap();
  ~dcfAESWrap();
  dcfAESWrap(const dcfAESWrap&) = delete;
  dcfAESWrap& operator=(const dcfAESWrap&) = delete;

  // 16, 24 or 32 bytes; any other size is a fatal assertion.
  void SetKey(const byte* key, size_t nSize);
  // Unwraps plainLength + 8 input bytes into plainLength output bytes. False (and nothing
  // written) when plainLength is not a positive multiple of 8 or the integrity value (default
  // eight 0xA6 bytes) does not match.
  bool Decrypt(byte* out, size_t plainLength, const byte* in, const byte* integrityValue = nullptr);

 private:
  EVP_CIPHER_CTX* m_ctx;
};
