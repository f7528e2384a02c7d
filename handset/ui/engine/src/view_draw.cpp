// The layers' draw callbacks (through the skin painters, with the inline
// elements each layer's text places) and the composition of the surfaces
// into the screen image with the shaded pop-up edges.
#include <atomic>
#include <cstring>

#include "lib5347/callstate.h"
#include "lib5347/gui.h"
#include "ui/appmgr.h"
#include "ui/color.h"
#include "ui/engine_state.h"
#include "ui/guiqueue.h"
#include "ui/inline.h"
#include "ui/listview.h"
#include "ui/skin.h"
#include "ui/softkeys.h"
#include "ui/surface.h"
#include "ui/text.h"
#include "upcalls.h"

namespace {

constexpr int kEdgeWeights[6] = {4, 11, 23, 39, 57, 82};

SkinListItem gSkinItems[LIST_ITEMS_MAX];
SkinSoftKey gSkinKeys[SOFTKEY_SLOTS];
std::atomic<bool> gRedrawPosted{false};

SkinListView skinView(const ListView* v) {
  SkinListView s{};
  s.lineMenuFirst = s.lineMenuCount = LINE_NONE;
  if (v == nullptr) return s;
  for (int i = 0; i < v->itemCount; ++i) {
    const ListItem* item = v->items[i];
    SkinListItem& k = gSkinItems[i];
    k = SkinListItem{};
    if (item == nullptr) continue;
    k.flags = item->flags;
    k.firstLine = item->firstLine;
    k.lastLine = item->lastLine;
    k.textLength = item->value.length();
    k.hasNavRequest = !item->onnavup.isEmpty() || !item->onnavdown.isEmpty();
  }
  s.items = gSkinItems;
  s.itemCount = v->itemCount;
  s.cursor = v->cursor;
  s.flags = v->flags;
  s.lineMenuFirst = v->lineMenuFirst;
  s.lineMenuCount = v->lineMenuCount;
  s.layout = v->layout;
  s.background = v->background.isEmpty() ? nullptr : v->background.text();
  s.title = v->title.text();
  s.firstVisible = v->firstVisible;
  s.lineCount = v->lineCount;
  s.lines = v->lines;
  s.directoryPage = v->contactCursor != 0;
  // A text search keeps the cursor on its search field, above the contact
  // rows; the contact the directory cursor is on is marked among them.
  if (s.directoryPage && v->cursor > 0 && v->cursor <= v->itemCount) {
    const ListItem* field = v->items[v->cursor - 1];
    if (field != nullptr && field->onpick.isEmpty())
      s.markedItem = static_cast<uint16_t>(v->cursor + v->contactCursor);
  }
  DirectoryPage page{};
  if (s.directoryPage && hs::ui::upcall::dirGetPage(&page)) {
    s.pageUp = page.top > 0 || v->cursor > 1;
    s.pageDown = page.top + v->cursor < page.rows;
  }
  if (auto* keys = static_cast<SoftKeyView*>(GUI_Layer(1)->view)) s.menuOpen = keys->more != 0;
  return s;
}

SkinSoftKeys skinKeys() {
  SkinSoftKeys s{};
  auto* v = static_cast<SoftKeyView*>(GUI_Layer(1)->view);
  if (v == nullptr) return s;
  int n = 0;
  for (int i = 0; i < v->count && i < SOFTKEY_SLOTS; ++i) {
    const ListItem* item = v->items[i];
    if (item == nullptr) continue;
    gSkinKeys[n++] = SkinSoftKey{item->label.text(), nullptr, item->onpick.text(), item->flags};
  }
  s.keys = gSkinKeys;
  s.count = n;
  s.selected = v->more;
  s.menuOpen = v->more != 0;
  return s;
}

void drawBackground() {
  GuiLayer* l = GUI_Layer(0);
  BackgroundView* v = GUI_BackgroundView();
  Inline_BeginFrame(l);
  Skin_DrawBackground(v != nullptr ? v->lines : nullptr);
  Inline_DrawAll(l);
}

void drawSoftKeys() {
  GuiLayer* l = GUI_Layer(1);
  Inline_BeginFrame(l);
  SkinSoftKeys keys = skinKeys();
  SkinListView view = skinView(GUI_ListView());
  Skin_DrawSoftKeys(&keys, &view, GUI_TaskState()->registered);
  Inline_DrawAll(l);
}

void drawSticky() {
  GuiLayer* l = GUI_Layer(2);
  auto* v = static_cast<StickyKeyView*>(l->view);
  GuiSurface* s = GUI_GetSurface(2);
  Inline_BeginFrame(l);
  if (v != nullptr && s != nullptr && s->right > s->left) {
    for (int i = 0; i < 5; ++i) {
      const ListItem* item = v->items[(v->start + i) % STICKY_SLOTS];
      if (item == nullptr) continue;
      const char* label = item->label.text();
      const int w = GUI_TextWidth(label, 0);
      const int x0 = 173 - w < 0 ? 0 : 173 - w;
      GuiRect box{static_cast<uint8_t>(x0), static_cast<uint8_t>(11 * i + 1), GUI_SCREEN_W,
                  static_cast<uint8_t>(11 * i + 11)};
      GUI_FillRect(GUI_COLOR_MENUTEXT, &box, s);
      GUI_DrawText(label, 255, GUI_COLOR_WHITE, GUI_COLOR_MENUTEXT, x0 + 2, 11 * i + 1, s);
      GUI_HLine(GUI_COLOR_WHITE, x0 + 1, 11 * i + 1, GUI_SCREEN_W - 1, s);
      GUI_HLine(GUI_COLOR_WHITE, x0 + 1, 11 * i + 10, GUI_SCREEN_W - 1, s);
      GUI_VLine(GUI_COLOR_WHITE, x0, 11 * i + 2, 11 * i + 9, s);
    }
  }
  Inline_DrawAll(l);
}

void drawList() {
  GuiLayer* l = GUI_Layer(3);
  ListView* v = GUI_ListView();
  GuiSurface* list = GUI_GetSurface(2);
  if (v == nullptr || list == nullptr) return;
  Inline_BeginFrame(l);
  if (v->lines != nullptr || !v->title.isEmpty()) {
    // The painter opens the list area for itself; its width stays the one
    // the redraw message gave it (a line-row column narrows it further).
    const uint8_t right = list->right;
    SkinListView view = skinView(v);
    const SkinSoftKeys keys = skinKeys();
    view.keys = &keys;
    view.registered = static_cast<uint8_t>(GUI_TaskState()->registered != 0);
    Skin_DrawListView(&view);
    if (right != 0 && right < list->right) list->right = right;
  } else {
    list->right = list->left;
    if (GuiSurface* title = GUI_GetSurface(7)) title->left = title->right;
  }
  Inline_DrawAll(l);
}

void drawOverlay() {
  GuiLayer* l = GUI_Layer(4);
  ListView* v = GUI_ListView();
  Inline_BeginFrame(l);
  Inline_Clear(l);
  Inline_BeginFrame(l);
  char status[GUIVAR_DEFAULT_STATUS_SIZE + 1] = {};
  getGGuiVarVal(0, GUIVAR_DEFAULT_STATUS, status);
  SkinPrompt p{};
  p.text = status[0] != '\0' ? status : nullptr;
  p.listPrompt = v != nullptr && !v->prompt.isEmpty() ? v->prompt.text() : nullptr;
  p.registered = static_cast<uint8_t>(GUI_TaskState()->registered);
  p.streamState = GUI_TaskState()->streamFlags;
  Skin_DrawPromptLine(&p);
  Inline_DrawAll(l);
}

void postRedraw() {
  if (gRedrawPosted.exchange(true)) return;
  if (sendQueueWord(GUI_Queue(), GUIMSG_REDRAW, 0) != 0) gRedrawPosted = false;
}

bool empty(const GuiSurface* s) {
  return s == nullptr || s->right <= s->left || s->bottom <= s->top;
}

void blendColumn(const GuiSurface* from, GuiSurface* to, int x, int top, int bottom, int w) {
  if (x < 0 || x >= GUI_SCREEN_W) return;
  GuiSurface col = *from;
  col.left = static_cast<uint8_t>(x);
  col.right = static_cast<uint8_t>(x + 1);
  col.top = static_cast<uint8_t>(top);
  col.bottom = static_cast<uint8_t>(bottom);
  GUI_BlendSurface(&col, to, w);
}

void blendRow(const GuiSurface* from, GuiSurface* to, int y, int left, int right, int w) {
  if (y < 0 || y >= GUI_SCREEN_H) return;
  GuiSurface row = *from;
  row.left = static_cast<uint8_t>(left);
  row.right = static_cast<uint8_t>(right);
  row.top = static_cast<uint8_t>(y);
  row.bottom = static_cast<uint8_t>(y + 1);
  GUI_BlendSurface(&row, to, w);
}

bool listHasLineRows(const ListView* v) {
  return v != nullptr && v->lineMenuFirst != LINE_NONE && v->lineMenuFirst != 0;
}

}  // namespace

extern "C" {

void GUI_ComposeScreen(void) {
  GuiSurface* screen = GUI_GetSurface(0);
  GuiSurface* list = GUI_GetSurface(2);
  GuiSurface* top = GUI_GetSurface(4);
  if (screen == nullptr || screen->plane == nullptr || top == nullptr) return;
  const bool lineRows = listHasLineRows(GUI_ListView());
  const bool split = lineRows && !empty(list);
  const GuiSurface savedTop = *top;
  if (split) top->bottom = list->top;
  GUI_BlendSurface(top, screen, 0);
  GUI_BlendSurface(GUI_GetSurface(7), screen, 0);
  if (!empty(list)) GUI_BlendSurface(list, screen, 0);
  GuiSurface* popup = GUI_GetSurface(6);
  if (popup != nullptr && GUI_SurfaceWidth(popup) == 98) {
    // The six columns end with the pop-up's first one, which its copy then
    // covers.
    for (int i = 0; i < 6; ++i)
      blendColumn(popup, screen, popup->left - 5 + i, popup->top, popup->bottom,
                  256 - kEdgeWeights[i]);
    GUI_BlendSurface(popup, screen, 0);
  } else if (!empty(popup)) {
    GUI_BlendSurface(popup, screen, 0);
  }
  if (split) {
    top->top = list->bottom;
    top->bottom = savedTop.bottom;
    GUI_BlendSurface(top, screen, 0);
  }
  *top = savedTop;
  GuiSurface* menu = GUI_GetSurface(5);
  if (!empty(menu)) {
    const int t = menu->top, l = menu->left;
    for (int i = 0; i < 4; ++i) {
      blendRow(menu, screen, t + i, l, menu->right, 256 - kEdgeWeights[i]);
      blendColumn(menu, screen, l + i, t + 4, menu->bottom, 256 - kEdgeWeights[i]);
    }
    for (int i = 4; i < 6; ++i)
      blendColumn(menu, screen, l + i, t + 4, menu->bottom, 256 - kEdgeWeights[i]);
    GuiSurface rest = *menu;
    rest.top = static_cast<uint8_t>(t + 4);
    rest.left = static_cast<uint8_t>(l + 6);
    if (!empty(&rest)) GUI_BlendSurface(&rest, screen, 0);
  }
  GUI_FlushEngineScreen();
}

void GUI_InstallLayerDraws(void) {
  gRedrawPosted = false;
  GUI_SetLayerDraw(0, drawBackground);
  GUI_SetLayerDraw(1, drawSoftKeys);
  GUI_SetLayerDraw(2, drawSticky);
  GUI_SetLayerDraw(3, drawList);
  GUI_SetLayerDraw(4, drawOverlay);
  GUI_SetComposer(GUI_ComposeScreen);
  GUI_SetRedrawPoster(postRedraw);
  GUI_SetInlineHooks(Inline_Width, Inline_Place);
}

void GUI_RedrawMessage(void) {
  gRedrawPosted = false;
  // Until a card has built a layer the screen is painted by whoever shows it
  // without cards (the basic application's own painting): the empty layers
  // must not be composed over it.
  bool built = false;
  for (int i = 0; i < GUI_LAYERS; ++i) built |= GUI_Layer(i)->owner != nullptr;
  if (built) GUI_RunRedraw();
}

void GUI_PaintAllLayers(void) {
  GuiLayer* l3 = GUI_Layer(3);
  if (l3 != nullptr && l3->key != nullptr) l3->key(l3, GUIMSG_REDRAW, 0);
  for (int i = 0; i < GUI_LAYERS; ++i) GUI_RequestRedraw(i);
  GUI_RunRedraw();
}

}  // extern "C"
