// Inline elements: what display lines hold beyond text (call timers, icons,
// sliders, list rows, text entries, image slices, dates). Text drawing places
// them; each kind is one row of six operations.
#pragma once

#include <stdint.h>
#include <time.h>

#include "ui/appmgr.h"
#include "ui/surface.h"

#define INLINE_KINDS 9
#define CALL_TIMER_SLOTS 24
#define CALL_TIMER_NAME 16
#define DEVICE_NAME_SLOTS 8
#define DEVICE_NAME_MAX 42
#define DATE_IDS 20
#define DATE_TEXT_MAX 19

#ifdef __cplusplus
extern "C" {
#endif

struct InlineElement {
  InlineElement* next;
  GuiSurface* surface;
  void* state;
  uint8_t x, y;
  uint8_t first, second;
  uint8_t kind;
  uint8_t spare[3];
  uint32_t fg, bg;
};

typedef struct InlineOps {
  void (*create)(InlineElement* e);
  void (*frameStart)(InlineElement* e);
  void (*draw)(InlineElement* e);
  int (*message)(InlineElement* e, int value, uint32_t word);
  void (*destroy)(InlineElement* e);
  int (*width)(int first, int second);
} InlineOps;

const InlineOps* Inline_Ops(int kind);

typedef struct CallTimerSlot {
  char name[CALL_TIMER_NAME];
  uint32_t start;
} CallTimerSlot;

typedef struct DeviceNameSlot {
  uint32_t interval;
  uint8_t uses;
  char name[43];
} DeviceNameSlot;

typedef struct DateRecord {
  uint8_t id;
  uint8_t live;
  int32_t value;
  char pattern[32];
  char shown[20];
  GuiLayer* layer;
} DateRecord;

void Inline_Place(GuiSurface* surface, int fg, int bg, int x, int y, int code, int first,
                  int second);
int Inline_Width(int code, int first, int second);
void Inline_BeginFrame(GuiLayer* layer);
void Inline_DrawAll(GuiLayer* layer);
void Inline_Clear(GuiLayer* layer);
int Inline_Message(void* user, int value, void* word);
int Inline_NeedsTicks(int code, int first, int second);
// Stops the 100-ms tick unless an element on any layer or a countdown of the
// XML services still needs it.
void Inline_UpdateTicker(void);
void Inline_RemoveDates(GuiLayer* layer);
// The alignment of an image's slices (0 left, 1 centre, 2 right).
void Inline_SetImageAlign(uint8_t handle, uint8_t align);
// The layer whose elements are being placed, or null.
GuiLayer* Inline_DrawingLayer(void);
int Inline_Count(const GuiLayer* layer);

CallTimerSlot* GUI_CallTimerSlots(void);
// The slot of a name, taking a free one when absent: 0 found, 1 added, -1
// full. *slot gets the index.
int GUI_CallTimerSlot(const char* name, int* slot);
DeviceNameSlot* Inline_DeviceNames(void);
int Inline_DeviceNameSlot(const char* text);

// Date ids 0 to 19 and the date records of all layers.
int GUI_AllocDateId(void);
void GUI_FreeDateId(int id);
DateRecord* GUI_NewDateRecord(void);
// Takes the record; 0 (and the caller frees it) when the table of 64 is full.
int GUI_AddDateRecord(DateRecord* record);
DateRecord* GUI_FindDateRecord(int id);
void GUI_FormatTime(const char* pattern, char* out, int size, const struct tm* time);
void GUI_FormatDate(int32_t value, const char* pattern, char* out, int size);
// The GUI's notion of now (seconds); tests may fix it.
time_t GUI_CurrentTime(void);
void GUI_SetTimeForTests(time_t now);

// The list texts for the web and test tools: 0 labels, 1 ids and values, 2
// line texts.
void GUI_UpdateMenuText(int mode);
void GUI_SetMenuTextPublishing(int on);

// Tests: frees every element, slot and date record.
void Inline_ResetForTests(void);

#ifdef __cplusplus
}
#endif
