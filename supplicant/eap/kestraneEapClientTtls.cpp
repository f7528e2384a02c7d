#include "kestraneEapClientTtls.h"

#include <cstdio>
#include <cstring>

#include "crypto/dcfMD5.h"
#include "dcf/dcfMonotonicClockAndRandom.h"
#include "dcf/dcfSecureZero.h"
#include "kestraneEapLog.h"
#include "radDiameterParser.h"

namespace {

constexpr uint32_t kM = radRadiusDefs::AVP_FLAG_MANDATORY;
constexpr uint32_t kVM = radRadiusDefs::AVP_FLAG_VENDOR | radRadiusDefs::AVP_FLAG_MANDATORY;
constexpr uint32_t kMs = kestraneTtlsAuthClient::kVendorMicrosoft;

enum : uint32_t {
  kMalformed = 0x5000u,
  kNoCredentials = 0x6000u,
  kInternal = 0x7000u,
  kUnexpected = 0x8000u,
  kNotVerified = 0x9000u,
  kRefused = 0xA000u,
  kChangeFailed = 0xF000u,
};

// The MS-CHAP error code's status (648 apart: the caller decides on a password change).
uint32_t MschapErrorStatus(uint32_t error) {
  switch (error) {
    case radMschapDefs::kErrorRestrictedHours:
      return kEapMsChapRestrictedHours;
    case radMschapDefs::kErrorAccountDisabled:
      return kEapMsChapAccountDisabled;
    case radMschapDefs::kErrorNoDialIn:
      return kEapMsChapNoDialIn;
    case radMschapDefs::kErrorChangingPassword:
      return kChangeFailed;
    case radMschapDefs::kErrorPasswordExpired:
      return kEapMsChapPasswordExpired;
    default:
      return kRefused;
  }
}

}  // namespace

void kestraneTtlsAuthClient::WriteUserName(radDiameterFormatter& out) {
  out.AddAvpString(AVP_USER_NAME, kM, 0, m_pContext->GetUserName());
}

uint32_t kestraneTtlsAuthClientPap::Process(const byte* avps, uint32_t length, byte* understood,
                                            uint32_t count, radDiameterFormatter& out) {
  const uint32_t step = m_nStep++;
  printf("PAP: step %u\n", step == 0 ? 0 : m_nStep);
  if (step == 0) {
    if (m_bToken) {
      dcfSecurePrimitiveArray code;
      if (!m_pContext->GetTokenCode(code)) return MakeStatus(kNoCredentials);
      WriteUserName(out);
      out.AddAvp(AVP_USER_PASSWORD, kM, 0, code.GetData(), code.GetLength());
    } else {
      const char* password = m_pContext->GetPassword();
      if (password == nullptr) return MakeStatus(kNoCredentials);
      WriteUserName(out);
      out.AddAvpString(AVP_USER_PASSWORD, kM, 0, password);
    }
    m_bFinished = true;
    return 0;
  }
  // A later request may prompt for a token response.
  radDiameterParser in(avps, length);
  const byte* prompt = nullptr;
  uint32_t promptLength = 0;
  bool havePrompt = false;
  for (uint32_t i = 0; i < count && in.Next(); ++i) {
    if (in.GetVendor() != 0) continue;
    if (in.GetCode() == AVP_REPLY_MESSAGE) {
      understood[i] = 1;
      prompt = in.GetData();
      promptLength = in.GetDataLength();
      havePrompt = true;
    } else if (m_bToken && in.GetCode() == AVP_PROMPT) {
      understood[i] = 1;
      if (!in.GetInteger(nullptr)) return 0;
    }
  }
  if (!havePrompt) return 0;
  dcfSecurePrimitiveArray answer;
  if (!m_pContext->GetTokenResponse(prompt, promptLength, answer))
    return MakeStatus(kNoCredentials);
  WriteUserName(out);
  out.AddAvp(AVP_USER_PASSWORD, kM, 0, answer.GetData(), answer.GetLength());
  return 0;
}

uint32_t kestraneTtlsAuthClientChap::Process(const byte*, uint32_t, byte*, uint32_t,
                                             radDiameterFormatter& out) {
  if (m_nStep++ != 0) return 0;
  if (m_challenge.GetLength() < 17) return MakeStatus(kInternal);
  const char* password = m_pContext->GetPassword();
  if (password == nullptr) return MakeStatus(kNoCredentials);
  byte chap[17];
  chap[0] = m_challenge[16];
  dcfMD5 md5;
  md5.Update(chap, 1);
  md5.Update(reinterpret_cast<const byte*>(password), static_cast<uint32_t>(strlen(password)));
  md5.Update(m_challenge.GetData(), 16);
  md5.Final(chap + 1);
  WriteUserName(out);
  out.AddAvp(AVP_CHAP_CHALLENGE, kM, 0, m_challenge.GetData(), 16);
  out.AddAvp(AVP_CHAP_PASSWORD, kM, 0, chap, sizeof chap);
  dcfSecureZero(chap, sizeof chap);
  m_bFinished = true;
  return 0;
}

uint32_t kestraneTtlsAuthClientMschap::Process(const byte*, uint32_t, byte*, uint32_t,
                                               radDiameterFormatter& out) {
  if (m_nStep++ != 0) return 0;
  if (m_challenge.GetLength() < 9) return MakeStatus(kInternal);
  const byte* lm = m_pContext->GetLmPasswordHash();
  const byte* nt = m_pContext->GetNtPasswordHash();
  if (lm == nullptr || nt == nullptr) return MakeStatus(kNoCredentials);
  byte response[50];
  response[0] = m_challenge[8];
  response[1] = 1;
  radMschapUtility::ChallengeResponse(m_challenge.GetData(), lm, response + 2);
  radMschapUtility::ChallengeResponse(m_challenge.GetData(), nt, response + 26);
  WriteUserName(out);
  out.AddAvp(AVP_MS_CHAP_CHALLENGE, kVM, kMs, m_challenge.GetData(), 8);
  out.AddAvp(AVP_MS_CHAP_RESPONSE, kVM, kMs, response, sizeof response);
  dcfSecureZero(response, sizeof response);
  m_bFinished = true;
  return 0;
}

kestraneTtlsAuthClientMschap2::kestraneTtlsAuthClientMschap2(kestraneClientAuthContext* context)
    : kestraneTtlsAuthClient(context, 0x06000000u), m_nState(0), m_bChangeTried(false) {
  memset(m_authenticatorChallenge, 0, sizeof m_authenticatorChallenge);
  memset(m_response, 0, sizeof m_response);
  memset(m_passwordHash, 0, sizeof m_passwordHash);
}

kestraneTtlsAuthClientMschap2::~kestraneTtlsAuthClientMschap2() {
  dcfSecureZero(m_response, sizeof m_response);
  dcfSecureZero(m_passwordHash, sizeof m_passwordHash);
}

uint32_t kestraneTtlsAuthClientMschap2::Process(const byte* avps, uint32_t length, byte* understood,
                                                uint32_t count, radDiameterFormatter& out) {
  ++m_nStep;
  if (m_nState == 0) {
    if (m_challenge.GetLength() < 17) return MakeStatus(kInternal);
    memcpy(m_authenticatorChallenge, m_challenge.GetData(), 16);
    const byte* nt = m_pContext->GetNtPasswordHash();
    const char* user = m_pContext->GetShortLogonName();
    if (nt == nullptr || user == nullptr || user[0] == 0) return MakeStatus(kNoCredentials);
    memcpy(m_passwordHash, nt, 16);
    m_userName.AssignCStr(user);
    m_response[0] = m_challenge[16];
    m_response[1] = 0;
    dcfRandom::Generate(m_response + 2, 16);
    memset(m_response + 18, 0, 8);
    radMschapUtility::GenerateNTResponse(m_authenticatorChallenge, m_response + 2,
                                         m_userName.CStr(), m_passwordHash, m_response + 26);
    WriteUserName(out);
    out.AddAvp(AVP_MS_CHAP_CHALLENGE, kVM, kMs, m_authenticatorChallenge, 16);
    out.AddAvp(AVP_MS_CHAP2_RESPONSE, kVM, kMs, m_response, sizeof m_response);
    m_nState = 1;
    return 0;
  }
  if (m_nState != 1) return 0;
  radDiameterParser in(avps, length);
  for (uint32_t i = 0; i < count && in.Next(); ++i) {
    if (in.GetVendor() != kMs) continue;
    switch (in.GetCode()) {
      case AVP_MS_CHAP2_SUCCESS:
        understood[i] = 1;
        return OnSuccess(in.GetData(), in.GetDataLength());
      case AVP_MS_CHAP_ERROR:
        understood[i] = 1;
        return OnError(in.GetData(), in.GetDataLength(), out);
      case AVP_MS_CHAP_DOMAIN:
        understood[i] = 1;
        break;
      default:
        break;
    }
  }
  return MakeStatus(kUnexpected);
}

uint32_t kestraneTtlsAuthClientMschap2::OnSuccess(const byte* data, uint32_t length) {
  if (length <= 42) return MakeStatus(kMalformed);
  if (data[0] != m_response[0]) return MakeStatus(kNotVerified);
  byte hashHash[16];
  radMschapUtility::HashNtPasswordHash(m_passwordHash, hashHash);
  char text[43];
  memcpy(text, data + 1, 42);
  text[42] = 0;
  const bool ok = radMschapUtility::CheckAuthenticatorResponseText(
      hashHash, m_response + 26, m_response + 2, m_authenticatorChallenge, m_userName.CStr(), text);
  dcfSecureZero(hashHash, sizeof hashHash);
  if (!ok) return MakeStatus(kNotVerified);
  m_bFinished = true;
  m_nState = 2;
  return 0;
}

uint32_t kestraneTtlsAuthClientMschap2::OnError(const byte* data, uint32_t length,
                                                radDiameterFormatter& out) {
  if (length == 0) return MakeStatus(kMalformed);
  radMschapFailure failure;
  dcfDumbString message;
  if (!radMschapUtility::ParseFailureMessage(reinterpret_cast<const char*>(data + 1), length - 1,
                                             &failure, &message)) {
    return MakeStatus(kMalformed);
  }
  if (failure.error == radMschapDefs::kErrorPasswordExpired && failure.version == 3 &&
      failure.retry) {
    return ChangePassword(data[0], failure, message.CStr(), out);
  }
  return MakeStatus(MschapErrorStatus(failure.error));
}

uint32_t kestraneTtlsAuthClientMschap2::ChangePassword(uint8_t identifier,
                                                       const radMschapFailure& failure,
                                                       const char* message,
                                                       radDiameterFormatter& out) {
  if (m_bChangeTried) return MakeStatus(kChangeFailed);
  m_bChangeTried = true;
  if (failure.challengeLength != 16) return MakeStatus(kUnexpected);
  memcpy(m_authenticatorChallenge, failure.challenge, 16);
  dcfSecureCharString oldPassword, newPassword;
  if (!m_pContext->GetNewCredentials(message, oldPassword, newPassword) ||
      oldPassword.Get() == nullptr || newPassword.Get() == nullptr) {
    return MakeStatus(kChangeFailed);
  }
  byte oldHash[16], newHash[16];
  radMschapUtility::NtPasswordHash(oldPassword.Get(), oldHash);
  radMschapUtility::NtPasswordHash(newPassword.Get(), newHash);
  dcfSecurePrimitiveArray encPw;
  encPw.SetLengthFill(520, 0);
  encPw[0] = 6;
  encPw[1] = identifier;
  radMschapUtility::NewPasswordEncryptedWithOldNtPasswordHash(newPassword.Get(), oldHash,
                                                              encPw.GetData() + 4);
  byte cpw[68];
  memset(cpw, 0, sizeof cpw);
  cpw[0] = 7;
  cpw[1] = identifier;
  radMschapUtility::OldNtPasswordHashEncryptedWithNewNtPasswordHash(oldHash, newHash, cpw + 2);
  dcfRandom::Generate(cpw + 18, 16);
  radMschapUtility::GenerateNTResponse(m_authenticatorChallenge, cpw + 18, m_userName.CStr(),
                                       newHash, cpw + 42);
  out.AddAvp(AVP_MS_CHAP_NT_ENC_PW, kVM, kMs, encPw.GetData(), encPw.GetLength());
  out.AddAvp(AVP_MS_CHAP2_CPW, kVM, kMs, cpw, sizeof cpw);
  out.AddAvp(AVP_MS_CHAP_CHALLENGE, kVM, kMs, m_authenticatorChallenge, 16);
  // The next Success answers this response, computed with the new password.
  m_response[0] = identifier;
  m_response[1] = 0;
  memcpy(m_response + 2, cpw + 18, 16);
  memset(m_response + 18, 0, 8);
  memcpy(m_response + 26, cpw + 42, 24);
  memcpy(m_passwordHash, newHash, 16);
  dcfSecureZero(oldHash, sizeof oldHash);
  dcfSecureZero(newHash, sizeof newHash);
  dcfSecureZero(cpw, sizeof cpw);
  return 0;
}

uint32_t kestraneTtlsAuthClientEap::Process(const byte* avps, uint32_t length, byte* understood,
                                            uint32_t count, radDiameterFormatter& out) {
  const uint32_t step = m_nStep++;
  printf("EAP: step %u\n", step);
  if (step == 0) {
    kestraneEapPacket identity;
    identity.PutHeader(radEapDefs::EAP_CODE_RESPONSE, 0, 1);
    identity.AppendString(kestraneTtlsAuthClient::m_pContext->GetUserName());
    identity.SetLength();
    out.AddAvp(AVP_EAP_MESSAGE, kM, 0, identity.GetData(), identity.GetSize());
    return 0;
  }
  radDiameterParser in(avps, length);
  const byte* message = nullptr;
  uint32_t messageLength = 0;
  for (uint32_t i = 0; i < count && in.Next(); ++i) {
    if (in.GetVendor() != 0) continue;
    if (in.GetCode() == AVP_PROMPT) {
      understood[i] = 1;
      if (!in.GetInteger(nullptr)) return MakeStatus(kMalformed);
    } else if (in.GetCode() == AVP_EAP_MESSAGE) {
      understood[i] = 1;
      message = in.GetData();
      messageLength = in.GetDataLength();
    }
  }
  if (message != nullptr) {
    kestraneEapParsed parsed;
    if (!parsed.Parse(message, messageLength)) return Fail(kMalformed);
    if (parsed.code == radEapDefs::EAP_CODE_FAILURE) return Fail(kRefused);
    if (parsed.code == radEapDefs::EAP_CODE_SUCCESS) return CheckMethodResult();
  }
  uint32_t produced = 0;
  const uint32_t status = ProcessRequest(message, messageLength, m_response.GetData(),
                                         m_response.GetLength(), &produced);
  if (status != 0) return status;
  out.AddAvp(AVP_EAP_MESSAGE, kM, 0, m_response.GetData(), produced);
  return 0;
}

kestraneEapClientTtls::kestraneEapClientTtls(kestraneClientInfo* owner)
    : kestraneEapClientTls(owner, kEapPrefixTtls, true), m_nInnerSelector(0) {}

kestraneEapClientTtls::~kestraneEapClientTtls() {}

uint32_t kestraneEapClientTtls::Start() {
  m_nInnerSelector = m_pOwner->GetTtlsInnerSelector();
  return StartSession(21, m_nInnerSelector == 5);
}

bool kestraneEapClientTtls::ExportKeyingMaterial(const char* label, byte* out, uint32_t length) {
  return m_pSession != nullptr && IsHandshakeComplete() &&
         KS_SessionGenerateKey(m_pSession, label, out, length) == 0;
}

uint32_t kestraneEapClientTtls::GetStatus() {
  if (m_inner.Get() != nullptr) return m_inner->GetStatus();
  const uint32_t status = CheckTlsFailure();
  return status != 0 ? status : MakeStatus(kEapNotFinished);
}

uint32_t kestraneEapClientTtls::GetResult() {
  if (m_inner.Get() != nullptr) return m_inner->GetResult();
  const uint32_t status = CheckTlsFailure();
  return status != 0 ? status : MakeStatus(kEapNotFinished);
}

const char* kestraneEapClientTtls::GetName() {
  if (m_inner.Get() == nullptr) return "EAP-TTLS";
  m_name.AssignCStr("EAP-TTLS [");
  m_name.Append(m_inner->GetName());
  m_name.Append("]");
  return m_name.CStr();
}

uint32_t kestraneEapClientTtls::MakeInnerClient() {
  kestraneTtlsAuthClient* client = nullptr;
  if (IsResumed()) {
    client = new kestraneTtlsAuthClientResumed(m_pOwner);
  } else {
    switch (m_nInnerSelector) {
      case 1:
        client = new kestraneTtlsAuthClientPap(m_pOwner, false);
        break;
      case 2:
        client = new kestraneTtlsAuthClientChap(m_pOwner);
        break;
      case 3:
        client = new kestraneTtlsAuthClientMschap(m_pOwner);
        break;
      case 4:
        client = new kestraneTtlsAuthClientMschap2(m_pOwner);
        break;
      case 6: {
        kestraneSuppIdentity* identity = m_pOwner->GetIdentity();
        kestraneTypeList* list = identity != nullptr ? identity->GetTypeList(21) : nullptr;
        if (list != nullptr) client = new kestraneTtlsAuthClientEap(m_pOwner, list);
        break;
      }
      case 7:
        client = new kestraneTtlsAuthClientPap(m_pOwner, true);
        break;
      default:
        break;
    }
  }
  if (client == nullptr) return MakeStatus(kEapBufferTooSmall);
  dcfAutoPtr<kestraneTtlsAuthClient> made(client);
  m_inner = made;
  const uint32_t n = client->ChallengeLength();
  if (n != 0) {
    client->Challenge().SetLengthFill(n, 0);
    if (!ExportKeyingMaterial("ttls challenge", client->Challenge().GetData(), n))
      return MakeStatus(kEapBufferTooSmall);
  }
  return 0;
}

uint32_t kestraneEapClientTtls::Process(const byte* packet, uint32_t length) {
  uint32_t status = kestraneEapClientTls::Process(packet, length);
  if (status != 0) return status;
  if ((m_nState & KS_STATE_TUNNEL) == 0) return 0;
  dcfSecurePrimitiveArray received;
  uint32_t n = 0;
  if (m_inner.Get() != nullptr) {
    if ((m_nState & KS_STATE_TUNNEL_READY) != 0) {
      received.SetLengthFill(kInnerBufferSize, 0);
      status = ReadInner(received.GetData(), received.GetLength(), &n);
      if (status != 0) return status;
    }
  } else {
    status = CheckTlsFailure();
    if (status != 0) return status;
    status = MakeInnerClient();
    if (status != 0) return status;
  }
  status = DispatchAvps(received.GetData(), n);
  return status;
}

uint32_t kestraneEapClientTtls::DispatchAvps(const byte* avps, uint32_t length) {
  dcfPrimitiveArray<byte> understood;
  radDiameterParser walk(avps, length);
  while (!walk.AtEnd()) {
    if (!walk.Next()) return MakeStatus(kEapMalformed);
    understood.AppendByte(walk.IsMandatory() ? 0 : 1);
  }
  radDiameterFormatter out;
  const uint32_t count = understood.GetLength();
  byte none = 0;
  uint32_t status =
      m_inner->Process(avps, length, count != 0 ? understood.GetData() : &none, count, out);
  if (status != 0) return status;
  for (uint32_t i = 0; i < count; ++i) {
    if (understood[i] == 0) return MakeStatus(kEapUnexpected);
  }
  if (out.GetLength() != 0) return WriteInner(out.GetData(), out.GetLength());
  return 0;
}
