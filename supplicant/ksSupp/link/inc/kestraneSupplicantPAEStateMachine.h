// The IEEE 802.1X-2001 supplicant PAE: inputs, millisecond timers and outputs, and one step
// function. It does no I/O: transmissions and state reports go to its observer.
#pragma once

#include <cstdint>

class kestraneSupplicantPAEStateMachineObserver {
 public:
  virtual void txLogoff() = 0;
  virtual void txStart() = 0;
  virtual void txRspId(uint32_t receivedId, uint32_t previousId) = 0;
  virtual void txRspAuth(uint32_t receivedId, uint32_t previousId) = 0;
  // The observer may set eapFail from here (the veto of an AUTHENTICATED state).
  virtual void OnStateEntered(uint32_t state) = 0;
  virtual void OnStartsExhausted() = 0;

 protected:
  ~kestraneSupplicantPAEStateMachineObserver() {}
};

class kestraneSupplicantPAEStateMachine {
 public:
  enum State : uint32_t {
    kNone = 0,
    kLogoff = 1,
    kDisconnected = 2,
    kHeld = 3,
    kConnecting = 4,
    kAcquired = 5,
    kAuthenticating = 6,
    kAuthenticated = 7
  };
  enum : uint32_t { kNoPreviousId = 256 };

  explicit kestraneSupplicantPAEStateMachine(kestraneSupplicantPAEStateMachineObserver* observer)
      : observer(observer) {}

  void Run();

  kestraneSupplicantPAEStateMachineObserver* observer;
  uint32_t state = kNone;
  uint8_t eapSuccess = 0;
  uint8_t eapFail = 0;
  uint8_t logoffSent = 0;
  uint8_t suppStatus = 0;
  uint8_t reqId = 0;
  uint8_t reqAuth = 0;
  uint32_t receivedId = 0;
  uint32_t previousId = kNoPreviousId;
  uint32_t startCount = 0;
  uint32_t authWhile = 0;
  uint32_t heldWhile = 0;
  uint32_t startWhen = 0;
  uint8_t authenticatedWithoutEap = 0;
  uint8_t firstStart = 0;
  uint8_t portEnabled = 0;
  uint8_t userLogoff = 0;
  uint8_t initialize = 0;
  uint8_t restart = 0;
  uint32_t authPeriod = 30000;
  uint32_t heldPeriod = 60000;
  uint32_t startPeriod = 30000;
  uint32_t maxStart = 3;
  uint8_t assumeAuthenticated = 0;
  uint32_t firstStartDelay = 2000;

 private:
  // Entries answer the state to enter next, or kNone to go on with the current state's check.
  uint32_t EnterLogoff();
  uint32_t EnterDisconnected();
  uint32_t EnterHeld();
  uint32_t EnterConnecting();
  uint32_t EnterAcquired();
  uint32_t EnterAuthenticating();
  uint32_t EnterAuthenticated();
  uint32_t Enter(uint32_t next);
  void SendStart();
  void Report(uint32_t s);
  // The state's condition: the state to enter, or kNone to wait.
  uint32_t Check();
};
