// Inline elements: the pool, the per-layer lists matched again on every
// redraw (so animation frames, blink phases and the focused entry survive),
// the operation table of the nine kinds and their drawing.
#include "ui/inline.h"

#include <syslog.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "inline_records.h"
#include "lib5347/gui.h"
#include "lib5347/gui_msg.h"
#include "lib5347/shrec.h"
#include "ui/color.h"
#include "ui/engine_state.h"
#include "ui/fontdrv.h"
#include "ui/guilock.h"
#include "ui/image.h"
#include "ui/listview.h"
#include "ui/skin.h"
#include "ui/skin_pictures.h"
#include "ui/text.h"
#include "ui/textentry.h"
#include "upcalls.h"

using hs::ui::gCallTimers;
using hs::ui::gDeviceNames;

namespace {

constexpr int kPoolBlock = 30;

InlineElement gStaticPool[kPoolBlock];
InlineElement* gFree = nullptr;
bool gPoolReady = false;

GuiLayer* gDrawing = nullptr;
// While the elements of a layer draw, the sequences inside a row's label
// place their elements too; rows, entries and hyper rows never nest.
bool gDrawingElements = false;
uint8_t gImageAlign[256];

struct IconState {
  uint16_t frame;
  uint16_t ticks;
  uint8_t visible;
  uint16_t* saved;  // pixels under an animated alpha icon, plane rows as stored
  int savedX, savedY, savedW, savedH;
};

// The plane window (screen coordinates, clipped) under an icon of w x h at
// (x, y) of the surface; false when nothing of it is on the screen.
bool iconWindow(const GuiSurface* sf, int x, int y, int w, int h, int* sx, int* sy, int* cw,
                int* ch) {
  *sx = x + sf->left;
  *sy = y + sf->top;
  const int x0 = std::max(0, *sx), y0 = std::max(0, *sy);
  const int x1 = std::min(GUI_SCREEN_W, *sx + w), y1 = std::min(GUI_SCREEN_H, *sy + h);
  if (x0 >= x1 || y0 >= y1) return false;
  *sx = x0;
  *sy = y0;
  *cw = x1 - x0;
  *ch = y1 - y0;
  return true;
}

// Keeps the pixels an animated alpha icon will cover, so that each new frame
// is blended over the background and not over the frame before.
void saveUnder(IconState* s, const GuiSurface* sf, int x, int y, int w, int h) {
  int sx = 0, sy = 0, cw = 0, ch = 0;
  if (sf == nullptr || sf->plane == nullptr || !iconWindow(sf, x, y, w, h, &sx, &sy, &cw, &ch)) {
    s->savedW = s->savedH = 0;
    return;
  }
  if (s->saved == nullptr || s->savedW * s->savedH < cw * ch) {
    GUI_free(s->saved);
    s->saved = static_cast<uint16_t*>(GUI_malloc(sizeof(uint16_t) * cw * ch));
    if (s->saved == nullptr) {
      s->savedW = s->savedH = 0;
      return;
    }
  }
  const uint8_t* pixels = GUI_PlanePixels(sf->plane);
  for (int row = 0; row < ch; ++row)
    std::memcpy(s->saved + row * cw, pixels + (sy + row) * GUI_ROW_BYTES + 2 * sx, 2u * cw);
  s->savedX = sx;
  s->savedY = sy;
  s->savedW = cw;
  s->savedH = ch;
}

void restoreUnder(const IconState* s, const GuiSurface* sf) {
  if (s->saved == nullptr || s->savedW == 0 || sf == nullptr || sf->plane == nullptr) return;
  uint8_t* pixels = GUI_PlanePixels(sf->plane);
  for (int row = 0; row < s->savedH; ++row)
    std::memcpy(pixels + (s->savedY + row) * GUI_ROW_BYTES + 2 * s->savedX,
                s->saved + row * s->savedW, 2u * s->savedW);
}

void fillPool(InlineElement* block, int n) {
  for (int i = 0; i < n; ++i) {
    block[i].next = gFree;
    gFree = &block[i];
  }
}

InlineElement* takeElement() {
  hs::ui::GuiLockGuard lock;
  if (!gPoolReady) {
    fillPool(gStaticPool, kPoolBlock);
    gPoolReady = true;
  }
  if (gFree == nullptr) {
    auto* block = static_cast<InlineElement*>(GUI_malloc(sizeof(InlineElement) * kPoolBlock));
    if (block == nullptr) return nullptr;
    fillPool(block, kPoolBlock);
  }
  InlineElement* e = gFree;
  gFree = e->next;
  std::memset(static_cast<void*>(e), 0, sizeof *e);
  return e;
}

void giveElement(InlineElement* e) {
  hs::ui::GuiLockGuard lock;
  e->next = gFree;
  gFree = e;
}

// A look-up: the cache keeps the picture (releasing would evict it).
int pictureWidth(const char* name) {
  PixelMap* m = BMP_GetImageMapByURL(name);
  return m != nullptr ? m->width : 0;
}

// --- kind 1: call timer ---------------------------------------------------

void timerCreate(InlineElement* e) {
  if (e->first > CALL_TIMER_SLOTS - 1) e->first = 0;
}

void timerDraw(InlineElement* e) {
  CallTimerSlot& s = gCallTimers[e->first];
  const time_t now = GUI_CurrentTime();
  if (static_cast<time_t>(s.start) > now) s.start = static_cast<uint32_t>(now);
  const long elapsed = static_cast<long>(now - static_cast<time_t>(s.start));
  char text[48];
  const int offset = GUI_TaskState()->idleAppDisplayOffset;
  const char* prefix = offset == 0 ? " " : "";
  if (elapsed >= 3600) {
    std::snprintf(text, sizeof text, "%s%02ld:%02ld", prefix, elapsed / 3600, (elapsed / 60) % 60);
  } else {
    std::snprintf(text, sizeof text, "%s%02ld:%02ld", prefix, elapsed / 60, elapsed % 60);
  }
  Skin_DrawPicture("timerbkgnd.png", e->x, e->y, e->surface, 0);
  const int saved = FNT_CurrentSize();
  FNT_SelectSize(0);
  GUI_DrawText(text, 255, static_cast<int>(e->fg), static_cast<int>(e->bg), e->x + offset, e->y,
               e->surface);
  FNT_SelectSize(saved);
}

int timerMessage(InlineElement* e, int value, uint32_t) {
  if (value != GUIMSG_TICK_SECOND) return 0;
  timerDraw(e);
  return 1;
}

void timerDestroy(InlineElement* e) {
  CallTimerSlot& s = gCallTimers[e->first % CALL_TIMER_SLOTS];
  std::memset(&s, 0, sizeof s);
}

int timerWidth(int, int) {
  return pictureWidth("timerbkgnd.png");
}

// --- kind 2: icon ---------------------------------------------------------

const hs::skin::BuiltinIcon* builtin(int index) {
  size_t n = 0;
  const hs::skin::BuiltinIcon* icons = hs::skin::builtinIcons(&n);
  return index >= 0 && static_cast<size_t>(index) < n ? &icons[index] : nullptr;
}

void iconCreate(InlineElement* e) {
  auto* s = static_cast<IconState*>(GUI_malloc(sizeof(IconState)));
  if (s != nullptr) {
    std::memset(s, 0, sizeof *s);
    s->visible = 1;
  }
  e->state = s;
}

int iconFrames(const InlineElement* e, int* delay) {
  if (e->second > 15) {
    *delay = e->second & 7;
    return e->second >> 3;
  }
  if (e->second == 2 || e->second == 0) {
    if (const auto* b = builtin(e->first & 0x7F)) {
      *delay = b->delay;
      return b->frames;
    }
  }
  *delay = 1;
  return 1;
}

// A full draw (fresh) saves what an animated alpha icon covers; an animation
// step puts it back under the new frame.
void iconPaint(InlineElement* e, bool fresh) {
  auto* s = static_cast<IconState*>(e->state);
  if (s == nullptr) return;
  if (e->second == 1) {
    const DeviceNameSlot& d = gDeviceNames[(e->first & 0x7F) % DEVICE_NAME_SLOTS];
    if (s->visible)
      GUI_DrawText(d.name, 255, static_cast<int>(e->fg), static_cast<int>(e->bg), e->x, e->y,
                   e->surface);
    return;
  }
  const char* name = nullptr;
  PixelMap* m = nullptr;
  if (e->second == 2 || e->second == 0) {
    if (const auto* b = builtin(e->first & 0x7F)) name = b->picture;
    if (name != nullptr) m = BMP_GetImageMapByURL(name);
  } else {
    m = IMG_GetById(e->first);
  }
  if (m == nullptr) return;
  int delay = 1;
  const int frames = std::max(1, iconFrames(e, &delay));
  const int w = m->width / frames;
  const int frame = s->frame % frames;
  int y = e->y;
  if (e->surface == GUI_GetSurface(2) && m->height < GUI_LineHeight())
    y += (GUI_LineHeight() - m->height) / 2;
  const int px = m->alpha ? 3 : 2;
  if (m->alpha && frames >= 2) {
    if (fresh)
      saveUnder(s, e->surface, e->x, y, w, m->height);
    else
      restoreUnder(s, e->surface);
  }
  GUI_BlitAlpha(e->x, y, m->pixels + frame * w * px, m->height, w, m->rowBytes, e->surface,
                m->alpha ? 1 : 0);
}

void iconDraw(InlineElement* e) {
  iconPaint(e, true);
}

int iconMessage(InlineElement* e, int value, uint32_t) {
  if (value != GUIMSG_TICK_100MS) return 0;
  auto* s = static_cast<IconState*>(e->state);
  if (s == nullptr) return 0;
  if (e->second == 1) {
    const DeviceNameSlot& d = gDeviceNames[(e->first & 0x7F) % DEVICE_NAME_SLOTS];
    if (d.interval == 0) return 0;
    if (++s->ticks >= d.interval) {
      s->ticks = 0;
      s->visible = !s->visible;
    }
  } else {
    int delay = 1;
    const int frames = iconFrames(e, &delay);
    if (frames < 2) return 0;
    if (delay < 1) delay = 1;
    if (++s->ticks >= delay) {
      s->ticks = 0;
      s->frame = static_cast<uint16_t>((s->frame + 1) % frames);
    }
  }
  iconPaint(e, false);
  return 1;
}

void iconDestroy(InlineElement* e) {
  auto* s = static_cast<IconState*>(e->state);
  if (s != nullptr) GUI_free(s->saved);
  GUI_free(s);
  e->state = nullptr;
  if (e->second == 1) {
    DeviceNameSlot& d = gDeviceNames[(e->first & 0x7F) % DEVICE_NAME_SLOTS];
    if (d.uses > 0) --d.uses;
  }
}

int iconWidth(int first, int second) {
  if (second == 1) return GUI_TextWidth(gDeviceNames[(first & 0x7F) % DEVICE_NAME_SLOTS].name, 0);
  InlineElement probe{};
  probe.first = static_cast<uint8_t>(first);
  probe.second = static_cast<uint8_t>(second);
  int delay = 1;
  const int frames = std::max(1, iconFrames(&probe, &delay));
  if (second == 2 || second == 0) {
    const auto* b = builtin(first & 0x7F);
    return b != nullptr ? pictureWidth(b->picture) / frames : 0;
  }
  PixelMap* m = IMG_GetById(static_cast<uint8_t>(first));
  return m != nullptr ? m->width / frames : 0;
}

// --- kind 3: slider -------------------------------------------------------

void sliderCreate(InlineElement* e) {
  if (e->first > 100) e->first = 100;
}

void sliderDraw(InlineElement* e) {
  Skin_DrawPicture("v_scale.png", e->x, e->y + 10, e->surface, 0);
  const int max = e->second;
  if (max == 0) return;
  const int value = std::min<int>(e->first, max);
  PixelMap* scale = BMP_GetImageMapByURL("v_scale.png");
  PixelMap* knob = BMP_GetImageMapByURL("v_button.png");
  if (scale != nullptr && knob != nullptr) {
    const int free = std::max(0, scale->height - knob->height);
    const int y = e->y + 10 + free - free * value / max;
    Skin_DrawPicture("v_button.png", e->x + (scale->width - knob->width) / 2, y, e->surface, 0);
  }
  GUI_RequestRedraw(255);
}

int sliderWidth(int, int) {
  return pictureWidth("v_button.png");
}

// --- kind 4: list row -----------------------------------------------------

// The line feed or terminator that ends the row line at p.
const char* rowLineEnd(const char* p) {
  while (*p != '\0' && *p != '\n') {
    const auto* u = reinterpret_cast<const uint8_t*>(p);
    p += u[0] == 0x80 && u[1] && u[2] && u[3] ? 4 : 1;
  }
  return p;
}

ListItem* rowItem(const InlineElement* e) {
  ListView* v = GUI_ListView();
  if (v == nullptr || e->first >= v->itemCount) return nullptr;
  return v->items[e->first];
}

void rowCreate(InlineElement*) {
  GUI_UpdateMenuText(0);
}

void rowDraw(InlineElement* e) {
  ListView* v = GUI_ListView();
  ListItem* item = rowItem(e);
  if (v == nullptr || item == nullptr) return;
  // The row's line of the label (a sequence's parameter bytes may look like
  // a line feed).
  const char* label = item->label.text();
  for (int r = 0; r < e->second && label != nullptr; ++r) {
    label = rowLineEnd(label);
    label = *label == '\n' ? label + 1 : nullptr;
  }
  if (label == nullptr) return;
  char line[LIST_ITEM_LABEL_MAX];
  size_t n = static_cast<size_t>(rowLineEnd(label) - label);
  if (n >= sizeof line) n = sizeof line - 1;
  std::memcpy(line, label, n);
  line[n] = '\0';
  const bool lineRow = v->lineMenuFirst != LINE_NONE && e->first >= v->lineMenuFirst;
  const bool cursor = v->cursor == e->first + 1 && (v->flags & LV_NO_HIGHLIGHT) == 0;
  const int fg = cursor ? GUI_COLOR_WHITE : GUI_COLOR_MENUTEXT;
  const int bg = static_cast<int>(e->bg);
  const int saved = FNT_CurrentSize();
  FNT_SelectSize(0);
  if (lineRow) {
    static const int kColumns[] = {176, 20, 98, 176};
    const int column = kColumns[v->layout & 3];
    GUI_ShortenTextFront(line, column, 0);
    const int w = GUI_TextWidth(line, 0);
    GUI_DrawText(line, 255, fg, bg, GUI_SCREEN_W - w - 2, e->y, e->surface);
  } else {
    int x = e->x;
    if ((item->flags & 0x1000) == 0) {
      char number[8];
      std::snprintf(number, sizeof number, "%d", e->first + 1);
      const int nw = GUI_TextWidth(number, 0);
      if (e->second == 0) GUI_DrawText(number, 255, fg, bg, x, e->y, e->surface);
      x += nw + 3;
    }
    GUI_DrawText(line, 255, fg, bg, x, e->y, e->surface);
  }
  FNT_SelectSize(saved);
}

int rowWidth(int, int) {
  return GUI_LayoutWidth();
}

// --- kind 5: text entry ---------------------------------------------------

void entryCreate(InlineElement* e) {
  e->state = TextEntry_Create(rowItem(e));
}
void entryFrameStart(InlineElement* e) {
  TextEntry_FrameStart(static_cast<TextEntry*>(e->state));
}
void entryDraw(InlineElement* e) {
  ListView* v = GUI_ListView();
  TextEntryPlace place{};
  place.surface = e->surface;
  place.x = e->x;
  place.y = e->y;
  place.width = 0;  // to the surface's right edge
  place.fg = static_cast<int>(e->fg);
  place.bg = static_cast<int>(e->bg);
  place.atCursor = v != nullptr && v->cursor == e->first + 1;
  place.layoutType = v != nullptr ? v->layout : 0;
  TextEntry_Draw(static_cast<TextEntry*>(e->state), &place);
}
int entryMessage(InlineElement* e, int value, uint32_t word) {
  return TextEntry_Key(static_cast<TextEntry*>(e->state), value, word);
}
void entryDestroy(InlineElement* e) {
  TextEntry_Destroy(static_cast<TextEntry*>(e->state));
  e->state = nullptr;
}
int entryWidth(int first, int second) {
  return TextEntry_Width(first, second);
}

// --- kind 7: image slice --------------------------------------------------

void sliceDraw(InlineElement* e) {
  PixelMap* m = IMG_GetById(e->first);
  if (m == nullptr) return;
  const int lh = GUI_LineHeight();
  const int top = e->second * lh;
  const int screenY = e->y + (e->surface != nullptr ? e->surface->top : 0);
  if (top >= m->height || screenY >= GUI_SCREEN_H - lh) return;
  const int align = gImageAlign[e->first];
  const int x = align == 1   ? (GUI_SCREEN_W - m->width) / 2
                : align == 2 ? GUI_SCREEN_W - m->width
                             : e->x;
  const int rows = std::min(lh, m->height - top);
  GUI_BlitAlpha(x, e->y, m->pixels + top * m->rowBytes, rows, m->width, m->rowBytes, e->surface,
                m->alpha ? 1 : 0);
}

int sliceWidth(int first, int) {
  PixelMap* m = IMG_GetById(static_cast<uint8_t>(first));
  return m != nullptr ? m->width : 0;
}

void sliceCreate(InlineElement*) {}

// --- kind 8: date ---------------------------------------------------------

void dateCreate(InlineElement* e) {
  e->state = GUI_FindDateRecord(e->first);
}

void dateFrameStart(InlineElement* e) {
  if (auto* d = static_cast<DateRecord*>(e->state)) d->shown[0] = '\0';
}

// Draws when the text changed; returns whether it did.
int dateRender(InlineElement* e) {
  auto* d = static_cast<DateRecord*>(e->state);
  if (d == nullptr) return 0;
  char text[DATE_TEXT_MAX + 1];
  GUI_FormatDate(d->value, d->pattern, text, sizeof text);
  if (std::strcmp(text, d->shown) == 0) return 0;
  const bool before = d->shown[0] != '\0';
  copyBounded(d->shown, text, sizeof d->shown);
  if (before) {
    GUI_RequestRedraw(0);
    GuiSurface* list = GUI_GetSurface(2);
    if (list != nullptr && list->right > list->left) GUI_RequestRedraw(3);
  }
  const int saved = FNT_CurrentSize();
  FNT_SelectSize(2);
  GUI_DrawText(text, 255, static_cast<int>(e->fg), static_cast<int>(e->bg), e->x, e->y, e->surface);
  FNT_SelectSize(saved);
  return 1;
}

void dateDraw(InlineElement* e) {
  dateRender(e);
}

int dateMessage(InlineElement* e, int value, uint32_t) {
  auto* d = static_cast<DateRecord*>(e->state);
  if (value != GUIMSG_TICK_SECOND || d == nullptr || !d->live) return 0;
  return dateRender(e);
}

void dateDestroy(InlineElement* e) {
  e->state = nullptr;
}

int dateWidth(int first, int) {
  DateRecord* d = GUI_FindDateRecord(first & 0x7F);
  if (d == nullptr) return 0;
  char text[DATE_TEXT_MAX + 1];
  GUI_FormatDate(d->value, d->pattern, text, sizeof text);
  return GUI_TextWidth(text, 0);
}

void nothing(InlineElement*) {}
int noMessage(InlineElement*, int, uint32_t) {
  return 0;
}
int zeroWidth(int, int) {
  return 0;
}

const InlineOps kOps[INLINE_KINDS] = {
    {nullptr, nullptr, nullptr, nullptr, nullptr, zeroWidth},
    {timerCreate, nothing, timerDraw, timerMessage, timerDestroy, timerWidth},
    {iconCreate, nothing, iconDraw, iconMessage, iconDestroy, iconWidth},
    {sliderCreate, nothing, sliderDraw, noMessage, nothing, sliderWidth},
    {rowCreate, nothing, rowDraw, noMessage, nothing, rowWidth},
    {entryCreate, entryFrameStart, entryDraw, entryMessage, entryDestroy, entryWidth},
    {nullptr, nullptr, nullptr, nullptr, nullptr, zeroWidth},
    {sliceCreate, nothing, sliceDraw, noMessage, nothing, sliceWidth},
    {dateCreate, dateFrameStart, dateDraw, dateMessage, dateDestroy, dateWidth},
};

int kindOf(int code) {
  return code >= 0x81 && code <= 0x88 ? code - 0x80 : 0;
}

void normalise(int kind, int* first, int* second) {
  const bool keepFirst = kind == 7 || (kind == 2 && (*second > 15 || *second == 2 || *second == 0));
  if (!keepFirst) *first &= 0x7F;
  const bool keepSecond = kind == 2;
  if (!keepSecond) *second &= 0x7F;
}

bool needsTicks(const InlineElement* e) {
  if (e->kind == 2) {
    if (e->second == 1 || e->second > 15) return true;
    if (e->second == 2 || e->second == 0) {
      const auto* b = builtin(e->first & 0x7F);
      return b != nullptr && b->frames > 1;
    }
    return false;
  }
  if (e->kind == 5) {
    ListItem* item = rowItem(e);
    return item == nullptr || (item->flags & 0x400) == 0;
  }
  return false;
}

void destroyList(InlineElement*& list) {
  while (InlineElement* e = list) {
    list = e->next;
    if (const InlineOps& ops = kOps[e->kind]; ops.destroy != nullptr) ops.destroy(e);
    giveElement(e);
  }
}

void appendTo(InlineElement*& list, InlineElement* e) {
  e->next = nullptr;
  InlineElement** p = &list;
  while (*p != nullptr) p = &(*p)->next;
  *p = e;
}

}  // namespace

extern "C" {

const InlineOps* Inline_Ops(int kind) {
  return kind >= 0 && kind < INLINE_KINDS ? &kOps[kind] : nullptr;
}

GuiLayer* Inline_DrawingLayer(void) {
  return gDrawing;
}

int Inline_Count(const GuiLayer* layer) {
  int n = 0;
  for (const InlineElement* e = layer != nullptr ? layer->current : nullptr; e; e = e->next) ++n;
  return n;
}

void Inline_SetImageAlign(uint8_t handle, uint8_t align) {
  gImageAlign[handle] = align;
}

void Inline_Place(GuiSurface* surface, int fg, int bg, int x, int y, int code, int first,
                  int second) {
  GuiLayer* layer = gDrawing;
  if (layer == nullptr || first == 0 || code == 0 || second == 0 || code > 0x88) return;
  const int kind = kindOf(code);
  if (kind == 0 || kOps[kind].create == nullptr) return;
  if (gDrawingElements && kind >= 4 && kind <= 6) return;
  normalise(kind, &first, &second);
  // Parameters come from display lines, which fetched cards fill.
  if (kind == 2 && second == 1 && first >= DEVICE_NAME_SLOTS) return;
  if (kind == 8 && first >= DATE_IDS) return;
  // The same element of the last drawing keeps its state.
  for (InlineElement** p = &layer->previous; *p != nullptr; p = &(*p)->next) {
    InlineElement* e = *p;
    if (e->kind == kind && e->first == first && e->second == second) {
      *p = e->next;
      e->surface = surface;
      e->x = static_cast<uint8_t>(x);
      e->y = static_cast<uint8_t>(y);
      e->fg = static_cast<uint32_t>(fg);
      e->bg = static_cast<uint32_t>(bg);
      appendTo(layer->current, e);
      return;
    }
  }
  InlineElement* e = takeElement();
  if (e == nullptr) return;
  e->surface = surface;
  e->x = static_cast<uint8_t>(x);
  e->y = static_cast<uint8_t>(y);
  e->first = static_cast<uint8_t>(first);
  e->second = static_cast<uint8_t>(second);
  e->kind = static_cast<uint8_t>(kind);
  e->fg = static_cast<uint32_t>(fg);
  e->bg = static_cast<uint32_t>(bg);
  if (kind == 2 && second == 1) ++gDeviceNames[first % DEVICE_NAME_SLOTS].uses;
  appendTo(layer->current, e);
  kOps[kind].create(e);
  if (needsTicks(e)) GUI_TickerOn(GUIMSG_TICK_100MS);
}

int Inline_Width(int code, int first, int second) {
  const int kind = kindOf(code);
  if (kind == 0) return 0;
  normalise(kind, &first, &second);
  return kOps[kind].width(first, second);
}

void Inline_BeginFrame(GuiLayer* layer) {
  if (layer == nullptr) return;
  gDrawing = layer;
  for (InlineElement* e = layer->current; e != nullptr; e = e->next) {
    if (kOps[e->kind].frameStart != nullptr) kOps[e->kind].frameStart(e);
  }
  // The current list goes in front of the previous one.
  if (layer->current != nullptr) {
    InlineElement* last = layer->current;
    while (last->next != nullptr) last = last->next;
    last->next = layer->previous;
    layer->previous = layer->current;
    layer->current = nullptr;
  }
}

void Inline_DrawAll(GuiLayer* layer) {
  if (layer == nullptr) return;
  ListView* v = GUI_ListView();
  InlineElement* focused = nullptr;
  gDrawing = layer;
  gDrawingElements = true;
  // Elements a row places are appended, so this walk draws them as well.
  for (InlineElement* e = layer->current; e != nullptr; e = e->next) {
    if (e->kind == 5 && v != nullptr && v->cursor == e->first + 1) {
      focused = e;
      continue;
    }
    if (kOps[e->kind].draw != nullptr) kOps[e->kind].draw(e);
  }
  gDrawingElements = false;
  gDrawing = nullptr;
  if (focused != nullptr) kOps[5].draw(focused);
}

void Inline_Clear(GuiLayer* layer) {
  if (layer == nullptr) return;
  if (gDrawing == layer) gDrawing = nullptr;
  destroyList(layer->current);
  destroyList(layer->previous);
  Inline_UpdateTicker();
}

int Inline_Message(void*, int value, void* word) {
  bool changed = false;
  for (int i = GUI_LAYERS - 1; i >= 0; --i) {
    GuiLayer* l = GUI_Layer(i);
    if (l == nullptr) continue;
    for (InlineElement* e = l->current; e != nullptr; e = e->next) {
      if (kOps[e->kind].message != nullptr &&
          kOps[e->kind].message(e, value, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(word))))
        changed = true;
    }
  }
  if (changed) GUI_ComposeScreen();
  return 0;
}

int Inline_NeedsTicks(int code, int first, int second) {
  InlineElement probe{};
  probe.kind = static_cast<uint8_t>(kindOf(code));
  normalise(probe.kind, &first, &second);
  probe.first = static_cast<uint8_t>(first);
  probe.second = static_cast<uint8_t>(second);
  return needsTicks(&probe) ? 1 : 0;
}

void Inline_UpdateTicker(void) {
  for (int i = 0; i < GUI_LAYERS; ++i) {
    GuiLayer* l = GUI_Layer(i);
    if (l == nullptr) continue;
    for (InlineElement* list : {l->current, l->previous}) {
      for (InlineElement* e = list; e != nullptr; e = e->next) {
        if (needsTicks(e)) return;
      }
    }
  }
  if (hs::ui::upcall::xmlTickCountdowns() == 0) GUI_TickerOff(GUIMSG_TICK_100MS);
}

void Inline_ResetForTests(void) {
  for (int i = 0; i < GUI_LAYERS; ++i) {
    if (GuiLayer* l = GUI_Layer(i)) {
      destroyList(l->current);
      destroyList(l->previous);
    }
  }
  gDrawing = nullptr;
  hs::ui::resetInlineRecords();
  hs::ui::resetMenuText();
}

}  // extern "C"
