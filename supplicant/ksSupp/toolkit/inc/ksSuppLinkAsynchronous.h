// The asynchronous link: any thread records requests under the link lock and wakes the worker;
// the worker (an application thread in Run) does all link work and issues every callback,
// never holding the lock while the link runs.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "ksSuppLinkImp.h"

// A ring of heap copies of frames, with a lock of its own.
class ksFrameQueue {
 public:
  explicit ksFrameQueue(uint32_t capacity) : m_slots(capacity) {}
  bool Enqueue(const byte* frame, uint32_t length);
  bool Dequeue(std::vector<byte>& frame);
  void Flush();
  uint32_t Count();

 private:
  std::mutex m_lock;
  std::vector<std::vector<byte>> m_slots;
  uint32_t m_nOldest = 0;
  uint32_t m_nCount = 0;
};

class ksSuppLinkAsynchronous : public ksSuppLinkImp {
 public:
  enum : uint32_t { kRefused = 0xFFFFFFFFu, kQueueCapacity = 16 };
  explicit ksSuppLinkAsynchronous(ksLinkClock* clock = nullptr);
  ~ksSuppLinkAsynchronous() override;

  uint32_t SetCallback(KSSTK_CALLBACK callback, void* userData) override;
  uint32_t Start() override;
  uint32_t SetSettings(const uint8_t* settings) override;
  uint32_t GetSettings(uint8_t** out) override;
  uint32_t SetMediaRoamPeriod(uint32_t ms) override;
  uint32_t PortDown() override;
  uint32_t SetNetworkInfo(kestraneSuppNetworkInfo* info) override;
  uint32_t SetIdentity(kestraneSuppIdentity* identity) override;
  uint32_t SetResumptionLifetime(uint32_t seconds) override;
  uint32_t SetPassphrase(const char* passphrase, const byte* ssid, uint32_t length) override;
  uint32_t PortUp() override;
  uint32_t Reauthenticate() override;
  uint32_t ReceiveEapol(const byte* frame, uint32_t length) override;
  uint32_t AuthenticationEvent(const byte* record) override;
  uint32_t SetPmkidCandidates(const byte* list, uint32_t size) override;
  uint32_t ReceivePreauthEapol(const byte* source, const byte* frame, uint32_t length) override;
  uint32_t StartTkrm(const byte* request14) override;
  uint32_t SetRsnOption(uint32_t a, uint32_t b) override;
  uint32_t FlushSecurityAssociations() override;
  uint32_t Stop() override;
  uint32_t Process(uint32_t*) override { return kRefused; }
  uint32_t Run() override;

  void StartAuthentication(const byte* target) override;

  uint32_t QueuedFrames() { return m_frames.Count(); }

 private:
  void Signal();
  // Waits for the event (auto-reset); ms -1 waits without limit.
  void Wait(uint32_t ms);

  std::mutex m_lock;
  std::mutex m_eventLock;
  std::condition_variable m_event;
  bool m_bSignalled = false;
  ksFrameQueue m_frames{kQueueCapacity};
  ksFrameQueue m_preauthFrames{kQueueCapacity};
  dcfComPtr<kestraneSuppNetworkInfo> m_spPendingInfo;
  dcfComPtr<kestraneSuppIdentity> m_spPendingIdentity;
  std::vector<byte> m_candidates;
  uint32_t m_nRoamPeriod = 0;
  uint8_t m_bStarted = 0;
  uint8_t m_bExit = 0;
  uint8_t m_bPortDown = 0;
  uint8_t m_bFlush = 0;
  uint8_t m_bPortUp = 0;
  uint8_t m_bReauthenticate = 0;
  uint8_t m_bSettingsChanged = 0;
  uint8_t m_bTkrm = 0;
  uint32_t m_nResumptionLifetime = 0;
  uint32_t m_nAuthFlags = 0;
  byte m_tkrm[14] = {};
};
