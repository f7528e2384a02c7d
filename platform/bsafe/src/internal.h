// The kits' objects, shared between the Crypto-C and Cert-C halves.
#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <string>
#include <vector>

#include "bsafe/bsafe_types.h"
#include "bsafe/cryptoc.h"
#include "fipsrng/dcfFipsRngSha1.h"

// Bytes that are zeroed when they are dropped.
struct SecureBytes {
  std::vector<unsigned char> bytes;
  SecureBytes() = default;
  SecureBytes(const SecureBytes&) = delete;
  SecureBytes& operator=(const SecureBytes&) = delete;
  ~SecureBytes() { clear(); }
  void clear();
  void assign(const unsigned char* p, size_t n);
  ITEM item() { return ITEM{bytes.data(), static_cast<unsigned int>(bytes.size())}; }
};

struct bsafe_key {
  EVP_PKEY* pkey = nullptr;  // RSA or DSA
  bool isPrivate = false;
  SecureBytes raw;        // KI_Item
  SecureBytes form;       // the last form handed out
  SecureBytes values[8];  // KI_PKCS_RSAPrivate
  ~bsafe_key();
  void reset();
};

struct bsafe_sha_random {
  dcfFipsRngSha1 generator;
  EVP_MD_CTX* pending = nullptr;  // SHA-1 over seed bytes not yet mixed in
  ~bsafe_sha_random();
};

struct bsafe_chooser {
  bool hardware = false;
  const void* session = nullptr;
};

struct bsafe_algorithm {
  enum Kind { None, Aes, RsaKeyGen, Random } kind = None;
  // AES
  unsigned char iv[16] = {};
  EVP_CIPHER_CTX* cipher = nullptr;
  // RSA key generation
  unsigned int bits = 0;
  std::vector<unsigned char> exponent;
  bool generateReady = false;
  // Random
  bsafe_sha_random* random = nullptr;
  bsafe::RandomOutputStep step = nullptr;
  ~bsafe_algorithm();
};

namespace bsafe::internal {
// The key's libcrypto key, or null.
EVP_PKEY* pkeyOf(B_KEY_OBJ key);
bool isPrivate(B_KEY_OBJ key);
}  // namespace bsafe::internal
