// STAND-IN (settings application): runtime services of the GUI that the
// settings screens call and that neighbours are still writing (status line,
// audio-path card, ring-tone list entries, streams, watchdog-free redraws).
// Each answers inertly and logs once. Nothing here is done; the lead removes
// it when the real ones are merged.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

int GUI_GetUISetting(void);
#define GUI_RING_LIST_MAX 50
typedef struct GuiRingEntry {
  char display[40];
  char file[40];
} GuiRingEntry;
int GUI_RingListCount(void);
const GuiRingEntry* GUI_RingListEntry(int index);
void postStatusText(int level, int kind, const char* text);
void GUI_SelectAudioPath(int entry);
void showSelectApCard(void);
const char* GUI_DscpText(int value);
void showStatusPrompt(int id);
void GUI_RequestSkRefresh(void);
void xmlPageHoldMarkClear(void);
void GUI_ClearDelayedRequest(void);
int DoStreamingEx(int direction, const char* address, int port);
void StopStreaming(int which);

#ifdef __cplusplus
}
#endif
