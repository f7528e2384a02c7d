// The push-to-talk key's hold rule: a push-to-talk service that asks to be
// held acts only after the key was held for the configured number of repeats.
#include <atomic>

#include "lib5347/gui.h"
#include "lib5347/gui_msg.h"
#include "lib5347/phrase_ids.h"
#include "lib5347/settings.h"
#include "ui/appmgr.h"
#include "ui/basic.h"
#include "ui/guiqueue.h"
#include "ui/keypad.h"

namespace {

// The groups carry these in bytes their other fields leave free: the
// push-to-talk URL ends at 2061 in the URL group; the call-control group has
// room after the word at 1148.
constexpr l5347::U8Field<URLSettings> kPttHoldRequired{BASIC_PTT_HOLD_REQUIRED_OFFSET};
constexpr l5347::I32Field<VRTQSettings> kPttMode{BASIC_PTT_MODE_OFFSET};
constexpr l5347::I32Field<VRTQSettings> kPttHoldIndex{BASIC_PTT_HOLD_INDEX_OFFSET};
constexpr int kHoldCounts[] = {0, 1, 4, 8, 12, 16};

std::atomic<bool> gHoldMark{false};

int holdCountOf(const VRTQSettings& v) {
  const int index = l5347::get(v, kPttHoldIndex);
  return index >= 0 && index < static_cast<int>(sizeof kHoldCounts / sizeof kHoldCounts[0])
             ? kHoldCounts[index]
             : 0;
}

}  // namespace

extern "C" {

int GUI_PttHoldRequired(void) {
  URLSettings u{};
  return getURLSettings(&u) == 1 && l5347::get(u, kPttHoldRequired) != 0 ? 1 : 0;
}

int GUI_PttHoldCount(void) {
  VRTQSettings v{};
  if (getVRTQSettings(&v) != 1) return 0;
  return holdCountOf(v);
}

int GUI_PttLockedHoldCount(void) {
  if (!GUI_PttHoldRequired() || GUI_PttCallActive()) return -1;
  VRTQSettings v{};
  if (getVRTQSettings(&v) != 1 || l5347::get(v, kPttMode) != 2) return -1;
  return holdCountOf(v);
}

// Runs on the key-pad thread: the engine gets the press on the GUI task.
void GUI_PttLockedHeld(void) {
  const uint8_t zero = 0;
  setGGuiVarVal(1, 1, &zero);
  gHoldMark = true;
  Basic_ResetUnlock();
  sendQueueWord(GUI_Queue(), GUIMSG_PTT_HELD, KEY_PTT);
}

void GUI_PttHoldHint(void) {
  showStatusPrompt(PH_PRESS_AND_HOLD_TO_ACTIVATE);
}

int GUI_PttHoldMark(void) {
  return gHoldMark ? 1 : 0;
}
void GUI_SetPttHoldMark(int on) {
  gHoldMark = on != 0;
}

}  // extern "C"
