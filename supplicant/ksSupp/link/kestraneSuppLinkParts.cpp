#include "kestraneSuppLinkParts.h"

#include <cstring>

#include "dcf/dcfSecureZero.h"
#include "kestraneNetworkInfo.h"
#include "ksLog.h"
#include "ksPassphrase.h"

kestraneSupplicantKeyMgr::kestraneSupplicantKeyMgr(kestraneSupplicantKeyObserver* observer)
    : m_nKeyMode(kModeNone), m_bKeysSet(0), m_legacy(observer), m_wpa(observer), m_rsn(observer) {}

void kestraneSupplicantKeyMgr::SetClock(ksKeyClock* clock) {
  m_wpa.SetClock(clock);
  m_rsn.SetClock(clock);
}

kestraneSupplicantKeyRsnWpaBase* kestraneSupplicantKeyMgr::Active() {
  if (m_nKeyMode == kModeWpa) return &m_wpa;
  if (m_nKeyMode == kModeRsn) return &m_rsn;
  return nullptr;
}

void kestraneSupplicantKeyMgr::SetMode(int32_t authenticationMode, const byte* element,
                                       uint32_t length) {
  m_nKeyMode = kModeNone;
  m_bKeysSet = 0;
  m_legacy.Reset();
  m_wpa.kestraneSupplicantKeyRsnWpaBase::Reset();
  m_rsn.Reset();
  switch (authenticationMode) {
    case KS_AUTH_MODE_OPEN:
    case KS_AUTH_MODE_SHARED:
      m_nKeyMode = kModeLegacy;
      break;
    case KS_AUTH_MODE_WPA: {
      ks80211InformationElementParser parser;
      if (element != nullptr && length > 0) parser.ParseList(element, length);
      m_nKeyMode = parser.GetRSN().IsPresent() ? kModeRsn : kModeWpa;
      break;
    }
    case KS_AUTH_MODE_RSN:
      m_nKeyMode = kModeRsn;
      break;
    default:
      break;
  }
}

void kestraneSupplicantKeyMgr::ResetKeysSet() {
  m_bKeysSet = 0;
  if (m_nKeyMode == kModeRsn) m_rsn.DiscardPendingPMKSA();
}

void kestraneSupplicantKeyMgr::SetMasterKey(const byte* key1, uint32_t length1, const byte* key2,
                                            uint32_t length2) {
  switch (m_nKeyMode) {
    case kModeLegacy:
      m_legacy.SetMasterKeys(key1, length1, key2, length2);
      break;
    case kModeWpa:
      m_wpa.SetPMK(key1, length1);
      break;
    case kModeRsn:
      m_rsn.SetPMK(key1, length1);
      break;
    default:
      return;
  }
  m_bKeysSet = 1;
}

bool kestraneSupplicantKeyMgr::IsSecure() const {
  switch (m_nKeyMode) {
    case kModeLegacy:
      return m_legacy.IsSecure();
    case kModeWpa:
      return m_wpa.IsSecure();
    case kModeRsn:
      return m_rsn.IsSecure();
    default:
      return false;
  }
}

bool kestraneSupplicantKeyMgr::HasAnyKey() const {
  return m_nKeyMode == kModeLegacy && m_legacy.HasAnyKey();
}

bool kestraneSupplicantKeyMgr::ProcessEapolKey(const byte* frame, uint32_t length) {
  switch (m_nKeyMode) {
    case kModeLegacy:
      return m_legacy.ProcessEapolKey(frame, length);
    case kModeWpa:
      return m_wpa.ProcessEapolKey(frame, length);
    case kModeRsn:
      return m_rsn.ProcessEapolKey(frame, length);
    default:
      return false;
  }
}

void kestraneSupplicantKeyMgr::SetSupplicantIE(const byte* elements, uint32_t length) {
  if (auto* a = Active()) a->SetSupplicantIE(elements, length);
}
void kestraneSupplicantKeyMgr::SetAuthenticatorIE(const byte* elements, uint32_t length) {
  if (auto* a = Active()) a->SetAuthenticatorIE(elements, length);
}
void kestraneSupplicantKeyMgr::SetAuthenticatorAddress(const byte* bssid) {
  if (auto* a = Active()) a->SetAuthenticatorAddress(bssid);
}
void kestraneSupplicantKeyMgr::SetSupplicantAddress(const byte* address) {
  if (auto* a = Active()) a->SetSupplicantAddress(address);
}
void kestraneSupplicantKeyMgr::AuthenticationEvent(uint32_t flags, const byte* bssid) {
  if (auto* a = Active()) a->ProcessAuthIndication(flags, bssid);
}
void kestraneSupplicantKeyMgr::SetPmkidCandidates(uint32_t count, const byte* entries) {
  if (m_nKeyMode == kModeRsn) m_rsn.SetPMKIDCandidates(count, entries);
}
void kestraneSupplicantKeyMgr::StartTkrm(const byte* timestamp8, const byte* bssid) {
  if (auto* a = Active()) a->TKRM_ProcessStart(timestamp8, bssid);
}
bool kestraneSupplicantKeyMgr::CheckTkrmReassociation(const byte* elements, uint32_t length) {
  auto* a = Active();
  return a != nullptr && a->TKRM_ProcessReassocResponse(elements, length);
}
bool kestraneSupplicantKeyMgr::CheckReassociation(const byte* elements, uint32_t length) {
  return m_nKeyMode == kModeRsn && m_rsn.CheckReassociationResponse(elements, length);
}
bool kestraneSupplicantKeyMgr::GetNextPreauthCandidate(byte* bssid) {
  return m_nKeyMode == kModeRsn && m_rsn.GetNextPreauthCandidate(bssid);
}
void kestraneSupplicantKeyMgr::AddPreauthPMKSA(const byte* bssid, const byte* pmk,
                                               uint32_t length) {
  if (m_nKeyMode == kModeRsn) m_rsn.AddPreauthPMKSA(bssid, pmk, length);
}
void kestraneSupplicantKeyMgr::Flush() {
  m_wpa.TKRM_ResetState();
  m_rsn.FlushPMKSACache();
}

void kestraneSuppInterfaceSM::EnterDisconnected() {
  m_nMediaState = kDisconnected;
  m_pMediaObserver->ReportMediaDisconnect();
}

void kestraneSuppInterfaceSM::EnterConnected() {
  m_nMediaState = kConnected;
  m_pMediaObserver->ReportMediaConnect();
}

void kestraneSuppInterfaceSM::EnterRoaming() {
  if (m_nRoamPeriod == 0) {
    EnterDisconnected();
    return;
  }
  m_nMediaState = kRoaming;
  m_pMediaObserver->ReportMediaRoam();
  if (m_nRoamTimer == 0 || m_nRoamTimer > m_nRoamPeriod) m_nRoamTimer = m_nRoamPeriod;
}

void kestraneSuppInterfaceSM::Event(uint32_t event) {
  if (m_nMediaState == kInitial) EnterDisconnected();
  switch (m_nMediaState) {
    case kDisconnected:
      if (event == kConnect) EnterConnected();
      break;
    case kRoaming:
      if (event == kDisconnect) {
        EnterDisconnected();
      } else if (event == kConnect) {
        EnterConnected();
      } else if ((event == kTick || event == kRoam) && m_nRoamTimer == 0) {
        EnterDisconnected();
      }
      break;
    case kConnected:
      if (event == kDisconnect) {
        EnterDisconnected();
      } else if (event == kRoam) {
        EnterRoaming();
      }
      break;
    default:
      break;
  }
}

kestraneSuppPskCache::~kestraneSuppPskCache() {
  dcfSecureZero(m_key, sizeof m_key);
}

namespace {
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

void kestraneSuppPskCache::GetKey(byte* key32, const char* passphrase, const byte* ssid,
                                  uint32_t ssidLength) {
  if (passphrase != nullptr) {
    const uint32_t n = static_cast<uint32_t>(strlen(passphrase));
    const bool samePassphrase = m_bValid && m_passphrase.GetLength() == n &&
                                memcmp(m_passphrase.GetData(), passphrase, n) == 0;
    const bool sameSsid = m_bValid && m_ssid.GetLength() == ssidLength &&
                          (ssidLength == 0 || memcmp(m_ssid.GetData(), ssid, ssidLength) == 0);
    if (!samePassphrase || !sameSsid) {
      // Zeroed first: a hexadecimal key that stops early leaves no bytes of the previous key.
      dcfSecureZero(m_key, sizeof m_key);
      if (n == 64) {
        bool allHex = true;
        for (uint32_t i = 0; i < 64; ++i) allHex = allHex && HexDigit(passphrase[i]) >= 0;
        if (allHex) {
          for (uint32_t i = 0; i < 32; ++i) {
            m_key[i] = static_cast<byte>(HexDigit(passphrase[2 * i]) << 4 |
                                         HexDigit(passphrase[2 * i + 1]));
          }
        } else if (ksLogEnabled(KS_LOG_ERROR)) {
          ksLogError(KS_LOG_CAT_KEYS, nullptr, 0,
                     "Cannot set WPA key from passphrase: 64 characters that are not all "
                     "hexadecimal digits\n");
        }
      } else {
        ksPassphraseToPsk(m_key, passphrase, ssid, ssidLength);
        m_nDerivations += 1;
      }
      m_passphrase.Assign(reinterpret_cast<const byte*>(passphrase), n);
      m_ssid.Assign(ssid, ssidLength);
      m_bValid = true;
    }
  }
  if (key32 != nullptr) memcpy(key32, m_key, 32);
}
