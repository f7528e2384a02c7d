// Dynamic WEP: the RC4 key descriptor of IEEE 802.1X-2001 EAPOL-Key frames.
#pragma once

#include <cstdint>

#include "dcf/dcfPrimitiveArray.h"
#include "kestraneSupplicantKeyObserver.h"

class kestraneSupplicantKeyLegacy {
 public:
  explicit kestraneSupplicantKeyLegacy(kestraneSupplicantKeyObserver* observer)
      : m_pObserver(observer) {}

  void SetMasterKeys(const byte* encryptionKey, uint32_t encryptionKeyLength,
                     const byte* signatureKey, uint32_t signatureKeyLength);
  // size: the bytes received. False when the frame was discarded (keys kept).
  bool ProcessEapolKey(const byte* frame, uint32_t size);
  void Reset();
  bool IsSecure() const { return m_bUnicastInstalled && m_bBroadcastInstalled; }
  bool HasAnyKey() const { return m_bUnicastInstalled || m_bBroadcastInstalled; }

 private:
  bool DecodeRc4Key(const byte* frame, uint32_t size);

  kestraneSupplicantKeyObserver* m_pObserver;
  // 16 bytes for the key IV, then the session encryption key.
  dcfSecurePrimitiveArray m_oEncryptionKey;
  dcfSecurePrimitiveArray m_oSignatureKey;
  dcfSecurePrimitiveArray m_oLastKey;
  uint32_t m_nKeyIndex = 0;
  uint8_t m_bUnicastInstalled = 0;
  uint8_t m_bBroadcastInstalled = 0;
  uint8_t m_bMasterKeysSet = 0;
};
