#include "kestraneEapClientLeap.h"

#include <cstring>

#include "crypto/dcfMD5.h"
#include "dcf/dcfMonotonicClockAndRandom.h"
#include "dcf/dcfSecureZero.h"
#include "kestraneClientInfo.h"
#include "kestraneEapLog.h"
#include "radMschapUtility.h"

namespace {
constexpr uint32_t kHashHash = 0;
constexpr uint32_t kApChallenge = 16;
constexpr uint32_t kApResponse = 24;
constexpr uint32_t kPeerChallenge = 48;
constexpr uint32_t kPeerResponse = 56;
}  // namespace

kestraneEapClientLeap::kestraneEapClientLeap(kestraneClientAuthContext* credentials)
    : kestraneEapClientBase(credentials, kEapPrefixLeap),
      m_nStep(kBeforeStart),
      m_apRequestId(0),
      m_eapType(17),
      m_keyMaterial() {}

kestraneEapClientLeap::~kestraneEapClientLeap() {
  dcfSecureZero(m_keyMaterial, sizeof m_keyMaterial);
}

uint32_t kestraneEapClientLeap::Start() {
  SetMethodDone(false);
  m_nStep = kWaitChallenge;
  return 0;
}

bool kestraneEapClientLeap::GetSessionKeys(byte* buffer) {
  if (buffer == nullptr || !IsMethodDone()) return false;
  dcfMD5::Digest(buffer, m_keyMaterial, sizeof m_keyMaterial);
  return true;
}

uint32_t kestraneEapClientLeap::Process(const byte* packet, uint32_t length) {
  m_packet.Clear();
  uint32_t status = kEapUnexpected;
  switch (m_nStep) {
    case kWaitChallenge:
      status = OnServerChallenge(packet, length);
      break;
    case kWaitSuccess:
      status = OnServerVerdict(packet, length);
      break;
    case kWaitApResponse:
      status = OnApResponse(packet, length);
      break;
    default:
      break;
  }
  if (status != 0) {
    m_nStep = kFinished;
    m_packet.Clear();
    return MakeStatus(status);
  }
  return 0;
}

uint32_t kestraneEapClientLeap::ReadMessage(const byte* packet, uint32_t length,
                                            uint8_t expectedCode, uint8_t* identifier,
                                            uint8_t* type, const byte** bytes, uint32_t* count) {
  kestraneEapParsed in;
  if (!in.Parse(packet, length)) return kEapMalformed;
  *identifier = in.identifier;
  *type = in.type;
  if (in.code != expectedCode) return kEapUnexpected;
  if (in.dataLength <= 2) return kEapMalformed;
  if (in.data[0] != kVersion) return kEapUnexpected;
  if (static_cast<uint32_t>(in.data[2]) + 3 > in.dataLength) return kEapMalformed;
  *bytes = in.data + 3;
  *count = in.data[2];
  return 0;
}

void kestraneEapClientLeap::Build(uint8_t code, uint8_t identifier, const byte* bytes,
                                  uint8_t count) {
  m_packet.PutHeader(code, identifier, m_eapType);
  m_packet.AppendByte(kVersion);
  m_packet.AppendByte(0);
  m_packet.AppendByte(count);
  m_packet.Append(bytes, count);
  m_packet.AppendString(m_pCredentials->GetUserName());
  m_packet.SetLength();
}

uint32_t kestraneEapClientLeap::OnServerChallenge(const byte* packet, uint32_t length) {
  uint8_t identifier = 0, type = 0;
  const byte* challenge = nullptr;
  uint32_t count = 0;
  uint32_t status = ReadMessage(packet, length, radEapDefs::EAP_CODE_REQUEST, &identifier, &type,
                                &challenge, &count);
  if (status != 0) return status;
  if (count != kChallengeSize) return kEapUnexpected;
  m_eapType = type;
  memcpy(m_keyMaterial + kPeerChallenge, challenge, kChallengeSize);
  const byte* hash = m_pCredentials->GetNtPasswordHash();
  if (hash == nullptr) return kEapNoCredentials;
  radMschapUtility::ChallengeResponse(m_keyMaterial + kPeerChallenge, hash,
                                      m_keyMaterial + kPeerResponse);
  Build(radEapDefs::EAP_CODE_RESPONSE, identifier, m_keyMaterial + kPeerResponse, kResponseSize);
  m_nStep = kWaitSuccess;
  return 0;
}

uint32_t kestraneEapClientLeap::OnServerVerdict(const byte* packet, uint32_t length) {
  uint8_t code = 0, identifier = 0;
  uint16_t eapLength = 0;
  if (!eapParseHeader(packet, length, &code, &identifier, &eapLength)) return kEapMalformed;
  if (code == radEapDefs::EAP_CODE_FAILURE) return kEapRefused;
  if (code != radEapDefs::EAP_CODE_SUCCESS) return kEapUnexpected;
  dcfRandom::Generate(m_keyMaterial + kApChallenge, kChallengeSize);
  m_apRequestId = identifier;
  Build(radEapDefs::EAP_CODE_REQUEST, identifier, m_keyMaterial + kApChallenge, kChallengeSize);
  m_nStep = kWaitApResponse;
  return 0;
}

uint32_t kestraneEapClientLeap::OnApResponse(const byte* packet, uint32_t length) {
  kestraneEapParsed in;
  // A Response of another method is not the access point's answer: keep waiting.
  if (in.Parse(packet, length) && in.code == radEapDefs::EAP_CODE_RESPONSE &&
      in.type != m_eapType) {
    return 0;
  }
  uint8_t identifier = 0, type = 0;
  const byte* response = nullptr;
  uint32_t count = 0;
  uint32_t status = ReadMessage(packet, length, radEapDefs::EAP_CODE_RESPONSE, &identifier, &type,
                                &response, &count);
  if (status != 0) return status;
  if (count != kResponseSize) return kEapUnexpected;
  const byte* hash = m_pCredentials->GetNtPasswordHash();
  if (hash == nullptr) return kEapNoCredentials;
  radMschapUtility::HashNtPasswordHash(hash, m_keyMaterial + kHashHash);
  byte expected[24];
  radMschapUtility::ChallengeResponse(m_keyMaterial + kApChallenge, m_keyMaterial + kHashHash,
                                      expected);
  if (memcmp(expected, response, kResponseSize) != 0) {
    kestraneEapLog(kEapLogWarning, "EAP-LEAP: the access point's response is wrong");
    return kEapServerNotVerified;
  }
  memcpy(m_keyMaterial + kApResponse, response, kResponseSize);
  m_nStep = kFinished;
  SetMethodDone(true);
  m_pCredentials->ReportServerVerified();
  return 0;
}
