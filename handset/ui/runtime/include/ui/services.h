// The routines every screen shares: the phrase prompt and the refresh, the
// Bluetooth client's start and stop, the audio path rules and the Java display
// flags, and the device services (one-way RTP streams, the ring list, the
// device name and locale, call-log texts, user data to the signalling
// process). And the hooks through which they and the applications reach the
// basic application, which sits above them.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// A headset is plugged in. Audio path: back to the handset (the headset path
// while one is plugged); the icon and the user's default path, saved 5
// seconds after the phone is idle on the basic screen (at once when forced).
int GUI_HeadsetPlugged(void);
void GUI_AudioPathToHandset(void);
void GUI_SetAudioIcon(int path);
void GUI_SaveAudioSetting(int force);
void GUI_RestartAudioIconTimer(void);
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
// The first connected service link into a link record (BT_LINK_RECORD_SIZE):
// 0, or the library's error (1 when no listed link is connected).
int GUI_BtFindActiveLink(uint8_t* record);
// The settings application's handler also gets every manager report.
typedef struct BtEvent BtEvent;
void GUI_SetBluetoothEventForward(void (*callback)(const BtEvent* event));
// The settings application's paired-device list load, which each start runs.
void GUI_SetBluetoothDeviceListLoader(void (*load)(void));
// Message 90: on or off by the Bluetooth settings group.
void GUI_BluetoothSettingsChanged(void);
void GUI_NotifyRefresh(void);
// Java display mode (0 the call screens own the display, 3 a MIDlet does),
// the Java-answer flag, the MIDlet-minimised flag, the call index of code 84.
int GUI_JavaDisplayMode(void);
void GUI_SetJavaDisplayMode(int mode);
int GUI_JavaAnswerFlag(void);
void GUI_SetJavaAnswerFlag(int v);
int GUI_MidletMinimised(void);
void GUI_SetMidletMinimised(int v);
// The idle URL's minimised MIDlet, asked for and not yet shown; Take answers and clears it.
void GUI_SetJavaIdlePending(int v);
int GUI_JavaIdlePending(void);
int GUI_TakeJavaIdlePending(void);
// The WLAN signal byte (bars in the low nibble, colour in the high one; 256 before the first
// report); Exchange stores a new one and answers the old.
int GUI_SignalByte(void);
int GUI_ExchangeSignalByte(int byte);
// Audio paths: 0 handset, 1 headset, 2 speaker, 6 dock, 7 Bluetooth.
// The headset-jack flag and the path the GUI counts as current (set by the
// headset check of the settings snapshot).
void GUI_SetHeadsetFlag(int plugged);
void GUI_SetCurrentAudioPath(int path);
int GUI_CurrentAudioPath(void);
void GUI_AudioPathToHeadset(void);
void GUI_AudioPathToBluetooth(void);
void GUI_AudioPathLeaveHeadset(void);
void showSelectApCard(void);
// Selects entry 0 to 2 of the current path's row of the choice.
void GUI_SelectAudioPath(int index);
// One-way RTP streams.
#define STREAM_RX_UNICAST 1
#define STREAM_TX_UNICAST 2
#define STREAM_RX_MULTICAST 4
#define STREAM_TX_MULTICAST 8
int GUI_StreamFlags(void);
void GUI_SetStopHold(int hold);
// 225.0.0.0 to 239.255.255.255 (224.x.x.x counts as unicast).
int GUI_IsMulticast(uint32_t networkOrder);
// "[//]host[:port[:volume[:speaker]]][/...]": the volume (0 when absent).
int GUI_ParseRtpAddress(const char* text, uint32_t* address, int* port, int* speaker);
void DoStreamingEx(int transmit, uint32_t address, int port, int speaker);
void GUI_CloseStreams(int transmit);
void StopStreaming(int keep);
void GUI_StreamEndpoints(uint32_t* tx, int* txPort, uint32_t* rx, int* rxPort);
// Ring lists: 50 names of 40 bytes, 50 file names of 40 bytes, int32 count.
#define RING_LIST_MAX 50
#define RING_NAME_SIZE 40
#define RING_LIST_COUNT_OFFSET 4000
#define RING_LIST_BYTES 4004
void GUI_LoadRingList(void);
// Appends the <Ring> entries of a text to a list (RING_LIST_BYTES).
void GUI_ParseRingList(const char* text, size_t length, uint8_t* list);
const uint8_t* GUI_RingList(int distinctive);
// One entry of the ring list: its shown name and its file.
typedef struct GuiRingEntry {
  char display[RING_NAME_SIZE];
  char file[RING_NAME_SIZE];
} GuiRingEntry;
int GUI_RingListCount(void);
// The GUI's copy of the phone-services settings (a ServicesSettings), fresh
// after each change of the group.
void* GUI_ServicesSettingsCopy(void);
void GUI_ServicesSettingsChanged(void);
const GuiRingEntry* GUI_RingListEntry(int index);
// A phrase on the status prompt for three seconds.
void showStatusPrompt(int id);
void GUI_DscpText(int tos, char* out, int size);
const char* GUI_CallLogTitleText(int kind, const char* name, const char* number, int width);
const char* GUI_CallLogDetailText(int kind, const char* name, const char* number, int width);
int GUI_SendUserData(const uint32_t ids[4], const uint8_t data[64]);
// Writes /var/tmp/push_rsp.NN and tells the signalling process; 0 when sent.
int GUI_SendUserDataResponse(const char* text);
int GUI_IsCallIdle(void);
// Word 2 of the UI settings (the settings access).
int GUI_GetUISetting(void);
int GUI_ClearCidList(int list, int line);
void GUI_RequestSkRefresh(void);
const char* SIG3GUI_getDvxVersion(char* out);
void GUI_LocalTime(int out[6]);
int GUI_ReadBE16(const uint8_t* bytes);
void GUI_GetUserLocale(char* out, int size);
void GUI_GetAcceptLanguage(char* out, int size);
void GUI_GetLocaleCharset(char* out, int size);
int GUI_GetWebAccessMode(void);

// What the shared routines and the applications ask of the basic application
// (Basic_Screen, Basic_SetOwnScreen, Basic_ShowPrompt, Basic_ResetUnlock,
// GUI_LockKeypad, Basic_DialString, Basic_SetDialString, Basic_SetDialPending,
// Basic_ClearDirectStats), registered by Basic_Create.
typedef struct GuiBasicHooks {
  int (*screen)(void);
  void (*setOwnScreen)(int own);
  void (*showPrompt)(const char* text, int duration);
  void (*resetUnlock)(void);
  int (*lockKeypad)(int lock);
  const char* (*dialString)(void);
  void (*setDialString)(const char* text);
  void (*setDialPending)(int pending);
  void (*clearDirectStats)(void);
} GuiBasicHooks;
void GUI_SetBasicHooks(const GuiBasicHooks* hooks);
// The registered hooks, every one set: one not registered does nothing (and
// returns 0 or an empty text) and logs once.
const GuiBasicHooks* GUI_Basic(void);
// The XML services client's suspend (DxXml_AppSuspend), which the audio-path
// choice calls when the client is in front.
void GUI_SetXmlSuspendHook(int (*suspend)(void));

// The row of a table of {name, handler} rows (the name first, rowSize bytes
// a row, ended by a row with a null name) whose name is the given one; null
// when there is none.
const void* findEventEntry(const void* table, size_t rowSize, const char* name);
// The id of an input field's name ("EnterPass" 1085, "DHCP" 15); 0 when unknown.
int lookupInputId(const char* name);
// a to z become A to Z; every other character stays.
int GUI_ToUpper(int c);

#ifdef __cplusplus
}

#include <stddef.h>

#include <type_traits>

// The typed form: the row type's first member is its name.
template <class Row>
const Row* findEventEntry(const Row* table, const char* name) {
  static_assert(std::is_standard_layout<Row>::value && offsetof(Row, name) == 0,
                "the name leads the row");
  return static_cast<const Row*>(
      findEventEntry(static_cast<const void*>(table), sizeof(Row), name));
}

// The row of a table keyed by a number (a screen, a tag): the row type's
// first member is `code`; null when no row has it.
template <class Row, size_t N>
const Row* findEventEntry(const Row (&table)[N], int code) {
  for (const Row& row : table)
    if (row.code == code) return &row;
  return nullptr;
}
#endif
