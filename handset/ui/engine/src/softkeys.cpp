// List items, soft keys with their More keys, sticky soft keys and key
// bindings, as the `keybindings` list of a card makes them.
#include "ui/softkeys.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "lib5347/gui.h"
#include "lib5347/gui_msg.h"
#include "lib5347/phrase_ids.h"
#include "ui/card_view.h"
#include "ui/guilock.h"
#include "ui/listview.h"
#include "ui/markup.h"
#include "ui/surface.h"
#include "ui/text.h"

namespace {

KeyBinding* gBindings[KEY_BINDINGS];

// The item being built and the section it is in.
ListItem* gItem = nullptr;
bool gItemHidden = false;
int gItemType = ITEM_TYPE_NONE;
char gItemFlags[64];
bool gItemHasFlags = false;

// The soft keys put aside by GUI_SaveListItems, and what runs once after
// they are back.
struct SavedKeys {
  bool present;
  uint16_t count;
  ListItem* items[SOFTKEY_SLOTS];
};
SavedKeys gSaved{};
void (*gRestoreCallback)(void) = nullptr;

SoftKeyView* softKeyView() {
  GuiLayer* layer = GUI_Layer(1);
  return layer != nullptr ? static_cast<SoftKeyView*>(layer->view) : nullptr;
}

void freeString(GuiString& s) {
  s.clear();
}

ListItem* moreKey() {
  ListItem* k = GUI_NewItem(GUI_CurrentApp());
  if (k == nullptr) return nullptr;
  char phrase[GUI_PHRASE_MAX];
  k->id.assign("More");
  k->onpick.assign("MORESK");
  k->label.assign(GUI_lookupPhraseByIndex(PH_MORE, phrase));
  return k;
}

void freeBinding(int i) {
  if (gBindings[i] == nullptr) return;
  gBindings[i]->request.clear();
  gBindings[i]->id.clear();
  GUI_free(gBindings[i]);
  gBindings[i] = nullptr;
}

void endItem() {
  ListItem* item = gItem;
  gItem = nullptr;
  if (item == nullptr) return;
  if (gItemHasFlags) {
    item->flags = GUI_ItemFlags(gItemFlags, gItemType == ITEM_TYPE_MENU);
  } else {
    item->flags = 0;
  }
  if (gItemHidden) {
    GUI_FreeItem(item);
    return;
  }
  if (GUI_CardSection() != CARD_SECTION_KEYS) {
    GUI_CardEndItem(item, gItemType);
    return;
  }
  // Only an id that names a key binds it; "KEY_MENU" and the like are soft keys.
  const int index = GUI_KeyNameToIndex(item->id.text());
  if (index >= 0 && index < KEY_BINDINGS) {
    if (gBindings[index] == nullptr) {
      gBindings[index] = static_cast<KeyBinding*>(GUI_malloc(sizeof(KeyBinding)));
    }
    if (gBindings[index] != nullptr) GUI_SetKeyBinding(gBindings[index], item);
    GUI_FreeItem(item);
    return;
  }
  if ((item->flags & 1) != 0) {
    GuiLayer* sticky = GUI_Layer(2);
    StickyKeys_Put(static_cast<StickyKeyView*>(sticky->view), item);
    sticky->owner = nullptr;
    sticky->changed = 1;
    return;
  }
  SoftKeys_Add(static_cast<SoftKeyView*>(GUI_Layer(1)->view), item);
}

int itemHandler(int code, void* arg) {
  auto* text = static_cast<const char*>(arg);
  if (code == XML_ELEMENT_START) {
    if (gItem != nullptr) GUI_FreeItem(gItem);
    gItem = GUI_NewItem(GUI_CurrentApp());
    gItemHidden = false;
    gItemType = ITEM_TYPE_NONE;
    gItemHasFlags = false;
    gItemFlags[0] = '\0';
    return 0;
  }
  if (gItem == nullptr) return 0;
  switch (code) {
    case 255:
      GUI_CardItemType(text, &gItemType);
      break;
    case 254:
      gItem->name.assign(text);
      break;
    case 253:
      gItem->value.assign(text);
      break;
    case 252:
      copyBounded(gItemFlags, text, sizeof gItemFlags);
      gItemHasFlags = true;
      break;
    case 251:
      gItem->onpick.assign(text);
      break;
    case 250:
      gItem->onhilite.assign(text);
      break;
    case 246:
      gItem->id.assign(text);
      break;
    case 245: {
      long n = std::strtol(text, nullptr, 10);
      gItem->maxLength = static_cast<uint8_t>(n > 0 && n < 256 ? n : 0);
      break;
    }
    case 244:
      gItemHidden = std::strtol(text, nullptr, 10) != 0;
      break;
    case 242:
      gItem->onnavup.assign(text);
      break;
    case 241:
      gItem->onnavdown.assign(text);
      break;
    case XML_TEXT:
      GUI_CardItemText(gItem, text);
      break;
    case XML_ELEMENT_END:
      endItem();
      break;
    default:
      break;
  }
  return 0;
}

int keybindingsHandler(int code, void*) {
  if (code == XML_ELEMENT_START) {
    GUI_SetCardSection(CARD_SECTION_KEYS);
    if (gItem != nullptr) {
      GUI_FreeItem(gItem);
      gItem = nullptr;
    }
    GuiLayer* layer = GUI_Layer(1);
    if (layer->reset != nullptr) layer->reset(layer);
    layer->owner = GUI_CurrentApp();
    GUI_ClearKeyBindings(1);
  } else if (code == XML_ELEMENT_END) {
    GUI_SetCardSection(CARD_SECTION_NONE);
    GUI_Layer(1)->changed = 1;
  }
  return 0;
}

}  // namespace

extern "C" {

ListItem* GUI_NewItem(GuiApp* app) {
  auto* item = static_cast<ListItem*>(GUI_malloc(sizeof(ListItem)));
  if (item != nullptr) item->app = app;
  return item;
}

void GUI_FreeItem(ListItem* item) {
  if (item == nullptr) return;
  for (GuiString* s : {&item->id, &item->label, &item->name, &item->value, &item->onpick,
                       &item->onhilite, &item->onnavup, &item->onnavdown}) {
    freeString(*s);
  }
  GUI_free(item);
}

void GUI_CopyItem(ListItem* d, const ListItem* s) {
  if (d == nullptr || s == nullptr) return;
  d->flags = s->flags;
  d->firstLine = s->firstLine;
  d->lastLine = s->lastLine;
  d->app = s->app;
  d->id.assign(s->id.text());
  d->label.assign(s->label.text());
  d->name.assign(s->name.text());
  d->value.assign(s->value.text());
  d->onpick.assign(s->onpick.text());
  d->onhilite.assign(s->onhilite.text());
  d->onnavup.assign(s->onnavup.text());
  d->onnavdown.assign(s->onnavdown.text());
}

uint32_t GUI_ItemFlags(const char* letters, int lineOrMenu) {
  if (letters == nullptr || *letters == '\0') return 3;  // alphanumeric
  uint32_t f = 0;
  for (const char* p = letters; *p != '\0'; ++p) {
    switch (*p) {
      case 'D':
        f |= 0x04;
        break;
      case '-':
        f |= lineOrMenu ? 0x200000 : 0x08;
        break;
      case 'a':
      case 'A':
      case 's':
      case 'S':
        f |= 0x01;
        break;
      case 'n':
      case 'N':
        f |= 0x02;
        break;
      case '*':
        f |= 0x10;
        break;
      case 'c':
      case 'C':
        f |= 0x20;
        break;
      case '.':
        f |= 0x40;
        break;
      case 't':
      case 'T':
        f |= 0x200;
        break;
      case 'e':
      case 'E':
        f |= 0x400;
        break;
      case 'h':
      case 'H':
        f |= 0x800;
        break;
      case 'u':
      case 'U':
      case 'x':
      case 'X':
        f |= 0x1000;
        break;
      case 'p':
      case 'P':
        f |= 0x2000;
        break;
      case '#':
        f |= 0x8000;
        break;
      default:
        break;
    }
  }
  return f;
}

void SoftKeys_Init(GuiLayer* layer) {
  layer->view = GUI_malloc(sizeof(SoftKeyView));
  layer->reset = SoftKeys_Reset;
  layer->key = SoftKeys_Key;
  SoftKeys_Reset(layer);
}

void SoftKeys_Reset(GuiLayer* layer) {
  auto* v = static_cast<SoftKeyView*>(layer->view);
  layer->rebuilt = 1;
  if (v == nullptr) return;
  v->hold = 0;
  v->count = 0;
  for (ListItem*& item : v->items) {
    GUI_FreeItem(item);
    item = nullptr;
  }
}

void GUI_SaveListItems(void) {
  SoftKeyView* v = softKeyView();
  if (v == nullptr) return;
  hs::ui::GuiLockGuard lock;
  for (int i = 0; i < SOFTKEY_SLOTS; ++i) {
    ListItem*& copy = gSaved.items[i];
    if (v->items[i] == nullptr) {
      GUI_FreeItem(copy);
      copy = nullptr;
      continue;
    }
    if (copy == nullptr) copy = GUI_NewItem(v->items[i]->app);
    GUI_CopyItem(copy, v->items[i]);
  }
  gSaved.count = v->count;
  gSaved.present = true;
}

void GUI_RestoreListItems(void) {
  SoftKeyView* v = softKeyView();
  if (v == nullptr || !gSaved.present) return;
  void (*callback)(void) = nullptr;
  {
    hs::ui::GuiLockGuard lock;
    // The saved copies become the layer's items.
    for (int i = 0; i < SOFTKEY_SLOTS; ++i) {
      GUI_FreeItem(v->items[i]);
      v->items[i] = gSaved.items[i];
      gSaved.items[i] = nullptr;
    }
    v->count = gSaved.count;
    gSaved.count = 0;
    gSaved.present = false;
    callback = gRestoreCallback;
    gRestoreCallback = nullptr;
  }
  if (callback != nullptr) callback();
  GUI_RequestRedraw(1);
}

int GUI_HasSavedListItems(void) {
  return gSaved.present ? 1 : 0;
}

void GUI_SetRestoreCallback(void (*callback)(void)) {
  gRestoreCallback = callback;
}

void GUI_DropSavedListItems(void) {
  hs::ui::GuiLockGuard lock;
  for (ListItem*& item : gSaved.items) {
    GUI_FreeItem(item);
    item = nullptr;
  }
  gSaved.count = 0;
  gSaved.present = false;
  gRestoreCallback = nullptr;
}

void GUI_AddMoreSoftKeys(SoftKeyView* v) {
  if (v == nullptr || v->count + 2 > SOFTKEY_SLOTS || v->count < 9) return;
  for (int i = v->count - 1; i >= 9; --i) v->items[i + 2] = v->items[i];
  v->items[9] = moreKey();
  v->items[10] = moreKey();
  v->count = static_cast<uint16_t>(v->count + 2);
}

void SoftKeys_Add(SoftKeyView* v, ListItem* item) {
  if (v == nullptr || item == nullptr) {
    GUI_FreeItem(item);
    return;
  }
  if (v->count == 10) GUI_AddMoreSoftKeys(v);
  if (v->count >= SOFTKEY_SLOTS) {
    GUI_FreeItem(item);
    return;
  }
  v->items[v->count++] = item;
}

int SoftKey_IsEditKey(const char* onpick) {
  if (onpick == nullptr) return 0;
  if (std::strcmp(onpick, "event=KEY_DELETE") == 0) return 1;
  static const char kPrefix[] = "event=URL&amp;url=SoftKey:";
  if (std::strncmp(onpick, kPrefix, sizeof kPrefix - 1) != 0) return 0;
  const char* rest = onpick + sizeof kPrefix - 1;
  return std::strncmp(rest, "<<", 2) == 0 || std::strncmp(rest, "\x1E\x1E", 2) == 0;
}

int SoftKey_MergeQuery(const SoftKeyView* v, int index, GuiString* out) {
  if (out == nullptr) return 0;
  out->clear();
  if (v == nullptr || index < 0 || index >= v->count || v->items[index] == nullptr) return 0;
  const ListItem* key = v->items[index];
  out->assign(key->onpick.text());
  const ListView* list = GUI_ListView();
  if (list == nullptr || list->cursor == 0 || list->cursor > list->itemCount) return 0;
  const ListItem* row = list->items[list->cursor - 1];
  if (row == nullptr) return 0;
  static const char kQuery[] = "event=URL&amp;url=QueryStringParam:";
  static const char kHttp[] = "event=URL&amp;url=http:";
  auto starts = [](const char* text, const char* prefix) {
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
  };
  const char* rowText = row->onpick.text();
  const char* keyText = key->onpick.text();
  std::string merged;
  if (starts(rowText, kQuery) && starts(keyText, kHttp)) {
    merged = std::string(keyText) + "&amp;" + (rowText + sizeof kQuery - 1);
  } else if (starts(keyText, kQuery) && starts(rowText, kHttp)) {
    merged =
        std::string(rowText) + "&amp;" + std::string(keyText + sizeof kQuery - 1).substr(0, 31);
  } else {
    return 0;
  }
  out->assign(merged.c_str());
  return 1;
}

void StickyKeys_Init(GuiLayer* layer) {
  layer->view = GUI_malloc(sizeof(StickyKeyView));
}

void StickyKeys_Put(StickyKeyView* v, ListItem* item) {
  if (v == nullptr) {
    GUI_FreeItem(item);
    return;
  }
  int slot = -1;
  for (int i = 0; i < STICKY_SLOTS && slot < 0; ++i) {
    if (v->items[i] != nullptr && std::strcmp(v->items[i]->id.text(), item->id.text()) == 0)
      slot = i;
  }
  for (int i = 0; i < STICKY_SLOTS && slot < 0; ++i) {
    if (v->items[i] == nullptr) slot = i;
  }
  if (slot < 0) slot = 0;
  GUI_FreeItem(v->items[slot]);
  v->items[slot] = item;
}

KeyBinding* GUI_KeyBinding(int index) {
  return index >= 0 && index < KEY_BINDINGS ? gBindings[index] : nullptr;
}

void GUI_SetKeyBinding(KeyBinding* b, const ListItem* item) {
  if (b == nullptr || item == nullptr) return;
  b->app = item->app;
  b->flags = static_cast<uint16_t>(item->flags);
  b->id.assign(item->id.text());
  b->request.assign(item->onpick.text());
}

void GUI_SoftKeyFromItem(int index, const ListItem* item) {
  if (index < 0 || index >= KEY_BINDINGS || item == nullptr) return;
  if (gBindings[index] == nullptr) {
    gBindings[index] = static_cast<KeyBinding*>(GUI_malloc(sizeof(KeyBinding)));
  }
  if (gBindings[index] != nullptr) GUI_SetKeyBinding(gBindings[index], item);
}

void GUI_ClearKeyBindings(int keepSticky) {
  for (int i = 0; i < KEY_BINDINGS; ++i) {
    if (gBindings[i] != nullptr && !(keepSticky && (gBindings[i]->flags & 1) != 0)) freeBinding(i);
  }
}

void GUI_DropAppBindings(GuiApp* app) {
  for (int i = 0; i < KEY_BINDINGS; ++i) {
    if (gBindings[i] != nullptr && gBindings[i]->app == app) freeBinding(i);
  }
  GuiLayer* sticky = GUI_Layer(2);
  auto* v = static_cast<StickyKeyView*>(sticky->view);
  if (v == nullptr) return;
  for (ListItem*& item : v->items) {
    if (item != nullptr && item->app == app) {
      GUI_FreeItem(item);
      item = nullptr;
      GUI_RequestRedraw(0);
    }
  }
}

void GUI_InstallSoftKeyHandlers(void) {
  XML_SetHandler(18, itemHandler);
  XML_SetHandler(21, keybindingsHandler);
}

}  // extern "C"
