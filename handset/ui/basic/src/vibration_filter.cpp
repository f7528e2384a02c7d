// The GUI task's vibration filter: while a vibrate request runs, the 100-ms
// tick counts it down and the keys that silence the phone end it at once.
#include <cstdint>

#include "lib5347/callstate.h"
#include "lib5347/evmgr.h"
#include "lib5347/gui_msg.h"
#include "ui/basic.h"
#include "ui/guiqueue.h"
#include "ui/inline.h"
#include "ui/keypad.h"
#include "xmlservices/uri.h"

namespace {

constexpr int kCallRinging = 4;  // call state: an incoming call rings

bool silencingKey(int key) {
  return key == KEY_ONHOOK || key == KEY_VOL_UP || key == KEY_VOL_DOWN;
}

void vibrationEnded() {
  vibratorCtrl(0, 0, 0);
  // The tick stays while the screen's elements or another countdown use it.
  Inline_UpdateTicker();
}

}  // namespace

extern "C" int Basic_VibrationFilter(int code, void* payload) {
  if (DxXml_VibrateTicks() == 0) return 0;
  if (code == GUIMSG_TICK_100MS) {
    if (DxXml_VibrateTick()) vibrationEnded();
    return 0;
  }
  if (code != GUIMSG_KEY_PRESS) return 0;
  if (!silencingKey(static_cast<int>(reinterpret_cast<uintptr_t>(payload)))) return 0;
  DxXml_VibrateStop();
  vibrationEnded();
  // A ringing call still gets the key: it silences the ringer too.
  return getCurrentCallState() == kCallRinging ? 0 : 1;
}
