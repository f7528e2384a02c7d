#include "ksSuppLinkAsynchronous.h"

#include <chrono>
#include <cstring>

#include "hs/bytes.h"

using namespace ksLayout;

bool ksFrameQueue::Enqueue(const byte* frame, uint32_t length) {
  std::lock_guard<std::mutex> lock(m_lock);
  if (m_nCount == m_slots.size()) return false;
  std::vector<byte>& slot = m_slots[(m_nOldest + m_nCount) % m_slots.size()];
  slot.assign(frame, frame + length);
  m_nCount += 1;
  return true;
}

bool ksFrameQueue::Dequeue(std::vector<byte>& frame) {
  std::lock_guard<std::mutex> lock(m_lock);
  if (m_nCount == 0) return false;
  frame.swap(m_slots[m_nOldest]);
  m_slots[m_nOldest].clear();
  m_nOldest = (m_nOldest + 1) % m_slots.size();
  m_nCount -= 1;
  return true;
}

void ksFrameQueue::Flush() {
  std::lock_guard<std::mutex> lock(m_lock);
  for (auto& s : m_slots) s.clear();
  m_nOldest = 0;
  m_nCount = 0;
}

uint32_t ksFrameQueue::Count() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_nCount;
}

ksSuppLinkAsynchronous::ksSuppLinkAsynchronous(ksLinkClock* clock) : ksSuppLinkImp(clock) {}

ksSuppLinkAsynchronous::~ksSuppLinkAsynchronous() {
  m_frames.Flush();
  m_preauthFrames.Flush();
}

void ksSuppLinkAsynchronous::Signal() {
  std::lock_guard<std::mutex> lock(m_eventLock);
  m_bSignalled = true;
  m_event.notify_one();
}

void ksSuppLinkAsynchronous::Wait(uint32_t ms) {
  std::unique_lock<std::mutex> lock(m_eventLock);
  if (ms == 0xFFFFFFFFu) {
    m_event.wait(lock, [this] { return m_bSignalled; });
  } else {
    m_event.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_bSignalled; });
  }
  m_bSignalled = false;
}

uint32_t ksSuppLinkAsynchronous::SetCallback(KSSTK_CALLBACK callback, void* userData) {
  if (m_bStarted) return kRefused;
  m_callback = callback;
  m_userData = userData;
  return 0;
}

uint32_t ksSuppLinkAsynchronous::Start() {
  if (m_bStarted) return kRefused;
  m_bStarted = 1;
  Signal();
  return 0;
}

uint32_t ksSuppLinkAsynchronous::SetSettings(const uint8_t* settings) {
  std::lock_guard<std::mutex> lock(m_lock);
  if (!m_bStarted || settings == nullptr) return kRefused;
  StoreSettings(settings);
  m_bSettingsChanged = 1;
  Signal();
  return 0;
}

uint32_t ksSuppLinkAsynchronous::GetSettings(uint8_t** out) {
  if (out == nullptr) return kRefused;
  *out = nullptr;
  std::lock_guard<std::mutex> lock(m_lock);
  if (!m_bStarted) return kRefused;
  if (!CopySettings(out)) return kRefused;
  return 0;
}

uint32_t ksSuppLinkAsynchronous::SetMediaRoamPeriod(uint32_t ms) {
  std::lock_guard<std::mutex> lock(m_lock);
  if (!m_bStarted) return kRefused;
  m_nRoamPeriod = ms;
  m_bSettingsChanged = 1;
  Signal();
  return 0;
}

uint32_t ksSuppLinkAsynchronous::PortDown() {
  std::lock_guard<std::mutex> lock(m_lock);
  if (!m_bStarted) return kRefused;
  m_frames.Flush();
  m_bPortUp = 0;
  m_bPortDown = 1;
  Signal();
  return 0;
}

uint32_t ksSuppLinkAsynchronous::SetNetworkInfo(kestraneSuppNetworkInfo* info) {
  std::lock_guard<std::mutex> lock(m_lock);
  if (!m_bStarted || info == nullptr) return kRefused;
  m_spPendingInfo = info;
  return 0;
}

uint32_t ksSuppLinkAsynchronous::SetIdentity(kestraneSuppIdentity* identity) {
  std::lock_guard<std::mutex> lock(m_lock);
  if (!m_bStarted) return kRefused;
  m_spPendingIdentity = identity;
  Signal();
  return 0;
}

uint32_t ksSuppLinkAsynchronous::SetResumptionLifetime(uint32_t seconds) {
  std::lock_guard<std::mutex> lock(m_lock);
  if (!m_bStarted) return kRefused;
  m_nResumptionLifetime = seconds;
  return 0;
}

uint32_t ksSuppLinkAsynchronous::SetPassphrase(const char* passphrase, const byte* ssid,
                                               uint32_t length) {
  // On the caller's thread: the link keeps the cache under its own lock.
  m_link.SetPassphrase(passphrase, ssid, length);
  return 0;
}

uint32_t ksSuppLinkAsynchronous::PortUp() {
  std::lock_guard<std::mutex> lock(m_lock);
  if (!m_bStarted) return kRefused;
  m_frames.Flush();
  m_bPortUp = 1;
  Signal();
  return 0;
}

uint32_t ksSuppLinkAsynchronous::Reauthenticate() {
  std::lock_guard<std::mutex> lock(m_lock);
  if (!m_bStarted) return kRefused;
  m_bReauthenticate = 1;
  Signal();
  return 0;
}

uint32_t ksSuppLinkAsynchronous::ReceiveEapol(const byte* frame, uint32_t length) {
  std::lock_guard<std::mutex> lock(m_lock);
  if (!m_bStarted) return kRefused;
  if (frame != nullptr) m_frames.Enqueue(frame, length);  // a full queue drops the frame
  Signal();
  return 0;
}

uint32_t ksSuppLinkAsynchronous::AuthenticationEvent(const byte* record) {
  std::lock_guard<std::mutex> lock(m_lock);
  if (!m_bStarted) return kRefused;
  uint32_t flags = 0;
  if (EventFlagsFor(record, m_spPendingInfo.Get(), &flags)) {
    m_nAuthFlags |= flags;
    Signal();
  }
  return 0;
}

uint32_t ksSuppLinkAsynchronous::SetPmkidCandidates(const byte* list, uint32_t size) {
  std::lock_guard<std::mutex> lock(m_lock);
  if (!m_bStarted) return kRefused;
  if (list == nullptr || size < 8) return 0;
  hs::ByteReader r(list, size);
  uint32_t count = r.u32leAt(4);
  if (count > (size - 8) / 10) count = (size - 8) / 10;
  m_candidates.assign(list, list + count * 10 + 8);
  return 0;
}

uint32_t ksSuppLinkAsynchronous::ReceivePreauthEapol(const byte* source, const byte* frame,
                                                     uint32_t length) {
  std::lock_guard<std::mutex> lock(m_lock);
  if (!m_bStarted) return kRefused;
  if (source == nullptr || (frame == nullptr && length > 0) || length > 0xFFFF) return 0;
  std::vector<byte> copy(source, source + 6);
  if (length > 0) copy.insert(copy.end(), frame, frame + length);
  m_preauthFrames.Enqueue(copy.data(), static_cast<uint32_t>(copy.size()));
  Signal();
  return 0;
}

uint32_t ksSuppLinkAsynchronous::StartTkrm(const byte* request14) {
  std::lock_guard<std::mutex> lock(m_lock);
  if (!m_bStarted) return kRefused;
  if (request14 == nullptr) return 0;
  memcpy(m_tkrm, request14, sizeof m_tkrm);
  m_bTkrm = 1;
  Signal();
  return 0;
}

uint32_t ksSuppLinkAsynchronous::SetRsnOption(uint32_t, uint32_t) {
  std::lock_guard<std::mutex> lock(m_lock);
  if (!m_bStarted) return kRefused;
  Signal();
  return 0;
}

uint32_t ksSuppLinkAsynchronous::FlushSecurityAssociations() {
  std::lock_guard<std::mutex> lock(m_lock);
  if (!m_bStarted) return kRefused;
  m_bFlush = 1;
  Signal();
  return 0;
}

uint32_t ksSuppLinkAsynchronous::Stop() {
  std::lock_guard<std::mutex> lock(m_lock);
  if (!m_bStarted) return kRefused;
  m_bExit = 1;
  Signal();
  return 0;
}

void ksSuppLinkAsynchronous::StartAuthentication(const byte* target) {
  ksSuppLinkImp::StartAuthentication(target);
  std::lock_guard<std::mutex> lock(m_lock);
  m_link.SetIdentity(m_spPendingIdentity.Get());
  m_link.SetResumptionLifetime(m_nResumptionLifetime);
}

uint32_t ksSuppLinkAsynchronous::Run() {
  dcfComPtr<ksSuppLinkAsynchronous> self(this);  // the worker's own reference
  bool linkStarted = false;
  uint32_t wait = 0xFFFFFFFFu;
  for (;;) {
    Wait(wait);
    struct Snapshot {
      bool portDown, flush, portUp, reauthenticate, tkrm;
      dcfComPtr<kestraneSuppNetworkInfo> info;
      dcfComPtr<kestraneSuppIdentity> identity;
      uint32_t authFlags;
      std::vector<byte> candidates;
      byte tkrmRequest[14];
    } s{};
    {
      std::unique_lock<std::mutex> lock(m_lock);
      if (m_bExit) {
        lock.unlock();
        m_link.Stop();
        return 0;
      }
      if (!m_bStarted) continue;
      s.portDown = m_bPortDown;
      s.flush = m_bFlush;
      s.portUp = m_bPortUp;
      if (s.portUp) s.info = m_spPendingInfo;
      s.identity = m_spPendingIdentity;
      m_spPendingIdentity = nullptr;
      s.reauthenticate = m_bReauthenticate;
      if (m_bSettingsChanged) {
        ApplySettings();
        m_link.SetMediaRoamPeriod(m_nRoamPeriod);
      }
      m_link.SetResumptionLifetime(m_nResumptionLifetime);
      s.authFlags = m_nAuthFlags;
      s.candidates = m_candidates;
      s.tkrm = m_bTkrm;
      memcpy(s.tkrmRequest, m_tkrm, sizeof m_tkrm);
      m_bPortDown = m_bFlush = m_bPortUp = m_bReauthenticate = m_bSettingsChanged = m_bTkrm = 0;
      m_nAuthFlags = 0;
    }
    if (!linkStarted) {
      m_link.Start();
      linkStarted = true;
    }
    if (s.portDown) m_link.PortDown();
    if (s.flush) m_link.FlushSecurityAssociations();
    if (!s.identity.IsNull()) m_link.SetIdentity(s.identity.Get());
    if (s.reauthenticate) m_link.Reauthenticate();
    if (s.portUp && !s.info.IsNull()) {
      m_link.SetNetworkInfo(s.info.Get());
      m_link.PortUp();
    }
    if (s.authFlags != 0) m_link.AuthenticationEvent(s.authFlags);
    if (s.candidates.size() >= 8) {
      PassPmkidCandidates(s.candidates.data(), static_cast<uint32_t>(s.candidates.size()));
    }
    if (s.tkrm) m_link.StartTkrm(s.tkrmRequest, s.tkrmRequest + 8);
    std::vector<byte> frame;
    while (m_frames.Dequeue(frame)) {
      m_link.ReceiveEapol(frame.data(), static_cast<uint32_t>(frame.size()));
    }
    while (m_preauthFrames.Dequeue(frame)) {
      if (frame.size() <= 6) continue;
      m_link.ReceivePreauthEapol(frame.data(), frame.data() + 6,
                                 static_cast<uint32_t>(frame.size() - 6));
    }
    wait = m_link.Process();
  }
}
