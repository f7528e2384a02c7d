#include "config.h"

#include <atomic>
#include <cstring>

#include "hs/bytes.h"
#include "supp_manager.h"
#include "wlanadapter/oal.h"
#include "wlanadapter/supplicant_ipc.h"
#include "wls_log.h"

namespace wsupd {
namespace {

WL_OAL* g_oal = nullptr;
bool g_started = false;
SecureText g_pszPassword;  // under the supplicant lock
KSSTK_HANDLE g_createdIdentity = nullptr;
uint32_t g_validateFlag = 1;  // as CreateIdentity last took it

void copyText(SecureText& text, const uint8_t* payload, uint32_t length) {
  if (length == 0) {
    text.clear();
    return;
  }
  const char* s = reinterpret_cast<const char*>(payload);
  text.set(s, strnlen(s, length));
}

// At most 256 bytes of the payload into the zeroed buffer, always ending in a NUL.
void copyBuffer(char (&buffer)[kCertBufferSize], const uint8_t* payload, uint32_t length) {
  dcfSecureZero(buffer, sizeof buffer);
  std::memcpy(buffer, payload, length < kCertBufferSize ? length : kCertBufferSize);
  buffer[kCertBufferSize - 1] = '\0';
}

int setNetworkMode(uint32_t v) {
  WlsSettings& s = Settings();
  if (v == 0 || v == 1) {
    s.networkMode = v == 0 ? 1 : 2;
    return 0;
  }
  s.networkMode = 0;
  return -1;
}

int setAuthMode(uint32_t v) {
  static constexpr int32_t kMap[8] = {1, 2, -1, 3, 3, 0, 4, 4};
  WlsSettings& s = Settings();
  if (v < 8 && v != 5) {
    s.authMode = kMap[v];
    return 0;
  }
  s.authMode = 0;
  return -1;
}

int setEncryption(uint32_t v) {
  WlsSettings& s = Settings();
  switch (v) {
    case 0:
      s.cipher = 1;
      return 0;
    case 1:
      s.cipher = 0;
      return 0;
    case 4:
      s.cipher = 2;
      return 0;
    case 6:
      s.cipher = 3;
      return 0;
    default:
      s.cipher = 0;
      return -1;
  }
}

int setKeyType(uint32_t v) {
  WlsSettings& s = Settings();
  if (v == 0 || v == 1) {
    s.keyType = v == 0 ? 1 : 2;
    return 0;
  }
  s.keyType = 1;
  return -1;
}

int setPassword(const uint8_t* payload, uint32_t length) {
  WlsSettings& s = Settings();
  copyText(s.password, payload, length);
  std::lock_guard<std::mutex> lock(Manager().lock);
  if (!s.password.present() || s.password.size() == 0)
    g_pszPassword.clear();
  else
    g_pszPassword.set(s.password.c_str(), s.password.size());
  return 0;
}

int setCertificate(const uint8_t* payload, uint32_t length) {
  WlsSettings& s = Settings();
  copyBuffer(Certificates().name, payload + 4, length - 4);
  s.certConfigured = true;
  // Any non-zero word asks for validation.
  s.validateServerCert = hs::loadU32le(payload) != 0 ? 1 : 0;
  s.authType = 1;
  return 0;
}

int setPfxSelector(const uint8_t* payload, uint32_t length) {
  WlsCertificates& c = Certificates();
  if (length == 0 || payload[0] == '\0') {
    // "No selector" takes back a ".pfx" path; a thumbprint stays.
    if (c.selector == CertSelector::pfxPath) {
      dcfSecureZero(c.pfx, sizeof c.pfx);
      c.selector = CertSelector::none;
    }
    return 0;
  }
  copyBuffer(c.pfx, payload, length);
  dcfSecureZero(c.thumbprint, sizeof c.thumbprint);
  c.selector = CertSelector::pfxPath;
  return 0;
}

int setThumbprint(const uint8_t* payload, uint32_t) {
  WlsCertificates& c = Certificates();
  std::memcpy(c.thumbprint, payload + 4, sizeof c.thumbprint);
  dcfSecureZero(c.pfx, sizeof c.pfx);
  c.selector = CertSelector::thumbprint;
  return 0;
}

struct Handler {
  uint32_t code;
  uint32_t minPayload;  // shorter payloads are refused before anything is read
  int (*run)(const uint8_t* payload, uint32_t length);
};

uint32_t word(const uint8_t* p) {
  return hs::loadU32le(p);
}

const Handler kHandlers[] = {
    {WL_CFG_START, 0,
     [](const uint8_t* p, uint32_t n) {
       char name[64] = {};
       if (n) std::memcpy(name, p, n < sizeof name - 1 ? n : sizeof name - 1);
       return InitWLS_Manager(name);
     }},
    {WL_CFG_STOP, 0, [](const uint8_t*, uint32_t) { return TerminateWLS_Manager(); }},
    {WL_CFG_SSID, 36, [](const uint8_t* p, uint32_t n) { return SetSSID(p, n); }},
    {WL_CFG_NETWORK_MODE, 4, [](const uint8_t* p, uint32_t) { return setNetworkMode(word(p)); }},
    {WL_CFG_AUTH_MODE, 4, [](const uint8_t* p, uint32_t) { return setAuthMode(word(p)); }},
    {WL_CFG_ENCRYPTION, 4, [](const uint8_t* p, uint32_t) { return setEncryption(word(p)); }},
    {WL_CFG_KEY_MANAGEMENT, 4, [](const uint8_t* p, uint32_t) { return setKeyType(word(p)); }},
    {WL_CFG_WEP_KEY, kWepRecordSize,
     [](const uint8_t* p, uint32_t) { return Settings().SetWepKey(p); }},
    {WL_CFG_PASSPHRASE, 0,
     [](const uint8_t* p, uint32_t n) {
       copyText(Settings().passphrase, p, n);
       return 0;
     }},
    {WL_CFG_EAP_TYPE, 4, [](const uint8_t* p, uint32_t) { return SetEAPType(word(p)); }},
    {WL_CFG_USER_NAME, 0,
     [](const uint8_t* p, uint32_t n) {
       copyText(Settings().userName, p, n);
       return 0;
     }},
    {WL_CFG_PASSWORD, 0, setPassword},
    {WL_CFG_CERT_HASH, 24, setThumbprint},
    {WL_CFG_CERT_SELECTOR, 0, setPfxSelector},
    {WL_CFG_CERT_PATH, 4, setCertificate},
    {WL_CFG_PQX_OPTION1, 4,
     [](const uint8_t* p, uint32_t) {
       Settings().pqxConfigured = true;
       Settings().pqxConfig = word(p);
       return 0;
     }},
    {WL_CFG_PQX_OPTION2, 4,
     [](const uint8_t* p, uint32_t) {
       Settings().pqxConfigured = true;
       Settings().eapConfigured = true;
       Settings().pqxNetworkEap = word(p);
       return 0;
     }},
    {WL_CFG_PQX_OPTION3, 4,
     [](const uint8_t* p, uint32_t) {
       Settings().acPending = true;
       Settings().acValue = word(p);
       return 0;
     }},
};

void driverValue(uint32_t code, uint32_t value) {
  SuppManager& m = Manager();
  if (!m.adapter) return;
  switch (code) {
    case WL_CFG_PQX_OPTION1:
      m.adapter->SetPqxOption1(value);
      break;
    case WL_CFG_PQX_OPTION2:
      m.adapter->SetPqxOption2(value);
      break;
    case WL_CFG_PQX_OPTION3:
      m.adapter->SetPqxOption3(value);
      break;
  }
}

}  // namespace

void WlsSettings::Reset() {
  peapInner[0] = 26;
  peapInner[1] = 6;
  fastInner[0] = 6;
  peapCount = 0;
  peapList = nullptr;
  fastList = nullptr;
  fastCount = 0;
  eapConfigured = false;
  certConfigured = false;
  networkMode = 2;
  authMode = 0;
  authType = 0;
  keyType = 1;
  cipher = 0;
  passphrase.clear();
  userName.clear();
  password.clear();
  validateServerCert = 1;
  dcfSecureZero(wepKeys.data(), wepKeys.size());
  pqxNetworkEap = 0;
  pqxConfig = 0;
  acValue = 0;
  eapType = -1;
}

int WlsSettings::SetWepKey(const uint8_t* record) {
  uint32_t index = hs::loadU32le(record + 4) & 0x7FFFFFFFu;
  if (index > 3) return -1;
  uint8_t* slot = wepKeys.data() + index * kWepSlotSize;
  std::memcpy(slot, record, kWepRecordSize);
  hs::storeU32le(slot + kWepRecordSize, 1);
  return 0;
}

bool WlsSettings::WepPresent(uint32_t slot) const {
  return slot < kWepSlots && hs::loadU32le(wepKeys.data() + slot * kWepSlotSize + kWepRecordSize);
}

void WlsCertificates::Wipe() {
  dcfSecureZero(name, sizeof name);
  dcfSecureZero(pfx, sizeof pfx);
  dcfSecureZero(thumbprint, sizeof thumbprint);
  selector = CertSelector::none;
}

WlsSettings& Settings() {
  static WlsSettings s;
  return s;
}

WlsCertificates& Certificates() {
  static WlsCertificates c;
  return c;
}

int WlsConfigDispatch(const uint8_t* message, uint32_t length) {
  if (!message || length < 4) return -1;
  uint32_t code = hs::loadU32le(message);
  const uint8_t* payload = length > 4 ? message + 4 : nullptr;
  uint32_t n = length - 4;
  for (const Handler& h : kHandlers) {
    if (h.code != code) continue;
    if (n < h.minPayload) {
      WlsLogf("WlsConfigDispatch: payload of 0x%X too short (%u bytes)\n", code, n);
      return -1;
    }
    return h.run(payload, n);
  }
  return -1;
}

int SetEAPType(uint32_t type) {
  WlsSettings& s = Settings();
  s.eapConfigured = true;
  switch (type) {
    case 13:
      s.eapType = 13;
      s.peapList = nullptr;
      s.peapCount = 0;
      return 0;
    case 6:
    case 26:
      return 0;
    case 17:
      s.eapType = 17;
      s.authType = 1;
      return 0;
    case 25:
      s.eapType = 25;
      s.authType = 1;
      s.peapList = s.peapInner;
      s.peapCount = 2;
      return 0;
    case 43:
      s.eapType = 43;
      s.authType = 1;
      s.fastList = s.fastInner;
      s.fastCount = 1;
      return 0;
    case 0xFFFFFFFFu:
      s.eapType = -1;
      s.authType = 0;
      return 0;
    default:
      WlsLog("SetEAPType:Set Unknown type\n");
      return -1;
  }
}

int InitWLS_Manager(const char* interfaceName) {
  if (g_started) return 1;
  g_started = true;
  if (!g_oal) g_oal = WL_OAL::GetInstance();
  WlsLog("InitWLS_Manager\n");
  KSSTK_SetLogCallback(WlsToolkitLog);
  KSSTK_SetLogLevel(4);
  Manager().ResetAssociation();
  return SUPP_Initialize(interfaceName);
}

int TerminateWLS_Manager() {
  WlsLog("TerminateWLS_Manager\n");
  SuppManager& m = Manager();
  if (!g_started) {
    // Nothing was started: the stop still ends the daemon.
    RequestStop();
    return 0;
  }
  // A thread that did not end still reaches the driver through the adapter at its end.
  if (SUPP_Terminate() == 0) {
    if (m.adapter) {
      WL_AdapterRelease(m.adapter, 1);
      m.adapter = nullptr;
    }
    if (g_oal) {
      WL_OAL::ReleaseInstance();
      g_oal = nullptr;
    }
  }
  {
    std::lock_guard<std::mutex> lock(m.lock);
    g_pszPassword.clear();
  }
  Settings().Reset();
  Certificates().Wipe();
  g_started = false;
  return 0;
}

void ResetIdentity() {
  WlsLog("ResetIdentity\n");
  SuppManager& m = Manager();
  bool held;
  {
    std::lock_guard<std::mutex> lock(m.lock);
    held = m.identity != nullptr;
  }
  if (held) SUPP_SetIdentity(nullptr);
}

int CreateIdentity() {
  WlsSettings& s = Settings();
  WlsCertificates& c = Certificates();
  ResetIdentity();
  WlsLog("CreateIdentity\n");
  g_validateFlag = s.validateServerCert & 0xFF;
  KSSTK_HANDLE id = nullptr;
  KSSTK_IDENTITY_Create(Manager().context, &id);
  const char* cert = s.certConfigured ? c.name : nullptr;
  char commonName[kCertBufferSize] = {};
  const char* user = s.userName.c_str();
  if (!user && cert) {
    KSSTK_GetCertificateCommonName(id, cert, commonName, sizeof commonName);
    commonName[kCertBufferSize - 1] = '\0';
    user = commonName;
  }
  KSSTK_IDENTITY_SetUserName(id, user);
  KSSTK_IDENTITY_SetPassword(id, s.password.c_str());
  KSSTK_IDENTITY_SetOuterIdentity(id, s.eapType == 43 ? "anonymous" : nullptr);
  uint32_t outer = static_cast<uint32_t>(s.eapType);
  KSSTK_IDENTITY_SetMethodList(id, 0, &outer, 1);
  KSSTK_IDENTITY_SetMethodList(id, 21, nullptr, 0);
  KSSTK_IDENTITY_SetMethodList(id, 25, s.peapList, s.peapCount);
  KSSTK_IDENTITY_SetMethodOption(id, 25, 0);
  KSSTK_IDENTITY_SetMethodList(id, 43, s.fastList, s.fastCount);
  KSSTK_IDENTITY_SetMethodOption(id, 43, 0);
  if (cert) {
    // The identity keeps the pointers: both buffers are static.
    KSSTK_IDENTITY_SetCertificateFile(id, c.name,
                                      c.selector == CertSelector::pfxPath ? c.pfx : nullptr);
    if (c.selector == CertSelector::thumbprint)
      KSSTK_IDENTITY_SetCertificateThumbprint(id, c.thumbprint);
  }
  KSSTK_IDENTITY_Complete(id);
  dcfSecureZero(commonName, sizeof commonName);
  if (g_createdIdentity) KSSTK_Release(g_createdIdentity);
  g_createdIdentity = id;
  SUPP_SetIdentity(id);
  return 0;
}

int SetSSID(const uint8_t* payload, uint32_t) {
  SuppManager& m = Manager();
  {
    std::unique_lock<std::mutex> lock(m.lock);
    if (!AwaitRunning(lock)) {
      // Before the start no thread would take the network: nothing is committed.
      WlsLog("SetSSID: supplicant not running, refused\n");
      return -1;
    }
  }
  WlsSettings& s = Settings();
  if (s.eapConfigured) {
    CreateIdentity();
    if (s.pqxConfigured) {
      WlsLog("SetSSID: send PQX configurations \n");
      if (s.pqxConfig != 0) driverValue(WL_CFG_PQX_OPTION1, s.pqxConfig);
      driverValue(WL_CFG_PQX_OPTION2, s.pqxNetworkEap);
    } else {
      driverValue(WL_CFG_PQX_OPTION2, 0);
    }
  } else {
    if (s.pqxConfigured) {
      driverValue(WL_CFG_PQX_OPTION2, 0);
      driverValue(WL_CFG_PQX_OPTION1, 0);
      s.pqxConfigured = false;
    } else {
      driverValue(WL_CFG_PQX_OPTION2, 0);
    }
    ResetIdentity();
  }
  if (s.acPending) {
    driverValue(WL_CFG_PQX_OPTION3, s.acValue);
    s.acPending = false;
    s.acValue = 0;
  } else {
    driverValue(WL_CFG_PQX_OPTION3, 0);
  }
  uint32_t ssidLength = hs::loadU32le(payload);
  if (ssidLength > 32) ssidLength = 32;
  WlsLog("SetNetworkParams\n");
  SUPP_SetNetworkInfo(s.networkMode, s.authMode, s.authType, s.keyType, s.cipher,
                      s.passphrase.c_str(), s.wepKeys.data(), payload + 4, ssidLength);
  s.Reset();
  return 0;
}

bool CopyPassword(SecureText* out) {
  std::lock_guard<std::mutex> lock(Manager().lock);
  if (!g_pszPassword.present() || g_pszPassword.size() == 0) return false;
  out->set(g_pszPassword.c_str(), g_pszPassword.size());
  return true;
}

uint32_t ValidateFlag() {
  return g_validateFlag;
}

const char* DefaultKeyPassphrase() {
  // The certificate library's default key pass phrase.
  return "pomz";
}

bool Started() {
  return g_started;
}

namespace {
std::atomic<bool> g_stopMain{false};
}

bool StopRequested() {
  return g_stopMain;
}
void RequestStop() {
  g_stopMain = true;
}

void ResetDaemonForTests() {
  if (g_started) TerminateWLS_Manager();
  Settings().Reset();
  Settings().pqxConfigured = false;
  Settings().acPending = false;
  Certificates().Wipe();
  {
    std::lock_guard<std::mutex> lock(Manager().lock);
    g_pszPassword.clear();
  }
  if (g_createdIdentity) KSSTK_Release(g_createdIdentity);
  g_createdIdentity = nullptr;
  g_validateFlag = 1;
  g_stopMain = false;
}

}  // namespace wsupd
