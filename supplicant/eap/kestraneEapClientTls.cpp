#include "kestraneEapClientTls.h"

#include "kestraneEapLog.h"

kestraneEapClientTls::kestraneEapClientTls(kestraneClientInfo* owner, uint32_t prefix,
                                           bool resumptionAllowed)
    : kestraneEapClientBase(owner, prefix),
      m_pOwner(owner),
      m_bResumptionAllowed(resumptionAllowed ? 1 : 0),
      m_pSession(nullptr),
      m_nState(0),
      m_bResumed(0) {}

kestraneEapClientTls::~kestraneEapClientTls() {
  if (m_pSession != nullptr) KS_SessionRelease(m_pSession);
}

uint32_t kestraneEapClientTls::StartSession(uint32_t eapType, bool wantCertificateIdentity) {
  if (m_pSession != nullptr) {
    KS_SessionRelease(m_pSession);
    m_pSession = nullptr;
  }
  m_nState = 0;
  const uint32_t status = m_pOwner->CreateTlsSession(eapType, wantCertificateIdentity, &m_pSession);
  return status == 0 ? 0 : MakeStatus(status);
}

uint32_t kestraneEapClientTls::Start() {
  return StartSession(13, true);
}

uint32_t kestraneEapClientTls::Process(const byte* packet, uint32_t length) {
  if (m_pSession == nullptr) return 0;
  if (KS_SessionProcessInput(m_pSession, packet, length) != 0) return TunnelFailure();
  uint32_t state = 0;
  if (KS_SessionGetState(m_pSession, &state) != 0) return MakeStatus(kEapBufferTooSmall);
  m_nState = state;
  return 0;
}

uint32_t kestraneEapClientTls::GetResponse(byte* buffer, uint32_t capacity, uint32_t* length) {
  if (length != nullptr) *length = 0;
  if (m_pSession == nullptr) return 0;
  uint32_t written = 0;
  if (KS_SessionBuildOutput(m_pSession, buffer, capacity, &written) != 0)
    return MakeStatus(kEapBufferTooSmall);
  if (length != nullptr) *length = written;
  return 0;
}

uint32_t kestraneEapClientTls::CheckTlsFailure() {
  if (m_pSession == nullptr) return 0;
  uint32_t alert = 0;
  if (KS_SessionGetAlert(m_pSession, &alert) != 0) return MakeStatus(kEapBufferTooSmall);
  if ((alert & 0xFF00u) == 0x2100u) return MakeStatus(kAlertSent + (alert & 0xFFu));
  if ((alert & 0xFF00u) == 0x2200u) return MakeStatus(kAlertReceived + (alert & 0xFFu));
  uint32_t error = 0;
  if (KS_SessionGetError(m_pSession, &error) != 0) return MakeStatus(kEapBufferTooSmall);
  return error == 0 ? 0 : MakeStatus(kTlsFailure);
}

uint32_t kestraneEapClientTls::TunnelFailure() {
  const uint32_t status = CheckTlsFailure();
  return status != 0 ? status : MakeStatus(kTlsRefused);
}

uint32_t kestraneEapClientTls::GetStatus() {
  const uint32_t status = CheckTlsFailure();
  if (status != 0) return status;
  return IsHandshakeComplete() ? 0 : MakeStatus(kEapNotFinished);
}

uint32_t kestraneEapClientTls::GetResult() {
  const uint32_t status = CheckTlsFailure();
  if (status != 0) return status;
  if (!IsHandshakeComplete()) return MakeStatus(kEapNotFinished);
  int resumed = 0;
  m_bResumed = KS_SessionIsResumed(m_pSession, &resumed) == 0 && resumed != 0 ? 1 : 0;
  return kEapSuccess;
}

bool kestraneEapClientTls::ExportKeyingMaterial(const char* label, byte* out, uint32_t length) {
  return m_pSession != nullptr && IsHandshakeComplete() &&
         KS_SessionExportKey(m_pSession, label, out, length) == 0;
}

bool kestraneEapClientTls::GetCipherSuite(uint16_t* suite) {
  return m_pSession != nullptr && KS_SessionGetCipherSuite(m_pSession, suite) == 0;
}

void kestraneEapClientTls::Finish(bool success) {
  if (m_pSession == nullptr) return;
  if (success && m_bResumptionAllowed) {
    KS_SessionCacheForResumption(m_pSession);
  } else {
    KS_SessionFlushResumption(m_pSession);
  }
}

uint32_t kestraneEapClientTls::WriteInner(const byte* data, uint32_t length) {
  if (m_pSession == nullptr) return 0;
  // Inner data carries passwords and challenge responses: only its size reaches the log.
  kestraneEapLog(kEapLogDetail, "Inner Write: %u octets", length);
  if (KS_SessionWriteTunnel(m_pSession, data, length) != 0) return TunnelFailure();
  return 0;
}

uint32_t kestraneEapClientTls::ReadInner(byte* buffer, uint32_t capacity, uint32_t* length) {
  if (m_pSession == nullptr) return 0;
  uint32_t n = 0;
  if (KS_SessionReadTunnel(m_pSession, buffer, capacity, &n) != 0) return TunnelFailure();
  if (length != nullptr) *length = n;
  if (n != 0) kestraneEapLog(kEapLogDetail, "Inner Read: %u octets", n);
  return 0;
}

bool kestraneEapClientTls::IsResumed() {
  int resumed = 0;
  return m_pSession != nullptr && KS_SessionIsResumed(m_pSession, &resumed) == 0 && resumed != 0;
}
