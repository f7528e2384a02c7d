// The basic application: the idle screen (status bar with its icons and the
// clock, line label, prompt line, soft keys), the key-lock cards and the
// keypad lock; and the GUI task's handling of the queue codes it serves.
#pragma once

#include <stdint.h>

#include "lib5347/fifo.h"

#define BASIC_PROMPT_ID 0x60001

#ifdef __cplusplus
extern "C" {
#endif

// Screens of the basic application.
enum { BASIC_IDLE = 0, BASIC_KEYUNLOCK = 1, BASIC_KEYUNLOCK_CONFIRM = 2 };

// One-time start: GUI record, call-state record, state; then the startup
// sequence of the GUI task (idle screen painted and flushed).
void Basic_Start(void);
// The batch handler of the GUI task.
int GUI_TaskHandle(int code, void* payload, const FifoMsg* named);
// The GUI task: activation, then batches forever.
void* GUI_Task(void* unused);

// Rebuilds the status bar state and repaints (message 65).
void updateicon(void);
void Basic_Paint(void);
int Basic_Screen(void);
int Basic_KeyLockIcon(void);
int GUI_LockKeypad(int lock);
// Handles a request string for the basic application ("event=...",
// "card=..."); 1 when handled.
int Basic_HandleRequest(const char* request);
// The key path of the GUI task for codes 34 to 36; 1 when consumed.
int GUI_TaskKeyPath(int type, int key);
// The one-second work (message 37).
void GUI_OneSecondWork(void);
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
int GUI_HeadsetPlugged(void);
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
int GUI_SignalByte(void);
int GUI_OutOfService(void);
// "icon_nosignal.png" for 255, else "icon_signal_<bars>[_yellow|_grey].png".
void GUI_SignalIconName(int signal, char* out, int size);
// Audio path: speaker on (path 2 or 6); back to the handset (the headset
// path while one is plugged); the icon and the user's default path, saved 5
// seconds after the phone is idle on the basic screen (at once when forced).
int GUI_IsSpeakerOn(void);
void GUI_AudioPathToHandset(void);
void GUI_SetAudioIcon(int path);
void GUI_SaveAudioSetting(int force);
// The status bar's battery picture: with a charger by charging status (7
// charging: "charging_<level - 2>.png" with 5 - n frames; 2 full; 9 as
// without; other: no battery), else by level (none above 5).
void GUI_BatteryIconName(int charger, int status, int level, char* out, int size, int* frames);
// Shows a phrase on the prompt line for 3 seconds.
void Basic_ShowPhrase(int id);
// Bluetooth: client state (0 not started, 1 started, 2 failed, 3 skipped
// after an earlier start hung), the busy flag between a start or stop and
// the manager's report, the audio link, the cached enable bit.
int GUI_BluetoothInit(void);
int GUI_BluetoothStart(void);
int GUI_BluetoothStop(void);
int GUI_BluetoothState(void);
int GUI_BluetoothBusy(void);
int GUI_BluetoothAudioUp(void);
int GUI_BluetoothEnabled(void);
// The settings application's handler also gets every manager report.
typedef struct BtEvent BtEvent;
void GUI_SetBluetoothEventForward(void (*callback)(const BtEvent* event));
// Message 90: on or off by the Bluetooth settings group.
void GUI_BluetoothSettingsChanged(void);
// Thread body of charging mode (registry name "Charing").
void* GUI_ChargingThread(void* unused);

#ifdef __cplusplus
}
#endif
