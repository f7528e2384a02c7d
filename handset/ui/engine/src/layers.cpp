// The view layers other than the soft keys: the background with its main-menu
// highlight and card timers, the list view's life cycle, the overlay, the
// status items and the screen hash.
#include <cstring>

#include "lib5347/gui.h"
#include "lib5347/gui_msg.h"
#include "lib5347/util.h"
#include "ui/card_elements.h"
#include "ui/engine_state.h"
#include "ui/guilock.h"
#include "ui/image.h"
#include "ui/inline.h"
#include "ui/listview.h"
#include "ui/skin.h"
#include "ui/surface.h"
#include "ui/text.h"
#include "upcalls.h"

namespace {

int gLayoutWidth = GUI_SCREEN_W;
bool gHighlightShown = false;

ListView* view(GuiLayer* layer) {
  return layer != nullptr ? static_cast<ListView*>(layer->view) : nullptr;
}

void Background_Reset(GuiLayer* layer) {
  if (auto* v = static_cast<BackgroundView*>(layer->view))
    std::memset(v->lines, 0, sizeof v->lines);
  Inline_Clear(layer);
  layer->rebuilt = 1;
}

void Background_Update(GuiLayer* layer) {
  layer->rebuilt = 0;
}

void Overlay_Reset(GuiLayer* layer) {
  Inline_Clear(layer);
}

}  // namespace

extern "C" {

int GUI_LayoutWidth(void) {
  return gLayoutWidth;
}
void GUI_SetLayoutWidth(int width) {
  gLayoutWidth = width;
}
int GUI_RowsPerPage(void) {
  return ROWS_PER_PAGE;
}

uint32_t GUI_HashTextN(const char* text, int length) {
  uint32_t h = 0xA5C3960F;
  const auto* p = reinterpret_cast<const uint8_t*>(text);
  for (int i = 0; p != nullptr && i < length; ++i) {
    h ^= p[i];
    h = (h << 7) | (h >> 25);
  }
  return h;
}

ListView* GUI_ListView(void) {
  return view(GUI_Layer(3));
}

BackgroundView* GUI_BackgroundView(void) {
  GuiLayer* l = GUI_Layer(0);
  return l != nullptr ? static_cast<BackgroundView*>(l->view) : nullptr;
}

void Background_Init(GuiLayer* layer) {
  if (layer->view == nullptr) layer->view = GUI_malloc(sizeof(BackgroundView));
  auto* v = static_cast<BackgroundView*>(layer->view);
  if (v != nullptr) v->lineMenuFirst = v->lineMenuCount = LINE_NONE;
  layer->reset = Background_Reset;
  layer->update = Background_Update;
  layer->key = Background_Key;
}

int Background_Key(GuiLayer*, int value, uint32_t) {
  const GuiTaskState* st = GUI_TaskState();
  const char* picture = nullptr;
  switch (value) {
    case 18:
      picture = "highlight_directory.png";
      break;
    case 19:
      picture = "highlight_settings.png";
      break;
    case 20:
      if (st->registered) picture = "highlight_globe.png";
      break;
    case 21:
      if (st->registered)
        picture = st->idleScreenFlag1 && st->idleScreenFlag2 ? "highlight_phone.png" : "highlight_lines.png";
      break;
    case 29:
      if (st->registered) picture = "highlight_help.png";
      break;
    case GUIMSG_TICK_SECOND:
      GUI_CardTimersTick();
      break;
    default:
      break;
  }
  ListView* lv = GUI_ListView();
  if (picture != nullptr && st->idleShowing && (lv == nullptr || lv->lines == nullptr)) {
    if (PixelMap* m = BMP_GetImageMapByURL(picture)) {
      GUI_BlitAlpha(0, 43, m->pixels, m->height, m->width, m->rowBytes, GUI_GetSurface(1),
                    m->alpha ? 1 : 0);
      IMG_Release(m);
      GUI_ComposeScreen();
      gHighlightShown = true;
      NU_Sleep(30);
      gHighlightShown = false;
      GUI_RequestRedraw(0);
    }
  }
  return 0;
}

void Overlay_Init(GuiLayer* layer) {
  if (layer->view == nullptr) layer->view = GUI_malloc(sizeof(OverlayView));
  layer->reset = Overlay_Reset;
}

void ListView_Init(GuiLayer* layer) {
  if (layer->view == nullptr) layer->view = GUI_malloc(sizeof(ListView));
  ListView* v = view(layer);
  if (v != nullptr) v->lineMenuFirst = v->lineMenuCount = LINE_NONE;
  layer->reset = ListView_Reset;
  layer->update = ListView_Update;
  layer->key = ListView_Key;
  GUI_RegisterApp(ListView_HandleEvent);
}

void GUI_ClearListView(GuiLayer* layer) {
  ListView* v = view(layer);
  if (v == nullptr) return;
  v->background.clear();
  v->title.clear();
  v->prompt.clear();
  v->onhilite.clear();
  if (v->lines != nullptr && !hs::ui::upcall::xmlIsSharedLineBuffer(v->lines)) GUI_free(v->lines);
  v->lines = nullptr;
  v->lineCapacity = 0;
  Inline_Clear(layer);
  for (int i = 0; i < LIST_ITEMS_MAX; ++i) {
    GUI_FreeItem(v->items[i]);
    v->items[i] = nullptr;
  }
  v->itemCount = 0;
}

void ListView_Reset(GuiLayer* layer) {
  ListView* v = view(layer);
  if (v == nullptr) return;
  if (v->itemCount < 2) {
    v->savedCursor = 1;
    v->savedFirstLine = 0;
  } else {
    v->savedCursor = v->cursor;
    v->savedFirstLine = v->firstVisible;
  }
  layer->rebuilt = 1;
  v->digitTimer = 0;
  v->cursor = 0;
  v->firstMenuRow = 0;
  v->flags = 0;
  v->firstVisible = 0;
  v->cursorLine = 0;
  v->lineCount = 0;
  GUI_ClearListView(layer);
  v->itemCount = 0;
  if (GuiSurface* column = GUI_GetSurface(6)) column->left = column->right;
}

void ListView_Update(GuiLayer* layer) {
  ListView* v = view(layer);
  if (v == nullptr || !layer->rebuilt) return;
  layer->rebuilt = 0;
  if (v->lines != nullptr && v->itemCount > 1) {
    const char* first = v->lines[0];
    const auto* u = reinterpret_cast<const uint8_t*>(first);
    uint32_t h;
    if (u[0] == 0x80 && u[1] == 0x84 && v->items[0] != nullptr) {
      const char* label = v->items[0]->label.text();
      h = GUI_HashTextN(label, static_cast<int>(strlen(label)));
    } else {
      h = GUI_HashTextN(first, static_cast<int>(strnlen(first, LINE_BYTES)));
    }
    const char* title = v->title.text();
    h ^= GUI_HashTextN(title, static_cast<int>(strlen(title)));
    if ((v->flags & LV_FRAME) != 0 || h == v->screenHash) {
      v->cursor = v->savedCursor <= v->itemCount ? v->savedCursor : v->itemCount;
      const int last = v->lineCount > 0 ? v->lineCount - 1 : 0;
      v->firstVisible = static_cast<uint16_t>(v->savedFirstLine <= last ? v->savedFirstLine : last);
      v->cursorLine = static_cast<uint16_t>(v->cursor > 0 ? v->cursor - 1 : 0);
    } else {
      v->screenHash = h;
      v->savedCursor = 0;
      v->savedFirstLine = 0;
    }
  }
  if (v->cursor == 0 && v->itemCount > 0 && v->items[0] != nullptr &&
      v->items[0]->firstLine <= ROWS_PER_PAGE - 1) {
    v->cursor = 1;
  }
  if (v->cursor > 0 && v->cursor <= v->itemCount && v->items[v->cursor - 1] != nullptr) {
    ListItem* item = v->items[v->cursor - 1];
    // A directory screen built again around a moved cursor shows its row,
    // wherever the same screen was scrolled to before.
    if (v->contactCursor != 0) {
      if (item->firstLine < v->firstVisible) {
        v->firstVisible = item->firstLine;
      } else if (item->lastLine >= v->firstVisible + ROWS_PER_PAGE) {
        v->firstVisible = static_cast<uint16_t>(item->lastLine - ROWS_PER_PAGE + 1);
      }
      v->cursorLine = static_cast<uint16_t>(v->cursor - 1);
    }
    if (!item->onhilite.isEmpty()) {
      GUI_PostRequest(item->app, item->onhilite.text(), item->name.text(), item->value.text(),
                      nullptr);
    }
  } else if (!v->onhilite.isEmpty()) {
    GUI_PostRequest(layer->owner, v->onhilite.text(), nullptr, nullptr, nullptr);
  }
}

void postStatusItem(int level, int id, int mask, int duration, int value, const char* text) {
  StatusItem item{};
  item.level = static_cast<uint8_t>(level);
  item.value = static_cast<uint8_t>(value);
  item.duration = static_cast<uint16_t>(duration);
  item.id = id;
  item.mask = mask;
  if (text != nullptr) copyBounded(item.text, text, sizeof item.text);
  hs::ui::GuiLockGuard lock;
  Status_Queue(&item);
}

void postStatusLevel0(const char* text) {
  postStatusItem(0, 0, static_cast<int>(0xFFFF0000u), 0, 0, text);
}
void postConnectStatus(const char* text) {
  postStatusItem(1, 0, static_cast<int>(0xFFFF0000u), 0, 0, text);
}
void postStatusLevel1(const char* text) {
  postStatusItem(1, 0, static_cast<int>(0xFFFF0000u), 0, 0, text);
}
void postConnectStatusEmpty(void) {
  postStatusItem(1, 0, static_cast<int>(0xFFFF0000u), 0, 0, nullptr);
}
void postStatusLevel4(int id, const char* text) {
  postStatusItem(4, id, static_cast<int>(0xFFFF0000u), 0, 0, text);
}
void postStatusText(int id, int duration, const char* text) {
  postStatusItem(5, id, static_cast<int>(0xFFFFFFFFu), duration, 0, text);
}

const char* currentStatusText(void) {
  const StatusItem* top = Status_Top();
  return top != nullptr ? top->text : "";
}

}  // extern "C"
