// Skin painting: the background, list view and soft-key layers, the prompt
// line with its status queue, and the scroll arrows.
//
// The painters read plain views of the layers' data, which the deck engine
// fills from its own records before it calls them.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "ui/surface.h"

#define SKIN_BG_LINES 24
#define SKIN_LINE_BYTES 108
#define SKIN_ROWS 7
#define SKIN_STATUS_SLOTS 20
#define SKIN_STATUS_TEXT 96
#define SKIN_SOFTKEYS 20

#ifdef __cplusplus
extern "C" {
#endif

// A status item (112 bytes on the GUI queue): level, value, duration, id,
// mask, text.
typedef struct StatusItem {
  uint8_t level;
  uint8_t value;
  uint16_t duration;
  int32_t id;
  int32_t mask;
  char text[SKIN_STATUS_TEXT];
} StatusItem;

void Status_Reset(void);
// Queues an item; returns 1 when the shown item changed (a redraw of layer 4
// was requested).
int Status_Queue(const StatusItem* item);
// One second of the shown item's duration (0: it stays); at its end the item
// leaves the queue and layer 4 is redrawn. 1 when the shown item changed.
int Status_CountDown(void);
// The shown item, or null when the queue is empty.
const StatusItem* Status_Top(void);
int Status_Count(void);
// The status-icon record of a value (1 to 9), or null.
const uint8_t* Status_IconIndex(int value);

typedef struct SkinListItem {
  uint32_t flags;  // 0x200 text entry, 0x400 multi-value, 0x1000 unnumbered
  uint16_t firstLine, lastLine;
  uint16_t textLength;    // of a text entry
  uint8_t hasNavRequest;  // an onnavup or onnavdown request
} SkinListItem;

typedef struct SkinListView {
  const SkinListItem* items;
  uint16_t itemCount;
  uint16_t cursor;                        // 1-based, 0 none
  uint32_t flags;                         // 0x80000 no highlight, 0x100000 no delimiter lines
  uint16_t lineMenuFirst, lineMenuCount;  // 0xFFFF: no line rows
  uint8_t layout;                         // 0 normal, 1 icon, 2 wide, 3 full
  uint8_t customBack;
  const char* background;  // the window's picture, or null
  const char* title;
  uint16_t firstVisible;
  uint16_t lineCount;
  const char (*lines)[SKIN_LINE_BYTES];
  const char (*lineMenuText)[SKIN_LINE_BYTES];  // one per line row, or null
  uint8_t menuOpen;                             // the soft-key menu is open
  uint16_t markedItem;                          // 1-based item a directory search marks, 0 none
  uint8_t directoryPage;                        // directory paging mode
  uint8_t pageUp, pageDown;                     // directory page state
  uint8_t isCallLog;
  // The soft keys and the registration the scroll arrows depend on (keys may
  // be null), so that a list move redraws its arrows.
  const struct SkinSoftKeys* keys;
  uint8_t registered;
} SkinListView;

typedef struct SkinSoftKey {
  const char* label;
  const char* url;
  const char* request;
  uint32_t flags;  // 1 dim label, 2 pressed, 4 and 8 marked in the menu
} SkinSoftKey;

typedef struct SkinSoftKeys {
  const SkinSoftKey* keys;
  int count;
  int selected;  // the menu's selected key
  uint8_t menuOpen;
} SkinSoftKeys;

typedef struct SkinPrompt {
  const char* text;        // the default or idle prompt, or null
  const char* listPrompt;  // the list view's own prompt, or null
  uint8_t registered;      // registered with the call server
  uint8_t suppressed;      // a screen suppresses the prompt
  int streamState;         // bit 0 receiving, 1 sending, 2 and 3 hoot-and-holler
} SkinPrompt;

// Which arrows show.
enum { SKIN_ARROW_LEFT = 1, SKIN_ARROW_RIGHT = 2, SKIN_ARROW_UP = 4, SKIN_ARROW_DOWN = 8 };

void Skin_DrawBackground(const char (*lines)[SKIN_LINE_BYTES]);
void Skin_DrawListView(const SkinListView* view);
void Skin_DrawSoftKeys(const SkinSoftKeys* keys, const SkinListView* view, int registered);
// The status bar shows the talk state of the soft keys: the engine registers
// the refresh a change asks for (none until then).
void Skin_SetTalkChangeHook(void (*changed)(void));
void Skin_DrawPromptLine(const SkinPrompt* prompt);
int Skin_ArrowMask(const SkinSoftKeys* keys, const SkinListView* view, int registered);
void Skin_DrawArrows(int mask);
int ListView_ExtraRows(const SkinListView* view);
// Push-to-talk: the remembered start and stop requests and the talk flag.
const char* Skin_TalkStart(void);
const char* Skin_TalkStop(void);
int Skin_TalkFlag(void);
void Skin_ResetTalk(void);

// Copies bytes, correctly when the areas overlap.
void GUI_MoveBytes(void* destination, const void* source, size_t count);
void GUI_DumpText(const char* name, const char* text);

// Draws a picture of the image cache at (x, y) of a surface; a picture of
// height 1 can be repeated downwards.
void Skin_DrawPicture(const char* name, int x, int y, GuiSurface* surface, int repeat);

#ifdef __cplusplus
}
#endif
