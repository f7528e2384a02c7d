// The view layers' data: the background's lines, the list view with its rows
// and navigation, the overlay, the status items and the line metrics.
#pragma once

#include <stdint.h>

#include "ui/appmgr.h"
#include "ui/softkeys.h"

#define LINE_BYTES 108
#define BG_LINES 24
#define LIST_ITEMS_MAX 100
#define LIST_WINDOW_LINES 300
#define ROWS_PER_PAGE 7
#define LIST_FIRST_Y 23
#define LINE_NONE 0xFFFF

// List-view flag word.
#define LV_FRAME 0x20000u
#define LV_NO_HIGHLIGHT 0x80000u
#define LV_NO_DELIMIT 0x100000u

// Item flags the navigation reads.
#define ITEM_NOT_SELECTABLE 0x200000u
#define ITEM_SELECTABLE_BITS 0x401400u

#ifdef __cplusplus
extern "C" {
#endif

typedef char GuiLine[LINE_BYTES];

typedef struct ListView {
  uint8_t digitTimer;
  uint16_t itemCount;
  ListItem* items[LIST_ITEMS_MAX];
  uint16_t cursor;  // 1-based, 0 none
  uint16_t cursorLine;
  uint16_t firstMenuRow;
  uint16_t contactCursor;
  uint16_t savedCursor;
  uint16_t savedFirstLine;
  uint32_t screenHash;
  uint32_t flags;
  uint16_t lineMenuFirst;
  uint16_t lineMenuCount;
  uint8_t layout;  // 0 normal, 1 icon, 2 wide, 3 full
  GuiString background;
  GuiString title;
  GuiString prompt;
  uint16_t firstVisible;
  uint16_t lineCount;
  uint16_t lineCapacity;
  uint16_t tall;
  GuiLine* lines;
  GuiString onhilite;
} ListView;

typedef struct BackgroundView {
  GuiLine lines[BG_LINES];
  uint16_t lineMenuFirst;
  uint16_t lineMenuCount;
} BackgroundView;

typedef struct OverlayView {
  uint16_t start;
} OverlayView;

void Background_Init(GuiLayer* layer);
void Overlay_Init(GuiLayer* layer);
void ListView_Init(GuiLayer* layer);
// The layer views, null before GUI_Init.
ListView* GUI_ListView(void);
BackgroundView* GUI_BackgroundView(void);

void ListView_Reset(GuiLayer* layer);
void ListView_Update(GuiLayer* layer);
int ListView_Key(GuiLayer* layer, int value, uint32_t word);
int ListView_HandleEvent(Dict* params);
int Background_Key(GuiLayer* layer, int value, uint32_t word);
void GUI_ClearListView(GuiLayer* layer);
// Selecting a row of the directory paging mode.
void ListView_JumpContact(int row);
// The layout width (176, or the background's while it is built).
int GUI_LayoutWidth(void);
void GUI_SetLayoutWidth(int width);

// The list's page size and line metrics.
int GUI_RowsPerPage(void);
// Tests: a screen-hash-independent full reset of the list view.
void ListView_ResetForTests(void);

// Status items for the prompt line.
void postStatusItem(int level, int id, int mask, int duration, int value, const char* text);
void postStatusLevel0(const char* text);
void postConnectStatus(const char* text);
void postStatusLevel1(const char* text);
void postConnectStatusEmpty(void);
void postStatusLevel4(int id, const char* text);
void postStatusText(int id, int duration, const char* text);
const char* currentStatusText(void);

// The screen hash over length bytes (GUI_HashText hashes to the terminator).
uint32_t GUI_HashTextN(const char* text, int length);

// Screen composition of the surfaces into surface 0, then the display.
void GUI_ComposeScreen(void);
// The layers' draw callbacks, the composer, the redraw poster (message 50)
// and the text-drawing hooks of the inline elements (GUI_Init installs them).
void GUI_InstallLayerDraws(void);
// Message 50: the marked layers are drawn and the screen composed.
void GUI_RedrawMessage(void);
// The layers' draw callbacks are installed with GUI_Init; this paints every
// layer now and composes (tests and the bench).
void GUI_PaintAllLayers(void);

#ifdef __cplusplus
}
#endif
