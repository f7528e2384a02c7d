// FIPS mode and self-test status, FIPS test-vector files, the derivation of
// the system encryption key and of the certificate-protect password, and the
// RSA and digest glue over the VUZE crypto kit.
#pragma once

#include "lib5347/export.h"

// 7 when FIPS mode is on, else 1 (also for a missing segment).
L5347_API int getFIPSModeStatus(void);
// 0, or -1 when the segment cannot be created or attached.
L5347_API int setFIPSModeStatus(int value);
// 2 when the self-test passed, 5 for any other value, 0 for a missing segment.
L5347_API int getFIPSTestStatus(void);
L5347_API int setFIPSTestStatus(int value);

// Twelve pointers into the text last parsed by parseFIPSTestFile.
typedef struct FipsTestData {
  char* library;
  char* test;
  char* testType;
  char* key;  // also SEED and XKey
  char* key1;
  char* key2;
  char* key3;
  char* iv;
  char* plaintext;
  char* ciphertext;
  char* message;
  char* xseed;
} FipsTestData;

#ifdef __cplusplus
extern "C" __attribute__((visibility("default"))) FipsTestData fipsTestData;
#else
extern __attribute__((visibility("default"))) FipsTestData fipsTestData;
#endif

// Reads the whole file into a new NUL-terminated buffer (freed with free());
// returns the bytes read, or -1 with *out null.
L5347_API int readFIPSTestFile(const char* path, char** out);
// Parses the text in place into fipsTestData. Returns 0.
L5347_API int parseFIPSTestFile(char* text);
// Cuts one trailing tab, line feed or carriage return.
L5347_API void stripInput(char* text, int length);

// The 32-byte system key for the text (at most 50 characters used), in a new
// 33-byte buffer the caller frees. 0; -1 missing argument; -2 SHA-1 failed;
// -3 MD5 failed or no memory.
L5347_API int GetSystemEncryptKey(const char* text, unsigned char** key, int* length);
// The 16-character password of the stored certificate and key files, in a new
// 17-byte buffer the caller frees (and should clear). 0, or -1.
L5347_API int GetCertProtectPassword(char** password);

// RSA key descriptor: kind 1 raw public key {exponent, length, modulus,
// length}; kind 2 DER public key {bytes, length}; kind 3 DER X.509
// certificate whose key is used {bytes, length}.
typedef struct PkKeyDesc {
  int kind;
  const unsigned char* data1;
  int length1;
  const unsigned char* data2;
  int length2;
} PkKeyDesc;

// The RSA public-key operation (PKCS#1) over the buffer; the recovered bytes
// replace the buffer's last bytes. 1, or 0 (buffer untouched).
L5347_API int rsa(unsigned char* buffer, int length, const PkKeyDesc* key);
// 1 when the DER certificate parses and its signature verifies with the key.
L5347_API int rsa_validate_cert(const unsigned char* certificate, int length, const PkKeyDesc* key);
struct vuze_rsa_st;
L5347_API struct vuze_rsa_st* raw_pubkey_to_RSA_internal(const unsigned char* exponent,
                                                         int exponentLength,
                                                         const unsigned char* modulus,
                                                         int modulusLength);
// 16- and 20-byte digests. 1, or 0 for a missing argument or a length of 0.
L5347_API int PK_compute_md5_hash(unsigned char* out, const void* data, int length);
L5347_API int PK_compute_sha1_hash(unsigned char* out, const void* data, int length);
