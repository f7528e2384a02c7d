// The global key rules between the key-pad thread and the GUI task.
#include <syslog.h>
#include <time.h>

#include <atomic>
#include <cstdio>
#include <mutex>

#include "lib5347/util.h"
#include "ui/keypad.h"
#include "ui/runtime.h"

namespace {

KeypadHooks gHooks{};
std::mutex gLock;
int gHistory[KEY_HISTORY];
int gHistoryLen = 0;
int64_t gLastPressMs = -1;
std::atomic<int64_t> gLastKeyMs{0};
std::atomic<bool> gLockedAtWake{false};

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

bool historyEndsWith(const Sequence& s) {
  if (gHistoryLen < s.count) return false;
  for (int i = 0; i < s.count; ++i)
    if (gHistory[gHistoryLen - s.count + i] != s.keys[i]) return false;
  return true;
}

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
}

void Keypad_SetClock(int64_t (*nowMs)(void)) {
  gClock = nowMs ? nowMs : monotonicMs;
}
int64_t Keypad_LastKeyMs(void) {
  return gLastKeyMs;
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
  if (code < 0) return 0;
  if (hook(gHooks.inputDisabled)) return 0;

  const bool down = action == KEY_ACTION_DOWN;
  bool unlockSequence = false;
  if (down) {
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
    unlockSequence = historyEndsWith(gSequences[0]);
  }
  if (unlockSequence && hook(gHooks.keypadLocked) && gHooks.postRequest)
    gHooks.postRequest("event=LDK_UNLOCK");

  gLastKeyMs = monotonicMs();
  if (GUI_LcdState() != 0) {
    if (down && (wakeKey(code) || hook(gHooks.keypadLocked))) post(GUIMSG_KEY_DOWN, code);
    gLockedAtWake = hook(gHooks.keypadLocked) != 0;
    GUI_SetLcdState(0);
    return 0;
  }
  switch (action) {
    case KEY_ACTION_DOWN:
      syslog(LOG_NOTICE, "KEY %d DOWN \n", code);
      post(GUIMSG_KEY_DOWN, code);
      break;
    case KEY_ACTION_UP:
      syslog(LOG_NOTICE, "KEY %d UP \n", code);
      post(GUIMSG_KEY_UP, code);
      break;
    case KEY_ACTION_REPEAT:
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
