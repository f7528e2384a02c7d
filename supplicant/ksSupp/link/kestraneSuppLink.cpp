#include "kestraneSuppLink.h"

#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dcf/dcfSecureZero.h"
#include "ksLog.h"

namespace {

#define LINK_LOG(level, entry, category, data, length, ...)              \
  do {                                                                   \
    if (ksLogEnabled(level)) entry(category, data, length, __VA_ARGS__); \
  } while (0)

#define LINK_MAC "%02X%02X%02X%02X%02X%02X"
#define LINK_MAC_ARGS(a) (a)[0], (a)[1], (a)[2], (a)[3], (a)[4], (a)[5]

class MonotonicClock : public ksLinkClock {
 public:
  uint32_t NowMs() override {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000u +
                                 static_cast<uint64_t>(ts.tv_nsec) / 1000000u);
  }
};

void CountOff(uint32_t& timer, uint32_t ms) {
  timer = timer > ms ? timer - ms : 0;
}

void Lower(uint32_t* wait, uint32_t timer) {
  if (timer != 0 && timer < *wait) *wait = timer;
}

void InternalCheck(bool ok, const char* expression, int line) {
  if (ok) return;
  printf("ASSERTION FAILED at %s:%d:\n%s\n", "ksSupp/link/kestraneSuppLink", line, expression);
  fflush(stdout);
  abort();
}

}  // namespace

ksLinkClock& ksLinkClock::Monotonic() {
  static MonotonicClock clock;
  return clock;
}

// The key handlers read the link's clock, so a test's clock drives them too.
class kestraneSuppLink::KeyClock : public ksKeyClock {
 public:
  explicit KeyClock(ksLinkClock* clock) : m_pClock(clock) {}
  uint32_t NowMs() override { return m_pClock->NowMs(); }
  uint32_t WallSeconds() override { return ksKeyClock::System().WallSeconds(); }

 private:
  ksLinkClock* m_pClock;
};

kestraneSuppLink::kestraneSuppLink(kestraneSuppLinkObserver* observer, ksLinkClock* clock)
    : kestraneSuppInterfaceSM(observer),
      m_pObserver(observer),
      m_pClock(clock != nullptr ? clock : &ksLinkClock::Monotonic()),
      m_keyClock(std::make_unique<KeyClock>(m_pClock)),
      m_oKeyMgr(this),
      m_bStarted(0),
      m_bStopped(0),
      m_nLinkState(0),
      m_nEvents(0),
      m_pPendingFrame(nullptr),
      m_nPendingLength(0),
      m_bMasterKeysPending(0),
      m_nRsnReconnect(0),
      m_nLastTime(m_pClock->NowMs()),
      m_nKeyTimer(0),
      m_nAuthTimer(0),
      m_bRogueArmed(0),
      m_bSuccessPending(0),
      m_oAuth(this),
      m_oPreauth(observer, this),
      m_nLastNetworkMode(0) {
  m_oKeyMgr.SetClock(m_keyClock.get());
}

kestraneSuppLink::~kestraneSuppLink() {
  m_oKeyMgr.SetClock(nullptr);
}

void kestraneSuppLink::Start() {
  m_bStarted = 1;
  Run();
}

void kestraneSuppLink::Stop() {
  m_bStopped = 1;
  Run();
}

void kestraneSuppLink::PortUp() {
  m_nEvents |= kEventPortUp;
  Run();
}

void kestraneSuppLink::PortDown() {
  m_nEvents = kEventPortDown;
  Run();
}

void kestraneSuppLink::SetIdentity(kestraneSuppIdentity* identity) {
  m_oAuth.SetIdentity(identity);
  m_oPreauth.Auth().SetIdentity(identity);
}

void kestraneSuppLink::SetResumptionLifetime(uint32_t seconds) {
  m_oAuth.SetResumptionLifetime(seconds);
  m_oPreauth.Auth().SetResumptionLifetime(seconds);
}

void kestraneSuppLink::ReceiveEapol(const byte* frame, uint32_t length) {
  m_pPendingFrame = frame;
  m_nPendingLength = frame != nullptr ? length : 0;
  Run();
  m_pPendingFrame = nullptr;
  m_nPendingLength = 0;
}

void kestraneSuppLink::ReceivePreauthEapol(const byte* source, const byte* frame, uint32_t length) {
  m_oPreauth.ReceiveEapol(source, frame, length);
}

void kestraneSuppLink::AuthenticationEvent(uint32_t flags) {
  m_oKeyMgr.AuthenticationEvent(flags, GetNetworkInfo()->GetAuthenticatorAddress());
}

void kestraneSuppLink::SetPmkidCandidates(uint32_t count, const byte* entries) {
  m_oKeyMgr.SetPmkidCandidates(count, entries);
}

void kestraneSuppLink::StartTkrm(const byte* timestamp8, const byte* bssid) {
  m_oKeyMgr.StartTkrm(timestamp8, bssid);
}

void kestraneSuppLink::FlushSecurityAssociations() {
  m_oPreauth.Abort();
  m_oKeyMgr.Flush();
}

void kestraneSuppLink::SetPassphrase(const char* passphrase, const byte* ssid,
                                     uint32_t ssidLength) {
  std::lock_guard<std::mutex> lock(m_pskLock);
  m_oPskCache.GetKey(nullptr, passphrase, ssid, ssidLength);
}

void kestraneSuppLink::Run() {
  const uint32_t now = m_pClock->NowMs();
  const uint32_t elapsed = now - m_nLastTime;
  m_nLastTime = now;
  CountOff(m_nKeyTimer, elapsed);
  CountOff(m_nAuthTimer, elapsed);
  m_oAuth.ElapseTime(elapsed);
  m_oPreauth.ElapseTime(elapsed);
  Elapse(elapsed);

  StepMachine();
  Event(kTick);
  m_oPreauth.Run();

  const uint32_t spent = m_pClock->NowMs() - m_nLastTime;
  if (spent != 0) {
    // Time spent processing is not time the peer had to answer.
    if (m_nAuthTimer != 0) m_nAuthTimer += spent;
    m_oAuth.ExtendAuthWhile(spent);
    m_oPreauth.ExtendTimers(spent);
    Elapse(spent);
  }
}

uint32_t kestraneSuppLink::Process() {
  Run();
  uint32_t wait = kIdleWaitMs;
  m_oAuth.GetNextTimeout(&wait);
  m_oPreauth.GetNextTimeout(&wait);
  GetNextWait(&wait);
  Lower(&wait, m_nKeyTimer);
  Lower(&wait, m_nAuthTimer);
  return wait;
}

void kestraneSuppLink::Enter(uint32_t state, uint32_t report) {
  m_pObserver->ReportLinkState(report);
  m_nLinkState = state;
}

void kestraneSuppLink::StepMachine() {
  bool goOn;
  if (m_bStarted && m_bStopped && m_nLinkState != kDown) {
    goOn = Reset();
  } else if (m_nLinkState == 0) {
    if (!m_bStarted) return;
    goOn = Reset();
  } else {
    goOn = true;
  }
  // One step may pass several states; the bound only guards against a peer or an observer
  // that keeps re-raising events from inside the step.
  for (int guard = 0; goOn && guard < 32; ++guard) goOn = CheckState();
}

bool kestraneSuppLink::CheckState() {
  kestraneSuppNetworkInfo* info = GetNetworkInfo();
  const kestraneSupplicantPAEStateMachine& pae = m_oAuth.GetStateMachine();
  if (m_nLinkState == kDown) {
    m_nEvents &= ~(kEventReset | kEventPortDown);
    if (m_bStopped || m_nEvents == 0) return false;
    return Events();
  }
  if (m_nEvents != 0) return Events();
  switch (m_nLinkState) {
    case kAuthenticating:
      RunAuthenticator();
      if (m_nRsnReconnect == 2 || m_nRsnReconnect == 3) {
        m_bMasterKeysPending = 0;
        m_nKeyTimer = kKeyWaitMs;
        m_oAuth.SPAESM_SetInitialize(true);
        Enter(kRsnReconnect, 5);
        return true;
      }
      if (!pae.suppStatus) {
        if (m_bRogueArmed && m_nAuthTimer == 0) {
          m_bRogueArmed = 0;
          RogueReport(2);
        }
        return false;
      }
      m_bRogueArmed = 0;
      m_nRsnReconnect = 0;
      if (pae.authenticatedWithoutEap) {
        Enter(kWithoutAuthenticator, 7);
        Event(kConnect);
        return true;
      }
      if (info->GetKeyType() == 0 ||
          (info->GetKeyType() == KS_802_11_KEY_TYPE_PASSPHRASE && !info->IsWpaFamily())) {
        return Keyed(4);
      }
      m_nKeyTimer = kKeyWaitMs;
      Enter(kWaitingForKeys, 3);
      return true;
    case kRsnReconnect:
      RunAuthenticator();
      if (m_nRsnReconnect == 3) {
        m_nRsnReconnect = 0;
        m_oAuth.SPAESM_SetInitialize(false);
        InternalCheck(m_oAuth.SPAESM_GetSuppStatus(), "m_oAuth.SPAESM_GetSuppStatus()", __LINE__);
        InternalCheck(m_oKeyMgr.IsSecure(), "m_oKeyMgr.IsSecure()", __LINE__);
        return Keyed(4);
      }
      if (m_nKeyTimer != 0) return false;
      KeyTimeout();
      m_nRsnReconnect = 0;
      m_nEvents |= kEventReset;
      return Events();
    case kWaitingForKeys:
      RunAuthenticator();
      if (!pae.suppStatus) return Reauthenticating();
      if (m_oKeyMgr.IsSecure()) return Keyed(4);
      if (m_nKeyTimer == 0) {
        if (m_oKeyMgr.HasAnyKey()) return Keyed(4);
        KeyTimeout();
        m_nEvents |= kEventReset;
        return Events();
      }
      if (m_oKeyMgr.HasAnyKey() && m_nKeyTimer > 1000) m_nKeyTimer = 1000;
      return false;
    case kKeyed:
      RunAuthenticator();
      if (!pae.suppStatus) return Reauthenticating();
      if (pae.authenticatedWithoutEap) {
        Enter(kWithoutAuthenticator, 7);
        Event(kConnect);
        return true;
      }
      return false;
    case kWaitingForPsk:
      RunAuthenticator();
      if (m_oKeyMgr.IsSecure()) return Secured();
      if (m_nKeyTimer != 0) return false;
      KeyTimeout();
      return false;
    case kSecured:
      if (info->IsWpaFamily() && info->GetKeyType() != 0) RunAuthenticator();
      return false;
    case kWithoutAuthenticator:
      RunAuthenticator();
      if (!pae.suppStatus) return Reauthenticating();
      if (pae.authenticatedWithoutEap) return false;
      return Keyed(4);
    default:
      return Reset();
  }
}

void kestraneSuppLink::RunAuthenticator() {
  m_oAuth.SPAESM_Run();
  if (m_pPendingFrame != nullptr) {
    ReceivePendingFrame();
    m_pPendingFrame = nullptr;
    m_nPendingLength = 0;
    m_oAuth.SPAESM_Run();
  }
}

void kestraneSuppLink::ReceivePendingFrame() {
  const byte* frame = m_pPendingFrame;
  const uint32_t length = m_nPendingLength;
  LINK_LOG(KS_LOG_DETAIL, ksLogDetail, KS_LOG_CAT_EAPOL, frame, length, "Received EAPOL packet\n");
  if (length <= 3) {
    LINK_LOG(KS_LOG_ERROR, ksLogError, KS_LOG_CAT_EAPOL, nullptr, 0,
             "Discarding EAPOL packet: too small to contain EAPOL header\n");
    return;
  }
  const uint32_t body = static_cast<uint32_t>(frame[2]) << 8 | frame[3];
  if (length < body + 4) {
    LINK_LOG(KS_LOG_ERROR, ksLogError, KS_LOG_CAT_EAPOL, nullptr, 0,
             "Discarding EAPOL packet: length requires longer message\n");
    return;
  }
  switch (frame[1]) {
    case 0:
      m_oAuth.SetEapolVersion(frame[0] > 2 ? 2 : frame[0]);
      m_oAuth.ProcessEapPacket(frame + 4, body);
      return;
    case 3:
      LINK_LOG(KS_LOG_INFO, ksLogInfo, KS_LOG_CAT_EAPOL, nullptr, 0,
               "Processing EAPOL-Key message\n");
      m_oKeyMgr.ProcessEapolKey(frame, length);
      return;
    default:
      LINK_LOG(KS_LOG_ERROR, ksLogError, KS_LOG_CAT_EAPOL, nullptr, 0,
               "Discarding EAPOL packet: unknown packet type %u\n",
               static_cast<unsigned>(frame[1]));
      return;
  }
}

bool kestraneSuppLink::Reset() {
  m_oPreauth.Enable(false);
  m_oAuth.SPAESM_SetPortEnabled(false);
  m_oAuth.SPAESM_SetInitialize(true);
  Enter(kDown, 1);
  Event(kDisconnect);
  return true;
}

bool kestraneSuppLink::Events() {
  m_oAuth.EndEapSession();
  m_bMasterKeysPending = 0;
  if (m_nEvents & (kEventReset | kEventPortDown)) return Reset();
  if (m_nEvents & kEventPortUp) return PortUpProcedure();
  return Reset();
}

bool kestraneSuppLink::PortUpProcedure() {
  m_nEvents &= ~kEventPortUp;
  kestraneSuppNetworkInfo* info = GetNetworkInfo();
  const dcfPrimitiveArray<byte>& ssid = info->GetSSID();
  if (ksLogEnabled(KS_LOG_INFO)) {
    // The SSID's own bytes, control bytes shown as ".".
    std::string text(reinterpret_cast<const char*>(ssid.GetData()), ssid.GetLength());
    for (char& c : text) {
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '.';
    }
    ksLogInfo(KS_LOG_CAT_EAPOL, nullptr, 0, "Port is up, BSSID = " LINK_MAC ", SSID = %s\n",
              LINK_MAC_ARGS(info->GetAuthenticatorAddress()), text.c_str());
  }
  m_oAuth.SetEapolVersion(1);
  const bool sameSsid = ssid.GetLength() == m_lastSsid.GetLength() &&
                        (ssid.GetLength() == 0 ||
                         memcmp(ssid.GetData(), m_lastSsid.GetData(), ssid.GetLength()) == 0);
  if (!sameSsid || info->GetKeyManagementMode() != m_nLastNetworkMode) {
    m_lastSsid.Copy(ssid);
    m_nLastNetworkMode = info->GetKeyManagementMode();
    Event(kDisconnect);
  }
  Event(kRoam);
  m_nRsnReconnect = 0;
  m_oPreauth.Enable(false);
  m_oAuth.SPAESM_SetUserLogoff(false);
  m_oAuth.SPAESM_SetPortEnabled(true);

  const bool wpaKeys = info->IsWpaFamily() && info->GetKeyType() != 0;
  if (info->GetKeyManagementMode() == 1) {
    if (info->GetKeyType() == KS_802_11_KEY_TYPE_PASSPHRASE && info->IsWpaFamily()) {
      InstallAdHocKey();
    }
    return Secured();
  }
  const dcfPrimitiveArray<byte>& supplicantIE = info->GetSupplicantIE();
  m_oKeyMgr.SetMode(info->GetAuthenticationMode(), supplicantIE.GetData(),
                    supplicantIE.GetLength());
  m_oKeyMgr.SetSupplicantIE(supplicantIE.GetData(), supplicantIE.GetLength());
  m_oKeyMgr.SetAuthenticatorIE(info->GetAuthenticatorIE().GetData(),
                               info->GetAuthenticatorIE().GetLength());
  m_oKeyMgr.SetAuthenticatorAddress(info->GetAuthenticatorAddress());
  m_oKeyMgr.SetSupplicantAddress(info->GetSupplicantAddress());
  const dcfPrimitiveArray<byte>& response = info->GetAssociationResponseIEs();

  if (info->GetAuthenticationType() == KS_802_11_AUTHENTICATION_TYPE_8021X) {
    m_bSuccessPending = 1;
    if (wpaKeys && (m_oKeyMgr.CheckReassociation(response.GetData(), response.GetLength()) ||
                    m_oKeyMgr.CheckTkrmReassociation(response.GetData(), response.GetLength()))) {
      return Keyed(8);
    }
    m_nRsnReconnect = 1;
    m_bRogueArmed = 1;
    m_nAuthTimer = kAuthWaitMs;
    m_oAuth.SPAESM_SetInitialize(true);
    m_oAuth.SPAESM_SetInitialize(false);
    m_oPreauth.Enable(false);
    Enter(kAuthenticating, 2);
    return true;
  }
  if (!wpaKeys) return Secured();
  if (m_oKeyMgr.CheckReassociation(response.GetData(), response.GetLength())) return Secured();
  m_bSuccessPending = 1;
  m_bMasterKeysPending = 1;
  m_nKeyTimer = kKeyWaitMs;
  Enter(kWaitingForPsk, 5);
  return true;
}

bool kestraneSuppLink::Keyed(uint32_t report) {
  m_pObserver->ReportLinkState(report);
  Event(kConnect);
  m_oPreauth.Enable(true);
  SuccessReports();
  m_oAuth.EndEapSession();
  m_bMasterKeysPending = 0;
  m_nLinkState = kKeyed;
  return true;
}

bool kestraneSuppLink::Secured() {
  m_pObserver->ReportLinkState(6);
  Event(kConnect);
  SuccessReports();
  m_nLinkState = kSecured;
  return true;
}

bool kestraneSuppLink::Reauthenticating() {
  m_oAuth.EndEapSession();
  m_bMasterKeysPending = 0;
  m_bRogueArmed = 0;
  Event(kDisconnect);
  m_oPreauth.Enable(false);
  Enter(kAuthenticating, 2);
  return true;
}

void kestraneSuppLink::KeyTimeout() {
  LINK_LOG(KS_LOG_ERROR, ksLogError, KS_LOG_CAT_EAPOL, nullptr, 0, "Timeout waiting for key\n");
  m_pObserver->ReportConnectionError(1);
}

void kestraneSuppLink::PassphraseKey(byte* key32) {
  memset(key32, 0, 32);
  const dcfSecureCharString& passphrase = GetNetworkInfo()->GetPassphrase();
  if (passphrase.GetLength() == 0) {
    LINK_LOG(KS_LOG_ERROR, ksLogError, KS_LOG_CAT_KEYS, nullptr, 0,
             "Cannot set WPA key from passphrase: no passphrase supplied\n");
    return;
  }
  const dcfPrimitiveArray<byte>& ssid = GetNetworkInfo()->GetSSID();
  std::lock_guard<std::mutex> lock(m_pskLock);
  m_oPskCache.GetKey(key32, passphrase.CStr(), ssid.GetData(), ssid.GetLength());
}

bool kestraneSuppLink::SetMasterKeys() {
  if (!m_bMasterKeysPending) return true;
  LINK_LOG(KS_LOG_INFO, ksLogInfo, KS_LOG_CAT_KEYS, nullptr, 0, "Setting master session key(s)\n");
  kestraneSuppNetworkInfo* info = GetNetworkInfo();
  if (info->GetKeyType() == KS_802_11_KEY_TYPE_PASSPHRASE) {
    if (!info->IsWpaFamily()) {
      LINK_LOG(KS_LOG_ERROR, ksLogError, KS_LOG_CAT_KEYS, nullptr, 0,
               "Cannot set WPA key from passphrase: association mode not WPA or RSN\n");
      return false;
    }
    byte key[32];
    PassphraseKey(key);
    m_oKeyMgr.SetMasterKey(key, 32, nullptr, 0);
    dcfSecureZero(key, sizeof key);
  } else {
    byte msk[64];
    bool shortKey = false;
    if (!m_oAuth.GetMasterSessionKey(msk, &shortKey)) {
      LINK_LOG(KS_LOG_ERROR, ksLogError, KS_LOG_CAT_KEYS, nullptr, 0,
               "Cannot set master key: authentication not complete or method does not support "
               "session keys\n");
      dcfSecureZero(msk, sizeof msk);
      return false;
    }
    LINK_LOG(KS_LOG_DETAIL, ksLogDetail, KS_LOG_CAT_KEYS, nullptr, 0,
             "Master signature/encryption keys\n");
    if (!shortKey) {
      m_oKeyMgr.SetMasterKey(msk, 32, msk + 32, 32);
    } else {
      m_oKeyMgr.SetMasterKey(msk, 16, msk, 16);
    }
    dcfSecureZero(msk, sizeof msk);
  }
  m_bMasterKeysPending = 0;
  return true;
}

void kestraneSuppLink::InstallAdHocKey() {
  uint32_t suite = 0;
  switch (GetNetworkInfo()->GetCipher()) {
    case KS_CIPHER_WEP:
      suite = 0x0050F205;
      break;
    case KS_CIPHER_TKIP:
      suite = 0x0050F202;
      break;
    case KS_CIPHER_CCMP:
      suite = 0x0050F204;
      break;
    default:
      break;
  }
  LINK_LOG(KS_LOG_DETAIL, ksLogDetail, KS_LOG_CAT_KEYS, nullptr, 0,
           "Setting ad-hoc WPA key from passphrase, index = %08X\n", 0x80000000u);
  byte key[32];
  PassphraseKey(key);
  m_pObserver->InstallKey(suite, 0x80000000u, key, 32, nullptr, 0);
  dcfSecureZero(key, sizeof key);
}

bool kestraneSuppLink::Check8021X() {
  kestraneSuppNetworkInfo* info = GetNetworkInfo();
  // Dynamic keys without 802.1X have no authentication to vouch for them.
  if (info->GetAuthenticationType() != KS_802_11_AUTHENTICATION_TYPE_8021X) return false;
  return m_oAuth.SPAESM_GetSuppStatus();
}

void kestraneSuppLink::RogueReport(uint16_t reason) {
  uint32_t type = 0;
  if (!m_oAuth.GetCurrentEapType(&type)) type = 0;
  dcfDumbString name;
  m_oAuth.GetIdentityRequestValue("nasid", name);
  m_pObserver->ReportRogueAp(type, reason, GetNetworkInfo()->GetAuthenticatorAddress(),
                             name.CStr());
}

void kestraneSuppLink::SuccessReports() {
  if (!m_bSuccessPending) return;
  uint32_t type = 0;
  if (!m_oAuth.GetCurrentEapType(&type)) type = 0;
  kestraneSuppNetworkInfo* info = GetNetworkInfo();
  m_pObserver->ReportAuthSuccess(type, info->GetSSID().GetData(), info->GetSSID().GetLength(),
                                 info->GetAuthenticatorAddress());
  m_pObserver->ReportRogueApList(type, info->GetAuthenticatorAddress());
  m_bSuccessPending = 0;
}

// Key observer.

void kestraneSuppLink::TransmitEapolKey(const byte* frame, uint32_t length) {
  LINK_LOG(KS_LOG_DETAIL, ksLogDetail, KS_LOG_CAT_EAPOL, frame, length, "Transmitting EAPOL-Key\n");
  m_pObserver->TransmitEapol(nullptr, frame, length);
}

void kestraneSuppLink::InstallKey(SuiteSelector cipher, const byte* key, uint32_t keyLength,
                                  uint32_t keyIndex, const byte* bssid, uint64_t rsc) {
  kestraneSuppNetworkInfo* info = GetNetworkInfo();
  if (!info->IsWpaFamily()) {
    LINK_LOG(KS_LOG_ERROR, ksLogError, KS_LOG_CAT_KEYS, nullptr, 0,
             "WPA key not instantiated: association not WPA or RSN\n");
    return;
  }
  if (info->GetKeyType() == KS_802_11_KEY_TYPE_DYNAMIC && !Check8021X()) {
    LINK_LOG(KS_LOG_ERROR, ksLogError, KS_LOG_CAT_KEYS, nullptr, 0,
             "WPA key not instantiated: not authenticated\n");
    return;
  }
  LINK_LOG(KS_LOG_INFO, ksLogInfo, KS_LOG_CAT_KEYS, nullptr, 0,
           "Instantiating WPA key, index %08X, RSC = %08X%08X\n", keyIndex,
           static_cast<uint32_t>(rsc >> 32), static_cast<uint32_t>(rsc));
  m_pObserver->InstallKey(cipher, keyIndex, key, keyLength, bssid, rsc);
}

void kestraneSuppLink::InstallWepKey(const byte* key, uint32_t keyLength, uint32_t keyIndex) {
  kestraneSuppNetworkInfo* info = GetNetworkInfo();
  if (info->GetCipher() != KS_CIPHER_WEP) {
    LINK_LOG(KS_LOG_ERROR, ksLogError, KS_LOG_CAT_KEYS, nullptr, 0,
             "WEP key not instantiated: encryption type not WEP\n");
    return;
  }
  if (info->GetKeyType() == KS_802_11_KEY_TYPE_DYNAMIC && !Check8021X()) {
    LINK_LOG(KS_LOG_ERROR, ksLogError, KS_LOG_CAT_KEYS, nullptr, 0,
             "WEP key not instantiated: not authenticated\n");
    return;
  }
  LINK_LOG(KS_LOG_INFO, ksLogInfo, KS_LOG_CAT_KEYS, nullptr, 0,
           "Instantiating WEP key, index %08X, size = %u\n", keyIndex, keyLength);
  m_pObserver->InstallWepKey(keyIndex, key, keyLength);
}

void kestraneSuppLink::RemoveKey(uint32_t keyIndex, const byte* bssid) {
  static const byte kNone[6] = {};
  if (bssid == nullptr) bssid = kNone;
  LINK_LOG(KS_LOG_INFO, ksLogInfo, KS_LOG_CAT_KEYS, nullptr, 0,
           "Removing WPA key, index = %08X, BSSID = " LINK_MAC "\n", keyIndex,
           LINK_MAC_ARGS(bssid));
  m_pObserver->RemoveKey(keyIndex, bssid);
}

void kestraneSuppLink::ReportKeyEvent(uint32_t a, uint32_t b) {
  m_pObserver->ReportKeyEvent(a, b);
}

void kestraneSuppLink::ForceAuthenticated(const char* text) {
  m_oAuth.ForceSuccess(text);
}

void kestraneSuppLink::Reauthenticate(const byte* /*authenticatorAddress*/) {
  m_oAuth.SPAESM_Restart();
}

void kestraneSuppLink::TkrmRequest(uint32_t mode, const byte* element, uint32_t length) {
  m_pObserver->RequestTkrm(mode, element, length);
}

void kestraneSuppLink::TkrmResult(uint32_t failed) {
  if (failed == 0) m_oAuth.ForceSuccess("TKRM");
  m_pObserver->ReportTkrmResult(failed);
}

void kestraneSuppLink::ReportKeyFailure(uint32_t reason) {
  m_nEvents |= kEventReset;
  m_pObserver->ReportConnectionError(reason);
}

void kestraneSuppLink::RequestMasterKeys() {
  SetMasterKeys();
}

void kestraneSuppLink::PmkidMatched() {
  if (m_nRsnReconnect == 1) m_nRsnReconnect = 2;
}

void kestraneSuppLink::RequestAuthentication() {
  m_oAuth.SPAESM_StartNow();
}

void kestraneSuppLink::PmksaEstablished() {
  if (m_nRsnReconnect != 2) return;
  m_bMasterKeysPending = 0;
  m_oAuth.ForceSuccess("RSN reconnect");
  m_nRsnReconnect = 3;
}

void kestraneSuppLink::SetPMKIDMap(uint32_t count, const byte* entries) {
  m_pObserver->SetPmkidMap(count, entries);
}

// Authenticator observer.

void kestraneSuppLink::OnAuthStateReport(const kestraneSuppAuthReport& report) {
  m_pObserver->ReportAuthStatus(nullptr, report);
}
void kestraneSuppLink::TransmitEapolFrame(const byte* frame, uint32_t length) {
  m_pObserver->TransmitEapol(nullptr, frame, length);
}
bool kestraneSuppLink::GetPassword(char* buffer, uint32_t size) {
  return m_pObserver->GetPassword(nullptr, buffer, size);
}
bool kestraneSuppLink::GetTokenResponse(const byte* challenge, uint32_t length,
                                        dcfSecurePrimitiveArray& response) {
  std::string text(reinterpret_cast<const char*>(challenge), challenge != nullptr ? length : 0);
  return m_pObserver->GetTokenResponse(nullptr, text.c_str(), response);
}
bool kestraneSuppLink::GetTokenCode(dcfSecurePrimitiveArray& response) {
  return m_pObserver->GetTokenCode(nullptr, response);
}
bool kestraneSuppLink::GetNewCredentials(const char* message, char* oldPassword, uint32_t oldSize,
                                         char* newPassword, uint32_t newSize) {
  return m_pObserver->GetNewCredentials(nullptr, message, oldPassword, oldSize, newPassword,
                                        newSize);
}
int kestraneSuppLink::ValidateServerChain(kestraneSuppObject* context, const KS_CERT_BLOB* certs,
                                          uint32_t count) {
  return m_pObserver->ValidateServerChain(nullptr, context, certs, count);
}
void kestraneSuppLink::OnIdentityRequested() {
  if (m_nRsnReconnect == 1) m_nRsnReconnect = 0;
  m_oKeyMgr.ResetKeysSet();
  m_bMasterKeysPending = 1;
  m_pObserver->StartAuthentication(nullptr);
}
void kestraneSuppLink::OnStartsExhausted() {
  m_pObserver->ReportConnectionError(5);
}
void kestraneSuppLink::OnAuthenticated() {
  SetMasterKeys();
}
void kestraneSuppLink::OnAuthenticationFailed(uint32_t verdict) {
  RogueReport((verdict & 0xFFF000u) == 0x9000u ? 4 : 3);
}
void kestraneSuppLink::OnContextEvent(uint32_t value) {
  m_pObserver->GetAuthOption(value);
}
bool kestraneSuppLink::GetCertificateKeyPassword(const byte* certHash, char* buffer,
                                                 uint32_t size) {
  return m_pObserver->GetCertificateKeyPassword(certHash, buffer, size);
}
bool kestraneSuppLink::SignWithCertificate(int hashId, int keySize, const byte* certHash,
                                           const byte* hash, int hashLength, const byte* transcript,
                                           int transcriptLength, byte* signature, int space,
                                           int* signatureLength) {
  return m_pObserver->SignWithCertificate(nullptr, hashId, keySize, certHash, hash, hashLength,
                                          transcript, transcriptLength, signature, space,
                                          signatureLength);
}
bool kestraneSuppLink::GetOwnerUserName(dcfCharString& text) {
  return m_pObserver->GetOwnerUserName(text);
}
bool kestraneSuppLink::GetOwnerPassword(kestraneSecureChars32& chars) {
  return m_pObserver->GetOwnerPassword(chars);
}
void kestraneSuppLink::StorePac(const char* userName, const char* authorityInfo,
                                const byte* authorityId, uint32_t idLength, const byte* pac,
                                uint32_t pacLength, uint32_t lifetime) {
  m_pObserver->StorePac(nullptr, userName, authorityInfo, authorityId, idLength, pac, pacLength,
                        lifetime);
}
bool kestraneSuppLink::FindPac(const char* userName, const char* authorityInfo,
                               const byte* authorityId, uint32_t idLength,
                               dcfSecurePrimitiveArray& pac) {
  return m_pObserver->FindPac(nullptr, userName, authorityInfo, authorityId, idLength, pac);
}
void kestraneSuppLink::ReportPacResult(uint32_t outcome, const char* userName,
                                       const char* authorityInfo, const byte* authorityId,
                                       uint32_t idLength, const byte* pac, uint32_t pacLength) {
  m_pObserver->ReportPacResult(nullptr, outcome, userName, authorityInfo, authorityId, idLength,
                               pac, pacLength);
}
bool kestraneSuppLink::GetSubscriberString(uint32_t eapType, uint32_t number,
                                           dcfSecureCharString& text, void* arg) {
  return m_pObserver->GetSubscriberString(nullptr, eapType, number, text, arg);
}
bool kestraneSuppLink::RunSubscriberAlgorithm(uint32_t eapType, void* a, void* b, void* c) {
  return m_pObserver->RunSubscriberAlgorithm(nullptr, eapType, a, b, c);
}
bool kestraneSuppLink::GetSubscriberValue(uint32_t eapType, void* a, void* b) {
  return m_pObserver->GetSubscriberValue(nullptr, eapType, a, b);
}
void kestraneSuppLink::StoreSubscriberString(uint32_t eapType, uint32_t number, const char* text) {
  m_pObserver->StoreSubscriberString(nullptr, eapType, number, text);
}
void kestraneSuppLink::StoreSubscriberData(uint32_t eapType, void* data) {
  m_pObserver->StoreSubscriberData(nullptr, eapType, data);
}

// Pre-authenticator observer.

bool kestraneSuppLink::GetNextCandidate(byte* bssid) {
  return m_oKeyMgr.GetNextPreauthCandidate(bssid);
}

void kestraneSuppLink::SetPreauthPMK(const byte* bssid, const byte* pmk, uint32_t length) {
  m_oKeyMgr.AddPreauthPMKSA(bssid, pmk, length);
}
