#include <cstring>

#include "kestraneEapClientFast.h"
#include "kestraneEapClientMsChapV2.h"
#include "radMschapUtility.h"

uint32_t kestraneFastAuthClientEapBase::Process(const byte* packet, uint32_t length) {
  kestraneEapParsed in;
  if (!in.Parse(packet, length)) return Fail(kEapMalformed);
  if (in.code != EAP_CODE_REQUEST) return Fail(kEapUnexpected);
  if (in.type == 1) {
    kestraneEapPacket identity;
    identity.PutHeader(EAP_CODE_RESPONSE, in.identifier, 1);
    identity.AppendString(kestraneFastAuthClient::m_pContext->GetUserName());
    identity.SetLength();
    m_pMethod->QueueEapPayload(identity.GetData(), identity.GetSize());
    return 0;
  }
  dcfSecurePrimitiveArray response;
  response.SetLengthFill(4096, 0);
  uint32_t produced = 0;
  const uint32_t status =
      ProcessRequest(packet, length, response.GetData(), response.GetLength(), &produced);
  if (status != 0) return status;
  if (produced != 0) m_pMethod->QueueEapPayload(response.GetData(), produced);
  return 0;
}

kestraneEapClient* kestraneFastAuthClientEap::CreateMethod(uint8_t eapType) {
  kestraneEapClient* method = nullptr;
  if (eapType == 6) {
    method = new kestraneEapClientGenericTokenCard_FAST(kestraneFastAuthClient::m_pContext,
                                                        m_pAllowed->GetFlag());
  } else {
    method =
        kestraneFastAuthClient::m_pContext->CreateMethod(eapType, m_pAllowed->GetFlagPointer());
  }
  if (method != nullptr) method->SetTunnelType(43);
  return method;
}

kestraneEapClient* kestraneFastAuthClientEapInitialProvisioning::CreateMethod(uint8_t eapType) {
  if (eapType != 26) return nullptr;
  kestraneEapClientMsChapV2* method =
      new kestraneEapClientMsChapV2(kestraneFastAuthClient::m_pContext);
  m_pMethod->ApplyProvisioningChallenges(method);
  method->SetProvisioningMode(true);
  method->SetTunnelType(43);
  return method;
}

uint32_t kestraneEapClientGenericTokenCard_FAST::GetResult() {
  if (m_nState == 4) return m_nFailure != 0 ? m_nFailure : MakeStatus(kEapBufferTooSmall);
  return m_bDone ? kEapSuccess : MakeStatus(kEapNotFinished);
}

void kestraneEapClientGenericTokenCard_FAST::Answer(uint8_t identifier, uint8_t type,
                                                    const char* secret, uint32_t secretLength) {
  m_response.PutHeader(radEapDefs::EAP_CODE_RESPONSE, identifier, type);
  if (secret != nullptr) {
    m_response.AppendString("RESPONSE=");
    m_response.AppendString(m_pCredentials->GetUserName());
    m_response.AppendByte(0);
    m_response.Append(reinterpret_cast<const byte*>(secret), secretLength);
  }
  m_response.SetLength();
}

uint32_t kestraneEapClientGenericTokenCard_FAST::FailWith(uint32_t status, uint8_t identifier,
                                                          uint8_t type) {
  m_nState = 4;
  m_nFailure = MakeStatus(status);
  Answer(identifier, type, nullptr, 0);
  return 0;
}

uint32_t kestraneEapClientGenericTokenCard_FAST::Process(const byte* packet, uint32_t length) {
  if (m_nState == 4) return m_nFailure;
  kestraneEapParsed in;
  if (!in.Parse(packet, length)) return MakeStatus(kEapMalformed);
  if (in.code != radEapDefs::EAP_CODE_REQUEST) return MakeStatus(kEapUnexpected);
  static const char kChallenge[] = "CHALLENGE=";
  const uint32_t prefix = sizeof kChallenge - 1;
  if (in.dataLength >= prefix && memcmp(in.data, kChallenge, prefix) == 0) {
    if (m_nState == 1 && m_bSavedPassword && m_pCredentials->HasStoredPassword()) {
      const char* password = m_pCredentials->GetPassword();
      if (password == nullptr) return MakeStatus(kEapNoCredentials);
      m_passwordSent.Assign(password);
      Answer(in.identifier, in.type, password, static_cast<uint32_t>(strlen(password)));
    } else {
      dcfSecurePrimitiveArray answer;
      if (!m_pCredentials->GetTokenResponse(in.data + prefix, in.dataLength - prefix, answer))
        return MakeStatus(kEapNoCredentials);
      Answer(in.identifier, in.type, reinterpret_cast<const char*>(answer.GetData()),
             answer.GetLength());
    }
  } else {
    radMschapFailure failure;
    dcfDumbString message;
    if (!radMschapUtility::ParseFailureMessage(reinterpret_cast<const char*>(in.data),
                                               in.dataLength, &failure, &message)) {
      return MakeStatus(kEapMalformed);
    }
    uint32_t status = MsChapFailureStatus(failure.error);
    if (!(failure.error == radMschapDefs::kErrorPasswordExpired && failure.retry))
      return FailWith(status, in.identifier, in.type);
    dcfSecureCharString oldPassword, newPassword;
    if (!m_pCredentials->GetNewCredentials(message.CStr(), oldPassword, newPassword) ||
        oldPassword.Get() == nullptr || newPassword.Get() == nullptr ||
        m_passwordSent.Get() == nullptr || strcmp(oldPassword.Get(), m_passwordSent.Get()) != 0) {
      return FailWith(kEapPasswordChangeFailed, in.identifier, in.type);
    }
    Answer(in.identifier, in.type, newPassword.Get(),
           static_cast<uint32_t>(strlen(newPassword.Get())));
  }
  if (m_nState == 1) {
    m_nState = 2;
    m_bDone = true;
  }
  return 0;
}
