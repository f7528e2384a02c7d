// The basic application's hooks: what the shared routines and the
// applications below it ask of it.
#include <syslog.h>

#include <atomic>

#include "ui/services.h"

namespace {

std::atomic<bool> gMissLogged{false};

void missing(const char* what) {
  if (!gMissLogged.exchange(true))
    syslog(LOG_WARNING, "no basic application registered: %s does nothing", what);
}

int noScreen() {
  missing("Basic_Screen");
  return 0;
}
void noOwnScreen(int) {
  missing("Basic_SetOwnScreen");
}
void noPrompt(const char*, int) {
  missing("Basic_ShowPrompt");
}
void noResetUnlock() {
  missing("Basic_ResetUnlock");
}
int noLockKeypad(int) {
  missing("GUI_LockKeypad");
  return 0;
}
const char* noDialString() {
  missing("Basic_DialString");
  return "";
}
void noSetDialString(const char*) {
  missing("Basic_SetDialString");
}
void noDialPending(int) {
  missing("Basic_SetDialPending");
}
void noClearDirectStats() {
  missing("Basic_ClearDirectStats");
}

constexpr GuiBasicHooks kNone{noScreen,        noOwnScreen,   noPrompt,
                              noResetUnlock,   noLockKeypad,  noDialString,
                              noSetDialString, noDialPending, noClearDirectStats};
GuiBasicHooks gHooks = kNone;

template <typename F>
void take(F& slot, F given, F fallback) {
  slot = given != nullptr ? given : fallback;
}

}  // namespace

extern "C" {

void GUI_SetBasicHooks(const GuiBasicHooks* hooks) {
  const GuiBasicHooks h = hooks != nullptr ? *hooks : GuiBasicHooks{};
  take(gHooks.screen, h.screen, kNone.screen);
  take(gHooks.setOwnScreen, h.setOwnScreen, kNone.setOwnScreen);
  take(gHooks.showPrompt, h.showPrompt, kNone.showPrompt);
  take(gHooks.resetUnlock, h.resetUnlock, kNone.resetUnlock);
  take(gHooks.lockKeypad, h.lockKeypad, kNone.lockKeypad);
  take(gHooks.dialString, h.dialString, kNone.dialString);
  take(gHooks.setDialString, h.setDialString, kNone.setDialString);
  take(gHooks.setDialPending, h.setDialPending, kNone.setDialPending);
  take(gHooks.clearDirectStats, h.clearDirectStats, kNone.clearDirectStats);
}

const GuiBasicHooks* GUI_Basic(void) {
  return &gHooks;
}

}  // extern "C"
