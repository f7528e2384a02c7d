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

  KS_SUPP_LINK_OPERATIONS(KS_SUPP_LINK_DECLARE_OVERRIDE)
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
