// The basic application: the idle screen (the background card's status line
// and title bar, home picture, prompt line, soft keys), the key-lock cards and
// the keypad lock; and the GUI task's handling of the queue codes it serves.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "lib5347/fifo.h"
#include "ui/services.h"
#include "ui/xml_device.h"

#define BASIC_PROMPT_ID 0x60001

#ifdef __cplusplus
extern "C" {
#endif

// Screens of the basic application.
enum { BASIC_IDLE = 0, BASIC_KEYUNLOCK = 1, BASIC_KEYUNLOCK_CONFIRM = 2 };

// One-time start: GUI record, call-state record, state; then the startup
// sequence of the GUI task (idle screen painted and flushed).
void Basic_Start(void);
// 1 when the user chose the large font (Display Settings).
int Basic_LargeFont(void);
// The batch handler of the GUI task.
int GUI_TaskHandle(int code, void* payload, const FifoMsg* named);
// The GUI task: activation, then batches forever.
void* GUI_Task(void* unused);
// What each activation resets before the queue opens: the auto-test flag
// (set when /etc/auto.txt or /root/auto.txt exists), the status files, the
// long-press timers, the digit buffers, the push-to-talk mark, a held
// external card and the DNS cache.
void GUI_TaskActivationReset(void);
int GUI_AutoTestFlag(void);

// Rebuilds the status bar state and repaints (message 65).
void updateicon(void);
void Basic_Paint(void);
int Basic_Screen(void);
int Basic_KeyLockIcon(void);
int GUI_LockKeypad(int lock);
// Handles a request string for the basic application ("event=...",
// "card=..."); 1 when handled.
int Basic_HandleRequest(const char* request);
// The GUI task's step before dispatch while a vibrate request runs: the
// 100-ms tick counts it down, a press of on-hook or a volume key ends it;
// 1 when the message is consumed (such a press outside a ringing call).
int Basic_VibrationFilter(int code, void* payload);
// The key path of the GUI task for codes 34 to 36; 1 when consumed.
int GUI_TaskKeyPath(int type, int key);
// The one-second work (message 37).
void GUI_OneSecondWork(void);
// The basic application owns the screen: it is the current application (or
// none is yet). Its own painting happens only then.
int Basic_InFront(void);
// 1: the idle screen shows the basic application's own painting, which
// then stays over the engine's drawing of the idle cards; 0: a card the
// engine shows for it (the audio-path choice, a pushed card) is on screen,
// and the idle screen is not painted over it.
void Basic_SetOwnScreen(int own);
// The status bar clock's forms, "<time form> <date form>" (see time_format.cpp).
#define BASIC_TIME_FORMAT_FILE "/voice/timedateformat"
void Basic_TimeFormat(int registered, char* out, int size);
void Basic_ResetTimeFormat(void);
// A card held back until the phone is idle: the one-second work hands it to
// the XML services client then. The text is copied; a newer one replaces it.
void GUI_HoldExternalCard(const char* text);
int GUI_ExternalCardPending(void);
void GUI_FreeExternalCard(void);
// The phone is idle and no settings screen, menu or pending request is open.
int GUI_IsIdleState(void);
// Shows a status text on the prompt line for duration seconds.
void Basic_ShowPrompt(const char* text, int duration);
const char* Basic_PromptText(void);
int Basic_UnlockState(void);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Who reads the GUI queue: the GUI task or the charging-mode thread.
enum { GUI_OWNER_GUI = 0, GUI_OWNER_CHARGING = 1 };
// Boot decision: /var/tmp/guistat (a restarted GUI) gives the GUI task;
// /var/tmp/chgstat (the last instance was charging) or a boot cookie of 1
// gives charging mode.
int GUI_DecideBootOwner(void);
void GUI_SetQueueOwner(int owner);
int GUI_QueueOwner(void);
// Blocks until the owner is the given one.
void GUI_WaitQueueOwner(int owner);
int GUI_InChargingMode(void);
// The event manager's callback (class 3197).
void eventHandler(FifoMsg* event);
int GUI_ExternalPower(void);
// With power-off-when-charging set, a connected charger powers the handset
// down to charging mode once the phone is idle with no call media; until
// then the power-down is pending and the one-second work tries again.
void GUI_PowerDownOnCharger(void);
int GUI_PowerDownPending(void);
// Reads a markup file of code 66 (/var/tmp/xmlfile.<digits>, regular, never
// through a link) into out (8192 bytes): the length read (at most 8191), or
// -1. The file is removed.
int GUI_ReadCardFile(const char* devicePath, char* out);
// WLAN callbacks (run on the driver library's event thread).
void GUI_WlanSignal(int bars, int colour);
void GUI_WlanState(int state);
void GUI_WlanAuthFailed(int argument, int reason, int profileContext, int repeated);
void roam_callback(const uint8_t* record);
void GUI_WlanProfileSelected(int index, const uint8_t* record);
int GUI_StartWlanEvents(void);
// The last published signal byte (256 before the first), out of service.
int GUI_OutOfService(void);
// "icon_nosignal.png" for 255, else "icon_signal_<bars>[_yellow|_grey].png".
void GUI_SignalIconName(int signal, char* out, int size);
// The speaker is on (path 2 or 6).
int GUI_IsSpeakerOn(void);
// The personalised background: the option on, selected, and both pictures
// present.
int GUI_CustomBackgroundOn(void);
// The status bar's battery picture: with a charger by charging status (7
// charging: "charging_<level - 2>.png" with 5 - n frames; 2 full; 9 as
// without; other: no battery), else by level (none above 5).
void GUI_BatteryIconName(int charger, int status, int level, char* out, int size, int* frames);
// Thread body of charging mode (registry name "Charing").
void* GUI_ChargingThread(void* unused);

#ifdef __cplusplus
}
#endif

// The basic application in the deck engine, dialling, the audio-path choice
// and the device services the screens share.
#ifdef __cplusplus
extern "C" {
#endif

typedef struct DictNode Dict;
typedef struct HttpRequest HttpRequest;

// Registers the basic application's event handler with the engine, and its
// hooks (Basic_RegisterHooks).
void Basic_Create(void);
// Gives the shared routines and the applications the basic application's
// screen, prompt, unlock, keypad lock and dial string (ui/services.h).
void Basic_RegisterHooks(void);
// Requests whose href is "basic" and that carry an event; 1 when handled.
int Basic_HandleEvent(Dict* request);
void Basic_ShowInitCard(int hide);
// Posts a request to the basic application.
int Basic_PostCard(const char* request);
void Basic_Dial(const char* number);
void Basic_AutoDial(const char* number);
int Basic_Active(void);
int Basic_AppState(void);
const char* Basic_DialString(void);
// The current dial string (cut to 63 bytes) and the dial-pending mark, set by
// applications that dial for the basic application.
void Basic_SetDialString(const char* text);
void Basic_SetDialPending(int pending);
const char* Basic_PredialNumber(void);
// The last status-bar background request posted by updateicon.
const char* Basic_LastBackRequest(void);
void Basic_ClearDirectStats(void);
int Basic_TakeCallKeyMark(void);
void Basic_ResetUnlock(void);
// The key-lock card (confirm 0, posted to the front application) or its
// confirmation (1, to the basic application); unlock state 0 or 2.
void Basic_ShowUnlockCard(int confirm);
void Basic_PostStartupCard(const char* signalIcon, const char* batteryIcon);
void Basic_ResetForTests(void);
int GUI_LoggedIn(void);
void GUI_SetLoggedIn(int in);

// A push-to-talk call is up (set by the XML services client).
int GUI_PttCallActive(void);
void GUI_SetPttCallActive(int v);
void GUI_SetCallIndex(int index);
// Keys while a MIDlet owns the display: 1 when the key went to it.
int GUI_JavaKeyFilter(int code, int action);
// Forgets the key-down the MIDlet saw.
void GUI_JavaKeyFilterReset(void);
// Gives the display back from a MIDlet to the call screens (GUI task).
void minimizeMidletApp(void);

// Push-to-talk: whether the service asks for the key to be held (a byte of
// the URL group), the hold count of the call-control group (repeats), the
// count while the keypad is locked (-1 when the key is not held back: no
// hold asked, a push-to-talk call up, or the mode is not 2), the action once
// held (any thread) and the hint of a release too early. The hold mark stops
// the key-lock icon over a held push-to-talk page.
#define BASIC_PTT_HOLD_REQUIRED_OFFSET 2061
#define BASIC_PTT_MODE_OFFSET 1152
#define BASIC_PTT_HOLD_INDEX_OFFSET 1156
int GUI_PttHoldRequired(void);
int GUI_PttHoldCount(void);
int GUI_PttLockedHoldCount(void);
void GUI_PttLockedHeld(void);
void GUI_PttHoldHint(void);
int GUI_PttHoldMark(void);
void GUI_SetPttHoldMark(int on);

// Line's call state is 3, 5 or 12 (the record keeps one call state).
int GUI_IsCallActive(int line);
// Refreshes the task's state record (call state, registration, idle screen,
// streams, device name, locale, HTTP URLs) and, after their change, the XML
// services' copy of the phone-services rows; the GUI task runs it before each
// message it handles.
void Basic_SyncEngineState(void);
// Registers the task's state record with the engine (GUI_TaskState).
void Basic_PublishTaskState(void);
// Whether media flow in a call, as the status bar draws it.
void Basic_SetCallMediaActive(int active);
// A settings group changed: its copies are read again at the next refresh.
void Basic_EngineSettingsChanged(int group);
// The code page of a character-set name: its language number; the table is
// built in (single-byte pages) or read from its file (double-byte pages).
#define GUI_CODEPAGE_FILE_BYTES 131072
int GUI_SelectCodePage(const char* charset);
const char* GUI_CodePageFile(int language);
// 0 when the file was a table of GUI_CODEPAGE_FILE_BYTES and is in force.
int GUI_LoadCodePageFile(const char* devicePath);
// Queue codes 51 to 101 that the basic application's GUI task serves; 1 when
// the code is one of them.
int Basic_HandleQueueCode(int code, const char* text, const FifoMsg* named);
// The 320-byte stream statistics of code 68.
const uint8_t* GUI_CallStatistics(void);
int GUI_ScannerUpgrade(void);
int GUI_SettingsModeFlag(void);
void GUI_SetUserListResetPending(int v);
void GUI_SetReleaseOnConnect(int v);

#ifdef __cplusplus
}
#endif
