// Key pad: the key-pad thread that reads the input device's 16-byte records,
// the key map from driver bits to key codes, and the global key rules that
// run before a key reaches the GUI task.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "hs/device_paths.h"
#include "lib5347/gui_codes.h"

// Device record, in the device's 32-bit layout.
#define KEY_EVENT_SIZE 16
#define KEY_EVENT_OFF_SEC 0
#define KEY_EVENT_OFF_USEC 4
#define KEY_EVENT_OFF_TYPE 8
#define KEY_EVENT_OFF_CODE 10
#define KEY_EVENT_OFF_VALUE 12
#define KEY_EVENT_TYPE_SWITCH 10
#define KEY_EVENT_CODE_HOOK 13
#define KEY_EVENT_TYPE_KEY 24
#define KEY_EVENT_TYPE_EXIT 31

#define KEY_ACTION_DOWN 0x8000080
#define KEY_ACTION_UP 0x8000081
#define KEY_ACTION_REPEAT 0x8000082

#define KEY_HISTORY 16

enum {
  KEY_STAR = 10,
  KEY_POUND = 11,
  KEY_UP = 18,
  KEY_DOWN = 19,
  KEY_LEFT = 20,
  KEY_RIGHT = 21,
  KEY_VOL_UP = 22,
  KEY_VOL_DOWN = 23,
  KEY_SOFT1 = 24,
  KEY_SOFT2 = 25,
  KEY_HEADHOOK = 28,
  KEY_EXECUTE = 29,
  KEY_SPEAKER = 31,
  KEY_MUTE = 32,
  KEY_ONHOOK = 40,
  KEY_OFFHOOK = 41,
  KEY_PTT = 49,
};

#ifdef __cplusplus
extern "C" {
#endif

typedef struct KeyEvent {
  uint32_t sec, usec;
  uint16_t type, code;
  int32_t value;
} KeyEvent;

// Reads / writes one device record through the byte reader / writer.
int Keypad_DecodeEvent(const uint8_t* bytes, size_t size, KeyEvent* out);
void Keypad_EncodeEvent(const KeyEvent* event, uint8_t out[KEY_EVENT_SIZE]);

// Key code of a key index (1 to 28), -1 outside.
int Keypad_CodeOfIndex(int index);
// Lowest index whose code is the given one, 0 when none.
int Keypad_IndexOfCode(int code);
// Key code of a name ("0" to "9", "STAR", "SOFT1", "PTT", ...), -1 unknown.
int Keypad_CodeOfName(const char* name);

// What the key rules need from the rest of the GUI; every hook may be null.
typedef struct KeypadHooks {
  // Posts a key message (release, press, repeat) with the key code to the GUI task.
  void (*postKey)(int type, int key);
  // Posts a request string to the current application (on the GUI task).
  void (*postRequest)(const char* request);
  // The key-lock icon is showing.
  int (*keyLockIcon)(void);
  // The keypad is locked.
  int (*keypadLocked)(void);
  // The key-input disabled flag.
  int (*inputDisabled)(void);
  // Digits dialled in a call are echoed: the soft-key layer holds fewer than
  // 3 keys or its More list is closed.
  int (*echoAllowed)(void);
  // A key tone plays for this key now (modes, screens, charging, Java).
  int (*keyToneAllowed)(int code);
  // A key was pressed (the auto-lock idle count restarts).
  void (*keyActivity)(void);
  // A QVR ring list is active; stops the ring and clears the list.
  int (*qvrActive)(void);
  void (*qvrStop)(void);
  // A MIDlet owns the display; 1 when it takes this key (and it was sent).
  int (*javaTakesKey)(int code, int action);
  // Push-to-talk while locked: the hold count when holding is required and
  // the mode asks for it (-1 when not), and the action once held long enough.
  int (*pttLockedHoldCount)(void);
  void (*pttLockedHeld)(void);
  void (*pttHoldHint)(void);
  // The screens that listen for the sequences: 1 the phone-settings menu, 2
  // the status menu of the settings application, 3 the basic application in
  // front, 0 other.
  int (*screen)(void);
  // The key test screen asks for every key.
  int (*diagKeyMode)(void);
  // The phone is idle (lock dialling).
  int (*phoneIdle)(void);
  // Clears the keypad-unlock sequence of the GUI task.
  void (*unlockReset)(void);
  // A push-to-talk call is up (its key's repeats are dropped).
  int (*pttCallActive)(void);
} KeypadHooks;
void Keypad_SetHooks(const KeypadHooks* hooks);

// The four key sequences: unlock (3 keys), factory reset (3), log
// preservation (7), status (4). Defaults are set at start.
void Keypad_SetSequence(int which, const int* keys, int count);
const int* Keypad_Sequence(int which, int* count);

// The numbers that may be dialled while the keypad is locked,
// comma-separated (the UI settings by default).
void Keypad_SetLockDialList(const char* list);
// The lock-dial countdown runs (5 seconds after a lock dial).
int Keypad_LockDialRunning(void);
// Counts the lock-dial countdown down by a second; 1 when it ran out now
// (the dialled number is then sent).
int Keypad_LockDialSecond(void);
// The re-lock countdown: started with the seconds until the keypad locks
// again, stopped by any key; Keypad_RelockSecond counts it down and is 1
// when it ran out now.
void Keypad_StartRelock(int seconds);
int Keypad_RelockSecond(void);

// Applies the global key rules to raw key bits with an action; returns 0.
int ProcKeyCode(uint32_t bits, int action);
// Handles one device record (the key-pad thread's step); 0, or 1 for exit.
int Keypad_HandleEvent(const KeyEvent* event);
// The key-sequence history, newest last, and its length.
int Keypad_History(int* out, int max);
void Keypad_ResetState(void);
// The status sequence's flag: it turns the roaming statistics row on and off.
int Keypad_StatusRepeat(void);
// Milliseconds of the monotonic clock used for the 4-second history rule
// (tests set their own).
void Keypad_SetClock(int64_t (*nowMs)(void));
// Monotonic time of the last key press (for display dimming).
int64_t Keypad_LastKeyMs(void);
// Counts now as the last key (an idle page load restarts the idle time).
void Keypad_StampLastKey(void);

// The keypad was locked when the last key woke the display; then the
// last-key time moves back by ms so that the display dims at once.
int Keypad_LockedAtWake(void);
void Keypad_MoveLastKeyBackIfLockedAtWake(int ms);

// Thread body: opens the device and reads records until an exit record.
void* keypad_report(void* unused);
// Starts keypad_report on a thread of its own.
int Keypad_Start(void);

#ifdef __cplusplus
}
#endif
