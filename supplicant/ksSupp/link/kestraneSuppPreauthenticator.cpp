#include "kestraneSuppPreauthenticator.h"

#include <cstring>
#include <string>

#include "dcf/dcfSecureZero.h"
#include "ksLog.h"

kestraneSuppPreauthenticator::kestraneSuppPreauthenticator(
    kestraneSuppLinkObserver* linkObserver, kestraneSuppPreauthenticatorObserver* observer)
    : m_pLinkObserver(linkObserver),
      m_pObserver(observer),
      m_nState(kInitial),
      m_abTarget(),
      m_bEnabled(false),
      m_bFinished(false),
      m_nCandidateTimer(0),
      m_oAuth(this) {
  m_oAuth.GetStateMachine().startPeriod = kStartPeriod;
  m_oAuth.GetStateMachine().firstStartDelay = kFirstStartDelay;
}

void kestraneSuppPreauthenticator::Enable(bool flag) {
  m_bEnabled = flag;
  if (!flag) m_nCandidateTimer = 0;
}

void kestraneSuppPreauthenticator::Abort() {
  const bool enabled = m_bEnabled;
  m_bEnabled = false;
  Step();
  m_bEnabled = enabled;
}

void kestraneSuppPreauthenticator::ElapseTime(uint32_t ms) {
  m_oAuth.ElapseTime(ms);
  m_nCandidateTimer = m_nCandidateTimer > ms ? m_nCandidateTimer - ms : 0;
}

void kestraneSuppPreauthenticator::GetNextTimeout(uint32_t* wait) const {
  m_oAuth.GetNextTimeout(wait);
  if (m_nCandidateTimer != 0 && m_nCandidateTimer < *wait) *wait = m_nCandidateTimer;
}

void kestraneSuppPreauthenticator::ExtendTimers(uint32_t ms) {
  m_oAuth.ExtendAuthWhile(ms);
  if (m_nCandidateTimer != 0) m_nCandidateTimer += ms;
}

void kestraneSuppPreauthenticator::ResetTarget() {
  memset(m_abTarget, 0, sizeof m_abTarget);
  m_oAuth.SPAESM_SetPortEnabled(false);
  m_oAuth.EndEapSession();
  m_nCandidateTimer = 0;
  m_oAuth.SPAESM_SetInitialize(true);
  m_nState = kIdle;
}

void kestraneSuppPreauthenticator::Step() {
  if (m_nState != kIdle && m_nState != kAuthenticating) ResetTarget();
  if (m_nState == kAuthenticating) {
    if (m_bEnabled) m_oAuth.SPAESM_Run();
    if (m_bEnabled && !m_bFinished && m_nCandidateTimer != 0) return;
    ResetTarget();
  }
  // Idle.
  if (!m_bEnabled) return;
  if (!m_pObserver->GetNextCandidate(m_abTarget)) {
    memset(m_abTarget, 0, sizeof m_abTarget);
    return;
  }
  m_bFinished = false;
  m_nCandidateTimer = kCandidateMs;
  m_oAuth.SetEapolVersion(2);
  m_oAuth.SPAESM_SetPortEnabled(true);
  m_oAuth.SPAESM_SetInitialize(false);
  m_nState = kAuthenticating;
}

#define PRE_MAC "%02X%02X%02X%02X%02X%02X"
#define PRE_MAC_ARGS(a) (a)[0], (a)[1], (a)[2], (a)[3], (a)[4], (a)[5]

void kestraneSuppPreauthenticator::ReceiveEapol(const byte* source, const byte* frame,
                                                uint32_t length) {
  if (source == nullptr || (frame == nullptr && length > 0)) return;
  if (ksLogEnabled(KS_LOG_INFO)) {
    ksLogInfo(KS_LOG_CAT_EAP, frame, length, "Received EAPOL packet, BSSID = " PRE_MAC "\n",
              PRE_MAC_ARGS(source));
  }
  if (m_nState != kAuthenticating || memcmp(source, m_abTarget, 6) != 0) {
    if (ksLogEnabled(KS_LOG_ERROR))
      ksLogError(KS_LOG_CAT_EAP, nullptr, 0, "Discarding EAPOL packet: unexpected BSSID\n");
    return;
  }
  if (length < 4) {
    if (ksLogEnabled(KS_LOG_ERROR)) {
      ksLogError(KS_LOG_CAT_EAP, nullptr, 0,
                 "Discarding EAPOL packet: too small to contain EAPOL header\n");
    }
    return;
  }
  const uint32_t body =
      static_cast<uint32_t>(frame[OFF_BODY_LENGTH]) << 8 | frame[OFF_BODY_LENGTH + 1];
  if (length < body + 4) {
    if (ksLogEnabled(KS_LOG_ERROR)) {
      ksLogError(KS_LOG_CAT_EAP, nullptr, 0,
                 "Discarding EAPOL packet: length requires longer message\n");
    }
    return;
  }
  if (frame[OFF_PACKET_TYPE] != 0) {
    if (ksLogEnabled(KS_LOG_ERROR)) {
      ksLogError(KS_LOG_CAT_KEYS, nullptr, 0,
                 "Discarding EAPOL packet: unexpected packet type %u\n",
                 static_cast<unsigned>(frame[OFF_PACKET_TYPE]));
    }
    return;
  }
  const byte version = frame[OFF_EAPOL_VERSION];
  m_oAuth.SetEapolVersion(version > 2 ? 2 : version);
  m_oAuth.ProcessEapPacket(frame + 4, body);
  m_oAuth.SPAESM_Run();
}

void kestraneSuppPreauthenticator::OnAuthenticated() {
  m_bFinished = true;
  byte msk[64];
  bool shortKey = false;
  if (!m_oAuth.GetMasterSessionKey(msk, &shortKey)) {
    if (ksLogEnabled(KS_LOG_ERROR)) {
      ksLogError(KS_LOG_CAT_KEYS, nullptr, 0,
                 "Cannot get PMK from preauthentication: authentication not complete or method "
                 "does not support session keys\n");
    }
    return;
  }
  const uint32_t length = shortKey ? 16 : 32;
  if (ksLogEnabled(KS_LOG_DETAIL)) ksLogDetail(KS_LOG_CAT_KEYS, nullptr, 0, "Preauth PMK:\n");
  m_pObserver->SetPreauthPMK(m_abTarget, msk, length);
  dcfSecureZero(msk, sizeof msk);
}

void kestraneSuppPreauthenticator::OnAuthStateReport(const kestraneSuppAuthReport& report) {
  m_pLinkObserver->ReportAuthStatus(m_abTarget, report);
}
void kestraneSuppPreauthenticator::TransmitEapolFrame(const byte* frame, uint32_t length) {
  m_pLinkObserver->TransmitEapol(m_abTarget, frame, length);
}
bool kestraneSuppPreauthenticator::GetPassword(char* buffer, uint32_t size) {
  return m_pLinkObserver->GetPassword(m_abTarget, buffer, size);
}
bool kestraneSuppPreauthenticator::GetTokenResponse(const byte* challenge, uint32_t length,
                                                    dcfSecurePrimitiveArray& response) {
  std::string text(reinterpret_cast<const char*>(challenge), challenge != nullptr ? length : 0);
  return m_pLinkObserver->GetTokenResponse(m_abTarget, text.c_str(), response);
}
bool kestraneSuppPreauthenticator::GetTokenCode(dcfSecurePrimitiveArray& response) {
  return m_pLinkObserver->GetTokenCode(m_abTarget, response);
}
bool kestraneSuppPreauthenticator::GetNewCredentials(const char* message, char* oldPassword,
                                                     uint32_t oldSize, char* newPassword,
                                                     uint32_t newSize) {
  return m_pLinkObserver->GetNewCredentials(m_abTarget, message, oldPassword, oldSize, newPassword,
                                            newSize);
}
int kestraneSuppPreauthenticator::ValidateServerChain(kestraneSuppObject* context,
                                                      const KS_CERT_BLOB* certs, uint32_t count) {
  return m_pLinkObserver->ValidateServerChain(m_abTarget, context, certs, count);
}
void kestraneSuppPreauthenticator::OnIdentityRequested() {
  m_pLinkObserver->StartAuthentication(m_abTarget);
}
void kestraneSuppPreauthenticator::OnContextEvent(uint32_t value) {
  m_pLinkObserver->GetAuthOption(value);
}
bool kestraneSuppPreauthenticator::SignWithCertificate(int hashId, int keySize,
                                                       const byte* certHash, const byte* hash,
                                                       int hashLength, const byte* transcript,
                                                       int transcriptLength, byte* signature,
                                                       int space, int* signatureLength) {
  return m_pLinkObserver->SignWithCertificate(m_abTarget, hashId, keySize, certHash, hash,
                                              hashLength, transcript, transcriptLength, signature,
                                              space, signatureLength);
}
bool kestraneSuppPreauthenticator::GetOwnerUserName(dcfCharString& text) {
  return m_pLinkObserver->GetOwnerUserName(text);
}
bool kestraneSuppPreauthenticator::GetOwnerPassword(kestraneSecureChars32& chars) {
  return m_pLinkObserver->GetOwnerPassword(chars);
}
void kestraneSuppPreauthenticator::StorePac(const char* userName, const char* authorityInfo,
                                            const byte* authorityId, uint32_t idLength,
                                            const byte* pac, uint32_t pacLength,
                                            uint32_t lifetime) {
  m_pLinkObserver->StorePac(m_abTarget, userName, authorityInfo, authorityId, idLength, pac,
                            pacLength, lifetime);
}
bool kestraneSuppPreauthenticator::FindPac(const char* userName, const char* authorityInfo,
                                           const byte* authorityId, uint32_t idLength,
                                           dcfSecurePrimitiveArray& pac) {
  return m_pLinkObserver->FindPac(m_abTarget, userName, authorityInfo, authorityId, idLength, pac);
}
void kestraneSuppPreauthenticator::ReportPacResult(uint32_t outcome, const char* userName,
                                                   const char* authorityInfo,
                                                   const byte* authorityId, uint32_t idLength,
                                                   const byte* pac, uint32_t pacLength) {
  m_pLinkObserver->ReportPacResult(m_abTarget, outcome, userName, authorityInfo, authorityId,
                                   idLength, pac, pacLength);
}
bool kestraneSuppPreauthenticator::GetSubscriberString(uint32_t eapType, uint32_t number,
                                                       dcfSecureCharString& text, void* arg) {
  return m_pLinkObserver->GetSubscriberString(m_abTarget, eapType, number, text, arg);
}
bool kestraneSuppPreauthenticator::RunSubscriberAlgorithm(uint32_t eapType, void* a, void* b,
                                                          void* c) {
  return m_pLinkObserver->RunSubscriberAlgorithm(m_abTarget, eapType, a, b, c);
}
bool kestraneSuppPreauthenticator::GetSubscriberValue(uint32_t eapType, void* a, void* b) {
  return m_pLinkObserver->GetSubscriberValue(m_abTarget, eapType, a, b);
}
void kestraneSuppPreauthenticator::StoreSubscriberString(uint32_t eapType, uint32_t number,
                                                         const char* text) {
  m_pLinkObserver->StoreSubscriberString(m_abTarget, eapType, number, text);
}
void kestraneSuppPreauthenticator::StoreSubscriberData(uint32_t eapType, void* data) {
  m_pLinkObserver->StoreSubscriberData(m_abTarget, eapType, data);
}
