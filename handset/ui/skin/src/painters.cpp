// The layer painters: background, list view, soft keys, prompt line and the
// scroll arrows.
#include <syslog.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#include "lib5347/gui.h"
#include "lib5347/phrase_ids.h"
#include "ui/color.h"
#include "ui/fontdrv.h"
#include "ui/image.h"
#include "ui/skin.h"
#include "ui/skin_pictures.h"
#include "ui/text.h"

namespace {

constexpr int kMenuText = GUI_COLOR_MENUTEXT;
constexpr int kWhite = GUI_COLOR_WHITE;
constexpr int kLineSeparator = 17;
constexpr uint32_t kNoHighlight = 0x80000;
constexpr uint32_t kNoDelimiter = 0x100000;
constexpr uint32_t kTextEntry = 0x200;
constexpr uint32_t kMultiValue = 0x400;

struct Talk {
  std::string start, stop;
  bool flag = false;
};
Talk gTalk;
std::atomic<void (*)()> gTalkChanged{nullptr};
std::string gLastTitle;
std::string gLastKeyText;

// Escapes and runs of blanks out, at most max characters.
std::string plainText(const char* text, size_t max) {
  std::string out;
  for (const char* p = text; p && *p && out.size() < max;) {
    if (static_cast<uint8_t>(*p) == 0x80) {
      if (!p[1] || !p[2] || !p[3]) break;
      p += 4;
      continue;
    }
    if (*p == ' ' && (out.empty() || out.back() == ' ')) {
      ++p;
      continue;
    }
    out += *p++;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

const char* skipEscapes(const char* t) {
  while (t && static_cast<uint8_t>(t[0]) == 0x80 && t[1] && t[2] && t[3]) t += 4;
  return t;
}

std::string phrase(int id, const char* fallback) {
  char buf[GUI_PHRASE_MAX] = {};
  GUI_lookupPhraseByIndex(id, buf);
  return buf[0] ? std::string(buf) : std::string(fallback);
}

int itemOfLine(const SkinListView* v, int line) {
  for (int i = 0; i < v->itemCount; ++i)
    if (line >= v->items[i].firstLine && line <= v->items[i].lastLine) return i;
  return -1;
}

bool hasLineRows(const SkinListView* v) {
  return v && v->lineMenuFirst != 0xFFFF && v->lineMenuFirst != 0;
}

bool mentions(const char* s, const char* what) {
  return s && std::strstr(s, what);
}

// The talk requests of the keys, remembered once.
void examineTalk(const SkinSoftKeys* keys) {
  if (!gTalk.start.empty() || !gTalk.stop.empty()) {
    gTalk.flag = true;
    return;
  }
  for (int i = 0; i < keys->count && !gTalk.flag; ++i) {
    const SkinSoftKey& k = keys->keys[i];
    if (k.url) {
      const char* rtp = std::strstr(k.url, "RTP");
      if (rtp && (std::strncmp(rtp, "RTPTx:", 6) == 0 || std::strncmp(rtp, "RTPMTx:", 7) == 0)) {
        gTalk.start = k.url;
        gTalk.flag = true;
        continue;
      }
    }
    if (mentions(k.request, "stopTalk=Y") || mentions(k.request, "url=RTPTx:Stop") ||
        mentions(k.request, "url=RTPMTx:Stop")) {
      gTalk.stop = k.request;
      gTalk.flag = true;
    } else if (mentions(k.request, "startTalk=Y") || mentions(k.request, "url=RTPTx:") ||
               mentions(k.request, "url=RTPMTx:")) {
      gTalk.start = k.request;
      gTalk.flag = true;
    }
  }
}

bool isTalkKey(const SkinSoftKey& k) {
  if (!gTalk.flag) return false;
  auto same = [](const char* a, const std::string& b) { return a && !b.empty() && b == a; };
  return same(k.url, gTalk.start) || same(k.request, gTalk.start) || same(k.request, gTalk.stop);
}

void publishKeyLabels(const SkinSoftKeys* keys) {
  std::string text;
  for (int i = 0; i < keys->count; ++i) {
    const char* l = keys->keys[i].label ? keys->keys[i].label : "";
    const char* shown = !*l                                               ? "NULL"
                        : (!std::strcmp(l, "<<") || !std::strcmp(l, "<")) ? "EditBack"
                        : !std::strcmp(l, ">>")                           ? "EditFwd"
                                                                          : l;
    std::string piece = std::string(shown) + ", ";
    if (text.size() + piece.size() > 399) {
      syslog(LOG_ERR, "KeyBuffer overflow! %s#%s\n", text.c_str(), piece.c_str());
      break;
    }
    text += piece;
  }
  if (text != gLastKeyText) {
    gLastKeyText = text;
    setGGuiVarVal(0, GUIVAR_SOFTKEY_TEXT, text.c_str());
  }
}

}  // namespace

extern "C" {

const char* Skin_TalkStart(void) {
  return gTalk.start.c_str();
}
const char* Skin_TalkStop(void) {
  return gTalk.stop.c_str();
}
int Skin_TalkFlag(void) {
  return gTalk.flag ? 1 : 0;
}
void Skin_ResetTalk(void) {
  gTalk = Talk{};
}

void Skin_DrawBackground(const char (*lines)[SKIN_LINE_BYTES]) {
  GuiSurface* s = GUI_GetSurface(1);
  Skin_DrawPicture("statusline.png", 0, 0, s, 0);
  Skin_DrawPicture("titlebar.png", 0, 23, s, 0);
  Skin_DrawPicture("middle.png", 0, 43, s, 0);
  if (!lines) return;
  // The status line's size sequences stay on it.
  const int saved = FNT_CurrentSize();
  for (int i = 0; i < SKIN_BG_LINES; ++i) {
    const int y = i == 0 ? 0 : 23 + 20 * (i - 1);
    if (y + GUI_LineHeight() > GUI_SCREEN_H) break;
    if (lines[i][0]) {
      char line[SKIN_LINE_BYTES + 1];
      std::memcpy(line, lines[i], SKIN_LINE_BYTES);
      line[SKIN_LINE_BYTES] = '\0';
      // The second line sits on the title bar and takes the titles' colour.
      GUI_DrawText(line, 255, i == 1 ? kWhite : kMenuText, kWhite, 0, y, s);
    }
  }
  FNT_SelectSize(saved);
}

int ListView_ExtraRows(const SkinListView* v) {
  if (!v || !v->cursor) return 0;
  int entry = -1;
  for (int i = 0; i < v->itemCount; ++i)
    if (v->items[i].flags & kTextEntry) entry = i;
  if (entry < 0) return 0;
  const int cur = v->cursor - 1;
  if (cur < entry - 5 || cur > entry + 7) return 0;
  const int c = v->layout == 0 ? 13 : 12;
  const int len = v->items[entry].textLength;
  const int n = len > 0 ? (len - 1) / c : 0;
  const int first = v->firstVisible;
  const bool onEntry = cur == entry, below = cur > entry;
  const int L = onEntry ? v->items[entry].firstLine : v->items[cur].lastLine;
  if (onEntry || below) {
    // Below the entry the cursor's own last line counts one further down:
    // both the threshold and the rows added take the larger number.
    const int k = n == 0 ? (below ? 6 : 5) : n == 1 ? (below ? 5 : 4) : n == 2 ? 2 : -1;
    return k >= 0 && L >= first + k ? L - first - k : 0;
  }
  if (n == 0 && L >= first + 6) return L - first - 3;
  if (n == 1 && L >= first + 5) return L - first - 3;
  return 0;
}

int Skin_ArrowMask(const SkinSoftKeys* keys, const SkinListView* v, int registered) {
  int m = 0;
  const int lr = SKIN_ARROW_LEFT | SKIN_ARROW_RIGHT, ud = SKIN_ARROW_UP | SKIN_ARROW_DOWN;
  GuiSurface* list = GUI_GetSurface(2);
  const bool listOpen = list && list->right > list->left;
  if (keys && keys->menuOpen) {
    if (keys->count > 10) m |= ud;
  } else if (listOpen && v && !hasLineRows(v)) {
    const SkinListItem* cur =
        v->cursor && v->cursor <= v->itemCount ? &v->items[v->cursor - 1] : nullptr;
    if (v->directoryPage) {
      if (v->pageUp) m |= SKIN_ARROW_UP;
      if (v->pageDown) m |= SKIN_ARROW_DOWN;
      if (!v->isCallLog) m |= lr;
    } else if (cur && (cur->flags & kMultiValue)) {
      if (v->lineCount > SKIN_ROWS) m |= ud;
      m |= lr;
    } else {
      if (v->firstVisible != 0) m |= SKIN_ARROW_UP;
      if (v->lineCount > SKIN_ROWS && v->lineCount > v->firstVisible + SKIN_ROWS)
        m |= SKIN_ARROW_DOWN;
    }
  } else if (listOpen && v) {
    m |= lr;
    if (v->layout == 1 && v->lineMenuCount != 0xFFFF && v->lineMenuCount >= 7) m |= ud;
  } else if (!listOpen) {
    if (registered) m |= lr;
    m |= ud;
  }
  if (v)
    for (int i = 0; i < v->itemCount; ++i)
      if (v->items[i].hasNavRequest) m |= ud;
  return m;
}

void Skin_DrawArrows(int mask) {
  GuiSurface* s = GUI_GetSurface(3);
  // The bar's own strip first: the list draw repaints the arrows over the
  // last ones, and the middle picture blends.
  PixelMap* line = BMP_GetImageMapByURL("softkeyline.png");
  PixelMap* middle = BMP_GetImageMapByURL("softkey_middle.png");
  if (line != nullptr && middle != nullptr && line->width >= 78 + middle->width) {
    const int px = line->alpha ? 3 : 2;
    GUI_BlitAlpha(78, 0, line->pixels + 78 * px, line->height, middle->width, line->rowBytes, s,
                  line->alpha ? 1 : 0);
  }
  Skin_DrawPicture("softkey_middle.png", 78, 0, s, 0);
  if (mask & SKIN_ARROW_LEFT) Skin_DrawPicture("arrow_left.png", 81, 7, s, 0);
  if (mask & SKIN_ARROW_UP) Skin_DrawPicture("arrow_up.png", 85, 3, s, 0);
  if (mask & SKIN_ARROW_RIGHT) Skin_DrawPicture("arrow_right.png", 91, 7, s, 0);
  if (mask & SKIN_ARROW_DOWN) Skin_DrawPicture("arrow_down.png", 85, 13, s, 0);
}

void Skin_DrawSoftKeys(const SkinSoftKeys* keys, const SkinListView* view, int registered) {
  if (!keys) return;
  GuiSurface* s = GUI_GetSurface(3);
  GuiSurface* menu = GUI_GetSurface(5);
  const int saved = FNT_CurrentSize();
  const bool talkBefore = gTalk.flag;
  FNT_SelectSize(4);
  const bool withMenu = keys->count >= 3;
  const bool menuOpen = withMenu && keys->menuOpen;
  if (!menuOpen) menu->top = menu->bottom;
  examineTalk(keys);
  publishKeyLabels(keys);
  const SkinSoftKey none{"", nullptr, nullptr, 0};
  const SkinSoftKey& k0 = keys->count > 0 ? keys->keys[0] : none;
  const SkinSoftKey& k1 = keys->count > 1 ? keys->keys[1] : none;
  Skin_DrawPicture("softkeyline.png", 0, 0, s, 0);
  Skin_DrawPicture((k0.flags & 2) || isTalkKey(k0) ? "softkey_pressed.png" : "softkey_idle.png", 0,
                   0, s, 0);
  Skin_DrawArrows(Skin_ArrowMask(keys, view, registered));
  if ((k1.flags & 2) || (isTalkKey(k1) && keys->count == 2)) {
    if (menuOpen && (k1.flags & 4))
      Skin_DrawPicture("softkey_on.png", 92, 0, s, 0);
    else
      Skin_DrawPicture("softkey_pressed2.png", 98, 0, s, 0);
  } else {
    Skin_DrawPicture("softkey_idle2.png", 98, 0, s, 0);
  }
  auto label = [&](const SkinSoftKey& k, const std::string& text, int base) {
    int fg = (k.flags & 1) ? kMenuText : kWhite, bg = kMenuText;
    if (menuOpen && (k.flags & (4 | 8))) fg = 2, bg = 5;
    char buf[256];
    std::snprintf(buf, sizeof(buf), "%s", text.c_str());
    GUI_TruncateText(buf, 75);
    const int w = GUI_TextWidth(buf, 0);
    GUI_DrawText(buf, 255, fg, bg, base + (73 - w) / 2, 0, s);
  };
  if (keys->count > 0) label(k0, k0.label ? k0.label : "", 2);
  if (withMenu)
    label(k1, menuOpen && (k1.flags & 4) ? phrase(PH_HIDE, "Hide") : phrase(PH_OPTIONS, "Options"),
          s->right - s->left - 76);
  else if (keys->count > 1)
    label(k1, k1.label ? k1.label : "", s->right - s->left - 76);
  if (menuOpen) {
    const int lh = GUI_LineHeight();
    const int rows = std::min(keys->count - 1, 9);
    menu->top = static_cast<uint8_t>(menu->bottom - rows * lh - 4);
    int first = 1;
    if (keys->selected > rows) first = rows + 1;
    int y = 0;
    for (int r = 0; r < rows; ++r) {
      const int k = first + r;
      const char* pic = r == 0          ? "softkeymenu_top.png"
                        : r == rows - 1 ? "softkeymenu_bottom.png"
                                        : "softkeymenu_middle.png";
      Skin_DrawPicture(pic, 0, y, menu, 0);
      if (r == 0) y += 4;
      if (k < keys->count && k <= 19) {
        char text[128];
        std::snprintf(text, sizeof(text), "%d %s", k,
                      keys->keys[k].label ? keys->keys[k].label : "");
        GUI_TruncateText(text, 75);
        const bool sel = k == keys->selected;
        if (sel) Skin_DrawPicture("softkeymenu_selection.png", 6, y, menu, 0);
        GUI_DrawText(text, 255, sel ? kWhite : kMenuText, kWhite, 9, y, menu);
      }
      y += lh;
    }
  }
  FNT_SelectSize(saved);
  // The status bar shows the talk state: a change asks for a refresh.
  if (gTalk.flag != talkBefore) {
    if (auto changed = gTalkChanged.load()) changed();
  }
}

void Skin_SetTalkChangeHook(void (*changed)(void)) {
  gTalkChanged.store(changed);
}

// Rows of text a tall entry needs: 13 characters a row in the normal layout, 12 else.
static int tallEntryRows(const SkinListItem& item, int layout) {
  const int c = layout == 0 ? 13 : 12;
  return std::max(1, (item.textLength + c - 1) / c);
}

static int tallEntryHeight(const SkinListItem& item, int layout) {
  return 20 + 30 * (tallEntryRows(item, layout) - 1);
}

// The box of a tall entry at y: top, the middle repeated once per pixel row,
// bottom. Returns its height.
static int drawTallEntry(const SkinListItem& item, bool isCursor, int layout, int y,
                         GuiSurface* list) {
  const std::string sel = isCursor && (layout == 0 || layout == 1) ? "_sel" : "";
  const std::string full = layout == 0 ? "_full" : "";
  const int middle = 30 * (tallEntryRows(item, layout) - 1);
  Skin_DrawPicture(("input_tall_top" + sel + full + ".png").c_str(), 0, y, list, 0);
  if (middle > 0)
    Skin_DrawPicture(("input_tall_mid" + sel + full + ".png").c_str(), 0, y + 10, list, middle);
  Skin_DrawPicture(("input_tall_bot" + sel + full + ".png").c_str(), 0, y + 10 + middle, list, 0);
  return 20 + middle;
}

void Skin_DrawListView(const SkinListView* v) {
  if (!v) return;
  GuiSurface* list = GUI_GetSurface(2);
  GuiSurface* title = GUI_GetSurface(7);
  GuiSurface* column = GUI_GetSurface(6);
  const bool lineRows = hasLineRows(v);
  const int textBg = lineRows && (v->layout == 2 || v->layout == 3) ? 6 : 5;
  list->left = 0;
  list->right = GUI_SCREEN_W;
  // Background of the list area.
  const char* back = v->background && *v->background ? v->background : "middle.png";
  if (!std::strcmp(back, "/var/tmp/imagefile.png")) {
    Skin_DrawPicture("middle.png", 0, 0, list, 0);
    if (PixelMap* m = BMP_GetImageMapByURL(back)) {
      GUI_BlitAlpha((GUI_SCREEN_W - m->width) / 2, (7 * 20 - m->height) / 2, m->pixels, m->height,
                    m->width, m->rowBytes, list, m->alpha ? 1 : 0);
      IMG_Release(m);
    }
  } else {
    // A picture smaller than the area (a background preview) would leave
    // what the area showed before around it.
    if (std::strcmp(back, "middle.png") != 0) Skin_DrawPicture("middle.png", 0, 0, list, 0);
    Skin_DrawPicture(back, 0, 0, list, 0);
  }
  // Title.
  const int saved = FNT_CurrentSize();
  FNT_SelectSize(0);
  const char* t = v->title ? v->title : "";
  if (gLastTitle != std::string(t).substr(0, 95)) {
    gLastTitle = std::string(t).substr(0, 95);
    std::string shown = plainText(t, 29);
    if (shown.empty()) {
      setGGuiVarVal(0, GUIVAR_SCREEN_TEXT1, "HOME PAGE");
      setGGuiVarVal(0, GUIVAR_SCREEN_TEXT3, "");
    } else {
      setGGuiVarVal(0, GUIVAR_SCREEN_TEXT1, shown.c_str());
    }
  }
  if (!*t) {
    title->left = title->right;
  } else {
    title->left = 0;
    Skin_DrawPicture("titlebar.png", 0, 0, title, 0);
    GUI_DrawText(t, 255, kWhite, kMenuText, 0, 0, title);
  }
  FNT_SelectSize(saved);
  // Line rows in a column at the right.
  if (lineRows) {
    const int widths[] = {0, 20, 98, 176};
    const int w = widths[std::min<int>(v->layout, 3)];
    column->left = static_cast<uint8_t>(GUI_SCREEN_W - w);
    column->right = GUI_SCREEN_W;
    GUI_FillRect(v->layout == 1 ? 6 : 5, nullptr, column);
    for (int r = 0; r < SKIN_ROWS; ++r) {
      const bool sel = v->cursor && v->cursor - 1 == v->lineMenuFirst + r;
      const char* pic;
      if (v->layout == 1)
        pic = sel ? "selected_line_short.png" : "non_selected_line_short.png";
      else if (v->layout == 3 && v->customBack)
        pic = r == 0 ? "customback.png" : nullptr;
      else if (sel)
        pic = v->menuOpen ? (v->layout == 2 ? "selected_line_long2.png" : "selected_line_full2.png")
                          : (v->layout == 2 ? "selected_line_long.png" : "selected_line_full.png");
      else
        pic = v->layout == 2 ? "non_selected_line_long.png" : "non_selected_line_full.png";
      if (pic) Skin_DrawPicture(pic, 0, 20 * r, column, 0);
      if (v->lineMenuText && r < v->lineMenuCount && v->lineMenuText[r][0])
        GUI_DrawText(v->lineMenuText[r], SKIN_LINE_BYTES, kMenuText, textBg, 1, 20 * r, column);
    }
    list->right =
        static_cast<uint8_t>(GUI_SCREEN_W - w + ((v->layout == 2 || v->layout == 3) ? w - 20 : 0));
  }
  // First visible line.
  int first = v->firstVisible;
  if (lineRows && v->cursor && v->cursor <= v->itemCount) {
    const SkinListItem& c = v->items[v->cursor - 1];
    if (c.lastLine >= first + SKIN_ROWS) first = c.lastLine - SKIN_ROWS + 1;
    if (c.firstLine < first) first = c.firstLine;
  }
  first += ListView_ExtraRows(v);
  // Rows in the size their layout gave them: the layout starts at size 0 and
  // carries each row's size sequences into the next, so the rows scrolled
  // above are measured (which replays their sequences) instead of drawing in
  // whatever another layer or layout selected last.
  FNT_SelectSize(0);
  for (int line = 0; line < first && line < v->lineCount; ++line) {
    char hidden[SKIN_LINE_BYTES + 1];
    std::memcpy(hidden, v->lines[line], SKIN_LINE_BYTES);
    hidden[SKIN_LINE_BYTES] = '\0';
    GUI_TextWidth(hidden, 0);
  }
  // Rows.
  const bool highlights = !(v->flags & kNoHighlight);
  bool lastHadPicture = true;
  int y = 0;
  for (int r = 0; r < SKIN_ROWS && first + r < v->lineCount; ++r) {
    const int line = first + r;
    const int idx = itemOfLine(v, line);
    const SkinListItem* item = idx >= 0 ? &v->items[idx] : nullptr;
    const bool isCursor = idx >= 0 && idx + 1 == v->cursor;
    if (item && (item->flags & kTextEntry)) {
      // A tall entry's box grows by a taller line for each further row of text.
      y += drawTallEntry(*item, isCursor, v->layout, y, list);
      GUI_DrawText(v->lines[line], SKIN_LINE_BYTES, isCursor && highlights ? kWhite : kMenuText,
                   textBg, 2, y - tallEntryHeight(*item, v->layout), list);
      lastHadPicture = true;
      continue;
    }
    std::string pic;
    if (item && highlights) {
      const int g = item->lastLine - item->firstLine + 1, f = line - item->firstLine + 1;
      if (v->layout != 0) {
        pic = std::string("call_") +
              (isCursor ? (v->menuOpen ? "highlight2_" : "highlight_") : "normal_") +
              (v->layout == 1 ? "long_" : "short_") +
              (g == 1   ? "1line.png"
               : f == 1 ? "upper.png"
               : f == g ? "lower.png"
                        : "middle.png");
      } else if (isCursor || idx + 1 == v->markedItem) {
        pic = (isCursor && v->markedItem && v->markedItem != v->cursor) ? "search_input_back"
              : v->menuOpen                                             ? "list_selection2"
                                                                        : "list_selection";
        pic += g == 1 ? ".png" : f == 1 ? "_upper.png" : f == g ? "_lower.png" : "_middle.png";
      }
    }
    if (!pic.empty()) {
      PixelMap* m = BMP_GetImageMapByURL(pic.c_str());
      Skin_DrawPicture(pic.c_str(), 0, y, list, m && m->height == 1 ? 20 : 0);
    }
    GUI_DrawText(v->lines[line], SKIN_LINE_BYTES, isCursor && highlights ? kWhite : kMenuText,
                 textBg, 2, y, list);
    lastHadPicture = !pic.empty();
    const bool itemEnds = item && line == item->lastLine;
    const bool moreRows =
        r + 1 < SKIN_ROWS && first + r + 1 < v->lineCount && v->lines[line + 1][0];
    if (!(v->flags & kNoDelimiter) && itemEnds && !lastHadPicture && moreRows) {
      GuiRect sep{0, static_cast<uint8_t>(y + 19), static_cast<uint8_t>(list->right - list->left),
                  static_cast<uint8_t>(y + 20)};
      GUI_FillRect(kLineSeparator, &sep, list);
    }
    y += 20;
  }
  FNT_SelectSize(saved);
  Skin_DrawArrows(Skin_ArrowMask(v->keys, v, v->registered));
  GUI_RequestRedraw(4);
}

void Skin_DrawPromptLine(const SkinPrompt* p) {
  GuiSurface* s = GUI_GetSurface(1);
  const char* text = nullptr;
  int minLevel = 0;
  if (p && p->registered && !p->suppressed) text = p->text;
  if (p && p->listPrompt) text = p->listPrompt, minLevel = 3;
  const uint8_t* icon = nullptr;
  if (const StatusItem* top = Status_Top(); top && top->level >= minLevel) {
    text = top->text;
    icon = Status_IconIndex(top->value);
  }
  Skin_DrawPicture("promptline.png", 0, 183, s, 0);
  if (!text) text = "";
  int x = 2;
  if (icon) {
    // An icon element, so that an icon of several frames animates.
    const uint8_t handle =
        IMG_FetchByURL(reinterpret_cast<const char*>(icon + hs::skin::kStatusIconNameOffset), 0, 0);
    if (handle != 0) {
      const char seq[5] = {static_cast<char>(0x80), static_cast<char>(0x82),
                           static_cast<char>(handle), static_cast<char>(icon[0] * 8 + icon[1]), 0};
      GUI_DrawText(seq, 4, kWhite, kMenuText, 2, 183, s);
    }
    if (static_cast<uint8_t>(text[0]) != 0x80) x = 18;
  }
  setGGuiVarVal(0, GUIVAR_SCREEN_TEXT2, skipEscapes(text));
  const int saved = FNT_CurrentSize();
  FNT_SelectSize(3);
  char buf[256];
  std::snprintf(buf, sizeof(buf), "%s", text);
  const int stream = p ? p->streamState : 0;
  if (stream) GUI_TruncateText(buf, static_cast<int16_t>(158 - x));
  GUI_DrawText(buf, 255, kWhite, kMenuText, x, 183, s);
  if (stream) {
    const int rec = (stream == 1 || stream == 4) ? 7 : (stream == 2 || stream == 8) ? 8 : 9;
    if (const uint8_t* r = Status_IconIndex(rec))
      Skin_DrawPicture(reinterpret_cast<const char*>(r + hs::skin::kStatusIconNameOffset), 158, 183,
                       s, 0);
  }
  FNT_SelectSize(saved);
  GUI_RequestRedraw(4);
}

}  // extern "C"
