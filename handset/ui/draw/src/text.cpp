// In-line text: units, measuring, cutting, drawing runs.
#include "ui/text.h"

#include <syslog.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>

#include "lib5347/codepage.h"
#include "ui/color.h"
#include "ui/fontdrv.h"

namespace {

int gLineHeight = GUI_LINE_HEIGHT;
GuiInlineWidth gInlineWidth;
GuiInlinePlace gInlinePlace;

enum class Kind { End, Escape, Char };

struct Unit {
  Kind kind = Kind::End;
  int length = 0;
  unsigned character = 0;
  uint8_t code = 0, value = 0, extra = 0;
};

// The unit at p. An escape cut short by the NUL ends the text; a 4-byte UTF-8
// sequence is one unit that draws as a blank, so none of its continuation
// bytes is ever taken for the start of an escape.
Unit unitAt(const char* text) {
  const auto* p = reinterpret_cast<const uint8_t*>(text);
  Unit u;
  if (!p || !p[0]) return u;
  if (p[0] == 0x80) {
    if (!p[1] || !p[2] || !p[3]) return u;
    u.kind = Kind::Escape;
    u.length = 4;
    u.code = p[1];
    u.value = p[2];
    u.extra = p[3];
    return u;
  }
  u.kind = Kind::Char;
  if (p[0] >= 0xF0 && p[0] <= 0xF7 && (p[1] & 0xC0) == 0x80 && (p[2] & 0xC0) == 0x80 &&
      (p[3] & 0xC0) == 0x80) {
    u.length = 4;
    u.character = ' ';
    return u;
  }
  if (p[0] > 0x80) {
    unsigned short v = 0;
    u.length = GUI_decodeUTF8(&v, text);
    if (u.length < 1) u.length = 1;
    u.character = v;
    return u;
  }
  u.length = 1;
  u.character = p[0];
  return u;
}

bool usesAsterisk(unsigned character) {
  if (character != '*') return false;
  const int size = FNT_CurrentSize();
  return (size == 0 || size == 2 || size == 3) && FNT_Asterisk(0)->bits;
}

int escapeWidth(const Unit& u) {
  if (u.code == 0x89) {
    FNT_SelectSize(u.value - 0x80);
    return 0;
  }
  if (u.code >= 0x81 && u.code <= 0x88 && gInlineWidth)
    return gInlineWidth(u.code, u.value, u.extra);
  return 0;
}

// Width of at most maxBytes bytes of text (the whole text for -1), stopping
// at a newline when stopAtNewline.
int measure(const char* text, int style, long maxBytes, bool stopAtNewline) {
  int width = 0;
  long used = 0;
  while (maxBytes < 0 || used < maxBytes) {
    Unit u = unitAt(text + used);
    if (u.kind == Kind::End) break;
    if (u.kind == Kind::Escape)
      width += escapeWidth(u);
    else if (stopAtNewline && u.character == '\n')
      break;
    else
      width += GUI_CharWidth(u.character, style);
    used += u.length;
  }
  return width;
}

// Byte offsets of the units of a text, at most max of them.
int unitStarts(const char* text, int* starts, int max) {
  int n = 0, off = 0;
  while (n < max) {
    Unit u = unitAt(text + off);
    if (u.kind == Kind::End) break;
    starts[n++] = off;
    off += u.length;
  }
  starts[n] = off;
  return n;
}

struct GlyphRef {
  const uint8_t* bits = nullptr;
  int width = 0, height = 0, rowBytes = 0, left = 0, top = 0, advance = 0;
};

bool glyphFor(unsigned character, int style, GlyphRef* g) {
  if (usesAsterisk(character)) {
    const FntAsterisk* a = FNT_Asterisk(style);
    if (!a->bits) return false;
    *g = {a->bits, a->width, a->height, a->rowBytes, a->left, a->top, a->advance};
    return true;
  }
  g->bits = FNT_RenderGlyph(character, &g->width, &g->height, &g->rowBytes, &g->left, &g->top,
                            &g->advance, style);
  return g->bits != nullptr;
}

}  // namespace

extern "C" {

int GUI_LineHeight(void) {
  return gLineHeight;
}
void GUI_SetLineHeight(int height) {
  gLineHeight = height;
}
void GUI_ResetLineHeight(void) {
  gLineHeight = GUI_LINE_HEIGHT;
}

void GUI_SetInlineHooks(GuiInlineWidth width, GuiInlinePlace place) {
  gInlineWidth = width;
  gInlinePlace = place;
}

int GUI_CharWidth(unsigned int character, int borderStyle) {
  if (usesAsterisk(character)) return FNT_Asterisk(borderStyle)->advance;
  return FNT_GlyphAdvance(character, borderStyle);
}

int GUI_TextWidth(const char* text, int borderStyle) {
  return text ? measure(text, borderStyle, -1, false) : 0;
}

void GUI_TruncateText(char* text, int16_t maxWidth) {
  if (!text) return;
  int starts[GUI_TEXT_MAX_UNITS + 1];
  // A longer text is cut to its first 255 units before anything else.
  int n = unitStarts(text, starts, GUI_TEXT_MAX_UNITS);
  text[starts[n]] = '\0';
  while (n > 0 && GUI_TextWidth(text, 0) > maxWidth) text[starts[--n]] = '\0';
}

int GUI_ShortenTextFront(char* text, int maxWidth, int borderStyle) {
  if (!text) return 0;
  static const char kMarks[] = " ..";
  const int d = GUI_TextWidth(kMarks, borderStyle);
  std::string kept;
  int off = 0;
  while (text[off] && GUI_TextWidth(text + off, borderStyle) > maxWidth - d) {
    Unit u = unitAt(text + off);
    if (u.kind == Kind::End) break;
    // Colour escapes stay in force: they go before the marks.
    if (u.kind == Kind::Escape && u.code == 0x80) kept.append(text + off, 4);
    off += u.length;
  }
  std::string out = kept + kMarks;
  // The result holds at most 127 bytes, cut at a unit boundary.
  const char* rest = text + off;
  int restBytes = 0;
  while (true) {
    Unit u = unitAt(rest + restBytes);
    if (u.kind == Kind::End || out.size() + restBytes + u.length > GUI_SHORTEN_MAX) break;
    restBytes += u.length;
  }
  out.append(rest, restBytes);
  if (out.size() > GUI_SHORTEN_MAX) out.resize(GUI_SHORTEN_MAX);
  std::memcpy(text, out.c_str(), out.size() + 1);
  return d + GUI_TextWidth(text + kept.size() + 3, borderStyle);
}

const char* GUI_SplitRightAligned(const char* text, int budget, int x, int right, int* leftLimit) {
  (void)x;
  if (!text) {
    if (leftLimit) *leftLimit = right;
    return text;
  }
  const int limit = std::min(budget, 255);
  int off = 0;
  while (off < limit) {
    Unit u = unitAt(text + off);
    if (u.kind == Kind::End) break;
    if (u.kind == Kind::Escape && (u.code == 0x9C || u.code == 0x9D) &&
        static_cast<uint8_t>(text[off + 4]) == 0x80) {
      if (leftLimit) *leftLimit = right - GUI_TextWidth(text + off + 4, 0);
      return text + off;
    }
    off += u.length;
  }
  if (leftLimit) *leftLimit = right;
  return text + std::strlen(text);
}

int GUI_DrawText(const char* text, int budget, int fg, int bg, int x, int y, GuiSurface* surface) {
  if (!surface) return 0;
  surface->textX = x;
  surface->textY = y;
  return GUI_DrawTextRun(text, budget, fg, bg, surface);
}

int GUI_DrawTextRun(const char* text, int budget, int fg, int bg, GuiSurface* s) {
  if (!s || !text) return 0;
  const int right = s->right - s->left;  // the run works in surface coordinates
  int x = s->textX;
  const int y = s->textY;
  int style = 0;
  bool highlight = false;
  int curFg = fg, curBg = bg;
  int leftLimit = right;
  const char* tail = GUI_SplitRightAligned(text, budget, x, right, &leftLimit);
  const bool hasTail = *tail != '\0';
  const int dotsWidth = GUI_TextWidth("..", 0);
  bool dots = false;
  int dotsDrawn = 0;
  int used = 0, bytes = 0;
  while (bytes < budget && x < right) {
    const char* p = text + bytes;
    Unit u = unitAt(p);
    if (u.kind == Kind::End) break;
    bytes += u.length;
    if (u.kind == Kind::Escape) {
      used += 4;
      switch (u.code) {
        case 0x80:
          switch (u.value) {
            case 0x80:
              curFg = u.extra == GUI_COLOR_ESCAPE_ZERO ? 0 : u.extra;
              break;
            case 0x81:
              curBg = u.extra == GUI_COLOR_ESCAPE_ZERO ? 0 : u.extra;
              break;
            case 0x82:
              curFg = fg, curBg = bg;
              break;
            case 0x83:
              highlight = true;
              break;
            case 0x84:
              highlight = false;
              break;
            case 0x85:
              style = 1;
              break;
            case 0x86:
              style = 2;
              break;
            case 0x87:
              style = 0;
              break;
            default:
              break;
          }
          break;
        case 0x89:
          FNT_SelectSize(u.value - 0x80);
          break;
        case 0x8A:
          x = u.value;
          break;
        case 0x9C:
        case 0x9D: {
          const int rest = measure(p + 4, 0, -1, true);
          x = std::max(x, s->alignWidth - rest - (u.code == 0x9C ? 1 : 13));
          break;
        }
        default:
          if (u.code >= 0x81 && u.code <= 0x88) {
            if (gInlinePlace) gInlinePlace(s, curFg, curBg, x, y, u.code, u.value, u.extra);
            if (gInlineWidth) x += gInlineWidth(u.code, u.value, u.extra);
          }
          break;
      }
      continue;
    }
    used += 1;
    unsigned ch = u.character;
    if (ch == 0x1F)
      ch = '&';
    else if (ch == 0x1E)
      ch = '<';
    else if (ch == 0x1D)
      ch = '>';
    else if (ch == '\t')
      ch = ' ';
    const bool leftPart = p < tail;
    GlyphRef g;
    if (!dots && !glyphFor(ch, style, &g)) continue;  // nothing drawn, no advance
    if (!dots && hasTail && leftPart && x + g.advance + dotsWidth >= leftLimit) {
      // Does the rest of the left part still fit before the limit?
      const int restWidth = measure(p, style, tail - p, false);
      if (x + restWidth > leftLimit) dots = true;
    }
    if (dots) {
      if (dotsDrawn >= 2 || !glyphFor('.', style, &g)) continue;
      ++dotsDrawn;
    }
    if (x + g.advance <= leftLimit) {
      if (highlight) {
        const int x0 = std::max(0, x + g.left);
        GuiRect box{static_cast<uint8_t>(x0), static_cast<uint8_t>(std::max(0, y + 1)),
                    static_cast<uint8_t>(std::clamp(x + g.advance, 0, 255)),
                    static_cast<uint8_t>(std::clamp(y + 19, 0, 255))};
        GUI_FillRect(curFg == GUI_COLOR_WHITE ? GUI_COLOR_REVERSEBLUE : GUI_COLOR_REVERSEWHITE,
                     &box, s);
      }
      const int lift = (y == 203 - gLineHeight) ? 6 : 4;
      GUI_BlitGlyph(x + g.left, y + gLineHeight - g.top - lift, curFg, curBg, g.bits, g.width,
                    g.height, g.rowBytes, s, highlight ? 1 : 0);
    }
    x += g.advance;
    if (leftPart) x = std::min(x, leftLimit);
  }
  s->alignWidth = s->right - s->left;
  return used;
}

}  // extern "C"
