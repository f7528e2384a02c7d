#include "kestraneSupplicantKeyWPA.h"

#include <cstring>

#include "ksKeyDerivation.h"
#include "ksKeyLog.h"

bool kestraneSupplicantKeyWPA::SendEapolKey(uint8_t eapolVersion, uint32_t descriptorVersion,
                                            const byte* micKey, uint16_t keyInfo,
                                            uint16_t keyLength, uint64_t replayCounter,
                                            const byte* nonce, const byte* iv, uint64_t rsc,
                                            const byte* keyData, uint32_t keyDataLength) {
  return BuildAndSendEapolKey(DESCRIPTOR_WPA, eapolVersion, descriptorVersion, micKey, keyInfo,
                              keyLength, replayCounter, nonce, iv, rsc, keyData, keyDataLength);
}

void kestraneSupplicantKeyWPA::SetPMK(const byte* pmk, uint32_t length) {
  KSK_DETAIL("Setting PMK:\n");
  m_oPMK.Assign(pmk, length);
}

bool kestraneSupplicantKeyWPA::ProcessEapolKey(const byte* frame, uint32_t length) {
  ksEapolKeyFrame f;
  if (!AcceptFrame(frame, length, DESCRIPTOR_WPA, "WPA", f)) return false;
  if ((f.keyInfo & KI_PAIRWISE) == 0) return ProcessGroupMessage(f);
  if ((f.keyInfo & KI_MIC) == 0) return ProcessMessage1(f);
  return ProcessMessage3(f);
}

bool kestraneSupplicantKeyWPA::ProcessGroupMessage(const ksEapolKeyFrame& f) {
  KSK_INFO("Processing EAPOL-Key group key message\n");
  if ((f.keyInfo & KI_MIC) == 0) {
    KSK_ERROR("EAPOL-Key group key message discarded: no MIC\n");
    return false;
  }
  if (m_oPTK.GetLength() < 32) {
    KSK_ERROR("EAPOL-Key group key message discarded: PTK not negotiated\n");
    return false;
  }
  uint32_t version = f.Version();
  if (!ksVerifyEapolKeyMIC(version, m_oPTK.GetData(), f.frame, f.length)) {
    KSK_ERROR("EAPOL-Key group key message discarded: invalid MIC\n");
    return false;
  }
  m_nReplayCounter = f.replayCounter + 1;
  uint32_t keyIndexWord = ((f.keyInfo & KI_KEY_INDEX_MASK) >> 4) | KS_KEY_INDEX_RSC_GIVEN;
  if (f.keyInfo & KI_INSTALL) keyIndexWord |= KS_KEY_INDEX_TRANSMIT;
  dcfSecurePrimitiveArray groupKey;
  groupKey.SetLengthFill(f.keyLength, 0);
  if (!ksDecryptWpaGroupKey(groupKey.GetData(), f.keyLength, version, f.iv, m_oPTK.GetData(),
                            f.keyData, f.keyDataLength)) {
    KSK_ERROR("EAPOL-Key group key message discarded: error decrypting group key\n");
    if (m_pObserver != nullptr) m_pObserver->ReportKeyFailure(KS_KEY_FAILURE_DECRYPT);
    return false;
  }
  SendEapolKey(ReplyEapolVersion(f), version, m_oPTK.GetData(),
               static_cast<uint16_t>((f.keyInfo & 0x0237) | KI_MIC), f.keyLength,
               f.replayCounter, nullptr, nullptr, 0, nullptr, 0);
  InstallGroupKey(groupKey.GetData(), f.keyLength, keyIndexWord, f.rsc);
  if (f.keyInfo & KI_SECURE) m_bSecure = true;
  KSK_INFO("Sending EAPOL-Key group key acknowledgement\n");
  return true;
}

bool kestraneSupplicantKeyWPA::ProcessMessage1(const ksEapolKeyFrame& f) {
  KSK_INFO("Processing EAPOL-Key 4-way handshake message 1\n");
  if (m_pObserver != nullptr) m_pObserver->RequestMasterKeys();
  if (m_oPMK.IsEmpty()) {
    KSK_ERROR("EAPOL-Key pairwise key message 1 discarded: no PMK\n");
    return false;
  }
  KSK_DETAIL("Authenticator address: " KSK_MAC_FORMAT "\n", KSK_MAC_ARGS(m_abAA));
  const auto& aie = GetAuthenticatorIE();
  if (aie.IsEmpty()) {
    KSK_WARN("Warning: Authenticator WPA information element is empty\n");
  } else {
    KSK_DETAIL_DATA(aie.GetData(), aie.GetLength(), "Authenticator WPA information element:\n");
  }
  KSK_DETAIL("Supplicant address: " KSK_MAC_FORMAT "\n", KSK_MAC_ARGS(m_abSPA));
  const auto& sie = GetSupplicantIE();
  if (sie.IsEmpty()) {
    KSK_WARN("Warning: Supplicant WPA information element is empty\n");
  } else {
    KSK_DETAIL_DATA(sie.GetData(), sie.GetLength(), "Supplicant WPA information element:\n");
  }
  ComputePTK(f.nonce, f.keyLength);
  KSK_INFO("Sending EAPOL-Key 4-way handshake message 2\n");
  SendEapolKey(ReplyEapolVersion(f), f.Version(), Message2MICKey(),
               static_cast<uint16_t>((f.keyInfo & KI_VERSION_MASK) | 0x0108), f.keyLength,
               f.replayCounter, m_abSNonce, nullptr, 0, sie.GetData(), sie.GetLength());
  return true;
}

bool kestraneSupplicantKeyWPA::ProcessMessage3(const ksEapolKeyFrame& f) {
  KSK_INFO("Processing EAPOL-Key 4-way handshake message 3\n");
  if (m_oTPTK.GetLength() < 32) {
    KSK_ERROR("EAPOL-Key pairwise key message 3 discarded: message 1 never received\n");
    return false;
  }
  if (m_oTPTK.GetLength() < static_cast<uint32_t>(f.keyLength) + 32) {
    KSK_ERROR("EAPOL-Key pairwise key message 3 discarded: message 3 key length is invalid\n");
    return false;
  }
  if (memcmp(f.nonce, m_abANonce, 32) != 0) {
    KSK_ERROR("EAPOL-Key pairwise key message 3 discarded: ANonce differs from message 1\n");
    return false;
  }
  uint32_t version = f.Version();
  if (!ksVerifyEapolKeyMIC(version, m_oTPTK.GetData(), f.frame, f.length)) {
    KSK_ERROR("EAPOL-Key pairwise key message 3 discarded: invalid MIC\n");
    return false;
  }
  m_nReplayCounter = f.replayCounter + 1;
  if (!m_bAuthenticatorIEAvailable) {
    KSK_WARN(
        "Authenticator information element from beacon/probe not available - cannot "
        "validate\n");
  } else {
    const auto& aie = GetAuthenticatorIE();
    if (aie.GetLength() != f.keyDataLength ||
        (f.keyDataLength > 0 && memcmp(aie.GetData(), f.keyData, f.keyDataLength) != 0)) {
      KSK_ERROR("EAPOL-Key pairwise key message 3 discarded: authenticator IE does not match\n");
      KSK_ERROR_DATA(aie.GetData(), aie.GetLength(),
                     "Unsigned authenticator IE (from beacon/probe):\n");
      KSK_ERROR_DATA(f.keyData, f.keyDataLength, "Signed authenticator IE (from message 3):\n");
      if (m_pObserver != nullptr) m_pObserver->ReportKeyFailure(KS_KEY_FAILURE_IE_MISMATCH);
      return false;
    }
    KSK_DETAIL("Authenticator IE has been validated\n");
  }
  CompleteHandshake(version, f.keyLength);
  if (f.keyInfo & KI_SECURE) m_bSecure = true;
  KSK_INFO("Sending EAPOL-Key 4-way handshake message 4\n");
  SendEapolKey(ReplyEapolVersion(f), version, m_oPTK.GetData(),
               static_cast<uint16_t>((f.keyInfo & 0x0207) | 0x0108), f.keyLength, f.replayCounter,
               m_abSNonce, nullptr, 0, nullptr, 0);
  if ((f.keyInfo & KI_INSTALL) && m_pObserver != nullptr) {
    m_pObserver->InstallKey(GetPairwiseSuite(), m_oPTK.GetData() + 32, f.keyLength,
                            KS_KEY_INDEX_PTK, m_abAA, f.rsc);
  }
  return true;
}
