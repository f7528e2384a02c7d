// The synchronous link: every operation on the caller's thread, refused before Start.
#include <cstdlib>
#include <cstring>

#include "hs/bytes.h"
#include "ksSuppLinkImp.h"

using namespace ksLayout;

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
  hs::ByteReader r(settings, 4);
  uint32_t n = r.u32leAt(0);
  if (n > kSetSize) n = kSetSize;
  memcpy(m_settings, settings, n);
  hs::ByteWriter w(m_settings, sizeof m_settings);
  w.u32leAt(kSetLength, kSetSize);
  ApplySettings();
  return 0;
}

uint32_t ksSuppLinkSynchronous::GetSettings(uint8_t** out) {
  if (out == nullptr) return kRefused;
  *out = nullptr;
  if (!m_bStarted) return kRefused;
  *out = static_cast<uint8_t*>(malloc(kSetSize));
  if (*out == nullptr) return kRefused;
  memcpy(*out, m_settings, kSetSize);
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
  if (record == nullptr || m_spPending.IsNull()) return 0;
  hs::ByteReader r(record, 16);
  if (memcmp(record + 4, m_spPending->GetAuthenticatorAddress(), 6) == 0) {
    m_link.AuthenticationEvent(r.u32leAt(12));
  }
  return 0;
}

uint32_t ksSuppLinkSynchronous::SetPmkidCandidates(const byte* list, uint32_t size) {
  if (!m_bStarted) return kRefused;
  if (list == nullptr || size < 8) return 0;
  hs::ByteReader r(list, size);
  uint32_t count = r.u32leAt(4);
  if (count > (size - 8) / 10) count = (size - 8) / 10;
  if (count > kestraneSupplicantKeyRSN::MAX_CANDIDATES)
    count = kestraneSupplicantKeyRSN::MAX_CANDIDATES;
  byte entries[kestraneSupplicantKeyRSN::MAX_CANDIDATES *
               kestraneSupplicantKeyRSN::CANDIDATE_SIZE] = {};
  for (uint32_t i = 0; i < count; ++i) {
    memcpy(entries + i * 8, list + 8 + i * 10, 6);
    entries[i * 8 + 6] = list[8 + i * 10 + 6] & 1;
  }
  m_link.SetPmkidCandidates(count, entries);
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
