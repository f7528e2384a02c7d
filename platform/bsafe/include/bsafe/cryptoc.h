// Crypto-C as the enrolment library calls it, over libcrypto: the kit's allocator, AES-128-CBC
// with PKCS#5 padding, RSA key generation, key objects with their info forms, and the random
// object whose generator is the FIPS 186-2 SHA-1 generator.
#pragma once

#include <cstddef>

#include "bsafe/bsafe_types.h"

namespace bsafe {

// The kit's allocator: zero-filled blocks that free() also releases, so buffers handed to C
// callers can be freed by them. Holders of secrets zero them before freeing.
void* T_malloc(size_t n);
void T_free(void* p);

// Key info forms.
enum KeyInfo {
  KI_Item,                // raw bytes (a symmetric key)
  KI_RSAPublicBER,        // X.509 SubjectPublicKeyInfo
  KI_PKCS_RSAPrivateBER,  // PKCS#8 PrivateKeyInfo
  KI_PKCS_RSAPrivate,     // the eight PKCS#1 values (get only, RsaPrivateValues)
  KI_DSAPublicBER,        // SubjectPublicKeyInfo of a DSA key
  KI_DSAPrivateBER,       // PKCS#8 PrivateKeyInfo of a DSA key
  KI_DSAPublicX957BER,    // X9.57 DSA public key: SubjectPublicKeyInfo with id-dsa
  KI_DSAPrivateX957BER,   // X9.57 DSA private key: the type-specific DSAPrivateKey sequence
};

// KI_PKCS_RSAPrivate: unsigned big-endian magnitudes, owned by the key object.
struct RsaPrivateValues {
  ITEM modulus, publicExponent, privateExponent, prime[2], primeExponent[2], coefficient;
};

int B_CreateKeyObject(B_KEY_OBJ* key);
void B_DestroyKeyObject(B_KEY_OBJ* key);
// BSAFE_E_KEY_INFO when the bytes are not of the form.
int B_SetKeyInfo(B_KEY_OBJ key, KeyInfo form, const ITEM* item);
// The form's bytes, owned by the key object until it is changed or destroyed. BSAFE_E_KEY_INFO
// when the key has no such form.
int B_GetKeyInfo(B_KEY_OBJ key, KeyInfo form, ITEM* out);
int B_GetKeyInfo(B_KEY_OBJ key, RsaPrivateValues* out);

// Algorithm objects: one of an AES-CBC cipher, an RSA key generator or a random generator.
int B_CreateAlgorithmObject(B_ALGORITHM_OBJ* algorithm);
void B_DestroyAlgorithmObject(B_ALGORITHM_OBJ* algorithm);

// AES-128-CBC with PKCS#5 padding from a 16-byte IV; the key is a KI_Item of 16 bytes.
int B_SetAlgorithmInfoAesCbcPad(B_ALGORITHM_OBJ algorithm, const unsigned char* iv16);
int B_EncryptInit(B_ALGORITHM_OBJ algorithm, B_KEY_OBJ key);
int B_EncryptUpdate(B_ALGORITHM_OBJ algorithm, unsigned char* out, unsigned int* outLen,
                    unsigned int maxOut, const unsigned char* in, unsigned int inLen);
int B_EncryptFinal(B_ALGORITHM_OBJ algorithm, unsigned char* out, unsigned int* outLen,
                   unsigned int maxOut);
int B_DecryptInit(B_ALGORITHM_OBJ algorithm, B_KEY_OBJ key);
int B_DecryptUpdate(B_ALGORITHM_OBJ algorithm, unsigned char* out, unsigned int* outLen,
                    unsigned int maxOut, const unsigned char* in, unsigned int inLen);
int B_DecryptFinal(B_ALGORITHM_OBJ algorithm, unsigned char* out, unsigned int* outLen,
                   unsigned int maxOut);

// RSA key generation: modulus size (512, 1024 or 2048 bits) and the public exponent's bytes.
int B_SetAlgorithmInfoRsaKeyGen(B_ALGORITHM_OBJ algorithm, unsigned int bits,
                                const ITEM* publicExponent);
int B_GenerateInit(B_ALGORITHM_OBJ algorithm, B_ALGORITHM_CHOOSER chooser);
// Generates into two created key objects. The random object's output seeds libcrypto's own
// generator first, so a random object that refuses its output fails the generation.
int B_GenerateKeyPair(B_ALGORITHM_OBJ algorithm, B_KEY_OBJ publicKey, B_KEY_OBJ privateKey,
                      B_ALGORITHM_OBJ random);

// Choosers: the kit's fixed software chooser, a session copy of it, and a hardware chooser for a
// PKCS#11 session built on a software chooser (no hardware methods exist here, so it chooses the
// software methods).
B_ALGORITHM_CHOOSER B_FixedChooser();
int B_CreateSessionChooser(B_ALGORITHM_CHOOSER fixed, B_ALGORITHM_CHOOSER* session);
int B_CreateHardwareChooser(B_ALGORITHM_CHOOSER software, const void* sessionInfo,
                            B_ALGORITHM_CHOOSER* hardware);
void B_FreeChooser(B_ALGORITHM_CHOOSER* chooser);

// The X9.62 random algorithm (version 0): the FIPS 186-2 SHA-1 generator. Seed bytes are
// digested with SHA-1; the pending digest is added into XKEY before the next output.
int B_SetAlgorithmInfoX962Random(B_ALGORITHM_OBJ algorithm, int version);
int B_RandomInit(B_ALGORITHM_OBJ algorithm, B_ALGORITHM_CHOOSER chooser);
int B_RandomUpdate(B_ALGORITHM_OBJ algorithm, const unsigned char* seed, unsigned int n);
int B_GenerateRandomBytes(B_ALGORITHM_OBJ algorithm, unsigned char* out, unsigned int n);
// The output step of a random object: the generator's raw output plus whatever test the owner
// puts on it. The default is RandomGeneratorBytes.
using RandomOutputStep = int (*)(A_SHA_RANDOM_CTX* generator, unsigned char* out, unsigned int n);
int B_SetRandomOutputStep(B_ALGORITHM_OBJ algorithm, RandomOutputStep step);

// The generator itself: n bytes, finishing a pending seed digest first. 0 or a status.
int RandomGeneratorBytes(A_SHA_RANDOM_CTX* generator, unsigned char* out, unsigned int n);
// Test seam: a stand-alone generator, and a way to put it back into a known state.
A_SHA_RANDOM_CTX* RandomGeneratorNew();
void RandomGeneratorFree(A_SHA_RANDOM_CTX* generator);
void RandomGeneratorSetState(A_SHA_RANDOM_CTX* generator, const unsigned char* xkey20);

}  // namespace bsafe
