// AES-128 in CBC mode over the TLS library's AES.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dcf/dcfTypes.h"

#ifndef AES_BLOCK_SIZE
#define AES_BLOCK_SIZE 16
#endif

typedef struct evp_cipher_ctx_st EVP_CIPHER_CTX;

class dcfAES {
 public:
  enum { kEncrypt = 0, kDecrypt = 1 };
  dcfAES();
  ~dcfAES();
  dcfAES(const dcfAES&) = delete;
  dcfAES& operator=(const dcfAES&) = delete;

  // A 128-bit key for one direction.
  void SetKey(const byte* key16, int direction);
  void SetEncryptKey(const byte* key16) { SetKey(key16, kEncrypt); }
  void SetDecryptKey(const byte* key16) { SetKey(key16, kDecrypt); }
  // CBC over nSize bytes (a multiple of 16) from a copy of the IV into a separate output.
  void CBC(byte* out, const byte* in, size_t nSize, const byte* iv16);

 private:
  EVP_CIPHER_CTX* m_ctx;
  byte m_key[16];
  int m_direction;
  bool m_bKeySet;
};
