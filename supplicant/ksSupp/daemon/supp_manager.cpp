#include "supp_manager.h"

#include <cstdio>
#include <cstring>

#include "config.h"
#include "hs/bytes.h"
#include "hs/deadline.h"
#include "wlanadapter/oal.h"
#include "wls_log.h"

namespace wsupd {
namespace {

constexpr uint32_t kRegisteredEvents[] = {IPC_EVENT_ASSOCIATED,     IPC_EVENT_DISASSOCIATED,
                                          IPC_EVENT_MEDIA_SPECIFIC, IPC_EVENT_TKRM_START,
                                          IPC_EVENT_EAPOL,          IPC_EVENT_TYPE_9,
                                          IPC_EVENT_UNBOUND,        IPC_EVENT_PREAUTH_EAPOL};
constexpr uint16_t kEtherEapol = 0x888E;
constexpr uint32_t kEthHeader = 14;
// {u32 length, BSSID, 2 bytes padding, u32 flags}
constexpr uint32_t kAuthEventRecord = 16;
constexpr uint32_t kProcessFailureWaitMs = 60000;
bool g_threadStarted = false;
bool g_threadUninitialized = false;

void setNextLocked(SuppManager& m, std::unique_ptr<NetworkInfo> info) {
  m.pending = std::move(info);
  m.pendingChange = true;
}

constexpr int64_t kStartWaitMs = 2000;

bool runningLocked(std::unique_lock<std::mutex>& held, const char* who) {
  if (AwaitRunning(held)) return true;
  WlsLogf("%s: supplicant thread not running, refused\n", who);
  return false;
}

}  // namespace

// ---- Network record ----

EncodedNetworkInfo::EncodedNetworkInfo(const NetworkInfo& n) {
  hs::ByteWriter w(bytes_.data(), bytes_.size());
  auto block = [this, &w](uint32_t offset, const void* p, size_t size) {
    uint32_t word = p && size ? KSSTK_BLOCK_Register(p, static_cast<uint32_t>(size)) : 0;
    if (word) words_.push_back(word);
    w.u32leAt(offset, word);
  };
  w.u32leAt(netinfo::kLength, netinfo::kSize);
  w.u32leAt(netinfo::kMode, static_cast<uint32_t>(n.mode));
  w.u32leAt(netinfo::kAuthMode, static_cast<uint32_t>(n.authMode));
  w.u32leAt(netinfo::kAuthType, static_cast<uint32_t>(n.authType));
  w.u32leAt(netinfo::kKeyType, static_cast<uint32_t>(n.keyType));
  w.u32leAt(netinfo::kCipher, static_cast<uint32_t>(n.cipher));
  w.bytesAt(netinfo::kSupplicantAddress, n.supplicantAddress.data(), 6);
  w.bytesAt(netinfo::kAuthenticatorAddress, n.authenticatorAddress.data(), 6);
  block(netinfo::kPassphrase, n.passphrase.c_str(),
        n.passphrase.present() ? n.passphrase.size() + 1 : 0);
  block(netinfo::kSsid, n.ssid.data(), n.ssid.size());
  w.u32leAt(netinfo::kSsidLength, static_cast<uint32_t>(n.ssid.size()));
  auto elements = [&](uint32_t offset, const std::vector<uint8_t>* v) {
    block(offset, v ? v->data() : nullptr, v ? v->size() : 0);
    w.u32leAt(offset + 4, v ? static_cast<uint32_t>(v->size()) : 0);
  };
  elements(netinfo::kSupplicantIE, n.supplicantIE);
  elements(netinfo::kAuthenticatorIE, n.authenticatorIE);
  elements(netinfo::kResponseIE, n.responseIE);
  block(netinfo::kWepKeys, n.wepKeys.data(), n.wepKeys.size());
}

EncodedNetworkInfo::~EncodedNetworkInfo() {
  for (uint32_t w : words_) KSSTK_BLOCK_Unregister(w);
}

// ---- Events ----

void AutoEvent::Set() {
  std::lock_guard<std::mutex> l(m_);
  set_ = true;
  cv_.notify_one();
}

bool AutoEvent::Wait(int64_t ms) {
  std::unique_lock<std::mutex> l(m_);
  if (ms < 0) {
    cv_.wait(l, [this] { return set_; });
  } else {
    // A steady clock: wall-clock changes after boot do not stretch the wait.
    cv_.wait_for(l, std::chrono::milliseconds(ms), [this] { return set_; });
  }
  bool was = set_;
  set_ = false;
  return was;
}

void AutoEvent::Clear() {
  std::lock_guard<std::mutex> l(m_);
  set_ = false;
}

void SuppManager::ResetAssociation() {
  std::lock_guard<std::mutex> l(lock);
  state = STATE_NONE;
  linkStatus = kLinkUnbound;
  evUnbound = evDisassociated = evAssociated = evReassociated = evReauthenticate = evFlush = false;
  linkReady = false;
  roaming = false;
  reassociationMark = newNetwork = false;
}

SuppManager& Manager() {
  static SuppManager m;
  return m;
}

// ---- Entry points ----

bool AwaitRunning(std::unique_lock<std::mutex>& held) {
  SuppManager& m = Manager();
  if (!m.running && m.launching)
    m.runningChanged.wait_for(held, std::chrono::milliseconds(kStartWaitMs),
                              [&m] { return m.running || !m.launching; });
  return m.running;
}

int SUPP_Initialize(const char* interfaceName) {
  SuppManager& m = Manager();
  m.stop = false;
  if (KSSTK_Initialize() != 0) return 0;
  g_threadUninitialized = false;
  KSSTK_CONTEXT_Create(&m.context);
  KSSTK_CONTEXT_Complete(m.context);
  m.adapter = WL_AdapterAcquire(interfaceName, 1);
  if (m.adapter) {
    // A new supplicant holds no PMKSA: a map left in the driver by an earlier
    // run would make the station name PMKIDs that nobody here can answer,
    // and the access point's first key message would then be dropped.
    uint8_t emptyMap[8] = {8, 0, 0, 0, 0, 0, 0, 0};  // length 8, no entries
    if (m.adapter->SetPmkidMap(emptyMap) != 0) WlsLog("PMKID map not cleared\n");
  }
  m.threadDone.Clear();
  {
    std::lock_guard<std::mutex> l(m.lock);
    m.launching = true;
  }
  WL_OAL* oal = WL_OAL::GetInstance();
  g_threadStarted = oal->StartThread(SuppThreadMain, nullptr) == 0;
  WL_OAL::ReleaseInstance();
  if (!g_threadStarted) {
    std::lock_guard<std::mutex> l(m.lock);
    m.launching = false;
  }
  WlsLog("---SUPP_Initialize : after begin(Thread)\n");
  return 1;
}

int SUPP_Terminate() {
  SuppManager& m = Manager();
  m.stop = true;
  {
    std::lock_guard<std::mutex> l(m.lock);
    m.queueLocked = true;
  }
  m.event.Set();
  WlsLog("SUPP_Terminate : before Wait\n");
  if (g_threadStarted) {
    hs::Deadline until(m.terminateWaitMs);
    if (!m.threadDone.Wait(until.pollMs())) {
      // The thread still holds the link, the context, the identity and the element buffers,
      // and ends on its own later: nothing of it is freed here; the process's end takes it.
      WlsLog("SUPP_Terminate : supplicant thread did not end in time, its state is kept\n");
      std::fprintf(stderr, "SUPP_Terminate: supplicant thread did not end in time\n");
      RequestStop();
      return -1;
    }
    g_threadStarted = false;
  }
  WlsLog("SUPP_Terminate : after Wait\n");
  m.requestIEs.clear();
  m.responseIEs.clear();
  m.apIEs.clear();
  if (m.context) {
    KSSTK_Release(m.context);
    m.context = nullptr;
  }
  {
    std::lock_guard<std::mutex> l(m.lock);
    if (m.identity) KSSTK_Release(m.identity);
    m.identity = nullptr;
    EmptyQueueLocked();
  }
  if (!g_threadUninitialized) KSSTK_Uninitialize();
  g_threadUninitialized = true;
  RequestStop();
  return 0;
}

int SUPP_SetIdentity(KSSTK_HANDLE identity) {
  SuppManager& m = Manager();
  std::unique_lock<std::mutex> l(m.lock);
  if (!runningLocked(l, "SUPP_SetIdentity")) return -1;
  if (m.identity) KSSTK_Release(m.identity);
  m.identity = identity;
  if (identity) KSSTK_AddRef(identity);
  return 0;
}

int SUPP_SetNetworkInfo(int32_t mode, int32_t authMode, int32_t authType, int32_t keyType,
                        int32_t cipher, const char* passphrase, const uint8_t* wepTable,
                        const uint8_t* ssid, uint32_t ssidLength) {
  auto n = std::make_unique<NetworkInfo>();
  n->mode = mode;
  n->authMode = authMode;
  n->authType = authType;
  n->keyType = keyType;
  n->cipher = cipher;
  if (passphrase) n->passphrase.set(passphrase, std::strlen(passphrase));
  if (wepTable) n->wepKeys.assign(wepTable, wepTable + kWepSlotSize * kWepSlots);
  if (ssidLength > 32) ssidLength = 32;
  if (ssid && ssidLength) n->ssid.assign(ssid, ssid + ssidLength);
  SuppManager& m = Manager();
  {
    std::unique_lock<std::mutex> l(m.lock);
    if (!runningLocked(l, "SUPP_SetNetworkInfo")) return -1;
    m.ssidFromDriver = ssidLength == 0;
    setNextLocked(m, std::move(n));
  }
  m.event.Set();
  return 0;
}

int SetNextNetworkInfo(std::unique_ptr<NetworkInfo> info) {
  SuppManager& m = Manager();
  std::unique_lock<std::mutex> l(m.lock);
  if (!runningLocked(l, "SetNextNetworkInfo")) return -1;
  setNextLocked(m, std::move(info));
  return 0;
}

int UpdateNetworkInfo() {
  SuppManager& m = Manager();
  std::lock_guard<std::mutex> l(m.lock);
  if (!m.pendingChange) return 0;
  m.current = std::move(m.pending);
  m.pendingChange = false;
  m.newNetwork = true;
  return 1;
}

namespace {
int setFlag(bool SuppManager::*flag, const char* who) {
  SuppManager& m = Manager();
  {
    std::unique_lock<std::mutex> l(m.lock);
    if (!runningLocked(l, who)) return -1;
    m.*flag = true;
  }
  m.event.Set();
  return 0;
}
}  // namespace

int SUPP_FlushCachedSecurityAssociations() {
  return setFlag(&SuppManager::evFlush, "SUPP_FlushCachedSecurityAssociations");
}

int SUPP_Reauthenticate() {
  return setFlag(&SuppManager::evReauthenticate, "SUPP_Reauthenticate");
}

int SUPP_Down() {
  if (SetNextNetworkInfo(nullptr) != 0) return -1;
  Manager().event.Set();
  return 0;
}

int StopTolvServices() {
  SuppManager& m = Manager();
  {
    std::lock_guard<std::mutex> guard(m.unboundGuard);
    if (SetNextNetworkInfo(nullptr) != 0) return -1;
  }
  m.event.Set();
  return 0;
}

// ---- Driver events ----

void EmptyQueueLocked() {
  SuppManager& m = Manager();
  for (auto& slot : m.queue) slot.reset();
  m.queueIn = m.queueOut = 0;
}

void AddEAPOLmsg(uint32_t type, const uint8_t* destination, const uint8_t* source,
                 const uint8_t* data, uint32_t length) {
  SuppManager& m = Manager();
  if (m.queueLocked) {
    WlsLog("AddEAPOLmsg: g_bMessageQueueLocked -> return!\n");
    return;
  }
  if (m.queueIn - m.queueOut >= kQueueSlots) {
    WlsLog("AddEAPOLmsg: queue full, message dropped\n");
    return;
  }
  auto msg = std::make_unique<SuppMessage>();
  msg->type = type;
  if (destination) std::memcpy(msg->destination.data(), destination, 6);
  if (source) std::memcpy(msg->source.data(), source, 6);
  if (length) msg->data.assign(data, data + length);
  m.queue[m.queueIn % kQueueSlots] = std::move(msg);
  ++m.queueIn;
}

int DriverEvent(const uint8_t* event, uint32_t size) {
  if (!event || size < IPC_EVENT_DATA) {
    WlsLog("DriverEventHandler - invalid data\n");
    return -1;
  }
  hs::ByteReader r(event, size);
  uint32_t type = r.u32leAt(IPC_REG_TYPE);
  uint32_t length = r.u32leAt(IPC_EVENT_DATA_LENGTH);
  // The adapter library checked this already; the record is read by it all the same.
  if (!r.has(IPC_EVENT_DATA, length)) {
    WlsLog("DriverEventHandler - invalid data\n");
    return -1;
  }
  const uint8_t* data = event + IPC_EVENT_DATA;
  SuppManager& m = Manager();
  {
    std::lock_guard<std::mutex> l(m.lock);
    if (!m.running) return -1;
    switch (type) {
      case IPC_EVENT_ASSOCIATED:
        m.evAssociated = true;
        if (m.linkStatus == kLinkAssociated) {
          m.evReassociated = true;
          WlsLog("###### g_bEventReassociated = TRUE;\n");
        }
        EmptyQueueLocked();
        m.queueLocked = false;
        break;
      case IPC_EVENT_DISASSOCIATED:
        m.evDisassociated = true;
        m.evAssociated = false;
        EmptyQueueLocked();
        m.queueLocked = true;
        break;
      case IPC_EVENT_TKRM_START:
      case IPC_EVENT_MEDIA_SPECIFIC:
        AddEAPOLmsg(type, nullptr, nullptr, data, length);
        break;
      case IPC_EVENT_EAPOL:
      case IPC_EVENT_PREAUTH_EAPOL:
        if (length <= kEthHeader) {
          WlsLog(
              "DriverEventHandler: IPC_EVENT_EAPOL : packet is not contains a MAC info -> "
              "break\n");
          break;
        }
        if (type == IPC_EVENT_EAPOL && hs::loadU16be(data + 12) != kEtherEapol) {
          WlsLog("DriverEventHandler: IPC_EVENT_EAPOL : it is not EAPOL -> break\n");
          break;
        }
        AddEAPOLmsg(type, data, data + 6, data + kEthHeader, length - kEthHeader);
        break;
      case IPC_EVENT_UNBOUND:
        m.evUnbound = true;
        m.evDisassociated = m.evAssociated = false;
        EmptyQueueLocked();
        m.queueLocked = true;
        break;
      default:
        WlsLog("DriverEventHandler: 1 Status Unknown\n");
        break;
    }
  }
  m.event.Set();
  return 0;
}

void DriverEventHandler(const uint8_t* event, uint32_t size) {
  DriverEvent(event, size);
}

int RegisterDriverEvents() {
  SuppManager& m = Manager();
  m.registrations.clear();
  m.registrations.reserve(16);
  if (!m.adapter) return static_cast<int>(KSSTK_E_FAIL);
  for (uint32_t type : kRegisteredEvents) {
    IPC_EVENT_REGISTRATION reg;
    reg.eventType = type;
    reg.callback = DriverEventHandler;
    if (m.adapter->RegisterEvent(&reg) != 0) return static_cast<int>(KSSTK_E_FAIL);
    m.registrations.push_back(reg);
  }
  return 0;
}

void UnregisterDriverEvents() {
  SuppManager& m = Manager();
  if (m.adapter)
    for (auto& reg : m.registrations)
      if (m.adapter->UnregisterEvent(&reg) != 0) break;
  m.registrations.clear();
}

// ---- The supplicant thread ----

void DeliverMessage(const SuppMessage& msg) {
  SuppManager& m = Manager();
  const uint8_t* d = msg.data.data();
  uint32_t n = static_cast<uint32_t>(msg.data.size());
  switch (msg.type) {
    case IPC_EVENT_TKRM_START:
      if (n > 13) KSSTK_LINK_StartTkrm(m.link, d);
      break;
    case IPC_EVENT_MEDIA_SPECIFIC: {
      if (n < 4) break;
      uint32_t status = hs::loadU32le(d);
      if (status == 0) {
        // The link reads the whole record; a driver that sent less gets nothing read past it.
        if (n - 4 < kAuthEventRecord) {
          WlsLogf("DriverEventHandler: authentication event of %u bytes is short -> dropped\n",
                  n - 4);
          break;
        }
        KSSTK_LINK_AuthenticationEvent(m.link, d + 4);
      } else if (status == 2) {
        uint32_t size = n - 4;
        if (size < 8) {
          WlsLog("!!! StatusType_PMKID_CandidateList event: size<offsetof(andidateList[0])\n");
          break;
        }
        uint64_t need = 8 + uint64_t{10} * hs::loadU32le(d + 8);
        if (size < need) {
          WlsLog("!!! StatusType_PMKID_CandidateList event: nSize < nStructSize\n");
          break;
        }
        KSSTK_LINK_SetPmkidCandidates(m.link, d + 4, size);
      }
      break;
    }
    case IPC_EVENT_EAPOL:
      if (m.linkReady && !m.roaming && msg.source == m.bssid && msg.destination == m.ownAddress)
        KSSTK_LINK_ReceiveEapol(m.link, d, n);
      break;
    case IPC_EVENT_PREAUTH_EAPOL:
      if (msg.destination == m.ownAddress)
        KSSTK_LINK_ReceivePreauthEapol(m.link, msg.source.data(), d, n);
      break;
  }
}

void DrainEvents() {
  SuppManager& m = Manager();
  for (;;) {
    bool unbound, disassociated, associated, reauth, reassociated, flush;
    std::unique_ptr<SuppMessage> msg;
    {
      std::lock_guard<std::mutex> l(m.lock);
      unbound = m.evUnbound;
      disassociated = m.evDisassociated;
      associated = m.evAssociated;
      reauth = m.evReauthenticate;
      reassociated = m.evReassociated;
      flush = m.evFlush;
      m.evUnbound = m.evDisassociated = m.evAssociated = m.evReauthenticate = m.evReassociated =
          m.evFlush = false;
      if (m.queueOut != m.queueIn) {
        msg = std::move(m.queue[m.queueOut % kQueueSlots]);
        ++m.queueOut;
      }
    }
    if (flush) KSSTK_LINK_FlushSecurityAssociations(m.link);
    if (unbound) {
      m.linkStatus = kLinkUnbound;
      std::lock_guard<std::mutex> guard(m.unboundGuard);
      StMach();
    }
    if (disassociated) {
      m.linkStatus = kLinkDisassociated;
      StMach();
    }
    if (associated) {
      if (reassociated) {
        m.bssidBeforeRoam = m.bssid;
        m.roaming = true;
        WlsLog("g_bEventRoaming = TRUE;\n");
        if (m.linkStatus == kLinkAssociated) m.reassociationMark = true;
      }
      m.linkStatus = kLinkAssociated;
      StMach();
    }
    if (reauth && m.linkReady) KSSTK_LINK_Reauthenticate(m.link);
    if (!msg) break;
    DeliverMessage(*msg);
  }
}

void* SuppThreadMain(void*) {
  SuppManager& m = Manager();
  {
    std::lock_guard<std::mutex> l(m.lock);
    m.running = true;
    m.launching = false;
    m.queueLocked = false;
  }
  m.runningChanged.notify_all();
  std::printf("Supplicant thread started.\n");
  std::fflush(stdout);
  if (RegisterDriverEvents() != 0) {
    WlsLog("Initialize - FAILED\n");
    UnregisterDriverEvents();
    {
      std::lock_guard<std::mutex> l(m.lock);
      m.running = false;
    }
    m.runningChanged.notify_all();
    m.threadDone.Set();
    return nullptr;
  }
  KSSTK_LINK_CreateSynchronous(m.context, &m.link);
  KSSTK_LINK_SetCallback(m.link, SuppCallbackHandler, nullptr);
  KSSTK_LINK_Start(m.link);
  do {
    if (UpdateNetworkInfo()) StMach();
    DrainEvents();
    StMach();
    uint32_t ms = 0;
    uint32_t r = KSSTK_LINK_Process(m.link, &ms);
    if (r != 0) {
      WlsLogf("KSSTK_LINK_Process returned an error - %u. nMsWait = %u\n", r, ms);
      ms = kProcessFailureWaitMs;
    }
    m.event.Wait(ms);
  } while (!m.stop);

  WlsLog("Exit from loop of State Machine\n");
  {
    std::lock_guard<std::mutex> l(m.lock);
    setNextLocked(m, nullptr);
    m.pendingChange = false;
  }
  m.current.reset();
  m.newNetwork = true;
  StMach();
  KSSTK_Release(m.link);
  m.link = nullptr;
  {
    std::lock_guard<std::mutex> l(m.lock);
    if (m.identity) KSSTK_Release(m.identity);
    m.identity = nullptr;
    m.running = false;
    EmptyQueueLocked();
  }
  m.requestIEs.clear();
  m.responseIEs.clear();
  m.apIEs.clear();
  if (m.context) KSSTK_Release(m.context);
  m.context = nullptr;
  KSSTK_Uninitialize();
  g_threadUninitialized = true;
  UnregisterDriverEvents();
  m.threadDone.Set();
  return nullptr;
}

}  // namespace wsupd
