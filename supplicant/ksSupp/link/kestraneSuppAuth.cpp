#include "kestraneSuppAuth.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "dcf/dcfSecureZero.h"
#include "hs/bytes.h"
#include "kestraneEapClientMsChapV2.h"
#include "kestraneEapPacket.h"
#include "kestraneEapStatus.h"
#include "ksLog.h"

namespace {

enum : uint8_t { kEapolEapPacket = 0, kEapolStart = 1, kEapolLogoff = 2 };
enum : uint8_t { kCodeRequest = 1, kCodeResponse = 2, kCodeSuccess = 3, kCodeFailure = 4 };

#define AUTH_LOG(level, entry, data, length, ...)                                \
  do {                                                                           \
    if (ksLogEnabled(level)) entry(KS_LOG_CAT_EAPOL, data, length, __VA_ARGS__); \
  } while (0)

// The status proper of a verdict (bits 12 to 23).
uint32_t StatusOf(uint32_t verdict) {
  return verdict & kEapStatusMask;
}

}  // namespace

kestraneSupplicantEapSession::kestraneSupplicantEapSession(kestraneClientInfoObserver* observer,
                                                           kestraneSuppIdentity* identity,
                                                           uint32_t resumptionLifetime)
    : kestraneClientInfo(observer) {
  SetResumptionLifetime(resumptionLifetime);
  SetIdentity(identity);
  LoadCredentials();
  m_sequencer = std::make_unique<kestraneEapClientSequencer>(identity->GetTypeList(0), this);
}

kestraneSuppAuth::kestraneSuppAuth(kestraneSuppAuthObserver* observer)
    : m_pObserver(observer),
      m_machine(this),
      m_eapolVersion(1),
      m_pForcedSuccessText(nullptr),
      m_nResumptionLifetime(0),
      m_nFailureRestarts(0) {}

kestraneSuppAuth::~kestraneSuppAuth() {
  EndEapSession();
}

void kestraneSuppAuth::SPAESM_SetPortEnabled(bool flag) {
  m_machine.portEnabled = flag ? 1 : 0;
  m_machine.Run();
}

void kestraneSuppAuth::SPAESM_SetInitialize(bool flag) {
  m_machine.initialize = flag ? 1 : 0;
  m_machine.Run();
}

void kestraneSuppAuth::SPAESM_SetUserLogoff(bool flag) {
  m_machine.userLogoff = flag ? 1 : 0;
  m_machine.Run();
}

void kestraneSuppAuth::SPAESM_Restart() {
  if (m_machine.authWhile > 1000) m_machine.authWhile = 1000;
  if (m_machine.heldWhile > 1000) m_machine.heldWhile = 1000;
  if (m_machine.startWhen > 1000) m_machine.startWhen = 1000;
  m_machine.restart = 1;
}

void kestraneSuppAuth::SPAESM_StartNow() {
  if (m_machine.state == kestraneSupplicantPAEStateMachine::kAcquired ||
      m_machine.state == kestraneSupplicantPAEStateMachine::kAuthenticating) {
    return;
  }
  m_machine.firstStart = 0;
  m_machine.startWhen = 0;
  m_machine.heldWhile = 0;
  m_machine.authWhile = 0;
  m_machine.restart = 1;
}

void kestraneSuppAuth::ForceSuccess(const char* text) {
  m_pForcedSuccessText = text != nullptr ? text : "";
  m_machine.initialize = 0;
  m_machine.eapSuccess = 1;
  m_machine.Run();
  m_pForcedSuccessText = nullptr;
}

bool kestraneSuppAuth::SPAESM_GetSuppStatus() {
  if (m_machine.state == kestraneSupplicantPAEStateMachine::kAuthenticating) {
    AUTH_LOG(KS_LOG_INFO, ksLogInfo, nullptr, 0,
             "EAP-Success apparently dropped; creating synthetic EAP-Success\n");
    m_machine.eapSuccess = 1;
    m_machine.Run();
  }
  return m_machine.suppStatus != 0;
}

namespace {
void CountOff(uint32_t& timer, uint32_t ms) {
  timer = timer > ms ? timer - ms : 0;
}
void Lower(uint32_t* wait, uint32_t timer) {
  if (timer != 0 && timer < *wait) *wait = timer;
}
}  // namespace

void kestraneSuppAuth::ElapseTime(uint32_t ms) {
  CountOff(m_machine.heldWhile, ms);
  CountOff(m_machine.startWhen, ms);
  CountOff(m_machine.authWhile, ms);
}

void kestraneSuppAuth::GetNextTimeout(uint32_t* wait) const {
  Lower(wait, m_machine.authWhile);
  Lower(wait, m_machine.heldWhile);
  Lower(wait, m_machine.startWhen);
}

void kestraneSuppAuth::ExtendAuthWhile(uint32_t ms) {
  if (ms != 0 && m_machine.authWhile != 0) m_machine.authWhile += ms;
}

void kestraneSuppAuth::TransmitFrame(uint8_t type, const byte* body, uint32_t length) {
  if (length > 0xFFFF) return;
  dcfPrimitiveArray<byte> frame;
  frame.Reserve(256);
  frame.SetLength(4 + length);
  hs::ByteWriter w(frame.GetData(), frame.GetLength());
  w.u8(m_eapolVersion);
  w.u8(type);
  w.u16be(static_cast<uint16_t>(length));
  if (length > 0) w.bytes(body, length);
  if (type == kEapolStart) {
    AUTH_LOG(KS_LOG_INFO, ksLogInfo, frame.GetData(), frame.GetLength(),
             "Transmitting EAPOL-Start\n");
  } else if (type == kEapolLogoff) {
    AUTH_LOG(KS_LOG_INFO, ksLogInfo, frame.GetData(), frame.GetLength(),
             "Transmitting EAPOL-Logoff\n");
  } else {
    // Only the EAPOL and EAP headers: a response may carry a password (GTC).
    AUTH_LOG(KS_LOG_INFO, ksLogInfo, frame.GetData(), frame.GetLength() < 9 ? frame.GetLength() : 9,
             "Transmitting EAP-Response\n");
  }
  m_pObserver->TransmitEapolFrame(frame.GetData(), frame.GetLength());
  dcfSecureZero(frame.GetData(), frame.GetLength());
}

void kestraneSuppAuth::txLogoff() {
  AUTH_LOG(KS_LOG_DETAIL, ksLogDetail, nullptr, 0, "Supplicant state machine: txLogoff\n");
  TransmitFrame(kEapolLogoff, nullptr, 0);
}

void kestraneSuppAuth::txStart() {
  AUTH_LOG(KS_LOG_DETAIL, ksLogDetail, nullptr, 0, "Supplicant state machine: txStart\n");
  TransmitFrame(kEapolStart, nullptr, 0);
}

void kestraneSuppAuth::TransmitResponse(const byte* packet, uint32_t length) {
  TransmitFrame(kEapolEapPacket, packet, length);
}

bool kestraneSuppAuth::MethodTakesNonRequests() const {
  if (m_spSession.IsNull()) return false;
  kestraneEapClient* method = m_spSession->Sequencer().GetMethod();
  return method != nullptr && method->TakesNonRequests();
}

void kestraneSuppAuth::StoreRequest(const byte* packet, uint32_t length, uint8_t identifier) {
  m_lastRequest.Assign(packet, length);
  m_machine.reqAuth = 1;
  m_machine.reqId = 0;
  m_machine.receivedId = identifier;
}

void kestraneSuppAuth::ProcessEapPacket(const byte* packet, uint32_t length) {
  kestraneEapParsed in;
  if (packet == nullptr || !in.Parse(packet, length)) {
    AUTH_LOG(KS_LOG_ERROR, ksLogError, nullptr, 0,
             "Discarding EAPOL packet: error parsing EAP payload\n");
    return;
  }
  const unsigned code = in.code, id = in.identifier, len = in.length;
  switch (in.code) {
    case kCodeRequest:
      if (in.type == 1) {
        AUTH_LOG(KS_LOG_INFO, ksLogInfo, nullptr, 0,
                 "Processing EAP-Request/Identity: code = %u, id = %u, length = %u\n", code, id,
                 len);
        uint32_t begin = 0, end = in.dataLength;
        while (begin < end && in.data[begin] == 0) ++begin;
        while (end > begin && in.data[end - 1] == 0) --end;
        std::string text(reinterpret_cast<const char*>(in.data) + begin, end - begin);
        for (char& c : text) {
          if (static_cast<unsigned char>(c) < 0x20) c = '.';
        }
        m_identityRequestText.Assign(text.data(), static_cast<int32_t>(text.size()));
        m_machine.reqId = 1;
        m_machine.reqAuth = 0;
        m_machine.receivedId = in.identifier;
        return;
      }
      if (in.type == 2) {
        AUTH_LOG(KS_LOG_INFO, ksLogInfo, nullptr, 0,
                 "Processing EAP-Request/Notification: code = %u, id = %u, length = %u\n", code, id,
                 len);
      } else {
        AUTH_LOG(KS_LOG_INFO, ksLogInfo, nullptr, 0,
                 "Processing EAP-Request/%u: code = %u, id = %u, length = %u\n",
                 static_cast<unsigned>(in.type), code, id, len);
      }
      StoreRequest(packet, in.length, in.identifier);
      return;
    case kCodeResponse:
      AUTH_LOG(KS_LOG_INFO, ksLogInfo, nullptr, 0,
               "Processing EAP-Response/%u: code = %u, id = %u, length = %u\n",
               static_cast<unsigned>(in.type), code, id, len);
      if (MethodTakesNonRequests()) StoreRequest(packet, in.length, in.identifier);
      return;
    case kCodeSuccess:
      AUTH_LOG(KS_LOG_INFO, ksLogInfo, nullptr, 0,
               "Processing EAP-Success: code = %u, id = %u, length = %u\n", code, id, len);
      if (m_spSession.IsNull()) return;
      if (MethodTakesNonRequests()) {
        StoreRequest(packet, in.length, in.identifier);
        return;
      }
      m_nFailureRestarts = 0;
      m_machine.eapSuccess = 1;
      return;
    case kCodeFailure: {
      AUTH_LOG(KS_LOG_INFO, ksLogInfo, nullptr, 0,
               "Processing EAP-Failure: code = %u, id = %u, length = %u\n", code, id, len);
      if (MethodTakesNonRequests()) {
        StoreRequest(packet, in.length, in.identifier);
        return;
      }
      if (!m_spSession.IsNull()) {
        kestraneEapClientSequencer& seq = m_spSession->Sequencer();
        kestraneEapClient* method = seq.GetMethod();
        if (method != nullptr && method->RestartAfterFailure() && seq.GetStatus() == 0 &&
            m_nFailureRestarts < 2) {
          // EAP-FAST ends a provisioning exchange with a Failure: start again at once.
          m_nFailureRestarts += 1;
          m_machine.authWhile = 0;
          m_machine.heldWhile = 0;
          m_machine.startWhen = 0;
          m_machine.restart = 1;
          return;
        }
      }
      m_nFailureRestarts = 0;
      m_machine.eapFail = 1;
      return;
    }
    default:
      AUTH_LOG(KS_LOG_ERROR, ksLogError, nullptr, 0,
               "Discarding EAP message: code unknown: code = %u, id = %u, length = %u\n", code, id,
               len);
      return;
  }
}

void kestraneSuppAuth::EndEapSession() {
  if (m_spSession.IsNull()) return;
  kestraneEapClient* method = m_spSession->Sequencer().GetMethod();
  if (method != nullptr) method->Abandon();
  m_spSession = nullptr;
}

bool kestraneSuppAuth::GetMasterSessionKey(byte* buffer64, bool* shortKey) {
  if (m_spSession.IsNull()) return false;
  kestraneEapClientSequencer& seq = m_spSession->Sequencer();
  if (seq.GetStatus() != 0 || !seq.GetSessionKeys(buffer64)) return false;
  if (seq.GetCurrentType() == 26) MsChapV2OuterSessionKeys(buffer64);
  if (shortKey != nullptr) *shortKey = seq.MethodTakesResult();
  return true;
}

bool kestraneSuppAuth::GetCurrentEapType(uint32_t* type) {
  if (m_spSession.IsNull()) return false;
  *type = m_spSession->Sequencer().GetCurrentType();
  return true;
}

namespace {
// The tokens of text between separators, a run of separators counting as one.
std::vector<std::string> Tokens(const std::string& text, char separator) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && text[i] == separator) ++i;
    if (i >= text.size()) break;
    size_t j = text.find(separator, i);
    if (j == std::string::npos) j = text.size();
    out.push_back(text.substr(i, j - i));
    i = j;
  }
  return out;
}
}  // namespace

bool kestraneSuppAuth::GetIdentityRequestValue(const char* name, dcfDumbString& value) const {
  value.Assign("");
  if (name == nullptr) return false;
  for (const std::string& item : Tokens(m_identityRequestText.CStr(), ',')) {
    std::vector<std::string> parts = Tokens(item, '=');
    if (!parts.empty() && parts[0] == name) {
      if (parts.size() > 1) value.Assign(parts[1].c_str());
      return true;
    }
  }
  return false;
}

void kestraneSuppAuth::txRspId(uint32_t receivedId, uint32_t previousId) {
  AUTH_LOG(KS_LOG_DETAIL, ksLogDetail, nullptr, 0,
           "Supplicant state machine: txRspId, id = %d, prev = %d\n", static_cast<int>(receivedId),
           static_cast<int>(previousId));
  if (m_spIdentity.IsNull()) {
    m_machine.eapFail = 1;
    return;
  }
  EndEapSession();
  m_spSession.Attach(
      new kestraneSupplicantEapSession(this, m_spIdentity.Get(), m_nResumptionLifetime));
  m_spSession->IdentityRequestText() = m_identityRequestText;
  kestraneSuppIdentity* identity = m_spSession->GetIdentity();
  const char* name = nullptr;
  kestraneTypeList* outer = identity->GetTypeList(0);
  if (identity->GetOuterIdentity().GetLength() > 0) {
    name = identity->GetOuterIdentity().CStr();
  } else if (outer->GetLength() == 1 && outer->GetAt(0) == 21) {
    name = "anonymous";
  } else {
    name = m_spSession->GetUserName();
  }
  kestraneEapPacket response;
  response.PutHeader(kCodeResponse, static_cast<uint8_t>(receivedId), 1);
  response.AppendString(name);
  response.SetLength();
  m_spSession->SetEapIdentity(name);
  TransmitResponse(response.GetData(), response.GetSize());
}

void kestraneSuppAuth::txRspAuth(uint32_t receivedId, uint32_t previousId) {
  AUTH_LOG(KS_LOG_DETAIL, ksLogDetail, nullptr, 0,
           "Supplicant state machine: txRspAuth, id = %d, prev = %d\n",
           static_cast<int>(receivedId), static_cast<int>(previousId));
  if (m_spSession.IsNull()) return;
  dcfComPtr<kestraneSupplicantEapSession> session(m_spSession);
  dcfPrimitiveArray<byte>& last = session->LastRequest();
  if (receivedId == previousId && last.GetLength() == m_lastRequest.GetLength() &&
      memcmp(last.GetData(), m_lastRequest.GetData(), last.GetLength()) == 0) {
    return;  // a retransmission of a request already answered
  }
  last.Clear();
  dcfSecurePrimitiveArray buffer;
  buffer.SetLength(kestraneSupplicantEapSession::kMaxResponse);
  uint32_t outLength = 0;
  const uint32_t verdict =
      session->Sequencer().ProcessRequest(m_lastRequest.GetData(), m_lastRequest.GetLength(),
                                          buffer.GetData(), buffer.GetLength(), &outLength);
  if (verdict != 0) {
    m_machine.eapFail = 1;
    return;
  }
  last.Copy(m_lastRequest);
  if (outLength > 0) TransmitResponse(buffer.GetData(), outLength);
}

void kestraneSuppAuth::ResetReport(uint32_t state) {
  m_report.state = state;
  m_report.authorized = 0;
  m_report.authenticatedWithoutEap = 0;
  m_report.methodName.Assign("");
  m_report.result = 0;
  m_report.identityRequestText.Assign("");
  m_report.notificationText.Assign("");
}

void kestraneSuppAuth::FillReportFromSession(uint32_t verdict) {
  kestraneEapClientSequencer& seq = m_spSession->Sequencer();
  m_report.methodName.Assign(seq.GetName());
  m_report.result = verdict;
  uint16_t suite = 0;
  kestraneEapClient* method = seq.GetMethod();
  m_report.cipherSuite = method != nullptr && method->GetCipherSuite(&suite) ? suite : -1;
  m_report.identityRequestText = m_identityRequestText;
  m_report.notificationText = m_notificationText;
}

void kestraneSuppAuth::OnStateEntered(uint32_t state) {
  switch (state) {
    case kestraneSupplicantPAEStateMachine::kLogoff:
    case kestraneSupplicantPAEStateMachine::kDisconnected:
      EndEapSession();
      ResetReport(state);
      break;
    case kestraneSupplicantPAEStateMachine::kHeld:
      if (m_spSession.IsNull()) {
        ResetReport(state);
        m_report.result = kEapNoCredentials;
        m_report.identityRequestText = m_identityRequestText;
        m_report.notificationText = m_notificationText;
      } else {
        uint32_t v = m_spSession->Sequencer().GetAuthResult();
        if (v == 0x900A000u || v == 0xA00A000u) {
          printf(
              "\n Unable to EAP-FAST authenticate wireless user. Please make sure you have "
              "entered the right user name and password and try again.\n");
        } else if (v == 0x7004000u) {
          printf(
              "\n Unable to EAP-FAST authenticate wireless user in a specified amount of time. "
              "Network infrastructure might be down.\n");
        }
        // A Failure after the method finished (or before it did) is the server's reject.
        if (StatusOf(v) == kEapSuccess || StatusOf(v) == kEapNotFinished) v = kEapRefused;
        printf("auth result %08X\n", v);
        kestraneEapClient* method = m_spSession->Sequencer().GetMethod();
        if (method != nullptr) method->Finish(false);
        ResetReport(state);
        FillReportFromSession(v);
        m_machine.suppStatus = 0;
        m_pObserver->OnAuthenticationFailed(v);
        m_report.authorized = 0;
        m_pObserver->OnAuthStateReport(m_report);
        return;
      }
      break;
    case kestraneSupplicantPAEStateMachine::kConnecting:
      EndEapSession();
      m_report.state = state;
      break;
    case kestraneSupplicantPAEStateMachine::kAcquired:
      EndEapSession();
      m_report.state = state;
      m_notificationText.Assign("");
      m_pObserver->OnIdentityRequested();
      break;
    case kestraneSupplicantPAEStateMachine::kAuthenticating:
      if (m_nFailureRestarts != 0) m_nFailureRestarts -= 1;
      m_report.state = state;
      break;
    case kestraneSupplicantPAEStateMachine::kAuthenticated:
      if (m_pForcedSuccessText != nullptr) {
        ResetReport(state);
        m_report.methodName.Assign(m_pForcedSuccessText);
        m_report.result = kEapSuccess;
        m_pObserver->OnAuthenticated();
        m_report.authorized = m_machine.suppStatus;
        m_pObserver->OnAuthStateReport(m_report);
        return;
      }
      if (m_machine.suppStatus && m_machine.authenticatedWithoutEap) {
        ResetReport(state);
        m_report.authenticatedWithoutEap = 1;
        m_pObserver->OnAuthenticated();
        m_report.authorized = m_machine.suppStatus;
        m_pObserver->OnAuthStateReport(m_report);
        return;
      }
      {
        uint32_t v = m_spSession.IsNull() ? 0 : m_spSession->Sequencer().GetAuthResult();
        if (m_spSession.IsNull() || StatusOf(v) != kEapSuccess) {
          m_machine.eapFail = 1;  // the method gave no success: no authorisation
          return;
        }
        kestraneEapClient* method = m_spSession->Sequencer().GetMethod();
        if (method != nullptr) method->Finish(true);
        ResetReport(state);
        FillReportFromSession(v);
        m_pObserver->OnAuthenticated();
        m_report.authorized = m_machine.suppStatus;
        m_pObserver->OnAuthStateReport(m_report);
        return;
      }
    default:
      return;
  }
  m_report.authorized = m_machine.suppStatus;
  m_pObserver->OnAuthStateReport(m_report);
}

void kestraneSuppAuth::OnStartsExhausted() {
  m_pObserver->OnStartsExhausted();
}

void kestraneSuppAuth::OnNotification(const byte* text, uint32_t length) {
  if (m_notificationText.GetLength() > 0) m_notificationText.Append("\n");
  std::string piece(reinterpret_cast<const char*>(text), text != nullptr ? length : 0);
  m_notificationText.Append(piece.c_str());
}

void kestraneSuppAuth::OnSimNotification(uint16_t code) {
  char text[1024];
  switch (code) {
    case 1026:
      snprintf(text, sizeof text, "%s",
               "User has been temporarily denied access to the requested service");
      break;
    case 1031:
      snprintf(text, sizeof text, "%s", "User has not subscribed to the requested service");
      break;
    default:
      snprintf(text, sizeof text, "Unknown EAP-SIM notification code %d received", code);
      break;
  }
  OnNotification(reinterpret_cast<const byte*>(text), static_cast<uint32_t>(strlen(text)));
}

void kestraneSuppAuth::OnServerVerified() {
  m_machine.eapSuccess = 1;
}

int kestraneSuppAuth::ValidateServerChain(const KS_CERT_BLOB* certs, uint32_t count) {
  kestraneSuppObject* context = m_spIdentity.IsNull() ? nullptr : m_spIdentity->GetSupplicant();
  if (context == nullptr) return 8;
  return m_pObserver->ValidateServerChain(context, certs, count);
}

bool kestraneSuppAuth::GetPassword(char* buffer, uint32_t size) {
  return m_pObserver->GetPassword(buffer, size);
}
bool kestraneSuppAuth::GetTokenResponse(const byte* challenge, uint32_t length,
                                        dcfSecurePrimitiveArray& response) {
  return m_pObserver->GetTokenResponse(challenge, length, response);
}
bool kestraneSuppAuth::GetTokenCode(dcfSecurePrimitiveArray& response) {
  return m_pObserver->GetTokenCode(response);
}
bool kestraneSuppAuth::GetNewCredentials(const char* message, char* oldPassword, uint32_t oldSize,
                                         char* newPassword, uint32_t newSize) {
  return m_pObserver->GetNewCredentials(message, oldPassword, oldSize, newPassword, newSize);
}
void kestraneSuppAuth::OnContextEvent(uint32_t value) {
  m_pObserver->OnContextEvent(value);
}
bool kestraneSuppAuth::SignWithCertificate(int hashId, int keySize, const byte* certHash,
                                           const byte* hash, int hashLength, const byte* transcript,
                                           int transcriptLength, byte* signature, int space,
                                           int* signatureLength) {
  return m_pObserver->SignWithCertificate(hashId, keySize, certHash, hash, hashLength, transcript,
                                          transcriptLength, signature, space, signatureLength);
}
bool kestraneSuppAuth::GetCertificateKeyPassword(const byte* certHash, char* buffer,
                                                 uint32_t size) {
  return m_pObserver->GetCertificateKeyPassword(certHash, buffer, size);
}
bool kestraneSuppAuth::GetSubscriberString(uint32_t eapType, uint32_t number,
                                           dcfSecureCharString& text, void* arg) {
  return m_pObserver->GetSubscriberString(eapType, number, text, arg);
}
bool kestraneSuppAuth::RunSubscriberAlgorithm(uint32_t eapType, void* a, void* b, void* c) {
  return m_pObserver->RunSubscriberAlgorithm(eapType, a, b, c);
}
bool kestraneSuppAuth::GetSubscriberValue(uint32_t eapType, void* a, void* b) {
  return m_pObserver->GetSubscriberValue(eapType, a, b);
}
void kestraneSuppAuth::StoreSubscriberString(uint32_t eapType, uint32_t number, const char* text) {
  m_pObserver->StoreSubscriberString(eapType, number, text);
}
void kestraneSuppAuth::StoreSubscriberData(uint32_t eapType, void* data) {
  m_pObserver->StoreSubscriberData(eapType, data);
}
bool kestraneSuppAuth::GetOwnerUserName(dcfCharString& text) {
  return m_pObserver->GetOwnerUserName(text);
}
bool kestraneSuppAuth::GetOwnerPassword(kestraneSecureChars32& chars) {
  return m_pObserver->GetOwnerPassword(chars);
}
bool kestraneSuppAuth::FindPac(const char* userName, const char* authorityInfo,
                               const byte* authorityId, uint32_t idLength,
                               dcfSecurePrimitiveArray& pac) {
  return m_pObserver->FindPac(userName, authorityInfo, authorityId, idLength, pac);
}
void kestraneSuppAuth::StorePac(const char* userName, const char* authorityInfo,
                                const byte* authorityId, uint32_t idLength, const byte* pac,
                                uint32_t pacLength, uint32_t lifetime) {
  m_pObserver->StorePac(userName, authorityInfo, authorityId, idLength, pac, pacLength, lifetime);
}
void kestraneSuppAuth::ReportPacResult(uint32_t status, const char* userName,
                                       const char* authorityInfo, const byte* authorityId,
                                       uint32_t idLength, const byte* pac, uint32_t pacLength) {
  m_pObserver->ReportPacResult(status, userName, authorityInfo, authorityId, idLength, pac,
                               pacLength);
}
