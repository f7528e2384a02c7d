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
  if (!VerifyGroupMessage(f)) return false;
  uint32_t version = f.Version();
  uint32_t keyIndexWord = ((f.keyInfo & KI_KEY_INDEX_MASK) >> 4) | KS_KEY_INDEX_RSC_GIVEN;
  if (f.keyInfo & KI_INSTALL) keyIndexWord |= KS_KEY_INDEX_TRANSMIT;
  dcfSecurePrimitiveArray groupKey;
  groupKey.SetLengthFill(f.keyLength, 0);
  if (!ksDecryptWpaGroupKey(groupKey.GetData(), f.keyLength, version, f.iv, m_oPTK.GetData(),
                            f.keyData, f.keyDataLength)) {
    KSK_ERROR("EAPOL-Key group key message discarded: error decrypting group key\n");
    ReportKeyFailure(KS_KEY_FAILURE_DECRYPT);
    return false;
  }
  // The acknowledgement keeps the version, key index and secure bit of the request.
  SendEapolKey(ReplyEapolVersion(f), version, m_oPTK.GetData(),
               static_cast<uint16_t>((f.keyInfo & 0x0237) | KI_MIC), f.keyLength, f.replayCounter,
               nullptr, nullptr, 0, nullptr, 0);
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
  LogMessage1Elements("WPA");
  ComputePTK(f.nonce, f.keyLength);
  SendMessage2(f);
  return true;
}

bool kestraneSupplicantKeyWPA::ProcessMessage3(const ksEapolKeyFrame& f) {
  if (IsRetransmittedMessage3(f)) return AnswerRetransmittedMessage3(f, "pairwise key");
  if (!VerifyMessage3(f, "pairwise key")) return false;
  if (!m_bAuthenticatorIEAvailable) {
    KSK_WARN(
        "Authenticator information element from beacon/probe not available - cannot "
        "validate\n");
  } else {
    // The whole key data is the signed element.
    const auto& aie = GetAuthenticatorIE();
    if (aie.GetLength() != f.keyDataLength ||
        (f.keyDataLength > 0 && memcmp(aie.GetData(), f.keyData, f.keyDataLength) != 0)) {
      RejectAuthenticatorIE("pairwise key", f.keyData, f.keyDataLength);
      return false;
    }
    KSK_DETAIL("Authenticator IE has been validated\n");
  }
  CompleteHandshake(f.Version(), f.keyLength);
  if (f.keyInfo & KI_SECURE) m_bSecure = true;
  SendMessage4(f);
  if ((f.keyInfo & KI_INSTALL) && m_pObserver != nullptr) {
    m_pObserver->InstallKey(GetPairwiseSuite(), m_oPTK.GetData() + 32, f.keyLength,
                            KS_KEY_INDEX_PTK, m_abAA, f.rsc);
  }
  return true;
}
