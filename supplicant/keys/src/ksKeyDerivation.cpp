#include "ksKeyDerivation.h"

#include <cstring>

#include "crypto/dcfHMAC.h"
#include "crypto/dcfRC4.h"
#include "dcfAESWrap.h"
#include "hs/bytes.h"

namespace {

const byte* Lower(const byte* a, const byte* b, uint32_t n, bool& aFirst) {
  aFirst = memcmp(a, b, n) <= 0;
  return aFirst ? a : b;
}

}  // namespace

bool ksConstantTimeEqual(const byte* a, const byte* b, uint32_t length) {
  volatile byte diff = 0;
  for (uint32_t i = 0; i < length; ++i) diff = static_cast<byte>(diff | (a[i] ^ b[i]));
  return diff == 0;
}

void ksPRF(const byte* key, uint32_t keyLength, const char* label, int32_t labelLength,
           const byte* data, uint32_t dataLength, byte* out, uint32_t outLength) {
  uint32_t nLabel =
      labelLength < 0 ? static_cast<uint32_t>(strlen(label)) : static_cast<uint32_t>(labelLength);
  // label, 0x00, data, counter; without a label only data and counter.
  dcfSecurePrimitiveArray block;
  block.SetLength((nLabel > 0 ? nLabel + 1 : 0) + dataLength + 1);
  hs::ByteWriter w(block.GetData(), block.GetLength());
  if (nLabel > 0) {
    w.bytes(label, nLabel);
    w.u8(0);
  }
  w.bytes(data, dataLength);
  w.u8(0);
  byte* counter = block.GetData() + block.GetLength() - 1;

  dcfHMACSHA1 hmac;
  hmac.SetKey(key, keyLength);
  byte digest[20];
  uint32_t done = 0;
  while (done < outLength) {
    hmac.Init();
    hmac.Update(block.GetData(), block.GetLength());
    hmac.Final(digest);
    uint32_t n = outLength - done < 20 ? outLength - done : 20;
    memcpy(out + done, digest, n);
    done += n;
    ++*counter;
  }
  dcfSecureZero(digest, sizeof(digest));
}

void ksExpandPairwiseKey(byte* out, uint32_t outLength, const byte* pmk, uint32_t pmkLength,
                         const char* label, const byte* aNonce, const byte* sNonce,
                         const byte* authenticatorAddress, const byte* supplicantAddress) {
  byte data[76];
  hs::ByteWriter w(data, sizeof(data));
  bool aFirst;
  const byte* low = Lower(authenticatorAddress, supplicantAddress, 6, aFirst);
  w.bytes(low, 6);
  w.bytes(aFirst ? supplicantAddress : authenticatorAddress, 6);
  low = Lower(aNonce, sNonce, 32, aFirst);
  w.bytes(low, 32);
  w.bytes(aFirst ? sNonce : aNonce, 32);
  ksPRF(pmk, pmkLength, label, -1, data, sizeof(data), out, outLength);
  dcfSecureZero(data, sizeof(data));
}

void ksDerivePTK(byte* out, uint32_t outLength, const byte* pmk, uint32_t pmkLength,
                 const byte* aNonce, const byte* sNonce, const byte* authenticatorAddress,
                 const byte* supplicantAddress) {
  ksExpandPairwiseKey(out, outLength, pmk, pmkLength, "Pairwise key expansion", aNonce, sNonce,
                      authenticatorAddress, supplicantAddress);
}

void ksComputePMKID(byte* out16, const byte* pmk, uint32_t pmkLength,
                    const byte* authenticatorAddress, const byte* supplicantAddress) {
  dcfHMACSHA1 hmac;
  hmac.SetKey(pmk, pmkLength);
  hmac.Init();
  hmac.Update("PMK Name", 8);
  hmac.Update(authenticatorAddress, 6);
  hmac.Update(supplicantAddress, 6);
  byte digest[20];
  hmac.Final(digest);
  memcpy(out16, digest, 16);
  dcfSecureZero(digest, sizeof(digest));
}

bool ksComputeEapolKeyMIC(uint32_t version, const byte* kck, const byte* frame,
                          uint32_t frameLength, byte* mic16) {
  if (kck == nullptr) return false;
  if (version == KS_DESCRIPTOR_HMAC_MD5_RC4) {
    dcfHMACMD5 hmac;
    hmac.SetKey(kck, 16);
    hmac.Init();
    hmac.Update(frame, frameLength);
    hmac.Final(mic16);
    return true;
  }
  if (version == KS_DESCRIPTOR_HMAC_SHA1_AES) {
    dcfHMACSHA1 hmac;
    hmac.SetKey(kck, 16);
    hmac.Init();
    hmac.Update(frame, frameLength);
    byte digest[20];
    hmac.Final(digest);
    memcpy(mic16, digest, 16);
    dcfSecureZero(digest, sizeof(digest));
    return true;
  }
  return false;
}

bool ksVerifyEapolKeyMIC(uint32_t version, const byte* kck, const byte* frame,
                         uint32_t receivedLength) {
  hs::ByteReader r(frame, receivedLength);
  if (!r.has(2, 2)) return false;
  r.seek(2);
  uint32_t covered = static_cast<uint32_t>(r.u16be()) + 4u;
  if (covered < 97 || covered > receivedLength) return false;
  dcfPrimitiveArray<byte> copy(frame, covered);
  byte received[16];
  memcpy(received, copy.GetData() + 81, 16);
  memset(copy.GetData() + 81, 0, 16);
  byte mic[16];
  if (!ksComputeEapolKeyMIC(version, kck, copy.GetData(), covered, mic)) return false;
  return ksConstantTimeEqual(mic, received, 16);
}

void ksRc4Decrypt(byte* out, const byte* in, uint32_t length, const byte* key, uint32_t keyLength) {
  dcfRC4 rc4;
  rc4.SetKey(key, static_cast<int>(keyLength));
  byte discard[256] = {};
  rc4.Crypt(discard, discard, sizeof(discard));
  rc4.Crypt(out, in, length);
  dcfSecureZero(discard, sizeof(discard));
}

void ksRc4DecryptKeyData(byte* out, const byte* in, uint32_t length, const byte* iv16,
                         const byte* ptk) {
  byte key[32];
  memcpy(key, iv16, 16);
  memcpy(key + 16, ptk + 16, 16);
  ksRc4Decrypt(out, in, length, key, sizeof(key));
  dcfSecureZero(key, sizeof(key));
}

bool ksDecryptKeyData(dcfSecurePrimitiveArray& out, uint32_t version, const byte* iv16,
                      const byte* ptk, const byte* keyData, uint32_t keyDataLength) {
  if (version == KS_DESCRIPTOR_HMAC_MD5_RC4) {
    out.SetLength(keyDataLength);
    if (keyDataLength > 0) ksRc4DecryptKeyData(out.GetData(), keyData, keyDataLength, iv16, ptk);
    return true;
  }
  if (version == KS_DESCRIPTOR_HMAC_SHA1_AES) {
    if (keyDataLength <= 15) return false;
    uint32_t plain = (keyDataLength & ~7u) - 8u;
    dcfSecurePrimitiveArray result;
    result.SetLength(plain);
    dcfAESWrap wrap;
    wrap.SetKey(ptk + 16, 16);
    if (!wrap.Decrypt(result.GetData(), plain, keyData)) return false;
    out.TakeOver(result);
    return true;
  }
  return false;
}

bool ksDecryptWpaGroupKey(byte* out, uint32_t keyLength, uint32_t version, const byte* iv16,
                          const byte* ptk, const byte* keyData, uint32_t keyDataLength) {
  if (version == KS_DESCRIPTOR_HMAC_MD5_RC4) {
    if (keyLength > keyDataLength) return false;
    if (keyLength > 0) ksRc4DecryptKeyData(out, keyData, keyLength, iv16, ptk);
    return true;
  }
  if (version == KS_DESCRIPTOR_HMAC_SHA1_AES) {
    if (keyDataLength < 16) return false;
    uint32_t m = (keyDataLength & ~7u) - 8u;
    if (keyLength > m) return false;
    dcfSecurePrimitiveArray plain;
    plain.SetLength(m);
    dcfAESWrap wrap;
    wrap.SetKey(ptk + 16, 16);
    if (!wrap.Decrypt(plain.GetData(), m, keyData)) return false;
    if (keyLength > 0) memcpy(out, plain.GetData(), keyLength);
    return true;
  }
  return false;
}
