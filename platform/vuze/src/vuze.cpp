// The VUZE kit's operations over libcrypto's EVP interface.
#include "vuze/vuze.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <cstring>
#include <ctime>
#include <new>
#include <vector>

// libcrypto spells some of these as macros; ours are functions.
#undef EVP_PKEY_assign_RSA

struct vuze_rsa_st {
  BIGNUM* n = nullptr;
  BIGNUM* e = nullptr;
  EVP_PKEY* key = nullptr;  // built from n and e on first use, or decoded
};

struct vuze_x509_st {
  X509* cert = nullptr;
};

struct vuze_pkey_st {
  vuze_rsa_st* rsa = nullptr;  // owned
  EVP_PKEY* key = nullptr;     // owned reference
};

namespace vuze {
namespace {

::EVP_PKEY* keyOf(RSA* rsa) {
  if (!rsa) return nullptr;
  if (rsa->key) return rsa->key;
  if (!rsa->n || !rsa->e) return nullptr;
  OSSL_PARAM_BLD* bld = OSSL_PARAM_BLD_new();
  if (!bld) return nullptr;
  OSSL_PARAM* params = nullptr;
  if (OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_N, rsa->n) &&
      OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_E, rsa->e))
    params = OSSL_PARAM_BLD_to_param(bld);
  OSSL_PARAM_BLD_free(bld);
  if (!params) return nullptr;
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
  ::EVP_PKEY* key = nullptr;
  if (ctx && EVP_PKEY_fromdata_init(ctx) == 1)
    EVP_PKEY_fromdata(ctx, &key, EVP_PKEY_PUBLIC_KEY, params);
  EVP_PKEY_CTX_free(ctx);
  OSSL_PARAM_free(params);
  rsa->key = key;
  return key;
}

RSA* fromKey(::EVP_PKEY* key) {
  if (!key || EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA) return nullptr;
  RSA* rsa = RSA_new();
  if (!rsa) return nullptr;
  EVP_PKEY_up_ref(key);
  rsa->key = key;
  return rsa;
}

// PKCS#1 RSAPublicKey first, then SubjectPublicKeyInfo.
::EVP_PKEY* decodePublic(const unsigned char** pp, long length) {
  if (!pp || !*pp || length <= 0) return nullptr;
  const unsigned char* p = *pp;
  ::EVP_PKEY* key = d2i_PublicKey(EVP_PKEY_RSA, nullptr, &p, length);
  if (!key) {
    p = *pp;
    key = d2i_PUBKEY(nullptr, &p, length);
  }
  if (!key) return nullptr;
  if (EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA) {
    ::EVP_PKEY_free(key);
    return nullptr;
  }
  *pp = p;
  return key;
}

int digestInit(DigestCtx* c, const EVP_MD* md) {
  if (!c) return 0;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  if (!ctx || EVP_DigestInit_ex(ctx, md, nullptr) != 1) {
    EVP_MD_CTX_free(ctx);
    c->md = nullptr;
    return 0;
  }
  c->md = ctx;
  return 1;
}

int digestUpdate(DigestCtx* c, const void* data, size_t length) {
  if (!c || !c->md) return 0;
  return EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(c->md), data, length) == 1;
}

int digestFinal(unsigned char* out, DigestCtx* c) {
  if (!c || !c->md) return 0;
  auto ctx = static_cast<EVP_MD_CTX*>(c->md);
  int ok = out && EVP_DigestFinal_ex(ctx, out, nullptr) == 1;
  EVP_MD_CTX_free(ctx);
  c->md = nullptr;
  return ok;
}

}  // namespace

RSA* RSA_new() {
  return new (std::nothrow) vuze_rsa_st;
}

int RSA_set(RSA* rsa, int component, const unsigned char* bytes, int length) {
  if (!rsa || !bytes || length <= 0) return 0;
  BIGNUM** slot = component == RSA_COMPONENT_MODULUS           ? &rsa->n
                  : component == RSA_COMPONENT_PUBLIC_EXPONENT ? &rsa->e
                                                               : nullptr;
  if (!slot) return 0;
  BIGNUM* bn = BN_bin2bn(bytes, length, nullptr);
  if (!bn) return 0;
  BN_free(*slot);
  *slot = bn;
  ::EVP_PKEY_free(rsa->key);
  rsa->key = nullptr;
  return 1;
}

void RSA_free(RSA* rsa) {
  if (!rsa) return;
  BN_free(rsa->n);
  BN_free(rsa->e);
  ::EVP_PKEY_free(rsa->key);
  delete rsa;
}

int RSA_size(const RSA* rsa) {
  if (!rsa) return 0;
  if (rsa->n) return BN_num_bytes(rsa->n);
  return rsa->key ? EVP_PKEY_get_size(rsa->key) : 0;
}

int RSA_public_decrypt(int length, const unsigned char* in, unsigned char* out, RSA* rsa,
                       int padding) {
  if (length <= 0 || !in || !out || padding != RSA_PKCS1_V15) return 0;
  ::EVP_PKEY* key = keyOf(rsa);
  if (!key) return 0;
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
  size_t outLength = static_cast<size_t>(RSA_size(rsa));
  int result = 0;
  if (ctx && EVP_PKEY_verify_recover_init(ctx) == 1 &&
      EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) == 1 &&
      EVP_PKEY_verify_recover(ctx, out, &outLength, in, static_cast<size_t>(length)) == 1)
    result = static_cast<int>(outLength);
  EVP_PKEY_CTX_free(ctx);
  return result;
}

RSA* d2i_RSAPublicKey(RSA** out, const unsigned char** pp, long length) {
  ::EVP_PKEY* key = decodePublic(pp, length);
  RSA* rsa = fromKey(key);
  ::EVP_PKEY_free(key);
  if (rsa && out) {
    RSA_free(*out);
    *out = rsa;
  }
  return rsa;
}

TC_X509* d2i_TC_X509(TC_X509** out, const unsigned char** pp, long length) {
  if (!pp || !*pp || length <= 0) return nullptr;
  const unsigned char* p = *pp;
  X509* cert = d2i_X509(nullptr, &p, length);
  if (!cert) return nullptr;
  auto* c = new (std::nothrow) vuze_x509_st;
  if (!c) {
    X509_free(cert);
    return nullptr;
  }
  c->cert = cert;
  *pp = p;
  if (out) {
    TC_X509_free(*out);
    *out = c;
  }
  return c;
}

namespace {
// Wraps a decoded key (taken over) and stores it in *out the way the decoders do.
EVP_PKEY* wrapDecoded(::EVP_PKEY* key, EVP_PKEY** out) {
  if (!key) return nullptr;
  auto* k = new (std::nothrow) vuze_pkey_st;
  if (!k) {
    ::EVP_PKEY_free(key);
    return nullptr;
  }
  k->key = key;
  if (out) {
    EVP_PKEY_free(*out);
    *out = k;
  }
  return k;
}
}  // namespace

EVP_PKEY* d2i_TC_PublicKey(int type, EVP_PKEY** out, const unsigned char** pp, long length) {
  if (type != PK_TYPE_RSA) return nullptr;
  return wrapDecoded(decodePublic(pp, length), out);
}

EVP_PKEY* d2i_TC_PrivateKey(int type, EVP_PKEY** out, const unsigned char** pp, long length) {
  if (type != PK_TYPE_RSA || !pp || !*pp || length <= 0) return nullptr;
  const unsigned char* p = *pp;
  ::EVP_PKEY* key = d2i_AutoPrivateKey(nullptr, &p, length);
  if (key && EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA) {
    ::EVP_PKEY_free(key);
    return nullptr;
  }
  EVP_PKEY* k = wrapDecoded(key, out);
  if (k) *pp = p;
  return k;
}

EVP_PKEY* TC_X509_get_pubkey(TC_X509* cert) {
  if (!cert || !cert->cert) return nullptr;
  return wrapDecoded(X509_get_pubkey(cert->cert), nullptr);
}

int TC_X509_verify(TC_X509* cert, EVP_PKEY* key) {
  if (!cert || !cert->cert || !key) return 0;
  ::EVP_PKEY* k = key->key ? key->key : keyOf(key->rsa);
  if (!k) return 0;
  return X509_verify(cert->cert, k) == 1 ? 1 : 0;
}

namespace {
// The whole line, then cut to the buffer (libcrypto itself would drop the last attributes).
char* oneline(const X509_NAME* name, char* buf, int size) {
  char* full = X509_NAME_oneline(name, nullptr, 0);
  if (!full) return nullptr;
  size_t n = strnlen(full, static_cast<size_t>(size) - 1);
  memcpy(buf, full, n);
  buf[n] = 0;
  OPENSSL_free(full);
  return buf;
}
}  // namespace

char* TC_X509_get_subject_oneline(TC_X509* cert, char* buf, int size) {
  if (!buf || size <= 0) return nullptr;
  buf[0] = 0;
  if (!cert || !cert->cert) return nullptr;
  return oneline(X509_get_subject_name(cert->cert), buf, size);
}

char* TC_X509_get_issuer_oneline(TC_X509* cert, char* buf, int size) {
  if (!buf || size <= 0) return nullptr;
  buf[0] = 0;
  if (!cert || !cert->cert) return nullptr;
  return oneline(X509_get_issuer_name(cert->cert), buf, size);
}

namespace {
bool timeSeconds(const ASN1_TIME* t, uint32_t* out) {
  struct tm tm {};
  if (!t || ASN1_TIME_to_tm(t, &tm) != 1) return false;
  long long s = static_cast<long long>(timegm(&tm));
  *out = s < 0 ? 0 : s > 0xFFFFFFFFLL ? 0xFFFFFFFFu : static_cast<uint32_t>(s);
  return true;
}
}  // namespace

int TC_X509_get_validity_seconds(TC_X509* cert, uint32_t* notBefore, uint32_t* notAfter) {
  if (!cert || !cert->cert || !notBefore || !notAfter) return 0;
  return timeSeconds(X509_get0_notBefore(cert->cert), notBefore) &&
                 timeSeconds(X509_get0_notAfter(cert->cert), notAfter)
             ? 1
             : 0;
}

int TC_X509_check_private_key(TC_X509* cert, EVP_PKEY* key) {
  if (!cert || !cert->cert || !key || !key->key) return 0;
  return X509_check_private_key(cert->cert, key->key) == 1 ? 1 : 0;
}

void TC_X509_free(TC_X509* cert) {
  if (!cert) return;
  X509_free(cert->cert);
  delete cert;
}

EVP_PKEY* EVP_PKEY_new() {
  return new (std::nothrow) vuze_pkey_st;
}

int EVP_PKEY_assign_RSA(EVP_PKEY* key, RSA* rsa) {
  if (!key || !rsa) return 0;
  RSA_free(key->rsa);
  key->rsa = rsa;
  return 1;
}

RSA* EVP_PKEY_get_RSA(EVP_PKEY* key) {
  if (!key) return nullptr;
  return fromKey(key->key ? key->key : keyOf(key->rsa));
}

void EVP_PKEY_free(EVP_PKEY* key) {
  if (!key) return;
  RSA_free(key->rsa);
  ::EVP_PKEY_free(key->key);
  delete key;
}

int MD5_Init(MD5_CTX* c) {
  return digestInit(c, EVP_md5());
}
int MD5_Update(MD5_CTX* c, const void* data, size_t length) {
  return digestUpdate(c, data, length);
}
int MD5_Final(unsigned char* md, MD5_CTX* c) {
  return digestFinal(md, c);
}
int SHA1_Init(SHA_CTX* c) {
  return digestInit(c, EVP_sha1());
}
int SHA1_Update(SHA_CTX* c, const void* data, size_t length) {
  return digestUpdate(c, data, length);
}
int SHA1_Final(unsigned char* md, SHA_CTX* c) {
  return digestFinal(md, c);
}

}  // namespace vuze
