#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/param_build.h>
#include <openssl/rand.h>

#include <cstring>
#include <new>

#include "internal.h"

void SecureBytes::clear() {
  if (!bytes.empty()) OPENSSL_cleanse(bytes.data(), bytes.size());
  bytes.clear();
}

void SecureBytes::assign(const unsigned char* p, size_t n) {
  clear();
  bytes.assign(p, p + n);
}

bsafe_key::~bsafe_key() {
  reset();
}

void bsafe_key::reset() {
  EVP_PKEY_free(pkey);
  pkey = nullptr;
  isPrivate = false;
  raw.clear();
  form.clear();
  for (SecureBytes& v : values) v.clear();
}

bsafe_sha_random::~bsafe_sha_random() {
  EVP_MD_CTX_free(pending);
}

bsafe_algorithm::~bsafe_algorithm() {
  EVP_CIPHER_CTX_free(cipher);
  delete random;
  OPENSSL_cleanse(iv, sizeof iv);
}

namespace bsafe {
namespace internal {
EVP_PKEY* pkeyOf(B_KEY_OBJ key) {
  return key ? key->pkey : nullptr;
}
bool isPrivate(B_KEY_OBJ key) {
  return key && key->pkey && key->isPrivate;
}
}  // namespace internal

namespace {

// DER of a libcrypto encoder into the key's form buffer.
template <typename F>
int keepForm(B_KEY_OBJ key, F encode, ITEM* out) {
  unsigned char* der = nullptr;
  int n = encode(&der);
  if (n <= 0 || !der) return BSAFE_E_KEY_INFO;
  key->form.assign(der, static_cast<size_t>(n));
  OPENSSL_clear_free(der, static_cast<size_t>(n));
  *out = key->form.item();
  return 0;
}

bool hasBaseId(EVP_PKEY* k, int id) {
  return k && EVP_PKEY_get_base_id(k) == id;
}

// A key holding only the public half of k.
EVP_PKEY* publicOnly(EVP_PKEY* k) {
  unsigned char* der = nullptr;
  int n = i2d_PUBKEY(k, &der);
  if (n <= 0) return nullptr;
  const unsigned char* p = der;
  EVP_PKEY* pub = d2i_PUBKEY(nullptr, &p, n);
  OPENSSL_free(der);
  return pub;
}

int cipherInit(B_ALGORITHM_OBJ a, B_KEY_OBJ key, int encrypt) {
  if (!a || a->kind != bsafe_algorithm::Aes || !key || key->raw.bytes.size() != 16)
    return BSAFE_E_ARGUMENT;
  EVP_CIPHER_CTX_free(a->cipher);
  a->cipher = EVP_CIPHER_CTX_new();
  if (!a->cipher) return BSAFE_E_ALLOC;
  if (EVP_CipherInit_ex(a->cipher, EVP_aes_128_cbc(), nullptr, key->raw.bytes.data(), a->iv,
                        encrypt) != 1)
    return BSAFE_E_OPERATION;
  EVP_CIPHER_CTX_set_padding(a->cipher, 1);
  return 0;
}

int cipherUpdate(B_ALGORITHM_OBJ a, unsigned char* out, unsigned int* outLen, unsigned int maxOut,
                 const unsigned char* in, unsigned int inLen) {
  if (!a || !a->cipher || !outLen || (!in && inLen)) return BSAFE_E_ARGUMENT;
  // The update writes at most the input plus one block.
  if (static_cast<unsigned long>(maxOut) < static_cast<unsigned long>(inLen) + 16)
    return BSAFE_E_ARGUMENT;
  int n = 0;
  if (EVP_CipherUpdate(a->cipher, out, &n, in, static_cast<int>(inLen)) != 1)
    return BSAFE_E_OPERATION;
  *outLen = static_cast<unsigned int>(n);
  return 0;
}

int cipherFinal(B_ALGORITHM_OBJ a, unsigned char* out, unsigned int* outLen, unsigned int maxOut) {
  if (!a || !a->cipher || !outLen || maxOut < 16) return BSAFE_E_ARGUMENT;
  int n = 0;
  int ok = EVP_CipherFinal_ex(a->cipher, out, &n);
  EVP_CIPHER_CTX_free(a->cipher);
  a->cipher = nullptr;
  if (ok != 1) return BSAFE_E_OPERATION;
  *outLen = static_cast<unsigned int>(n);
  return 0;
}

// The RSA value of a parameter name as an unsigned magnitude.
bool rsaValue(EVP_PKEY* k, const char* name, SecureBytes& out) {
  BIGNUM* bn = nullptr;
  if (EVP_PKEY_get_bn_param(k, name, &bn) != 1 || !bn) return false;
  std::vector<unsigned char> v(static_cast<size_t>(BN_num_bytes(bn)));
  BN_bn2bin(bn, v.data());
  BN_clear_free(bn);
  if (v.empty()) v.push_back(0);
  out.assign(v.data(), v.size());
  OPENSSL_cleanse(v.data(), v.size());
  return true;
}

}  // namespace

void* T_malloc(size_t n) {
  return calloc(1, n ? n : 1);
}

void T_free(void* block) {
  free(block);
}

int B_CreateKeyObject(B_KEY_OBJ* key) {
  if (!key) return BSAFE_E_ARGUMENT;
  *key = new (std::nothrow) bsafe_key;
  return *key ? 0 : BSAFE_E_ALLOC;
}

void B_DestroyKeyObject(B_KEY_OBJ* key) {
  if (!key) return;
  delete *key;
  *key = nullptr;
}

int B_SetKeyInfo(B_KEY_OBJ key, KeyInfo form, const ITEM* item) {
  if (!key || !item || (!item->data && item->len)) return BSAFE_E_ARGUMENT;
  if (form == KI_Item) {
    key->reset();
    key->raw.assign(item->data, item->len);
    return 0;
  }
  const unsigned char* p = item->data;
  long n = static_cast<long>(item->len);
  EVP_PKEY* k = nullptr;
  bool priv = false;
  int wanted = EVP_PKEY_RSA;
  switch (form) {
    case KI_RSAPublicBER:
    case KI_DSAPublicBER:
    case KI_DSAPublicX957BER:
      k = d2i_PUBKEY(nullptr, &p, n);
      wanted = form == KI_RSAPublicBER ? EVP_PKEY_RSA : EVP_PKEY_DSA;
      break;
    case KI_PKCS_RSAPrivateBER:
    case KI_DSAPrivateBER: {
      PKCS8_PRIV_KEY_INFO* info = d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, n);
      if (info) k = EVP_PKCS82PKEY(info);
      PKCS8_PRIV_KEY_INFO_free(info);
      wanted = form == KI_PKCS_RSAPrivateBER ? EVP_PKEY_RSA : EVP_PKEY_DSA;
      priv = true;
      break;
    }
    case KI_DSAPrivateX957BER:
      k = d2i_PrivateKey(EVP_PKEY_DSA, nullptr, &p, n);
      wanted = EVP_PKEY_DSA;
      priv = true;
      break;
    default:
      return BSAFE_E_ARGUMENT;
  }
  // The whole item must be the key.
  if (!k || !hasBaseId(k, wanted) || p != item->data + item->len) {
    EVP_PKEY_free(k);
    return BSAFE_E_KEY_INFO;
  }
  key->reset();
  key->pkey = k;
  key->isPrivate = priv;
  return 0;
}

int B_GetKeyInfo(B_KEY_OBJ key, KeyInfo form, ITEM* out) {
  if (!key || !out) return BSAFE_E_ARGUMENT;
  *out = ITEM{nullptr, 0};
  EVP_PKEY* k = key->pkey;
  switch (form) {
    case KI_Item:
      if (key->raw.bytes.empty()) return BSAFE_E_KEY_INFO;
      *out = key->raw.item();
      return 0;
    case KI_RSAPublicBER:
    case KI_DSAPublicBER:
    case KI_DSAPublicX957BER:
      if (!hasBaseId(k, form == KI_RSAPublicBER ? EVP_PKEY_RSA : EVP_PKEY_DSA))
        return BSAFE_E_KEY_INFO;
      return keepForm(
          key, [k](unsigned char** der) { return i2d_PUBKEY(k, der); }, out);
    case KI_PKCS_RSAPrivateBER:
    case KI_DSAPrivateBER: {
      if (!key->isPrivate ||
          !hasBaseId(k, form == KI_PKCS_RSAPrivateBER ? EVP_PKEY_RSA : EVP_PKEY_DSA))
        return BSAFE_E_KEY_INFO;
      return keepForm(
          key,
          [k](unsigned char** der) {
            PKCS8_PRIV_KEY_INFO* info = EVP_PKEY2PKCS8(k);
            if (!info) return 0;
            int n = i2d_PKCS8_PRIV_KEY_INFO(info, der);
            PKCS8_PRIV_KEY_INFO_free(info);
            return n;
          },
          out);
    }
    case KI_DSAPrivateX957BER:
      if (!key->isPrivate || !hasBaseId(k, EVP_PKEY_DSA)) return BSAFE_E_KEY_INFO;
      return keepForm(
          key, [k](unsigned char** der) { return i2d_PrivateKey(k, der); }, out);
    default:
      return BSAFE_E_ARGUMENT;
  }
}

int B_GetKeyInfo(B_KEY_OBJ key, RsaPrivateValues* out) {
  if (!key || !out) return BSAFE_E_ARGUMENT;
  if (!key->isPrivate || !hasBaseId(key->pkey, EVP_PKEY_RSA)) return BSAFE_E_KEY_INFO;
  static const char* const names[8] = {
      OSSL_PKEY_PARAM_RSA_N,         OSSL_PKEY_PARAM_RSA_E,           OSSL_PKEY_PARAM_RSA_D,
      OSSL_PKEY_PARAM_RSA_FACTOR1,   OSSL_PKEY_PARAM_RSA_FACTOR2,     OSSL_PKEY_PARAM_RSA_EXPONENT1,
      OSSL_PKEY_PARAM_RSA_EXPONENT2, OSSL_PKEY_PARAM_RSA_COEFFICIENT1};
  for (int i = 0; i < 8; ++i)
    if (!rsaValue(key->pkey, names[i], key->values[i])) return BSAFE_E_KEY_INFO;
  ITEM* slots[8] = {&out->modulus,          &out->publicExponent, &out->privateExponent,
                    &out->prime[0],         &out->prime[1],       &out->primeExponent[0],
                    &out->primeExponent[1], &out->coefficient};
  for (int i = 0; i < 8; ++i) *slots[i] = key->values[i].item();
  return 0;
}

int B_CreateAlgorithmObject(B_ALGORITHM_OBJ* algorithm) {
  if (!algorithm) return BSAFE_E_ARGUMENT;
  *algorithm = new (std::nothrow) bsafe_algorithm;
  return *algorithm ? 0 : BSAFE_E_ALLOC;
}

void B_DestroyAlgorithmObject(B_ALGORITHM_OBJ* algorithm) {
  if (!algorithm) return;
  delete *algorithm;
  *algorithm = nullptr;
}

int B_SetAlgorithmInfoAesCbcPad(B_ALGORITHM_OBJ a, const unsigned char* iv16) {
  if (!a || !iv16 || a->kind != bsafe_algorithm::None) return BSAFE_E_ARGUMENT;
  a->kind = bsafe_algorithm::Aes;
  std::memcpy(a->iv, iv16, 16);
  return 0;
}

int B_EncryptInit(B_ALGORITHM_OBJ a, B_KEY_OBJ key) {
  return cipherInit(a, key, 1);
}
int B_EncryptUpdate(B_ALGORITHM_OBJ a, unsigned char* out, unsigned int* outLen,
                    unsigned int maxOut, const unsigned char* in, unsigned int inLen) {
  return cipherUpdate(a, out, outLen, maxOut, in, inLen);
}
int B_EncryptFinal(B_ALGORITHM_OBJ a, unsigned char* out, unsigned int* outLen,
                   unsigned int maxOut) {
  return cipherFinal(a, out, outLen, maxOut);
}
int B_DecryptInit(B_ALGORITHM_OBJ a, B_KEY_OBJ key) {
  return cipherInit(a, key, 0);
}
int B_DecryptUpdate(B_ALGORITHM_OBJ a, unsigned char* out, unsigned int* outLen,
                    unsigned int maxOut, const unsigned char* in, unsigned int inLen) {
  return cipherUpdate(a, out, outLen, maxOut, in, inLen);
}
int B_DecryptFinal(B_ALGORITHM_OBJ a, unsigned char* out, unsigned int* outLen,
                   unsigned int maxOut) {
  return cipherFinal(a, out, outLen, maxOut);
}

int B_SetAlgorithmInfoRsaKeyGen(B_ALGORITHM_OBJ a, unsigned int bits, const ITEM* e) {
  if (!a || !e || !e->data || !e->len || e->len > 8 || a->kind != bsafe_algorithm::None)
    return BSAFE_E_ARGUMENT;
  if (bits != 512 && bits != 1024 && bits != 2048) return BSAFE_E_ARGUMENT;
  a->kind = bsafe_algorithm::RsaKeyGen;
  a->bits = bits;
  a->exponent.assign(e->data, e->data + e->len);
  return 0;
}

int B_GenerateInit(B_ALGORITHM_OBJ a, B_ALGORITHM_CHOOSER) {
  if (!a || a->kind != bsafe_algorithm::RsaKeyGen) return BSAFE_E_ARGUMENT;
  a->generateReady = true;
  return 0;
}

int B_GenerateKeyPair(B_ALGORITHM_OBJ a, B_KEY_OBJ pub, B_KEY_OBJ priv, B_ALGORITHM_OBJ random) {
  if (!a || !a->generateReady || !pub || !priv || !random) return BSAFE_E_ARGUMENT;
  // Our generator's output goes into libcrypto's generator, which the prime search draws from.
  unsigned char seed[20];
  for (int i = 0; i < 3; ++i) {
    int st = B_GenerateRandomBytes(random, seed, sizeof seed);
    if (st != 0) {
      OPENSSL_cleanse(seed, sizeof seed);
      return st;
    }
    RAND_add(seed, sizeof seed, sizeof seed);
  }
  OPENSSL_cleanse(seed, sizeof seed);

  BIGNUM* e = BN_bin2bn(a->exponent.data(), static_cast<int>(a->exponent.size()), nullptr);
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
  EVP_PKEY* k = nullptr;
  int st = BSAFE_E_OPERATION;
  if (e && ctx && EVP_PKEY_keygen_init(ctx) == 1 &&
      EVP_PKEY_CTX_set_rsa_keygen_bits(ctx, static_cast<int>(a->bits)) == 1 &&
      EVP_PKEY_CTX_set1_rsa_keygen_pubexp(ctx, e) == 1 && EVP_PKEY_keygen(ctx, &k) == 1)
    st = 0;
  BN_free(e);
  EVP_PKEY_CTX_free(ctx);
  if (st) return st;
  EVP_PKEY* publicKey = publicOnly(k);
  if (!publicKey) {
    EVP_PKEY_free(k);
    return BSAFE_E_ALLOC;
  }
  pub->reset();
  pub->pkey = publicKey;
  priv->reset();
  priv->pkey = k;
  priv->isPrivate = true;
  return 0;
}

B_ALGORITHM_CHOOSER B_FixedChooser() {
  static bsafe_chooser fixed;
  return &fixed;
}

int B_CreateSessionChooser(B_ALGORITHM_CHOOSER fixed, B_ALGORITHM_CHOOSER* session) {
  if (!fixed || !session) return BSAFE_E_ARGUMENT;
  *session = new (std::nothrow) bsafe_chooser(*fixed);
  return *session ? 0 : BSAFE_E_ALLOC;
}

int B_CreateHardwareChooser(B_ALGORITHM_CHOOSER software, const void* sessionInfo,
                            B_ALGORITHM_CHOOSER* hardware) {
  if (!software || !sessionInfo || !hardware) return BSAFE_E_ARGUMENT;
  *hardware = new (std::nothrow) bsafe_chooser{true, sessionInfo};
  return *hardware ? 0 : BSAFE_E_ALLOC;
}

void B_FreeChooser(B_ALGORITHM_CHOOSER* chooser) {
  if (!chooser || *chooser == B_FixedChooser()) return;
  delete *chooser;
  *chooser = nullptr;
}

int B_SetAlgorithmInfoX962Random(B_ALGORITHM_OBJ a, int version) {
  if (!a || version != 0 || a->kind != bsafe_algorithm::None) return BSAFE_E_ARGUMENT;
  a->kind = bsafe_algorithm::Random;
  return 0;
}

int B_RandomInit(B_ALGORITHM_OBJ a, B_ALGORITHM_CHOOSER chooser) {
  if (!a || !chooser || a->kind != bsafe_algorithm::Random) return BSAFE_E_ARGUMENT;
  delete a->random;
  a->random = RandomGeneratorNew();
  if (!a->random) return BSAFE_E_ALLOC;
  if (!a->step) a->step = RandomGeneratorBytes;
  return 0;
}

int B_RandomUpdate(B_ALGORITHM_OBJ a, const unsigned char* seed, unsigned int n) {
  if (!a || !a->random || (!seed && n)) return BSAFE_E_ARGUMENT;
  bsafe_sha_random* r = a->random;
  if (!r->pending) {
    r->pending = EVP_MD_CTX_new();
    if (!r->pending) return BSAFE_E_ALLOC;
    if (EVP_DigestInit_ex(r->pending, EVP_sha1(), nullptr) != 1) return BSAFE_E_OPERATION;
  }
  return EVP_DigestUpdate(r->pending, seed, n) == 1 ? 0 : BSAFE_E_OPERATION;
}

int B_GenerateRandomBytes(B_ALGORITHM_OBJ a, unsigned char* out, unsigned int n) {
  if (!a || !a->random || !a->step || (!out && n)) return BSAFE_E_ARGUMENT;
  return a->step(a->random, out, n);
}

int B_SetRandomOutputStep(B_ALGORITHM_OBJ a, RandomOutputStep step) {
  if (!a || !step || a->kind != bsafe_algorithm::Random) return BSAFE_E_ARGUMENT;
  a->step = step;
  return 0;
}

int RandomGeneratorBytes(A_SHA_RANDOM_CTX* r, unsigned char* out, unsigned int n) {
  if (!r || (!out && n)) return BSAFE_E_ARGUMENT;
  if (r->pending) {
    unsigned char digest[20];
    unsigned int len = 0;
    int ok = EVP_DigestFinal_ex(r->pending, digest, &len);
    EVP_MD_CTX_free(r->pending);
    r->pending = nullptr;
    if (ok != 1) return BSAFE_E_OPERATION;
    r->generator.AddToKey(digest, len);
    OPENSSL_cleanse(digest, sizeof digest);
  }
  r->generator.Generate(out, n);
  return 0;
}

A_SHA_RANDOM_CTX* RandomGeneratorNew() {
  auto* r = new (std::nothrow) bsafe_sha_random;
  if (!r) return nullptr;
  unsigned char zero[20] = {};
  r->generator.SetKey(zero, sizeof zero);
  return r;
}

void RandomGeneratorFree(A_SHA_RANDOM_CTX* r) {
  delete r;
}

void RandomGeneratorSetState(A_SHA_RANDOM_CTX* r, const unsigned char* xkey20) {
  if (!r || !xkey20) return;
  EVP_MD_CTX_free(r->pending);
  r->pending = nullptr;
  r->generator.Reset();
  r->generator.SetKey(xkey20, 20);
}

}  // namespace bsafe
