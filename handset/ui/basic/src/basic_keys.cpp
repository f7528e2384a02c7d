// The keys: the key pad's hooks, the star key held, what the GUI task takes
// before the screens (a ringing call's keys, push-to-talk, the speaker key,
// the unlock sequence) and the keypad lock.
#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>

#include "apps/barcode.h"
#include "apps/settings.h"
#include "apps/skclog.h"
#include "apps/snapshot.h"
#include "basic_shared.h"
#include "basic_state.h"
#include "hs/bytes.h"
#include "hs/path.h"
#include "lib5347/audio.h"
#include "lib5347/callstate.h"
#include "lib5347/cfgstore.h"
#include "lib5347/evmgr.h"
#include "lib5347/gui.h"
#include "lib5347/gui_msg.h"
#include "lib5347/phrase_ids.h"
#include "lib5347/init.h"
#include "lib5347/jvm.h"
#include "lib5347/perdir.h"
#include "lib5347/profiles.h"
#include "lib5347/settings.h"
#include "lib5347/shrec.h"
#include "lib5347/signalling.h"
#include "lib5347/status.h"
#include "libbtapi/bt_api.h"
#include "libwlan/wlan_api.h"
#include "secd/sec_req.h"
#include "ui/appmgr.h"
#include "ui/battery.h"
#include "ui/engine_state.h"
#include "ui/fontdrv.h"
#include "ui/guiqueue.h"
#include "ui/keypad.h"
#include "ui/keypad_charts.h"
#include "ui/listview.h"
#include "ui/request.h"
#include "ui/runtime.h"
#include "ui/skin.h"
#include "ui/softkeys.h"
#include "ui/surface.h"
#include "xmlservices/dxxml.h"
#include "xmlservices/http.h"
#include "xmlservices/push.h"
#include "xmlservices/uri.h"

namespace hs::ui::basic {

// Digit echo in a call: not over an open More list of a full soft-key row.
int echoAllowed() {
  GuiLayer* l = GUI_Layer(1);
  const auto* v = l ? static_cast<const SoftKeyView*>(l->view) : nullptr;
  return !v || v->count < 3 || v->more == 0 ? 1 : 0;
}

// The ringer words as the screens edit them: the volume keys change the
// working copy and ask for a refresh before it is written.
const GlobalModeSettings& ringerWords() {
  return hs::apps::settingsSnapshot().globalMode;
}

int keyToneAllowed(int code) {
  GlobalModeSettings gm{};
  if (getGlobalModeSettings(&gm) != 1) return 0;
  const GlobalModeSettings& r = ringerWords();
  if (l5347::get(r, l5347::gmode::silentMode) || l5347::get(r, l5347::gmode::vibrateOnly)) return 0;
  if (l5347::get(gm, l5347::gmode::keypadToneVolume) == 0) return 0;
  if (GUI_InChargingMode() || GUI_JavaDisplayMode() == 3) return 0;
  // The ring-tone list and the ring sliders play their own sounds: only the
  // keys that move or leave sound there.
  switch (settingsKeyToneScreen()) {
    case 1:
      return code == KEY_SOFT2 || (code >= KEY_UP && code <= KEY_RIGHT) || code == KEY_ONHOOK ||
                     code == KEY_OFFHOOK || code == KEY_EXECUTE
                 ? 1
                 : 0;
    case 2:
      return code == KEY_UP || code == KEY_DOWN || code == KEY_VOL_UP || code == KEY_VOL_DOWN ? 0
                                                                                              : 1;
    default:
      break;
  }
  if (code == KEY_MUTE) return 0;
  if (code == KEY_ONHOOK && DxXml_HasQvrRingList()) return 0;
  return 1;
}

int keyScreen() {
  GuiApp* cur = GUI_CurrentApp();
  if (cur && std::strcmp(cur->name.text(), "basic") == 0) return 3;
  return cur && std::strcmp(cur->name.text(), "settings") == 0 ? GUI_SettingsMenuScreen() : 0;
}

// Star held: vibrate mode toggles on the idle basic screen.
void toggleVibrate() {
  VRTQSettings v{};
  if (!Basic_Active() || GUI_GetUISetting() == 0 || !phoneIdle() || getVRTQSettings(&v) != 1 ||
      l5347::get(v, l5347::vrtq::minimumRingVolume) != 0)
    return;
  const GlobalModeSettings& gm = ringerWords();
  const int pattern = l5347::get(gm, l5347::gmode::alertPattern);
  const bool on = l5347::get(gm, l5347::gmode::vibrateOnly) != 0 || pattern == 2 || pattern == 4;
  setGlobalModeValue(on ? 0 : 1);
  Basic_ShowPhrase(on ? PH_VIBRATE_OFF : PH_VIBRATE_ON);
  if (!on) {
    devicePowerCtrl(21, 1);
    usleep(250000);
    devicePowerCtrl(21, 0);
  }
  SK_handleEvent("TIMEOUT", nullptr);
  updateicon();
}

namespace {

// Keys while a call rings: the ringer keys silence it; with any-key answer
// a key on the basic screen answers.
bool ringingKey(int type, int key) {
  if (getCurrentCallState() != 4 || Keypad_IndexOfCode(key) == 0) return false;
  const bool press = type == GUIMSG_KEY_PRESS;
  if (press && (key == KEY_VOL_UP || key == KEY_VOL_DOWN || key == KEY_ONHOOK)) {
    AUD_MT_StopRinger();
    char text[96] = {0};
    GUI_lookupPhraseByIndex(PH_RINGER_OFF, text);
    Basic_ShowPrompt(text[0] ? text : "Ringer Off!", 2);
  }
  GlobalModeSettings gm{};
  const bool anyKey =
      getGlobalModeSettings(&gm) == 1 && l5347::get(gm, l5347::gmode::anyKeyAnswer) != 0;
  if (anyKey) {
    if (Basic_Active() && key != KEY_SOFT1 && key != KEY_SOFT2 && key != KEY_ONHOOK) {
      if (press) SK_handleEvent("ANYKEY", nullptr);
      return true;
    }
    return false;
  }
  return key == KEY_VOL_UP || key == KEY_VOL_DOWN;
}

// Push-to-talk with the keypad unlocked: a press while idle starts the
// talk, the release after it ends it. A push-to-talk call takes the key.
// A service that asks to be held gets the key as a press once it was held
// for the hold count (a count of 0 acts on the release).
bool pttKey(int type) {
  static bool sent = false;
  static bool holdRequired = false;
  static int hold = 0, repeats = 0;
  if (type == GUIMSG_KEY_PRESS) {
    holdRequired = GUI_PttHoldRequired() != 0;
    if (holdRequired) hold = GUI_PttHoldCount();
  }
  if (GUI_PttCallActive()) return false;
  // A services page with a push-to-talk item takes the key.
  if (DxXml_PttKey(type == GUIMSG_KEY_PRESS ? 1 : type == GUIMSG_KEY_RELEASE ? 0 : 2)) return true;
  if (holdRequired) {
    if (type == GUIMSG_KEY_REPEAT) {
      if (++repeats == hold && hold > 0) {
        GUI_HandleMessage(GUIMSG_KEY_PRESS,
                          reinterpret_cast<void*>(static_cast<uintptr_t>(KEY_PTT)));
        ++repeats;
      }
      return true;
    }
    const int was = repeats;
    repeats = 0;
    if (type == GUIMSG_KEY_RELEASE) {
      if (hold == 0)
        GUI_HandleMessage(GUIMSG_KEY_PRESS,
                          reinterpret_cast<void*>(static_cast<uintptr_t>(KEY_PTT)));
      else if (was < hold)
        Basic_ShowPhrase(PH_PRESS_AND_HOLD_TO_ACTIVATE);
    }
    return true;
  }
  if (type == GUIMSG_KEY_PRESS && phoneIdle()) {
    SK_handleEvent("PTT_DOWN", nullptr);
    sent = true;
  } else if (type == GUIMSG_KEY_RELEASE && sent) {
    SK_handleEvent("PTT_UP", nullptr);
    sent = false;
  }
  return true;
}

// The speaker key acts when held (its first repeat) or on a release; a
// quick tap only shows the hint.
void speakerKey(int type) {
  static int repeats = 0;
  if (type != GUIMSG_KEY_REPEAT) {
    const bool held = repeats > 0;
    repeats = 0;
    if (type != GUIMSG_KEY_RELEASE || held) return;
    Basic_ShowPrompt(
        GUI_IsSpeakerOn()
            ? phrase(PH_PRESS_AND_HOLD_TO_DEACTIVATE, "Press and Hold to Deactivate").c_str()
            : phrase(PH_PRESS_AND_HOLD_TO_ACTIVATE, "Press and Hold to Activate").c_str(),
        3);
    updateicon();
    return;
  }
  if (++repeats != 1) return;
  UISettings ui{};
  const bool disabled =
      getUISettings(&ui) == 1 && hs::ByteReader(reinterpret_cast<const uint8_t*>(&ui), sizeof ui)
                                         .i32leAt(l5347::ui::speakerDisabled.offset) != 0;
  if (GUI_HeadsetPlugged() || GUI_BluetoothAudioUp()) {
    showSelectApCard();
    return;
  }
  if (disabled) {
    Basic_ShowPrompt(phrase(PH_KEY_IS_NOT_ACTIVE, "Key Is Not Active").c_str(), 3);
    return;
  }
  if (getCurrentCallState() == 4) return;
  if (AUD_getAudioPath() != 2) {
    AUD_setAudioPath(2);
    GUI_SetAudioIcon(2);
    Basic_ShowPrompt(phrase(PH_SPEAKER_ENABLED, "Speaker Enabled").c_str(), 3);
    if (phoneIdle()) AUD_FullBattery_Start();
  } else {
    GUI_AudioPathToHandset();
    GUI_SetAudioIcon(0);
    Basic_ShowPrompt(phrase(PH_SPEAKER_DISABLED, "Speaker Disabled").c_str(), 3);
  }
  updateicon();
}

}  // namespace
}  // namespace hs::ui::basic

using namespace hs::ui::basic;

extern "C" {

int GUI_LockKeypad(int lock) {
  if (!lock) GUI_SetPttHoldMark(0);
  // The XML services page under the lock prompt gets its soft keys and text
  // back when the keypad opens again.
  if (lock && DxXml_IsActive()) {
    GUI_SaveListItems();
    DxXml_SaveViewText();
  }
  int rc = GUI_setKeypadLock(lock ? 1 : 0);
  syslog(LOG_NOTICE, "keypad %s", lock ? "locked" : "unlocked");
  updateicon();
  return rc == 0 || rc == 1 ? 0 : rc;
}

int GUI_TaskKeyPath(int type, int key) {
  const bool press = type == GUIMSG_KEY_PRESS, release = type == GUIMSG_KEY_RELEASE;
  if (ringingKey(type, key)) return 1;
  // What a ringing call leaves of its keys goes to the screen as it is.
  const bool ringing = getCurrentCallState() == 4 && Keypad_IndexOfCode(key) != 0;
  if (ringing) {
    GUI_LongPressTimer(type, key);
    GUI_HandleMessage(type, reinterpret_cast<void*>(static_cast<uintptr_t>(key)));
    return 0;
  }
  if (key == KEY_PTT && GUI_getKeypadLockStatus() <= 0 && pttKey(type)) return 1;
  if (key == KEY_SPEAKER && (GUI_getKeypadLockStatus() <= 0 || !phoneIdle())) {
    speakerKey(type);
    return 1;
  }
  const int state = gUnlockState;
  if (state == 1 || state == 2) {
    if (release) {
      if (state == 1 && key == KEY_SOFT2) {
        Basic_ShowUnlockCard(1);
      } else if (state == 1) {
        gUnlockState = 0;
        Basic_ShowPrompt(phrase(PH_PRESS_UNLOCK, "Press Unlock").c_str(), 3);
      } else if (key == KEY_SOFT1) {
        gUnlockState = 0;
        Basic_PostCard("event=KEYPAD_CONFIRM");
      } else {
        Basic_ShowUnlockCard(0);
      }
    }
    return 1;
  }
  if (press && gKeyLockIcon) {
    gUnlockState = 1;
    return 1;
  }
  if (type == GUIMSG_KEY_REPEAT && GUI_getKeypadLockStatus() > 0) return 1;
  GUI_LongPressTimer(type, key);
  GUI_HandleMessage(type, reinterpret_cast<void*>(static_cast<uintptr_t>(key)));
  return 0;
}

}  // extern "C"
