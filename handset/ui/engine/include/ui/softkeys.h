// List items, the soft-key layer's data with its More keys, the sticky soft
// keys and the key-binding table that `keybindings` lists fill.
#pragma once

#include <stdint.h>

#include "ui/appmgr.h"
#include "ui/guistring.h"

#define SOFTKEY_SLOTS 20
#define SOFTKEY_CARD_MAX 18
#define STICKY_SLOTS 5
#define KEY_BINDINGS 28
#define LIST_ITEM_LABEL_MAX 320

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ListItem {
  GuiString id;
  GuiString label;
  GuiString name;
  GuiString value;
  GuiString onpick;
  uint32_t flags;
  uint16_t firstLine;
  uint16_t lastLine;
  uint8_t maxLength;
  uint8_t spare;
  GuiString onhilite;
  GuiString onnavup;
  GuiString onnavdown;
  GuiApp* app;
} ListItem;

typedef struct SoftKeyView {
  uint8_t more;  // 0 closed, else the selected row
  uint8_t spare;
  uint16_t count;
  uint8_t hold;
  ListItem* items[SOFTKEY_SLOTS];
} SoftKeyView;

typedef struct StickyKeyView {
  ListItem* items[STICKY_SLOTS];
  uint16_t start;
} StickyKeyView;

typedef struct KeyBinding {
  GuiString request;
  GuiString id;
  uint16_t flags;  // bit 0: sticky
  GuiApp* app;
} KeyBinding;

ListItem* GUI_NewItem(GuiApp* app);
void GUI_FreeItem(ListItem* item);
void GUI_CopyItem(ListItem* destination, const ListItem* source);
// The letters of a `flags` attribute; line and menu items take 0x200000 for
// "-", others 0x08.
uint32_t GUI_ItemFlags(const char* letters, int lineOrMenu);

void SoftKeys_Init(GuiLayer* layer);
void SoftKeys_Reset(GuiLayer* layer);
void GUI_AddMoreSoftKeys(SoftKeyView* view);
// Adds a card's soft key: the More keys come in at the 11th, and keys past
// the 18th are freed. Takes the item in every case.
void SoftKeys_Add(SoftKeyView* view, ListItem* item);
int SoftKey_IsEditKey(const char* onpick);
// The request a soft key posts, with the query parameter of the list view's
// cursor row merged in: a row whose link is "QueryStringParam:" text passes
// that text with an http soft key, and a QueryStringParam soft key passes its
// parameter with an http row. Written to out (the key's own onpick when
// nothing merges); 1 when merged. The key itself is left as it is, so the
// next press merges with the row then under the cursor.
int SoftKey_MergeQuery(const SoftKeyView* view, int index, GuiString* out);
// The key callback of the soft-key layer: value is the key code of a press,
// or the message code with the released key in word.
int SoftKeys_Key(GuiLayer* layer, int value, uint32_t word);
// The onpick of the edit key held last, or null.
const char* SoftKeys_PendingRequest(void);
// Any thread; the GUI task drops the request before it next reads or sets it.
void SoftKeys_ClearPending(void);
// Forgets held keys and the pending request (tests).
void SoftKeys_ResetForTests(void);
// Puts a copy of the soft-key layer's count and 20 slots aside (an empty
// slot frees an older copy).
void GUI_SaveListItems(void);
// When a set was put aside: it replaces the layer's items, the callback set
// since runs once and layer 1 is redrawn.
void GUI_RestoreListItems(void);
int GUI_HasSavedListItems(void);
// Runs once, after the next restore.
void GUI_SetRestoreCallback(void (*callback)(void));
// Forgets the set put aside and the callback.
void GUI_DropSavedListItems(void);
void StickyKeys_Init(GuiLayer* layer);
void StickyKeys_Put(StickyKeyView* view, ListItem* item);

// The binding of key-name index i, or null.
KeyBinding* GUI_KeyBinding(int index);
void GUI_SetKeyBinding(KeyBinding* binding, const ListItem* item);
// Binds key-name index `index` to the item (a binding is made when absent).
void GUI_SoftKeyFromItem(int index, const ListItem* item);
// Frees every binding, or only those that are not sticky.
void GUI_ClearKeyBindings(int keepSticky);
// Frees the bindings and sticky soft keys an application made.
void GUI_DropAppBindings(GuiApp* app);

// The handlers of `keybindings` and `item`.
void GUI_InstallSoftKeyHandlers(void);

#ifdef __cplusplus
}
#endif
