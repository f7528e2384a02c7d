// The VUZE crypto kit as the handset library calls it: RSA public-key
// objects, X.509 certificates, public-key wrappers and the MD5 and SHA-1
// digests, and the certificate helpers of the enrolment library (private keys, one-line
// names, validity, the key-to-certificate check). This build implements it over libcrypto. The
// names sit in the namespace vuze, because libcrypto uses the same ones.
#pragma once

#include <cstddef>
#include <cstdint>

struct vuze_rsa_st;
struct vuze_x509_st;
struct vuze_pkey_st;

namespace vuze {

using RSA = vuze_rsa_st;
using TC_X509 = vuze_x509_st;
using EVP_PKEY = vuze_pkey_st;

// RSA_set components.
constexpr int RSA_COMPONENT_MODULUS = 16;
constexpr int RSA_COMPONENT_PUBLIC_EXPONENT = 17;
// RSA_public_decrypt padding: PKCS#1 version 1.5.
constexpr int RSA_PKCS1_V15 = 1;
// d2i_TC_PublicKey key type.
constexpr int PK_TYPE_RSA = 6;

RSA* RSA_new();
// Sets a component from big-endian bytes. 1 on success, 0 on failure.
int RSA_set(RSA* rsa, int component, const unsigned char* bytes, int length);
void RSA_free(RSA* rsa);
// The modulus length in bytes (0 without a modulus).
int RSA_size(const RSA* rsa);
// The public-key operation that recovers signed data; the output holds
// RSA_size bytes. Returns the recovered length, 0 on failure.
int RSA_public_decrypt(int length, const unsigned char* in, unsigned char* out, RSA* rsa,
                       int padding);
// A program that also includes libcrypto's headers must #undef
// EVP_PKEY_assign_RSA, which libcrypto defines as a macro.
// DER decoders in the usual style: *pp moves past what was read. A public key
// is a PKCS#1 RSAPublicKey or a SubjectPublicKeyInfo.
RSA* d2i_RSAPublicKey(RSA** out, const unsigned char** pp, long length);
TC_X509* d2i_TC_X509(TC_X509** out, const unsigned char** pp, long length);
EVP_PKEY* d2i_TC_PublicKey(int type, EVP_PKEY** out, const unsigned char** pp, long length);

// An RSA private key: PKCS#8 PrivateKeyInfo or PKCS#1 RSAPrivateKey (type PK_TYPE_RSA).
EVP_PKEY* d2i_TC_PrivateKey(int type, EVP_PKEY** out, const unsigned char** pp, long length);

EVP_PKEY* TC_X509_get_pubkey(TC_X509* cert);
// The subject or issuer as one line: "/", short name, "=", value for each attribute. Writes at
// most size - 1 characters and a terminating 0; returns buf, or null (buf then empty).
char* TC_X509_get_subject_oneline(TC_X509* cert, char* buf, int size);
char* TC_X509_get_issuer_oneline(TC_X509* cert, char* buf, int size);
// Not-before and not-after as seconds since 1970 (clamped to 0 and 2^32 - 1). 1, or 0.
int TC_X509_get_validity_seconds(TC_X509* cert, uint32_t* notBefore, uint32_t* notAfter);
// 1 when the private key belongs to the certificate's public key, else 0.
int TC_X509_check_private_key(TC_X509* cert, EVP_PKEY* key);
// Non-zero when the certificate's signature verifies with the key.
int TC_X509_verify(TC_X509* cert, EVP_PKEY* key);
void TC_X509_free(TC_X509* cert);

EVP_PKEY* EVP_PKEY_new();
// The key object takes the RSA object over (freed with it). 1 on success.
int EVP_PKEY_assign_RSA(EVP_PKEY* key, RSA* rsa);
// A new RSA object with the key's public components (the caller frees it).
RSA* EVP_PKEY_get_RSA(EVP_PKEY* key);
void EVP_PKEY_free(EVP_PKEY* key);

struct DigestCtx {
  void* md = nullptr;
};
using MD5_CTX = DigestCtx;
using SHA_CTX = DigestCtx;
constexpr size_t MD5_LENGTH = 16;
constexpr size_t SHA1_LENGTH = 20;
// 1 on success, 0 on failure; Final releases the context either way.
int MD5_Init(MD5_CTX* c);
int MD5_Update(MD5_CTX* c, const void* data, size_t length);
int MD5_Final(unsigned char* md, MD5_CTX* c);
int SHA1_Init(SHA_CTX* c);
int SHA1_Update(SHA_CTX* c, const void* data, size_t length);
int SHA1_Final(unsigned char* md, SHA_CTX* c);

}  // namespace vuze
