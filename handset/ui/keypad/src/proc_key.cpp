// The global key rules between the key-pad thread and the GUI task.
#include <syslog.h>
#include <time.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>

#include "lib5347/audio.h"
#include "lib5347/callstate.h"
#include "lib5347/gui.h"
#include "lib5347/gui_msg.h"
#include "lib5347/phrase_ids.h"
#include "lib5347/settings.h"
#include "lib5347/signalling.h"
#include "lib5347/status.h"
#include "lib5347/util.h"
#include "ui/keypad.h"
#include "ui/runtime.h"
#include "ui/softkeys.h"

namespace {

KeypadHooks gHooks{};
std::mutex gLock;
int gHistory[KEY_HISTORY];
int gHistoryLen = 0;
int64_t gLastPressMs = -1;
std::atomic<int64_t> gLastKeyMs{0};
std::atomic<bool> gLockedAtWake{false};
// Toggled on the key-pad thread, read by the settings on the GUI task.
std::atomic<bool> gStatusRepeat{false};

struct Sequence {
  int keys[8];
  int count;
};
// Chosen defaults: unlock * # 1; factory reset * # 0; log preservation
// * * # # 1 2 3; status * # * #.
Sequence gSequences[4] = {
    {{10, 11, 1}, 3}, {{10, 11, 0}, 3}, {{10, 10, 11, 11, 1, 2, 3}, 7}, {{10, 11, 10, 11}, 4}};
constexpr int kSequenceLengths[4] = {3, 3, 7, 4};

int64_t monotonicMs() {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}
int64_t (*gClock)(void) = monotonicMs;

int hook(int (*fn)(void)) {
  return fn ? fn() : 0;
}

void post(int type, int key) {
  if (gHooks.postKey) gHooks.postKey(type, key);
}

bool wakeKey(int code) {
  switch (code) {
    case 32:
    case 40:
    case 41:
    case 28:
    case 31:
    case 49:
      return true;
    default:
      return code >= 0 && code <= 11;
  }
}

// Seconds left, counted down by the one-second work.
std::atomic<int> gLockDialLeft{0};
std::atomic<int> gRelockLeft{0};
std::string gLockDialList;
bool gLockDialListSet = false;
int gPttCount = 0;
bool gDtmfOn = false;

bool lockDialRunning() {
  return gLockDialLeft.load() > 0;
}

// Digits dialled during a call: echoed on the prompt line and sent as
// telephone events.
void digitInCall(int code, bool down, bool up) {
  const int view = getBasicView();
  if (view != 1 && view != 2) return;
  if (getCurrentCallState() == CALLSTATE_IDLE) return;
  if (down) {
    uint16_t call = 0, line = 0;
    if (SIG3GUI_getCurrCallIndex(&call) == 0 && SIG3GUI_getCurrLineIndex(&line) == 0 &&
        (!gHooks.echoAllowed || gHooks.echoAllowed())) {
      const char c = code == KEY_STAR    ? '*'
                     : code == KEY_POUND ? '#'
                                         : static_cast<char>('0' + code);
      char text[GUI_DIGIT_VISIBLE + 1];
      if (GUI_DigitBufferAppend(line, call, c, text, sizeof text) > 0)
        SendStatusPromptMsgToGui(7, 0x60001, -1, 3, 0, text);
    }
    AUD_MT_StartRFC2833Packet(0, 0, code);
    gDtmfOn = true;
  } else if (up && gDtmfOn) {
    AUD_MT_StopRFC2833Packet(0, 0);
    gDtmfOn = false;
  }
}

// Push-to-talk while the keypad is locked: held for the hold count, it acts
// as a press; released early, it shows the hint. True when consumed.
// Whether the key is held back is noted when it goes down.
int gPttHold = -1;
bool pttWhileLocked(int action) {
  if (action == KEY_ACTION_DOWN)
    gPttHold = gHooks.pttLockedHoldCount ? gHooks.pttLockedHoldCount() : -1;
  const int hold = gPttHold;
  if (hold < 0) return false;
  if (action != KEY_ACTION_REPEAT) {
    const int was = gPttCount;
    gPttCount = 0;
    if (action == KEY_ACTION_UP && was < hold && gHooks.pttHoldHint) gHooks.pttHoldHint();
    if (action == KEY_ACTION_DOWN && hold == 0 && gHooks.pttLockedHeld) {
      gPttCount = 1;
      gHooks.pttLockedHeld();
    }
    return true;
  }
  if (++gPttCount == hold) {
    if (gHooks.pttLockedHeld) gHooks.pttLockedHeld();
    ++gPttCount;
  }
  return true;
}

std::string lockDialList() {
  if (gLockDialListSet) return gLockDialList;
  UISettings ui{};
  if (getUISettings(&ui) == 1) return l5347::get(ui, l5347::ui::specialNumbers);
  return {};
}

bool endsWith(const int* history, int n, const std::string& digits) {
  const int len = static_cast<int>(digits.size());
  if (len == 0 || len > n) return false;
  for (int i = 0; i < len; ++i) {
    const char c = digits[i];
    const int want = c == '*' ? KEY_STAR : c == '#' ? KEY_POUND : c - '0';
    if (c != '*' && c != '#' && (c < '0' || c > '9')) return false;
    if (history[n - len + i] != want) return false;
  }
  return true;
}

// The first allowed number that the newest keys spell is dialled.
bool lockDial(const int* history, int n) {
  const std::string list = lockDialList();
  size_t pos = 0;
  while (pos <= list.size()) {
    const size_t comma = list.find(',', pos);
    const std::string entry =
        list.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
    if (endsWith(history, n, entry)) {
      for (char c : entry) {
        char ev[8] = "DIGIT";
        ev[5] = c;
        ev[6] = 0;
        SK_handleEvent(ev, nullptr);
      }
      gLockDialLeft = 5;
      if (gHooks.unlockReset) gHooks.unlockReset();
      return true;
    }
    if (comma == std::string::npos) break;
    pos = comma + 1;
  }
  return false;
}

bool seqMatches(int which, const int* history, int n) {
  const Sequence& q = gSequences[which];
  if (n < q.count) return false;
  for (int i = 0; i < q.count; ++i)
    if (history[n - q.count + i] != q.keys[i]) return false;
  return true;
}

// The secret sequences; false when the key is not to be delivered.
bool sequences(const int* history, int n) {
  const int screen = gHooks.screen ? gHooks.screen() : 0;
  // The unlock option's field is not among the known miscellaneous fields:
  // the sequence acts whenever the keypad is locked.
  if (hook(gHooks.keypadLocked) && seqMatches(0, history, n) && gHooks.postRequest)
    gHooks.postRequest("event=LDK_UNLOCK");
  if (screen == 1 && seqMatches(1, history, n)) {
    if (gHooks.postRequest) gHooks.postRequest("event=LDK_FACTRESET");
    return false;
  }
  if (screen == 3 && seqMatches(2, history, n)) {
    StatusInfo st{};
    const int current = getStatusInfo(&st) == 1 ? l5347::get(st, l5347::status::preserveSyslog) : 0;
    setPreserveSyslogStatus(current ? 0 : 1);
    char a[96] = {0}, b[32] = {0};
    GUI_lookupPhraseByIndex(PH_PRESERVE_LOGS, a);
    GUI_lookupPhraseByIndex(current ? PH_DISABLED : PH_ENABLED, b);
    char text[GUI_STATUS_PROMPT_TEXT];
    std::snprintf(text, sizeof text, "%s:%s", a, b);
    SendStatusPromptMsgToGui(5, 0x60001, 1, 3, 0, text);
  }
  if (screen == 2 && seqMatches(3, history, n)) {
    gStatusRepeat = !gStatusRepeat.load();
    if (gHooks.postRequest) gHooks.postRequest("event=STATUS&amp;rep=1");
    return false;
  }
  return true;
}

}  // namespace

extern "C" {

void Keypad_SetHooks(const KeypadHooks* hooks) {
  gHooks = hooks ? *hooks : KeypadHooks{};
}

void Keypad_SetSequence(int which, const int* keys, int count) {
  if (which < 0 || which > 3 || count != kSequenceLengths[which] || !keys) return;
  std::lock_guard<std::mutex> g(gLock);
  for (int i = 0; i < count; ++i) gSequences[which].keys[i] = keys[i];
}

const int* Keypad_Sequence(int which, int* count) {
  if (which < 0 || which > 3) return nullptr;
  if (count) *count = gSequences[which].count;
  return gSequences[which].keys;
}

void Keypad_SetLockDialList(const char* list) {
  gLockDialListSet = list != nullptr;
  gLockDialList = list ? list : "";
}
int Keypad_LockDialRunning(void) {
  return lockDialRunning() ? 1 : 0;
}
// One step of a countdown shared with the key-pad thread: 1 when this step
// ended it.
static int countDown(std::atomic<int>& left) {
  int n = left.load();
  while (n > 0 && !left.compare_exchange_weak(n, n - 1)) {
  }
  return n == 1 ? 1 : 0;
}
int Keypad_LockDialSecond(void) {
  return countDown(gLockDialLeft);
}
void Keypad_StartRelock(int seconds) {
  gRelockLeft = seconds > 0 ? seconds : 0;
}
int Keypad_RelockSecond(void) {
  return countDown(gRelockLeft);
}

int Keypad_History(int* out, int max) {
  std::lock_guard<std::mutex> g(gLock);
  int n = gHistoryLen < max ? gHistoryLen : max;
  for (int i = 0; i < n; ++i) out[i] = gHistory[gHistoryLen - n + i];
  return n;
}

void Keypad_ResetState(void) {
  std::lock_guard<std::mutex> g(gLock);
  gHistoryLen = 0;
  gLastPressMs = -1;
  gLockDialLeft = 0;
  gRelockLeft = 0;
  gPttCount = 0;
  gPttHold = -1;
  gStatusRepeat = false;
}

int Keypad_StatusRepeat(void) {
  return gStatusRepeat ? 1 : 0;
}

void Keypad_SetClock(int64_t (*nowMs)(void)) {
  gClock = nowMs ? nowMs : monotonicMs;
}
int64_t Keypad_LastKeyMs(void) {
  return gLastKeyMs;
}
void Keypad_StampLastKey(void) {
  gLastKeyMs = monotonicMs();
}
int Keypad_LockedAtWake(void) {
  return gLockedAtWake ? 1 : 0;
}
void Keypad_MoveLastKeyBackIfLockedAtWake(int ms) {
  if (gLockedAtWake && ms > 0) gLastKeyMs -= ms;
}

int ProcKeyCode(uint32_t bits, int action) {
  // A stalled watchdog thread cannot report; the key path does.
  const uint32_t stamp = GUI_WatchdogStamp();
  const long now = lib_getSystemClock(nullptr);
  if (stamp && now > static_cast<long>(stamp) + 10) {
    syslog(LOG_ERR, "#Reset from keypad: %ld %u", now, stamp);
    GUI_ReportStuck();
  }
  int index = 0;
  for (int i = 0; i < 28; ++i)
    if (bits & (1u << i)) {
      index = i + 1;
      break;
    }
  const int code = Keypad_CodeOfIndex(index);
  gRelockLeft = 0;
  if (code < 0) return 0;
  const bool down = action == KEY_ACTION_DOWN;
  const bool up = action == KEY_ACTION_UP;

  if (!hook(gHooks.keyLockIcon)) {
    if (code >= 0 && code <= 11) digitInCall(code, down, up);
    if (down && code != KEY_PTT && gHooks.keyToneAllowed && gHooks.keyToneAllowed(code))
      AUD_KeyPadTone_Start(code, 150);
    if (gHooks.keyActivity) gHooks.keyActivity();
  }
  if (hook(gHooks.inputDisabled)) return 0;
  if (down && code == KEY_ONHOOK && hook(gHooks.qvrActive)) {
    syslog(LOG_DEBUG, "%s: QVR is playing something, let's stop it.", "ProcKeyCode");
    AUD_Ring_Stop();
    if (gHooks.qvrStop) gHooks.qvrStop();
    return 0;
  }
  if (gHooks.javaTakesKey && gHooks.javaTakesKey(code, action)) {
    GUI_SetLcdState(0);
    return 0;
  }
  if (code == KEY_PTT && hook(gHooks.keypadLocked) && pttWhileLocked(action)) return 0;

  bool deliver = true;
  if (down) {
    int history[KEY_HISTORY];
    int n = 0;
    {
      std::lock_guard<std::mutex> g(gLock);
      const int64_t t = gClock();
      if (gLastPressMs >= 0 && t - gLastPressMs <= 4000) {
        if (gHistoryLen == KEY_HISTORY) {
          for (int i = 1; i < KEY_HISTORY; ++i) gHistory[i - 1] = gHistory[i];
          --gHistoryLen;
        }
      } else {
        gHistoryLen = 0;
      }
      gHistory[gHistoryLen++] = code;
      gLastPressMs = t;
      n = gHistoryLen;
      for (int i = 0; i < n; ++i) history[i] = gHistory[i];
    }
    if (hook(gHooks.keypadLocked) && hook(gHooks.phoneIdle)) {
      if (lockDialRunning() && code != KEY_OFFHOOK) {
        gLockDialLeft = 0;
        SK_handleEvent("TIMEOUT", nullptr);
        return 0;
      }
      if (lockDial(history, n)) return 0;
    }
    deliver = sequences(history, n);
  }

  gLastKeyMs = monotonicMs();
  if (GUI_LcdState() != 0) {
    if (down && (wakeKey(code) || hook(gHooks.keypadLocked))) post(GUIMSG_KEY_PRESS, code);
    gLockedAtWake = hook(gHooks.keypadLocked) != 0;
    GUI_SetLcdState(0);
    return 0;
  }
  if (!deliver) return 0;
  if (hook(gHooks.diagKeyMode) && code != KEY_SOFT2) {
    if ((down || up) && gHooks.postRequest) {
      char text[40];
      std::snprintf(text, sizeof text, "event=DIAGKEY_%s%d", down ? "1_" : "0_", code);
      gHooks.postRequest(text);
    }
    return 0;
  }
  // Only repeats of the edit key still held post its request again.
  if (down || up) SoftKeys_ClearPending();
  switch (action) {
    case KEY_ACTION_DOWN:
      syslog(LOG_NOTICE, "KEY %d DOWN \n", code);
      post(GUIMSG_KEY_PRESS, code);
      break;
    case KEY_ACTION_UP:
      syslog(LOG_NOTICE, "KEY %d UP \n", code);
      post(GUIMSG_KEY_RELEASE, code);
      break;
    case KEY_ACTION_REPEAT:
      if (code == KEY_PTT && hook(gHooks.pttCallActive)) break;
      syslog(LOG_NOTICE, "KEY %d REPEAT \n", code);
      post(GUIMSG_KEY_REPEAT, code);
      break;
    default:
      syslog(LOG_WARNING, "unknown KEY action\n");
      break;
  }
  return 0;
}

int Keypad_HandleEvent(const KeyEvent* e) {
  if (e->type == KEY_EVENT_TYPE_SWITCH && e->code == KEY_EVENT_CODE_HOOK) {
    ProcKeyCode(1u << 27, e->value ? KEY_ACTION_DOWN : KEY_ACTION_UP);
  } else if (e->type == KEY_EVENT_TYPE_KEY && e->value < 0) {
    const uint32_t up = static_cast<uint32_t>(-static_cast<int64_t>(e->value));
    for (int i = 0; i <= 26; ++i) {
      if (!(up & (1u << i))) continue;
      syslog(LOG_INFO, "KEYPAD DEBUG: keypad_report! key 0x%x is up\n", 1u << i);
      ProcKeyCode(1u << i, KEY_ACTION_UP);
    }
  } else if (e->type == KEY_EVENT_TYPE_KEY && e->value > 0) {
    syslog(LOG_INFO, "KEYPAD DEBUG: keypad_report! key 0x%x is down %d\n",
           static_cast<unsigned>(e->value), e->code);
    ProcKeyCode(static_cast<uint32_t>(e->value),
                e->code == 1 ? KEY_ACTION_DOWN : KEY_ACTION_REPEAT);
  } else if (e->type == KEY_EVENT_TYPE_EXIT) {
    return 1;
  } else {
    syslog(LOG_INFO, "KEYPAD DEBUG: unknow event!! type=0x%x,code=0x%x,value=%d\n", e->type,
           e->code, e->value);
  }
  return 0;
}

}  // extern "C"
