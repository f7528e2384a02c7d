#include "kestraneSupplicantKeyLegacy.h"

#include <cstdio>
#include <cstring>

#include "crypto/dcfHMAC.h"
#include "crypto/dcfRC4.h"
#include "hs/bytes.h"
#include "ksKeyDerivation.h"
#include "ksLog.h"

namespace {

// Frame layout of the RC4 key descriptor.
constexpr uint32_t kOffDescriptorType = 4;
constexpr uint32_t kOffKeyLength = 5;
constexpr uint32_t kOffKeyIV = 15;
constexpr uint32_t kOffKeyIndex = 31;
constexpr uint32_t kOffSignature = 32;
constexpr uint32_t kOffKey = 48;
constexpr uint8_t kDescriptorRC4 = 1;

}  // namespace

void kestraneSupplicantKeyLegacy::SetMasterKeys(const byte* encryptionKey,
                                                uint32_t encryptionKeyLength,
                                                const byte* signatureKey,
                                                uint32_t signatureKeyLength) {
  if (ksLogEnabled(KS_LOG_DETAIL)) {
    ksLogDetail(KS_LOG_CAT_KEYS, nullptr, 0, "Setting WEP encryption key:\n");
    ksLogDetail(KS_LOG_CAT_KEYS, nullptr, 0, "Setting WEP signature key:\n");
  }
  m_oEncryptionKey.Clear();
  m_oEncryptionKey.SetLengthFill(16, 0);
  m_oEncryptionKey.Append(encryptionKey, encryptionKeyLength);
  m_oSignatureKey.Assign(signatureKey, signatureKeyLength);
  m_bMasterKeysSet = 1;
}

bool kestraneSupplicantKeyLegacy::ProcessEapolKey(const byte* frame, uint32_t size) {
  if (!m_bMasterKeysSet && m_pObserver != nullptr) m_pObserver->RequestMasterKeys();
  if (!m_bMasterKeysSet) {
    if (ksLogEnabled(KS_LOG_ERROR)) {
      ksLogError(KS_LOG_CAT_KEYS, frame, size,
                 "EAPOL-Key message discarded: master keys not available\n");
    }
    return false;
  }
  if (!DecodeRc4Key(frame, size)) {
    if (ksLogEnabled(KS_LOG_ERROR)) {
      ksLogError(KS_LOG_CAT_KEYS, frame, size,
                 "EAPOL-Key message discarded: parsing or validation error\n");
    }
    return false;
  }
  if (!m_oLastKey.IsEmpty()) {
    if (m_pObserver != nullptr) {
      m_pObserver->InstallWepKey(m_oLastKey.GetData(), m_oLastKey.GetLength(), m_nKeyIndex);
    }
    if (m_nKeyIndex & 0x80000000u) {
      m_bUnicastInstalled = 1;
    } else {
      m_bBroadcastInstalled = 1;
    }
  }
  return true;
}

bool kestraneSupplicantKeyLegacy::DecodeRc4Key(const byte* frame, uint32_t size) {
  if (m_oEncryptionKey.GetLength() <= 15) return false;
  hs::ByteReader r(frame, size);
  if (!r.has(2, 2)) return false;
  r.seek(2);
  uint32_t L = static_cast<uint32_t>(r.u16be()) + 4u;
  if (L < kOffKey) {
    printf("EAPOL message size invalid");
    return false;
  }
  // The declared frame must have arrived whole.
  if (L > size) return false;
  if (r.u8At(kOffDescriptorType) != kDescriptorRC4) return false;
  r.seek(kOffKeyLength);
  uint32_t K = r.u16be();

  static const byte kZeroSignature[16] = {};
  dcfHMACMD5 hmac;
  hmac.SetKey(m_oSignatureKey.GetData(), m_oSignatureKey.GetLength());
  hmac.Init();
  hmac.Update(frame, kOffSignature);
  hmac.Update(kZeroSignature, sizeof(kZeroSignature));
  hmac.Update(frame + kOffKey, L - kOffKey);
  byte signature[16];
  hmac.Final(signature);
  if (!ksConstantTimeEqual(signature, frame + kOffSignature, 16)) return false;

  hs::ByteReader iv(frame, size);
  iv.seek(kOffKeyIV);
  iv.bytes(m_oEncryptionKey.GetData(), 16);
  uint32_t sessionKeyLength = m_oEncryptionKey.GetLength() - 16;

  dcfSecurePrimitiveArray key;
  if (L == kOffKey) {
    printf("Key length = 0: use encryption key as WEP key\n");
    if (K > sessionKeyLength) return false;
    key.Assign(m_oEncryptionKey.GetData() + 16, K);
  } else {
    uint32_t present = L - kOffKey;
    if (present < K) {
      printf("EAPOL key payload is too small in relation to key size found in header\n");
      return false;
    }
    printf("EAPOL key data is %i bytes in length, using %i bytes of it.\n",
           static_cast<int>(present), static_cast<int>(K));
    key.SetLength(K);
    if (K > 0) {
      dcfRC4 rc4;
      rc4.SetKey(m_oEncryptionKey.GetData(), static_cast<int>(m_oEncryptionKey.GetLength()));
      rc4.Crypt(key.GetData(), frame + kOffKey, K);
    }
  }
  uint8_t indexByte = r.u8At(kOffKeyIndex);
  m_nKeyIndex = (indexByte & 0x7Fu) | ((indexByte & 0x80u) ? 0x80000000u : 0u);
  m_oLastKey.TakeOver(key);
  return true;
}

void kestraneSupplicantKeyLegacy::Reset() {
  m_oLastKey.Clear();
  m_nKeyIndex = 0;
  m_oEncryptionKey.Clear();
  m_oSignatureKey.Clear();
  m_bUnicastInstalled = 0;
  m_bBroadcastInstalled = 0;
  m_bMasterKeysSet = 0;
}
