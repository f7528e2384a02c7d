// RSA signature recovery, certificate checks and digests over the VUZE kit.
#include <cstring>
#include <vector>

#include "lib5347/fips.h"
#include "vuze/vuze.h"

namespace {

// Owns the kit objects made for one call.
struct RsaHolder {
  vuze::RSA* rsa = nullptr;
  ~RsaHolder() { vuze::RSA_free(rsa); }
};
struct KeyHolder {
  vuze::EVP_PKEY* key = nullptr;
  ~KeyHolder() { vuze::EVP_PKEY_free(key); }
};
struct CertHolder {
  vuze::TC_X509* cert = nullptr;
  ~CertHolder() { vuze::TC_X509_free(cert); }
};

bool validDesc(const PkKeyDesc* k) {
  if (!k || !k->data1 || k->length1 <= 0) return false;
  if (k->kind == 1) return k->data2 && k->length2 > 0;
  return k->kind == 2 || k->kind == 3;
}

vuze::RSA* rsaFromDesc(const PkKeyDesc* k) {
  if (!validDesc(k)) return nullptr;
  const unsigned char* p = k->data1;
  switch (k->kind) {
    case 1:
      return raw_pubkey_to_RSA_internal(k->data1, k->length1, k->data2, k->length2);
    case 2:
      return vuze::d2i_RSAPublicKey(nullptr, &p, k->length1);
    case 3: {
      CertHolder c;
      c.cert = vuze::d2i_TC_X509(nullptr, &p, k->length1);
      if (!c.cert) return nullptr;
      KeyHolder key;
      key.key = vuze::TC_X509_get_pubkey(c.cert);
      return key.key ? vuze::EVP_PKEY_get_RSA(key.key) : nullptr;
    }
    default:
      return nullptr;
  }
}

vuze::EVP_PKEY* pkeyFromDesc(const PkKeyDesc* k) {
  if (!validDesc(k)) return nullptr;
  const unsigned char* p = k->data1;
  switch (k->kind) {
    case 1: {
      vuze::RSA* r = raw_pubkey_to_RSA_internal(k->data1, k->length1, k->data2, k->length2);
      if (!r) return nullptr;
      vuze::EVP_PKEY* key = vuze::EVP_PKEY_new();
      if (!key || !vuze::EVP_PKEY_assign_RSA(key, r)) {
        vuze::RSA_free(r);
        vuze::EVP_PKEY_free(key);
        return nullptr;
      }
      return key;
    }
    case 2:
      return vuze::d2i_TC_PublicKey(vuze::PK_TYPE_RSA, nullptr, &p, k->length1);
    case 3: {
      CertHolder issuer;
      issuer.cert = vuze::d2i_TC_X509(nullptr, &p, k->length1);
      return issuer.cert ? vuze::TC_X509_get_pubkey(issuer.cert) : nullptr;
    }
    default:
      return nullptr;
  }
}

}  // namespace

vuze_rsa_st* raw_pubkey_to_RSA_internal(const unsigned char* exponent, int exponentLength,
                                        const unsigned char* modulus, int modulusLength) {
  vuze::RSA* r = vuze::RSA_new();
  if (!r) return nullptr;
  if (!vuze::RSA_set(r, vuze::RSA_COMPONENT_MODULUS, modulus, modulusLength) ||
      !vuze::RSA_set(r, vuze::RSA_COMPONENT_PUBLIC_EXPONENT, exponent, exponentLength)) {
    vuze::RSA_free(r);
    return nullptr;
  }
  return r;
}

int rsa(unsigned char* buffer, int length, const PkKeyDesc* key) {
  if (!buffer || length <= 0) return 0;
  RsaHolder r;
  r.rsa = rsaFromDesc(key);
  if (!r.rsa) return 0;
  int size = vuze::RSA_size(r.rsa);
  if (size <= 0) return 0;
  std::vector<unsigned char> out(static_cast<size_t>(size));
  int n = vuze::RSA_public_decrypt(length, buffer, out.data(), r.rsa, vuze::RSA_PKCS1_V15);
  if (n <= 0 || n > length) return 0;
  std::memcpy(buffer + (length - n), out.data(), static_cast<size_t>(n));
  return 1;
}

int rsa_validate_cert(const unsigned char* certificate, int length, const PkKeyDesc* key) {
  if (!certificate || length <= 0 || !key) return 0;
  CertHolder cert;
  const unsigned char* p = certificate;
  cert.cert = vuze::d2i_TC_X509(nullptr, &p, length);
  if (!cert.cert) return 0;
  KeyHolder k;
  k.key = pkeyFromDesc(key);
  if (!k.key) return 0;
  return vuze::TC_X509_verify(cert.cert, k.key) ? 1 : 0;
}

int PK_compute_md5_hash(unsigned char* out, const void* data, int length) {
  if (!out || !data || length <= 0) return 0;
  vuze::MD5_CTX c;
  if (!vuze::MD5_Init(&c)) return 0;
  bool ok = vuze::MD5_Update(&c, data, static_cast<size_t>(length));
  // Final releases the context, also after a failed update.
  return vuze::MD5_Final(out, &c) && ok ? 1 : 0;
}

int PK_compute_sha1_hash(unsigned char* out, const void* data, int length) {
  if (!out || !data || length <= 0) return 0;
  vuze::SHA_CTX c;
  if (!vuze::SHA1_Init(&c)) return 0;
  bool ok = vuze::SHA1_Update(&c, data, static_cast<size_t>(length));
  return vuze::SHA1_Final(out, &c) && ok ? 1 : 0;
}
