#include "kestraneSupplicantKeyRsnWpaBase.h"

#include <cstring>

#include "dcf/dcfMonotonicClockAndRandom.h"
#include "hs/bytes.h"
#include "ksKeyDerivation.h"
#include "ksKeyLog.h"

namespace {

const dcfPrimitiveArrayBase<byte>& EmptyBytes() {
  static const dcfPrimitiveArrayBase<byte> empty;
  return empty;
}

}  // namespace

kestraneSupplicantKeyRsnWpaBase::kestraneSupplicantKeyRsnWpaBase(
    uint32_t mode, kestraneSupplicantKeyObserver* observer)
    : m_nMode(mode),
      m_pObserver(observer),
      m_pClock(&ksKeyClock::System()),
      m_pAuthenticatorIE(new ks80211InformationElementParser()),
      m_pSupplicantIE(new ks80211InformationElementParser()) {}

kestraneSupplicantKeyRsnWpaBase::~kestraneSupplicantKeyRsnWpaBase() {
  dcfSecureZero(m_abANonce, sizeof(m_abANonce));
  dcfSecureZero(m_abSNonce, sizeof(m_abSNonce));
}

void kestraneSupplicantKeyRsnWpaBase::SetAuthenticatorAddress(const byte* address) {
  memcpy(m_abAA, address, 6);
}

void kestraneSupplicantKeyRsnWpaBase::SetSupplicantAddress(const byte* address) {
  memcpy(m_abSPA, address, 6);
}

void kestraneSupplicantKeyRsnWpaBase::SetAuthenticatorIE(const byte* elements, uint32_t length) {
  if (length == 0) return;
  m_pAuthenticatorIE->ParseList(elements, length);
  m_bAuthenticatorIEAvailable = true;
}

void kestraneSupplicantKeyRsnWpaBase::SetSupplicantIE(const byte* elements, uint32_t length) {
  if (length != 0) m_pSupplicantIE->ParseList(elements, length);
  m_bTkrmAKM = GetAKMSuite() == TKRM_AKM;
}

void kestraneSupplicantKeyRsnWpaBase::Reset() {
  m_oPMK.Clear();
  m_oTPTK.Clear();
  m_oPTK.Clear();
  m_bAuthenticatorIEAvailable = false;
  m_bTkrmAKM = false;
  m_bSNonceValid = false;
  m_bHandshakeComplete = false;
  m_bSecure = false;
  if (m_oTkrm.m_nState != TKRM_STATE_FAST_HANDOFF) m_nDescriptorVersion = 0;
  m_nReplayCounter = 0;
  m_nRequestReplayCounter = 0;
  m_pAuthenticatorIE.reset(new ks80211InformationElementParser());
  m_pSupplicantIE.reset(new ks80211InformationElementParser());
  if (m_oTkrm.m_nState == TKRM_STATE_COMPLETE) m_oTkrm.m_nState = TKRM_STATE_NONE;
  for (auto& gtk : m_aoInstalledGTK) gtk.Clear();
}

const dcfPrimitiveArrayBase<byte>& kestraneSupplicantKeyRsnWpaBase::GetAuthenticatorIE() const {
  const ksIE_Base& e = m_nMode == MODE_RSN
                           ? static_cast<const ksIE_Base&>(m_pAuthenticatorIE->GetRSN())
                           : static_cast<const ksIE_Base&>(m_pAuthenticatorIE->GetWPA());
  return e.IsPresent() ? e.GetRaw() : EmptyBytes();
}

const dcfPrimitiveArrayBase<byte>& kestraneSupplicantKeyRsnWpaBase::GetSupplicantIE() const {
  const ksIE_Base& e = m_nMode == MODE_RSN
                           ? static_cast<const ksIE_Base&>(m_pSupplicantIE->GetRSN())
                           : static_cast<const ksIE_Base&>(m_pSupplicantIE->GetWPA());
  return e.IsPresent() ? e.GetRaw() : EmptyBytes();
}

namespace {

const ksIE_RSNorWPA& OwnElement(const ks80211InformationElementParser& p, uint32_t mode) {
  return mode == kestraneSupplicantKeyRsnWpaBase::MODE_RSN
             ? static_cast<const ksIE_RSNorWPA&>(p.GetRSN())
             : static_cast<const ksIE_RSNorWPA&>(p.GetWPA());
}

}  // namespace

SuiteSelector kestraneSupplicantKeyRsnWpaBase::GetPairwiseSuite() const {
  const auto& list = OwnElement(*m_pSupplicantIE, m_nMode).GetPairwiseSuites();
  if (list.IsEmpty())
    return m_nMode == MODE_RSN ? ksRSNDefs::RSN_SUITE_NONE : ksWPADefs::WPA_SUITE_NONE;
  return list[0];
}

SuiteSelector kestraneSupplicantKeyRsnWpaBase::GetAKMSuite() const {
  const auto& list = OwnElement(*m_pSupplicantIE, m_nMode).GetAKMSuites();
  if (list.IsEmpty())
    return m_nMode == MODE_RSN ? ksRSNDefs::RSN_SUITE_NONE : ksWPADefs::WPA_SUITE_NONE;
  return list[0];
}

SuiteSelector kestraneSupplicantKeyRsnWpaBase::GetGroupSuite() const {
  return OwnElement(*m_pSupplicantIE, m_nMode).GetGroupSuite();
}

bool kestraneSupplicantKeyRsnWpaBase::IsPairwiseCCMP() const {
  return GetPairwiseSuite() ==
         (m_nMode == MODE_RSN ? ksRSNDefs::RSN_CIPHER_CCMP : ksWPADefs::WPA_CIPHER_CCMP);
}

bool kestraneSupplicantKeyRsnWpaBase::AcceptFrame(const byte* frame, uint32_t length,
                                                  uint8_t descriptorType, const char* typeText,
                                                  ksEapolKeyFrame& f) {
  hs::ByteReader r(frame, length);
  if (length < 5) {
    KSK_ERROR("EAPOL-Key message discarded: too short to include key descriptor prefix\n");
    return false;
  }
  if (r.u8At(OFF_DESCRIPTOR_TYPE) != descriptorType) {
    KSK_ERROR("EAPOL-Key message discarded: descriptor type not %s\n", typeText);
    return false;
  }
  if (length < EAPOL_KEY_HEADER_SIZE) {
    KSK_ERROR("EAPOL-Key message discarded: too short\n");
    return false;
  }
  f.frame = frame;
  f.length = length;
  f.eapolVersion = r.u8();
  r.seek(OFF_DESCRIPTOR_TYPE);
  f.descriptorType = r.u8();
  f.keyInfo = r.u16be();
  f.keyLength = r.u16be();
  f.replayCounter = r.u64be();
  f.nonce = r.current();
  r.skip(32);
  f.iv = r.current();
  r.skip(16);
  f.rsc = r.u64le();
  r.seek(OFF_KEY_DATA_LENGTH);
  f.keyDataLength = r.u16be();
  f.keyData = r.current();
  if (!r.ok() || r.remaining() < f.keyDataLength) {
    KSK_ERROR("EAPOL-Key message discarded: shorter than required by key data length\n");
    return false;
  }
  KSK_DETAIL("Received replay counter is %08X%08X\n", static_cast<unsigned>(f.replayCounter >> 32),
             static_cast<unsigned>(f.replayCounter & 0xFFFFFFFFu));
  if (f.replayCounter < m_nReplayCounter) {
    KSK_ERROR("EAPOL-Key message discarded: replay counter too low\n");
    return false;
  }
  if (f.keyLength > 256) {
    KSK_ERROR("EAPOL-Key message discarded: key length out of range (%d)\n",
              static_cast<int>(f.keyLength));
    return false;
  }
  uint32_t version = f.Version();
  if (version != KS_DESCRIPTOR_HMAC_MD5_RC4 && version != KS_DESCRIPTOR_HMAC_SHA1_AES) {
    KSK_ERROR("EAPOL-Key message discarded: unknown version (%d)\n", static_cast<int>(version));
    return false;
  }
  KSK_DETAIL("EAPOL-Key message version = %d\n", static_cast<int>(version));
  // Every authenticator frame carries Ack and never Request; this station's own replies are
  // the other way round, so a reflected reply stops here.
  if ((f.keyInfo & KI_ACK) == 0 || (f.keyInfo & KI_REQUEST) != 0) {
    KSK_ERROR("EAPOL-Key message discarded: not sent by an authenticator (Ack or Request bit)\n");
    return false;
  }
  return true;
}

bool kestraneSupplicantKeyRsnWpaBase::BuildAndSendEapolKey(
    uint8_t descriptorType, uint8_t eapolVersion, uint32_t descriptorVersion, const byte* micKey,
    uint16_t keyInfo, uint16_t keyLength, uint64_t replayCounter, const byte* nonce, const byte* iv,
    uint64_t rsc, const byte* keyData, uint32_t keyDataLength) {
  uint32_t total = EAPOL_KEY_HEADER_SIZE + keyDataLength;
  if (keyDataLength > 0xFFFFu - (EAPOL_KEY_HEADER_SIZE - 4)) return false;
  dcfPrimitiveArray<byte> frame;
  frame.SetLengthFill(total, 0);
  hs::ByteWriter w(frame.GetData(), total);
  w.u8(eapolVersion);
  w.u8(EAPOL_PACKET_KEY);
  w.u16be(static_cast<uint16_t>(total - 4));
  w.u8(descriptorType);
  w.u16be(keyInfo);
  w.u16be(keyLength);
  w.u64be(replayCounter);
  if (nonce != nullptr) w.bytesAt(OFF_NONCE, nonce, 32);
  if (iv != nullptr) w.bytesAt(OFF_IV, iv, 16);
  w.seek(OFF_RSC);
  w.u64le(rsc);
  w.seek(OFF_KEY_DATA_LENGTH);
  w.u16be(static_cast<uint16_t>(keyDataLength));
  if (keyDataLength > 0) w.bytes(keyData, keyDataLength);
  if (!w.ok()) return false;
  if (keyInfo & KI_MIC) {
    byte mic[16];
    if (!ksComputeEapolKeyMIC(descriptorVersion, micKey, frame.GetData(), total, mic)) {
      return false;
    }
    w.bytesAt(OFF_MIC, mic, 16);
  }
  if (m_pObserver != nullptr) m_pObserver->TransmitEapolKey(frame.GetData(), total);
  return true;
}

void kestraneSupplicantKeyRsnWpaBase::ComputePTK(const byte* aNonce, uint32_t keyLength) {
  KSK_DETAIL("PMK:\n");
  memcpy(m_abANonce, aNonce, 32);
  m_bHandshakeComplete = false;
  if (!m_bSNonceValid) {
    dcfRandom::Generate(m_abSNonce, sizeof(m_abSNonce));
    m_bSNonceValid = true;
  }
  uint32_t ptkLength = (keyLength > 32 ? keyLength : 32) + 32;
  m_oTPTK.SetLengthFill(ptkLength, 0);
  if (m_bTkrmAKM) {
    TKRM_DeriveBaseKeys();
    TKRM_DerivePTK(m_oTkrm.m_oBTK.GetData(), 1, m_abAA, m_oTPTK.GetData(), ptkLength);
    KSK_DETAIL("Using TKRM for first-time PTK calculation\n");
  } else {
    ksDerivePTK(m_oTPTK.GetData(), ptkLength, m_oPMK.GetData(), m_oPMK.GetLength(), m_abANonce,
                m_abSNonce, m_abAA, m_abSPA);
  }
  KSK_DETAIL("PTK:\n");
}

const byte* kestraneSupplicantKeyRsnWpaBase::Message2MICKey() const {
  if (m_bTkrmAKM) return m_oTkrm.m_oKRK.GetLength() >= 16 ? m_oTkrm.m_oKRK.GetData() : nullptr;
  return m_oTPTK.GetLength() >= 16 ? m_oTPTK.GetData() : nullptr;
}

void kestraneSupplicantKeyRsnWpaBase::CompleteHandshake(uint32_t descriptorVersion,
                                                        uint32_t keyLength) {
  m_oPTK = m_oTPTK;
  m_nDescriptorVersion = descriptorVersion;
  m_bSNonceValid = false;
  m_bHandshakeComplete = true;
  m_oTPTK.Clear();
  if (m_bTkrmAKM) {
    m_oTkrm.m_oSupplicantIE.Copy(GetSupplicantIE());
    m_oTkrm.m_nKeyLength = keyLength;
    TKRM_Complete();
  }
}

void kestraneSupplicantKeyRsnWpaBase::InstallGroupKey(const byte* key, uint32_t keyLength,
                                                      uint32_t keyIndexWord, uint64_t rsc) {
  dcfSecurePrimitiveArray& installed = m_aoInstalledGTK[keyIndexWord & 0x3];
  if (!installed.IsEmpty() && installed.GetLength() == keyLength &&
      ksConstantTimeEqual(installed.GetData(), key, keyLength)) {
    KSK_INFO("Group key already installed: not installed again\n");
    return;
  }
  installed.Assign(key, keyLength);
  if (m_pObserver != nullptr) {
    m_pObserver->InstallKey(GetGroupSuite(), key, keyLength, keyIndexWord, m_abAA, rsc);
  }
}

void kestraneSupplicantKeyRsnWpaBase::ProcessAuthIndication(uint32_t flags,
                                                            const byte* authenticatorAddress) {
  (void)authenticatorAddress;
  KSK_INFO("Received auth indication, flags = %08X, authenticator address: " KSK_MAC_FORMAT "\n",
           flags, KSK_MAC_ARGS(m_abAA));
  if (flags & 0x1) {
    KSK_INFO("Reauthenticate request\n");
    if (m_pObserver != nullptr) m_pObserver->Reauthenticate(m_abAA);
    return;
  }
  if (m_oPTK.GetLength() < 32) return;
  uint16_t keyInfo = static_cast<uint16_t>(m_nDescriptorVersion);
  if (flags & 0x8) {
    KSK_INFO("Group key error\n");
    keyInfo |= 0x0F00;
  } else if (flags & 0x4) {
    KSK_INFO("Pairwise key error\n");
    keyInfo |= 0x0F08;
  } else if (flags & 0x2) {
    KSK_INFO("Key update\n");
    keyInfo |= 0x0908;
  } else {
    KSK_ERROR("Unknown RSN auth request\n");
    return;
  }
  m_bSNonceValid = false;
  KSK_DETAIL("Issuing EAPOL-Key request\n");
  uint64_t counter = m_nRequestReplayCounter++;
  SendEapolKey(m_nMode == MODE_RSN ? 2 : 1, m_nDescriptorVersion, m_oPTK.GetData(), keyInfo, 0,
               counter, nullptr, nullptr, 0, nullptr, 0);
}

void kestraneSupplicantKeyRsnWpaBase::LogMessage1Elements(const char* kind) const {
  KSK_DETAIL("Authenticator address: " KSK_MAC_FORMAT "\n", KSK_MAC_ARGS(m_abAA));
  const auto& aie = GetAuthenticatorIE();
  if (aie.IsEmpty()) {
    KSK_WARN("Warning: Authenticator %s information element is empty\n", kind);
  } else {
    KSK_DETAIL_DATA(aie.GetData(), aie.GetLength(), "Authenticator %s information element:\n",
                    kind);
  }
  KSK_DETAIL("Supplicant address: " KSK_MAC_FORMAT "\n", KSK_MAC_ARGS(m_abSPA));
  const auto& sie = GetSupplicantIE();
  if (sie.IsEmpty()) {
    KSK_WARN("Warning: Supplicant %s information element is empty\n", kind);
  } else {
    KSK_DETAIL_DATA(sie.GetData(), sie.GetLength(), "Supplicant %s information element:\n", kind);
  }
}

void kestraneSupplicantKeyRsnWpaBase::SendMessage2(const ksEapolKeyFrame& f) {
  const auto& sie = GetSupplicantIE();
  KSK_INFO("Sending EAPOL-Key 4-way handshake message 2\n");
  SendEapolKey(ReplyEapolVersion(f), f.Version(), Message2MICKey(),
               static_cast<uint16_t>((f.keyInfo & KI_VERSION_MASK) | 0x0108), f.keyLength,
               f.replayCounter, m_abSNonce, nullptr, 0, sie.GetData(), sie.GetLength());
}

bool kestraneSupplicantKeyRsnWpaBase::VerifyMessage3(const ksEapolKeyFrame& f, const char* name) {
  KSK_INFO("Processing EAPOL-Key 4-way handshake message 3\n");
  if (m_oTPTK.GetLength() < 32) {
    KSK_ERROR("EAPOL-Key %s message 3 discarded: message 1 never received\n", name);
    return false;
  }
  if (m_oTPTK.GetLength() < static_cast<uint32_t>(f.keyLength) + 32) {
    KSK_ERROR("EAPOL-Key %s message 3 discarded: message 3 key length is invalid\n", name);
    return false;
  }
  if (memcmp(f.nonce, m_abANonce, 32) != 0) {
    KSK_ERROR("EAPOL-Key %s message 3 discarded: ANonce differs from message 1\n", name);
    return false;
  }
  if (!ksVerifyEapolKeyMIC(f.Version(), m_oTPTK.GetData(), f.frame, f.length)) {
    KSK_ERROR("EAPOL-Key %s message 3 discarded: invalid MIC\n", name);
    return false;
  }
  AdvanceReplayCounter(f.replayCounter);
  return true;
}

void kestraneSupplicantKeyRsnWpaBase::AdvanceReplayCounter(uint64_t verified) {
  // The highest counter stays the lowest accepted: adding one would wrap to 0 and let every
  // earlier frame in again.
  m_nReplayCounter = verified == UINT64_MAX ? verified : verified + 1;
}

bool kestraneSupplicantKeyRsnWpaBase::IsRetransmittedMessage3(const ksEapolKeyFrame& f) const {
  return m_bHandshakeComplete && m_oTPTK.IsEmpty() && m_oPTK.GetLength() >= 32 &&
         memcmp(f.nonce, m_abANonce, 32) == 0;
}

bool kestraneSupplicantKeyRsnWpaBase::AnswerRetransmittedMessage3(const ksEapolKeyFrame& f,
                                                                  const char* name) {
  KSK_INFO("Processing EAPOL-Key 4-way handshake message 3\n");
  if (m_oPTK.GetLength() < static_cast<uint32_t>(f.keyLength) + 32) {
    KSK_ERROR("EAPOL-Key %s message 3 discarded: message 3 key length is invalid\n", name);
    return false;
  }
  if (f.Version() != m_nDescriptorVersion ||
      !ksVerifyEapolKeyMIC(f.Version(), m_oPTK.GetData(), f.frame, f.length)) {
    KSK_ERROR("EAPOL-Key %s message 3 discarded: invalid MIC\n", name);
    return false;
  }
  AdvanceReplayCounter(f.replayCounter);
  KSK_INFO("Message 3 retransmitted: keys already installed, message 4 sent again\n");
  SendMessage4(f);
  return true;
}

bool kestraneSupplicantKeyRsnWpaBase::VerifyGroupMessage(const ksEapolKeyFrame& f) {
  KSK_INFO("Processing EAPOL-Key group key message\n");
  if ((f.keyInfo & KI_MIC) == 0) {
    KSK_ERROR("EAPOL-Key group key message discarded: no MIC\n");
    return false;
  }
  if (m_oPTK.GetLength() < 32) {
    KSK_ERROR("EAPOL-Key group key message discarded: PTK not negotiated\n");
    return false;
  }
  if (!ksVerifyEapolKeyMIC(f.Version(), m_oPTK.GetData(), f.frame, f.length)) {
    KSK_ERROR("EAPOL-Key group key message discarded: invalid MIC\n");
    return false;
  }
  AdvanceReplayCounter(f.replayCounter);
  return true;
}

void kestraneSupplicantKeyRsnWpaBase::SendMessage4(const ksEapolKeyFrame& f) {
  KSK_INFO("Sending EAPOL-Key 4-way handshake message 4\n");
  SendEapolKey(ReplyEapolVersion(f), f.Version(), m_oPTK.GetData(),
               static_cast<uint16_t>((f.keyInfo & 0x0207) | 0x0108), f.keyLength, f.replayCounter,
               m_abSNonce, nullptr, 0, nullptr, 0);
}

void kestraneSupplicantKeyRsnWpaBase::RejectAuthenticatorIE(const char* name, const byte* signedIE,
                                                            uint32_t length) {
  const auto& aie = GetAuthenticatorIE();
  KSK_ERROR("EAPOL-Key %s message 3 discarded: authenticator IE does not match\n", name);
  KSK_ERROR_DATA(aie.GetData(), aie.GetLength(),
                 "Unsigned authenticator IE (from beacon/probe):\n");
  KSK_ERROR_DATA(signedIE, length, "Signed authenticator IE (from message 3):\n");
  ReportKeyFailure(KS_KEY_FAILURE_IE_MISMATCH);
}
