#include "kestraneSupplicantPAEStateMachine.h"

void kestraneSupplicantPAEStateMachine::Report(uint32_t s) {
  state = s;
  observer->OnStateEntered(s);
}

uint32_t kestraneSupplicantPAEStateMachine::EnterLogoff() {
  logoffSent = 1;
  suppStatus = 0;
  authenticatedWithoutEap = 0;
  Report(kLogoff);
  observer->txLogoff();
  return kNone;
}

uint32_t kestraneSupplicantPAEStateMachine::EnterDisconnected() {
  eapSuccess = 0;
  eapFail = 0;
  startCount = 0;
  logoffSent = 0;
  previousId = kNoPreviousId;
  suppStatus = 0;
  authenticatedWithoutEap = 0;
  Report(kDisconnected);
  return kNone;
}

uint32_t kestraneSupplicantPAEStateMachine::EnterHeld() {
  heldWhile = heldPeriod;
  eapFail = 0;
  eapSuccess = 0;
  suppStatus = 0;
  authenticatedWithoutEap = 0;
  Report(kHeld);
  firstStart = 0;
  return kNone;
}

void kestraneSupplicantPAEStateMachine::SendStart() {
  if (firstStart) {
    // The first pass after DISCONNECTED only waits, so that an authenticator that starts by
    // itself is not answered with a start first.
    firstStart = 0;
    startWhen = firstStartDelay;
    return;
  }
  startCount += 1;
  startWhen = startPeriod;
  observer->txStart();
}

uint32_t kestraneSupplicantPAEStateMachine::EnterConnecting() {
  startCount = 0;
  reqId = 0;
  Report(kConnecting);
  if (eapFail) return kHeld;
  SendStart();
  return kNone;
}

uint32_t kestraneSupplicantPAEStateMachine::EnterAcquired() {
  authWhile = authPeriod;
  startCount = 0;
  reqId = 0;
  reqAuth = 0;
  const uint32_t old = previousId;
  previousId = receivedId;
  Report(kAcquired);
  observer->txRspId(receivedId, old);
  if (eapFail) return kHeld;
  return kNone;
}

uint32_t kestraneSupplicantPAEStateMachine::EnterAuthenticating() {
  authWhile = authPeriod;
  reqAuth = 0;
  const uint32_t old = previousId;
  previousId = receivedId;
  Report(kAuthenticating);
  observer->txRspAuth(receivedId, old);
  if (eapFail) return kHeld;
  if (eapSuccess) {
    authenticatedWithoutEap = 0;
    return kAuthenticated;
  }
  return kNone;
}

uint32_t kestraneSupplicantPAEStateMachine::EnterAuthenticated() {
  eapSuccess = 0;
  eapFail = 0;
  restart = 0;
  suppStatus = 1;
  Report(kAuthenticated);
  if (eapFail) return kHeld;
  return kNone;
}

uint32_t kestraneSupplicantPAEStateMachine::Enter(uint32_t next) {
  switch (next) {
    case kLogoff:
      return EnterLogoff();
    case kDisconnected:
      return EnterDisconnected();
    case kHeld:
      return EnterHeld();
    case kConnecting:
      return EnterConnecting();
    case kAcquired:
      return EnterAcquired();
    case kAuthenticating:
      return EnterAuthenticating();
    case kAuthenticated:
      return EnterAuthenticated();
    default:
      return kNone;
  }
}

uint32_t kestraneSupplicantPAEStateMachine::Check() {
  switch (state) {
    case kLogoff:
      return userLogoff ? kNone : kDisconnected;
    case kDisconnected:
      if (portEnabled && !initialize) {
        firstStart = 1;
        return kConnecting;
      }
      return kNone;
    case kHeld:
      if (reqId) return kAcquired;
      if (heldWhile != 0) return kNone;
      return kConnecting;
    case kConnecting:
      for (;;) {
        if (reqId) return kAcquired;
        if (startWhen != 0) return kNone;
        if (startCount < maxStart) {
          SendStart();
          continue;
        }
        if (!assumeAuthenticated) {
          observer->OnStartsExhausted();
          startWhen = startPeriod;
          startCount = 0;
          return kNone;
        }
        authenticatedWithoutEap = 1;
        return kAuthenticated;
      }
    case kAcquired:
      if (reqId) return kAcquired;
      if (reqAuth) return kAuthenticating;
      if (authWhile != 0) return kNone;
      return kConnecting;
    case kAuthenticating:
      if (reqId) return kAcquired;
      if (reqAuth) return kAuthenticating;
      if (authWhile != 0) return kNone;
      return kConnecting;
    case kAuthenticated:
      if (reqId) return kAcquired;
      if (restart) return kConnecting;
      return kNone;
    default:
      return kDisconnected;
  }
}

void kestraneSupplicantPAEStateMachine::Run() {
  uint32_t next = kNone;
  if (!portEnabled) {
    next = kDisconnected;
  } else if (!logoffSent) {
    if (userLogoff) {
      next = kLogoff;
    } else if (initialize) {
      next = kDisconnected;
    } else if (eapFail) {
      next = kHeld;
    } else if (eapSuccess) {
      authenticatedWithoutEap = 0;
      next = kAuthenticated;
    }
  }
  // Each entry either names a follow-up state itself or the new state's check decides; a
  // step ends when a state has to wait. The bound only guards against an observer that keeps
  // re-raising inputs from its reports.
  for (int guard = 0; guard < 64; ++guard) {
    if (next == kNone) {
      next = Check();
      if (next == kNone) return;
    }
    next = Enter(next);
  }
}
