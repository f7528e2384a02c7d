// The stateless key functions of the WPA and RSN handshakes: the 802.11i PRF, PTK and PMKID
// derivation, EAPOL-Key MICs and the decryption of protected key material. None of them logs.
#pragma once

#include <cstdint>

#include "dcf/dcfPrimitiveArray.h"
#include "dcf/dcfTypes.h"

// Descriptor versions of the key information field.
enum : uint32_t { KS_DESCRIPTOR_HMAC_MD5_RC4 = 1, KS_DESCRIPTOR_HMAC_SHA1_AES = 2 };

// labelLength < 0: the label is 0-terminated; 0: no label and no 0x00 separator.
void ksPRF(const byte* key, uint32_t keyLength, const char* label, int32_t labelLength,
           const byte* data, uint32_t dataLength, byte* out, uint32_t outLength);

// Addresses and nonces each in byte-wise ascending order; on a tie the authenticator's first.
void ksExpandPairwiseKey(byte* out, uint32_t outLength, const byte* pmk, uint32_t pmkLength,
                         const char* label, const byte* aNonce, const byte* sNonce,
                         const byte* authenticatorAddress, const byte* supplicantAddress);
void ksDerivePTK(byte* out, uint32_t outLength, const byte* pmk, uint32_t pmkLength,
                 const byte* aNonce, const byte* sNonce, const byte* authenticatorAddress,
                 const byte* supplicantAddress);

void ksComputePMKID(byte* out16, const byte* pmk, uint32_t pmkLength,
                    const byte* authenticatorAddress, const byte* supplicantAddress);

// The frame's MIC field must already be zero. False without a key or for another version.
bool ksComputeEapolKeyMIC(uint32_t version, const byte* kck, const byte* frame,
                          uint32_t frameLength, byte* mic16);
// Covers the declared EAPOL length (body length + 4), which must fit in receivedLength.
bool ksVerifyEapolKeyMIC(uint32_t version, const byte* kck, const byte* frame,
                         uint32_t receivedLength);

// RC4 with the first 256 keystream bytes dropped.
void ksRc4Decrypt(byte* out, const byte* in, uint32_t length, const byte* key, uint32_t keyLength);
// Key: the 16-byte EAPOL-Key IV followed by the KEK (PTK bytes 16-31).
void ksRc4DecryptKeyData(byte* out, const byte* in, uint32_t length, const byte* iv16,
                         const byte* ptk);

// ptk: at least 32 bytes. Version 1 RC4, version 2 AES key unwrap.
bool ksDecryptKeyData(dcfSecurePrimitiveArray& out, uint32_t version, const byte* iv16,
                      const byte* ptk, const byte* keyData, uint32_t keyDataLength);
// Writes exactly keyLength bytes to out.
bool ksDecryptWpaGroupKey(byte* out, uint32_t keyLength, uint32_t version, const byte* iv16,
                          const byte* ptk, const byte* keyData, uint32_t keyDataLength);

// Equal bytes, in time that does not depend on where they differ.
bool ksConstantTimeEqual(const byte* a, const byte* b, uint32_t length);
