// The text entry's drawing: the shown characters (masked where asked), the
// cursor, the multi-tap box and the single-line and tall layouts.
#include <strings.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "lib5347/gui.h"
#include "lib5347/gui_msg.h"
#include "textentry_parts.h"
#include "ui/appmgr.h"
#include "ui/color.h"
#include "ui/fontdrv.h"
#include "ui/image.h"
#include "ui/inline.h"
#include "ui/listview.h"
#include "ui/text.h"
#include "upcalls.h"

namespace hs::ui::entry {

// Pictures of the image cache onto the surface.
void picture(const char* name, int x, int y, GuiSurface* s) {
  PixelMap* m = BMP_GetImageMapByURL(name);
  if (m == nullptr || m->width == 0 || m->height == 0) return;
  GUI_BlitAlpha(x, y, m->pixels, m->height, m->width, m->rowBytes, s, m->alpha ? 1 : 0);
}

int pictureWidth(const char* name) {
  PixelMap* m = BMP_GetImageMapByURL(name);
  return m != nullptr ? m->width : 0;
}

// One shown character: the unit as stored, or the mask.
std::string shownUnit(const TextEntry* e, const char* text, size_t at, size_t length) {
  const uint32_t f = flagsOf(e);
  if (f & ENTRY_MASKED) return (f & ENTRY_DOTS) ? "." : "*";
  return std::string(text + at, length);
}

struct Unit {
  std::string shown;
  int width;
};

// The shown units of the text with the pending character in its place.
std::vector<Unit> shownUnits(const TextEntry* e, size_t* cursorUnit) {
  std::vector<Unit> units;
  const char* text = valueOf(e);
  *cursorUnit = 0;
  for (size_t p = 0, l; (l = unitLength(text, p)) != 0; p += l) {
    if (p < e->cursor) ++*cursorUnit;
    std::string s = shownUnit(e, text, p, l);
    units.push_back({s, GUI_TextWidth(s.c_str(), 0)});
  }
  if (pending(e)) {
    char bytes[5] = {};
    const char* list = e->table[e->tapKey];
    const int n = unitCount(list);
    if (n > 0) listCharacter(list, e->tapIndex % n, bytes);
    std::string s = (flagsOf(e) & ENTRY_MASKED) ? shownUnit(e, "", 0, 0) : std::string(bytes);
    units.insert(units.begin() + static_cast<long>(*cursorUnit), {s, GUI_TextWidth(s.c_str(), 0)});
  }
  return units;
}

void drawUnit(const std::string& s, int fg, int bg, int x, int y, GuiSurface* surface) {
  GUI_DrawText(s.c_str(), static_cast<int>(s.size()), fg, bg, x, y, surface);
}

// The cursor box over the unit at x (a thin bar at the end of the text).
void drawCursor(TextEntry* e, const Unit* unit, int fg, int bg, int x, int y, GuiSurface* s) {
  const int w = unit != nullptr && unit->width > 0 ? unit->width : 2;
  const int h = GUI_LineHeight() - 4;
  e->boxX = static_cast<uint8_t>(std::clamp(x, 0, 255));
  e->boxY = static_cast<uint8_t>(std::clamp(y + 2, 0, 255));
  e->boxWidth = static_cast<uint8_t>(std::clamp(w, 0, 255));
  e->boxHeight = static_cast<uint8_t>(std::clamp(h, 0, 255));
  const bool shown = !e->blinkEnabled || (flagsOf(e) & ENTRY_STEADY) ||
                     e->blinkCount < TEXTENTRY_BLINK_TICKS / 2 || pending(e);
  if (!shown) return;
  GuiRect box{e->boxX, e->boxY, static_cast<uint8_t>(std::min(255, e->boxX + e->boxWidth)),
              static_cast<uint8_t>(std::min(255, e->boxY + e->boxHeight))};
  GUI_FillRect(fg, &box, s);
  if (unit != nullptr) drawUnit(unit->shown, bg, fg, x, y, s);
}

// The pending key's whole list in a small box below the entry (above it when
// there is no room), the pending character highlighted.
void drawTapBox(const TextEntry* e, int x, int y, GuiSurface* s) {
  const char* list = e->table[e->tapKey];
  const int n = unitCount(list);
  if (n <= 1) return;
  const int h = GUI_LineHeight();
  const int surfaceH = s->bottom - s->top;
  int width = 4;
  for (int i = 0; i < n; ++i) {
    char c[5] = {};
    listCharacter(list, i, c);
    width += GUI_TextWidth(c, 0) + 1;
  }
  const int surfaceW = s->right - s->left;
  int bx = std::clamp(x, 0, std::max(0, surfaceW - width));
  int by = y + h + 2 + h <= surfaceH ? y + h : y - h;
  if (by < 0) by = 0;
  GuiRect frame{static_cast<uint8_t>(bx), static_cast<uint8_t>(by),
                static_cast<uint8_t>(std::min(255, bx + width)),
                static_cast<uint8_t>(std::min(255, by + h))};
  GUI_FillRect(GUI_COLOR_MENUTEXT, &frame, s);
  GuiRect inside{static_cast<uint8_t>(frame.x0 + 1), static_cast<uint8_t>(frame.y0 + 1),
                 static_cast<uint8_t>(std::max(frame.x0 + 1, frame.x1 - 1)),
                 static_cast<uint8_t>(std::max(frame.y0 + 1, frame.y1 - 1))};
  GUI_FillRect(GUI_COLOR_WHITE, &inside, s);
  int cx = bx + 2;
  for (int i = 0; i < n; ++i) {
    char c[5] = {};
    listCharacter(list, i, c);
    const int w = GUI_TextWidth(c, 0);
    if (i == e->tapIndex % n) {
      GuiRect mark{static_cast<uint8_t>(std::clamp(cx, 0, 255)), inside.y0,
                   static_cast<uint8_t>(std::clamp(cx + w + 1, 0, 255)), inside.y1};
      GUI_FillRect(GUI_COLOR_REVERSEBLUE, &mark, s);
      GUI_DrawText(c, 4, GUI_COLOR_WHITE, GUI_COLOR_REVERSEBLUE, cx, by, s);
    } else {
      GUI_DrawText(c, 4, GUI_COLOR_MENUTEXT, GUI_COLOR_WHITE, cx, by, s);
    }
    cx += w + 1;
  }
}

const int kHintColour = 6;

void drawSingleLine(TextEntry* e, const TextEntryPlace* place, int width) {
  GuiSurface* s = place->surface;
  const int x0 = place->x, y = place->y;
  const char* left = "set_value_selected_left.png";
  const char* right = "set_value_selected_right.png";
  const int lw = pictureWidth(left), rw = pictureWidth(right);
  picture(left, x0, y, s);
  if (PixelMap* mid = BMP_GetImageMapByURL("set_value_selected_mid.png"); mid && mid->width) {
    for (int x = x0 + lw; x < x0 + width - rw; x += mid->width)
      GUI_BlitAlpha(x, y, mid->pixels, mid->height, mid->width, mid->rowBytes, s,
                    mid->alpha ? 1 : 0);
  }
  picture(right, x0 + width - rw, y, s);
  const bool focused = gFocus == e;
  const char* text = valueOf(e);
  if (*text == '\0' && !pending(e)) {
    if (!e->item->id.isEmpty())
      GUI_DrawText(e->item->id.text(), 255, kHintColour, place->bg, x0 + lw, y, s);
    if (focused && e->blinkEnabled) drawCursor(e, nullptr, place->fg, place->bg, x0 + lw, y, s);
    return;
  }
  size_t cursorUnit = 0;
  std::vector<Unit> units = shownUnits(e, &cursorUnit);
  const int arrow = pictureWidth("tri_left.png");
  const int inner = std::max(1, width - lw - rw - 2 * arrow);
  // The first unit that keeps the cursor's unit (or the end bar) in view.
  size_t first = 0;
  auto span = [&](size_t from, size_t to) {
    int w = 0;
    for (size_t i = from; i <= to && i < units.size(); ++i) w += units[i].width;
    return w + (to >= units.size() ? 2 : 0);
  };
  while (first < cursorUnit && span(first, cursorUnit) > inner) ++first;
  const int start = x0 + lw + arrow;
  if (first > 0) picture("tri_left.png", x0 + lw, y + 6, s);
  int x = start;
  size_t i = first;
  bool cursorDrawn = false;
  for (; i < units.size(); ++i) {
    if (x + units[i].width > start + inner) break;
    if (i == cursorUnit && focused && e->blinkEnabled) {
      drawCursor(e, &units[i], place->fg, place->bg, x, y, s);
      cursorDrawn = true;
    } else {
      drawUnit(units[i].shown, place->fg, place->bg, x, y, s);
    }
    x += units[i].width;
  }
  if (i < units.size()) picture("tri_right.png", start + inner, y + 6, s);
  if (focused && e->blinkEnabled && !cursorDrawn && cursorUnit >= units.size())
    drawCursor(e, nullptr, place->fg, place->bg, x, y, s);
  if (focused && (flagsOf(e) & ENTRY_CHOICES) && e->cursor >= std::strlen(text)) {
    char rest[TEXTENTRY_CHOICES_MAX + 1];
    if (TextEntry_MatchChoice(e->item->label.text(), text, rest, sizeof rest) && *rest)
      GUI_DrawText(rest, 255, kHintColour, place->bg, x + 2, y, s);
  }
  if (focused && pending(e)) drawTapBox(e, start, y, s);
}

// Multi-line box: rows of 12 units (13 in the normal layout) in font 1 on
// taller lines; the rows begin at the entry's row.
void drawTall(TextEntry* e, const TextEntryPlace* place, int width) {
  GuiSurface* s = place->surface;
  const int perRow = place->layoutType == 0 ? 13 : 12;
  const int rowHeight = 30;
  const int saved = FNT_CurrentSize();
  FNT_SelectSize(1);
  const bool focused = gFocus == e;
  const char* text = valueOf(e);
  if (*text == '\0' && !pending(e)) {
    if (!e->item->id.isEmpty())
      GUI_DrawText(e->item->id.text(), 255, kHintColour, place->bg, place->x + 4, place->y, s);
    if (focused && e->blinkEnabled)
      drawCursor(e, nullptr, place->fg, place->bg, place->x + 4, place->y, s);
    FNT_SelectSize(saved);
    return;
  }
  size_t cursorUnit = 0;
  std::vector<Unit> units = shownUnits(e, &cursorUnit);
  const int surfaceH = s->bottom - s->top;
  // Keep the cursor's row on the surface: rows above it scroll away.
  const int cursorRow = static_cast<int>(cursorUnit) / perRow;
  int firstRow = 0;
  while (place->y + (cursorRow - firstRow) * rowHeight + GUI_LineHeight() > surfaceH &&
         firstRow < cursorRow)
    ++firstRow;
  for (size_t i = static_cast<size_t>(firstRow * perRow); i <= units.size(); ++i) {
    const int row = static_cast<int>(i) / perRow - firstRow;
    const int y = place->y + row * rowHeight;
    if (y + GUI_LineHeight() > surfaceH) break;
    int x = place->x + 4;
    for (size_t j = i - i % perRow; j < i; ++j) x += units[j].width;
    if (x > place->x + width) continue;
    const bool atCursor = i == cursorUnit && focused && e->blinkEnabled;
    if (i == units.size()) {
      if (atCursor) drawCursor(e, nullptr, place->fg, place->bg, x, y, s);
      break;
    }
    if (atCursor) {
      drawCursor(e, &units[i], place->fg, place->bg, x, y, s);
      if (pending(e)) drawTapBox(e, x, y, s);
    } else {
      drawUnit(units[i].shown, place->fg, place->bg, x, y, s);
    }
  }
  FNT_SelectSize(saved);
}

}  // namespace hs::ui::entry
