// Internal URI commands of XML services links and Execute items: soft keys,
// key presses, dialling, ring files, vibration, the display, key-pad unlock,
// user data for the call server and MIDlet control; and the list of ring
// files started here, matched against the audio server's end-of-ring events.
// Everything runs on the GUI task.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct DictNode;

enum { DXURI_NOT_INTERNAL = 0, DXURI_HANDLED = 1, DXURI_DIALLED = 2 };

// Requests built for dialling and RTP hold 79 characters.
#define DXURI_REQUEST_MAX 79
// Longest ring-file name a "Play:" command takes (and a ring-list node holds).
#define DXURI_RING_NAME_MAX 90

int DxXml_HandleUri(const char* uri, void* unused);
// Presses the key named in the key-name table; other names do nothing.
void DxXml_PressSoftKey(const char* name);
// The key code of a key name, or -1.
int DxXml_KeyCode(const char* name);
int DxXml_HandleJavaUri(const char* uri, struct DictNode* params);
// Replaces the first "#DEVICENAME#" in text (capacity bytes) by the device
// name; with escape set every '&' of the result is then written "&amp;".
// 1 done (also when there is no marker), 0 when the result would not fit:
// the text is then left as it was.
int DxXml_ExpandDeviceName(char* text, size_t capacity, int escape);

// The ring list.
int HandleRingerEvent(const char* name, int status);
int DxXml_HasQvrRingList(void);
void ClearQVRRingerList(void);
// Number of nodes and the name of node i (newest first), for tests.
int DxXml_RingListCount(void);
const char* DxXml_RingListName(int i);

// The countdowns the GUI task runs: the vibration in 100-ms ticks, the
// display-on and display-off times in seconds and the delayed restart. The
// GUI task stops the vibrator when the vibration ends: DxXml_VibrateTick
// counts one tick and returns 1 when that tick ended it; DxXml_VibrateStop
// ends it at once.
int DxXml_VibrateTicks(void);
int DxXml_VibrateTick(void);
void DxXml_VibrateStop(void);
int DxXml_DisplayOnSeconds(void);
int DxXml_DisplayOffSeconds(void);
int DxXml_RestartTicks(void);
void DxXml_RestartTick(void);
// Back to the start state (tests).
void DxXml_ResetUriState(void);

#ifdef __cplusplus
}
#endif
