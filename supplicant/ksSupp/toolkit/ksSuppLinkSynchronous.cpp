// The synchronous link: every operation on the caller's thread, refused before Start.
#include "ksSuppLinkImp.h"

uint32_t ksSuppLinkSynchronous::SetCallback(KSSTK_CALLBACK callback, void* userData) {
  if (m_bStarted) return kRefused;
  m_callback = callback;
  m_userData = userData;
  return 0;
}

uint32_t ksSuppLinkSynchronous::Start() {
  if (m_bStarted) return kRefused;
  m_bStarted = 1;
  m_link.Start();
  return 0;
}

uint32_t ksSuppLinkSynchronous::SetSettings(const uint8_t* settings) {
  if (!m_bStarted || settings == nullptr) return kRefused;
  StoreSettings(settings);
  ApplySettings();
  return 0;
}

uint32_t ksSuppLinkSynchronous::GetSettings(uint8_t** out) {
  if (out == nullptr) return kRefused;
  *out = nullptr;
  if (!m_bStarted) return kRefused;
  if (!CopySettings(out)) return kRefused;
  return 0;
}

uint32_t ksSuppLinkSynchronous::SetMediaRoamPeriod(uint32_t ms) {
  if (!m_bStarted) return kRefused;
  m_link.SetMediaRoamPeriod(ms);
  return 0;
}

uint32_t ksSuppLinkSynchronous::PortDown() {
  if (!m_bStarted) return kRefused;
  m_link.PortDown();
  return 0;
}

uint32_t ksSuppLinkSynchronous::SetNetworkInfo(kestraneSuppNetworkInfo* info) {
  if (!m_bStarted || info == nullptr) return kRefused;
  m_spPending = info;
  return 0;
}

uint32_t ksSuppLinkSynchronous::SetIdentity(kestraneSuppIdentity* identity) {
  if (!m_bStarted) return kRefused;
  m_link.SetIdentity(identity);
  return 0;
}

uint32_t ksSuppLinkSynchronous::SetResumptionLifetime(uint32_t seconds) {
  if (!m_bStarted) return kRefused;
  m_link.SetResumptionLifetime(seconds);
  return 0;
}

uint32_t ksSuppLinkSynchronous::SetPassphrase(const char* passphrase, const byte* ssid,
                                              uint32_t length) {
  m_link.SetPassphrase(passphrase, ssid, length);
  return 0;
}

uint32_t ksSuppLinkSynchronous::PortUp() {
  if (!m_bStarted) return kRefused;
  if (m_spPending.IsNull()) {
    dcfComPtr<kestraneSuppNetworkInfo> empty;
    empty.Attach(new kestraneSuppNetworkInfo());
    m_link.SetNetworkInfo(empty.Get());
  } else {
    m_link.SetNetworkInfo(m_spPending.Get());
  }
  m_link.PortUp();
  return 0;
}

uint32_t ksSuppLinkSynchronous::Reauthenticate() {
  if (!m_bStarted) return kRefused;
  m_link.Reauthenticate();
  return 0;
}

uint32_t ksSuppLinkSynchronous::ReceiveEapol(const byte* frame, uint32_t length) {
  if (!m_bStarted) return kRefused;
  m_link.ReceiveEapol(frame, length);
  return 0;
}

uint32_t ksSuppLinkSynchronous::AuthenticationEvent(const byte* record) {
  if (!m_bStarted) return kRefused;
  // Without network information there is no BSSID to compare with: ignored.
  uint32_t flags = 0;
  if (EventFlagsFor(record, m_spPending.Get(), &flags)) m_link.AuthenticationEvent(flags);
  return 0;
}

uint32_t ksSuppLinkSynchronous::SetPmkidCandidates(const byte* list, uint32_t size) {
  if (!m_bStarted) return kRefused;
  if (list == nullptr || size < 8) return 0;
  PassPmkidCandidates(list, size);
  return 0;
}

uint32_t ksSuppLinkSynchronous::ReceivePreauthEapol(const byte* source, const byte* frame,
                                                    uint32_t length) {
  if (!m_bStarted) return kRefused;
  m_link.ReceivePreauthEapol(source, frame, length);
  return 0;
}

uint32_t ksSuppLinkSynchronous::StartTkrm(const byte* request14) {
  if (!m_bStarted) return kRefused;
  if (request14 != nullptr) m_link.StartTkrm(request14, request14 + 8);
  return 0;
}

uint32_t ksSuppLinkSynchronous::SetRsnOption(uint32_t a, uint32_t) {
  if (!m_bStarted) return kRefused;
  m_link.SetRsnOption(a);
  return 0;
}

uint32_t ksSuppLinkSynchronous::FlushSecurityAssociations() {
  if (!m_bStarted) return kRefused;
  m_link.FlushSecurityAssociations();
  return 0;
}

uint32_t ksSuppLinkSynchronous::Stop() {
  if (!m_bStarted) return kRefused;
  m_link.Stop();
  return 0;
}

uint32_t ksSuppLinkSynchronous::Process(uint32_t* ms) {
  if (!m_bStarted) return kRefused;
  const uint32_t wait = m_link.Process();
  if (ms != nullptr) *ms = wait;
  return 0;
}
