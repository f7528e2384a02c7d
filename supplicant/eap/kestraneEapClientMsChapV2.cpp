#include "kestraneEapClientMsChapV2.h"

#include <cstring>
#include <utility>

#include "dcf/dcfMonotonicClockAndRandom.h"
#include "dcf/dcfSecureZero.h"
#include "kestraneClientInfo.h"
#include "kestraneEapLog.h"

kestraneEapClientMsChapV2::kestraneEapClientMsChapV2(kestraneClientAuthContext* credentials)
    : kestraneEapClientBase(credentials, kEapPrefixMsChapV2),
      m_state(kBeforeStart),
      m_nFinalStatus(0),
      m_eapIdentifier(0),
      m_eapType(0),
      m_lastMsId(0),
      m_bPreset(false),
      m_bProvisioning(false),
      m_passwordHash(),
      m_passwordHashHash(),
      m_authenticatorChallenge(),
      m_peerChallenge(),
      m_ntResponse(),
      m_masterKey() {}

kestraneEapClientMsChapV2::~kestraneEapClientMsChapV2() {
  dcfSecureZero(m_passwordHash, sizeof m_passwordHash);
  dcfSecureZero(m_passwordHashHash, sizeof m_passwordHashHash);
  dcfSecureZero(m_masterKey, sizeof m_masterKey);
  dcfSecureZero(m_ntResponse, sizeof m_ntResponse);
}

uint32_t kestraneEapClientMsChapV2::Start() {
  m_state = kWaitChallenge;
  SetMethodDone(false);
  return 0;
}

void kestraneEapClientMsChapV2::SetPresetChallenges(const byte authenticatorChallenge[16],
                                                    const byte peerChallenge[16]) {
  memcpy(m_authenticatorChallenge, authenticatorChallenge, 16);
  memcpy(m_peerChallenge, peerChallenge, 16);
  m_bPreset = true;
}

uint32_t kestraneEapClientMsChapV2::GetResult() {
  if (m_state == kFailureAcknowledged) {
    return m_nFinalStatus != 0 ? m_nFinalStatus : MakeStatus(kEapBufferTooSmall);
  }
  return kestraneEapClientBase::GetResult();
}

void MsChapV2OuterSessionKeys(byte keys[64]) {
  for (int i = 0; i < 16; ++i) std::swap(keys[i], keys[16 + i]);
}

bool kestraneEapClientMsChapV2::GetSessionKeys(byte* buffer) {
  if (buffer == nullptr || m_state != kSuccessAcknowledged) return false;
  radMschapUtility::GetMasterKey(m_passwordHashHash, m_ntResponse, m_masterKey);
  memset(buffer, 0, 64);
  radMschapUtility::GetAsymmetricStartKey(m_masterKey, buffer, 16, false, false);
  radMschapUtility::GetAsymmetricStartKey(m_masterKey, buffer + 16, 16, true, false);
  return true;
}

uint32_t kestraneEapClientMsChapV2::Process(const byte* packet, uint32_t length) {
  kestraneEapParsed in;
  if (!in.Parse(packet, length)) return MakeStatus(kEapMalformed);
  m_eapIdentifier = in.identifier;
  m_eapType = in.type;
  if (in.code != radEapDefs::EAP_CODE_REQUEST || in.dataLength <= 3) {
    return MakeStatus(kEapMalformed);
  }
  const uint32_t msLength = dcfBigEndian16::Get(in.data + 2);
  if (msLength > in.dataLength) return MakeStatus(kEapMalformed);
  switch (in.data[0]) {
    case kOpChallenge:
      return OnChallenge(in.data[1], in.data, msLength);
    case kOpSuccess:
      return OnSuccess(in.data, msLength);
    case kOpFailure:
      return OnFailure(in.data[1], in.data, msLength);
    default:
      return MakeStatus(kEapUnexpected);
  }
}

uint32_t kestraneEapClientMsChapV2::OnChallenge(uint8_t msId, const byte* data, uint32_t msLength) {
  if (m_state != kWaitChallenge) return MakeStatus(kEapUnexpected);
  if (msLength <= 20) return MakeStatus(kEapMalformed);
  if (data[4] != 16) return MakeStatus(kEapUnexpected);
  const byte* hash = m_pCredentials->GetNtPasswordHash();
  const char* name = m_pCredentials->GetShortLogonName();
  if (hash == nullptr || name == nullptr || name[0] == 0) return MakeStatus(kEapNoCredentials);
  m_userName.AssignCStr(name);
  memcpy(m_passwordHash, hash, 16);
  if (!m_bPreset) {
    memcpy(m_authenticatorChallenge, data + 5, 16);
    dcfRandom::Generate(m_peerChallenge, 16);
  }
  radMschapUtility::GenerateNTResponse(m_authenticatorChallenge, m_peerChallenge, m_userName.CStr(),
                                       m_passwordHash, m_ntResponse);

  const uint32_t nameLength = m_userName.GetLength();
  if (nameLength > 0xFFFFu - 59) return MakeStatus(kEapNoCredentials);
  const uint16_t msResponseLength = static_cast<uint16_t>(54 + nameLength);
  byte header[5] = {kOpResponse, msId, 0, 0, kResponseValueSize};
  dcfBigEndian16::Set(header + 2, msResponseLength);
  static const byte kZero[16] = {};
  m_response.PutHeader(radEapDefs::EAP_CODE_RESPONSE, m_eapIdentifier, m_eapType);
  m_response.Append(header, sizeof header);
  m_response.Append(m_bPreset ? kZero : m_peerChallenge, 16);
  m_response.Append(kZero, 8);
  m_response.Append(m_ntResponse, 24);
  m_response.AppendByte(0);
  m_response.AppendString(m_userName.CStr());
  m_response.SetLength();
  m_lastMsId = msId;
  m_state = kResponseSent;
  return 0;
}

void kestraneEapClientMsChapV2::Acknowledge(uint8_t opcode) {
  m_response.PutHeader(radEapDefs::EAP_CODE_RESPONSE, m_eapIdentifier, m_eapType);
  m_response.AppendByte(opcode);
  m_response.SetLength();
}

uint32_t kestraneEapClientMsChapV2::OnSuccess(const byte* data, uint32_t msLength) {
  if (m_state != kResponseSent && m_state != kChangeSent) return MakeStatus(kEapUnexpected);
  radMschapUtility::HashNtPasswordHash(m_passwordHash, m_passwordHashHash);
  byte received[20];
  const uint32_t textLength = msLength > kHeaderLength ? msLength - kHeaderLength : 0;
  if (!radMschapUtility::ParseSuccessMessage(reinterpret_cast<const char*>(data + kHeaderLength),
                                             textLength, received, nullptr)) {
    return MakeStatus(kEapUnexpected);
  }
  if (!radMschapUtility::CheckAuthenticatorResponse(m_passwordHashHash, m_ntResponse,
                                                    m_peerChallenge, m_authenticatorChallenge,
                                                    m_userName.CStr(), received)) {
    kestraneEapLog(kEapLogWarning, "EAP-MS-CHAP-V2: the server's authenticator response is wrong");
    return MakeStatus(kEapServerNotVerified);
  }
  Acknowledge(kOpSuccess);
  SetMethodDone(true);
  m_state = kSuccessAcknowledged;
  return 0;
}

uint32_t kestraneEapClientMsChapV2::OnFailure(uint8_t msId, const byte* data, uint32_t msLength) {
  if (m_state != kResponseSent && m_state != kChangeSent) return MakeStatus(kEapUnexpected);
  radMschapFailure failure;
  dcfDumbString message;
  const uint32_t textLength = msLength > kHeaderLength ? msLength - kHeaderLength : 0;
  if (!radMschapUtility::ParseFailureMessage(reinterpret_cast<const char*>(data + kHeaderLength),
                                             textLength, &failure, &message)) {
    return MakeStatus(kEapMalformed);
  }
  uint32_t status = MsChapFailureStatus(failure.error);
  status = MakeStatus(status);
  kestraneEapLog(kEapLogNormal, "EAP-MS-CHAP-V2: failure E=%u R=%u V=%u", failure.error,
                 failure.retry ? 1u : 0u, failure.version);
  if (failure.error == radMschapDefs::kErrorPasswordExpired && m_state != kChangeSent) {
    if (failure.version != 3) return MakeStatus(kEapUnexpected);
    return ChangePassword(msId, failure, message.CStr());
  }
  if (failure.retry && !m_bProvisioning) return status;
  Acknowledge(kOpFailure);
  m_nFinalStatus = status;
  m_state = kFailureAcknowledged;
  return 0;
}

uint32_t kestraneEapClientMsChapV2::ChangePassword(uint8_t msId, const radMschapFailure& failure,
                                                   const char* message) {
  if (failure.challengeLength != 16) return MakeStatus(kEapUnexpected);
  dcfSecureCharString oldPassword, newPassword;
  if (!m_pCredentials->GetNewCredentials(message, oldPassword, newPassword)) {
    return MakeStatus(kEapPasswordChangeFailed);
  }
  byte oldHash[16], newHash[16];
  radMschapUtility::NtPasswordHash(oldPassword.CStr(), oldHash);
  radMschapUtility::NtPasswordHash(newPassword.CStr(), newHash);
  m_bPreset = false;
  memcpy(m_passwordHash, newHash, 16);
  memcpy(m_authenticatorChallenge, failure.challenge, 16);
  dcfRandom::Generate(m_peerChallenge, 16);
  radMschapUtility::GenerateNTResponse(m_authenticatorChallenge, m_peerChallenge, m_userName.CStr(),
                                       m_passwordHash, m_ntResponse);

  byte block[kChangePasswordLength];
  memset(block, 0, sizeof block);
  block[0] = kOpChangePassword;
  block[1] = static_cast<byte>(msId == m_lastMsId ? msId + 1 : msId);
  dcfBigEndian16::Set(block + 2, kChangePasswordLength);
  radMschapUtility::NewPasswordEncryptedWithOldNtPasswordHash(newPassword.CStr(), oldHash,
                                                              block + 4);
  radMschapUtility::OldNtPasswordHashEncryptedWithNewNtPasswordHash(oldHash, newHash, block + 520);
  memcpy(block + 536, m_peerChallenge, 16);
  memcpy(block + 560, m_ntResponse, 24);
  m_response.PutHeader(radEapDefs::EAP_CODE_RESPONSE, m_eapIdentifier, m_eapType);
  m_response.Append(block, sizeof block);
  m_response.SetLength();
  m_lastMsId = block[1];
  dcfSecureZero(block, sizeof block);
  dcfSecureZero(oldHash, sizeof oldHash);
  dcfSecureZero(newHash, sizeof newHash);
  m_state = kChangeSent;
  return 0;
}

uint32_t MsChapFailureStatus(uint32_t error) {
  switch (error) {
    case radMschapDefs::kErrorRestrictedHours:
      return kEapMsChapRestrictedHours;
    case radMschapDefs::kErrorAccountDisabled:
      return kEapMsChapAccountDisabled;
    case radMschapDefs::kErrorPasswordExpired:
      return kEapMsChapPasswordExpired;
    case radMschapDefs::kErrorNoDialIn:
      return kEapMsChapNoDialIn;
    case radMschapDefs::kErrorChangingPassword:
      return kEapPasswordChangeFailed;
    default:
      return kEapRefused;
  }
}
