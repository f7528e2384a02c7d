// The layout elements of a card. While a card is parsed one build context
// holds the line buffer being filled, the pending inline text (sequences and
// text waiting for the next text run) and the element being built.
#include "ui/card_view.h"

#include <syslog.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "lib5347/gui.h"
#include "lib5347/gui_msg.h"
#include "ui/appmgr.h"
#include "ui/color.h"
#include "ui/fontdrv.h"
#include "ui/image.h"
#include "ui/inline.h"
#include "ui/markup.h"
#include "ui/skin_pictures.h"
#include "ui/softkeys.h"
#include "ui/text.h"

namespace {

struct CardContext {
  GuiString spareTitle;
  GuiLine* lines;
  uint16_t line;
  uint16_t imageLine;
  uint16_t capacity;
  int16_t lineItemFirstLine;
  int16_t lineItemCount;
  int16_t layout;
  int16_t tall;
  uint8_t hidden;
  uint8_t savedWidth;  // the layout width while a background is built
  uint8_t backgroundMode;
  uint8_t fontSize;
  // Call timer.
  int timerSlot;  // -1 none
  int32_t timerStart;
  // Instruction icon.
  uint8_t insHandle;
  int32_t insFrames;
  int32_t insDelay;
  // Image.
  int imageWidth, imageHeight;
  uint8_t imageAlign;
  char imageHref[320];
  // Icon.
  int iconFrames, iconDelay;
  char iconId[320];
  // Slider.
  int sliderValue, sliderMax;
  char pending[CARD_PENDING_MAX];
  char backgnd[CARD_BACKGND_MAX + 1];
  DateRecord* date;
  bool dateDrop;
  GuiLayer* layer;  // being built
};

CardContext* gCtx = nullptr;
int gSection = CARD_SECTION_NONE;

CardContext* ctx() {
  if (gCtx == nullptr) {
    gCtx = static_cast<CardContext*>(GUI_malloc(sizeof(CardContext)));
    if (gCtx != nullptr) gCtx->timerSlot = -1;
  }
  return gCtx;
}

ListView* listView() {
  return GUI_ListView();
}

size_t pendingLength() {
  return gCtx != nullptr ? std::strlen(gCtx->pending) : 0;
}

// Appends to the pending text when the result stays below limit bytes.
void appendPending(const char* text, size_t limit = CARD_PENDING_MAX) {
  CardContext* c = ctx();
  if (c == nullptr || text == nullptr) return;
  size_t have = std::strlen(c->pending), add = std::strlen(text);
  if (have + add < limit) std::memcpy(c->pending + have, text, add + 1);
}

void appendSequence(uint8_t code, uint8_t first, uint8_t second, size_t maxBefore = 316) {
  if (first == 0 || second == 0) return;
  if (pendingLength() > maxBefore) return;
  const char seq[5] = {static_cast<char>(0x80), static_cast<char>(code), static_cast<char>(first),
                       static_cast<char>(second), 0};
  appendPending(seq);
}

uint8_t flip(int v) {
  return static_cast<uint8_t>((v & 0x7F) | 0x80);
}

bool isWordByte(uint8_t b) {
  return std::isalnum(b) || b >= 0x80;
}

// Byte positions of the starts of the inline sequences in text.
bool insideSequence(const char* text, size_t pos) {
  for (size_t i = 0; text[i] != '\0' && i < pos;) {
    if (static_cast<uint8_t>(text[i]) == 0x80 && text[i + 1] && text[i + 2] && text[i + 3]) {
      if (pos < i + 4) return true;
      i += 4;
    } else {
      ++i;
    }
  }
  return false;
}

// --- the line buffer ------------------------------------------------------

char* currentLine() {
  CardContext* c = gCtx;
  return c != nullptr && c->lines != nullptr ? c->lines[c->line] : nullptr;
}

void newLine() {
  CardContext* c = gCtx;
  if (c == nullptr || c->lines == nullptr) return;
  if (c->line + 1 < c->capacity) {
    ++c->line;
  } else {
    // Past the capacity the last line is reused.
    std::memset(c->lines[c->line], 0, LINE_BYTES);
  }
}

void closeLine() {
  char* l = currentLine();
  if (l != nullptr && l[0] != '\0') newLine();
}

int roomOnLine() {
  const char* l = currentLine();
  return GUI_LayoutWidth() - GUI_TextWidth(l != nullptr ? l : "", 0) - 1;
}

// Appends n bytes to the current line, starting a new one when full.
void putBytes(const char* bytes, size_t n) {
  char* l = currentLine();
  if (l == nullptr) return;
  size_t have = strnlen(l, LINE_BYTES);
  if (have + n >= LINE_BYTES) {
    newLine();
    l = currentLine();
    have = 0;
  }
  std::memcpy(l + have, bytes, n);
  l[have + n] = '\0';
}

int unitLength(const char* p) {
  const auto* u = reinterpret_cast<const uint8_t*>(p);
  if (u[0] == 0x80 && u[1] && u[2] && u[3]) return 4;
  if (u[0] > 0x80) {
    int n = static_cast<int>(GUI_Utf8Length(p));
    return n < 1 ? 1 : n;
  }
  return 1;
}

int sequenceWidth(const uint8_t* p) {
  if (p[1] == 0x89) {
    FNT_SelectSize(p[2] - 0x80);
    return 0;
  }
  if (p[1] >= 0x81 && p[1] <= 0x88) return Inline_Width(p[1], p[2], p[3]);
  return 0;
}

int charWidth(const char* p, int n) {
  char buf[8] = {};
  std::memcpy(buf, p, n < 7 ? n : 7);
  return GUI_TextWidth(buf, 0);
}

// --- list rows ------------------------------------------------------------

bool labelIsBlank(const char* label) {
  for (const char* p = label; *p != '\0';) {
    const auto* u = reinterpret_cast<const uint8_t*>(p);
    if (u[0] == 0x80 && u[1] == 0x80 && u[2] && u[3]) {
      p += 4;
      continue;
    }
    if (*p != ' ' && *p != '\n' && *p != '\t' && *p != '\r') return false;
    ++p;
  }
  return true;
}

// Measures the label, fitting each row line into the width; returns the
// number of row lines.
int fitLabel(std::string& label, int width, int layout, bool numbered, uint32_t flags) {
  char buf[LIST_ITEM_LABEL_MAX + 64];
  copyBounded(buf, label.c_str(), sizeof buf);
  int lines = 1;
  int lineStart = 0;
  int used = 0;
  for (int i = 0; buf[i] != '\0';) {
    const auto* u = reinterpret_cast<const uint8_t*>(buf + i);
    if (buf[i] == '\n') {
      ++lines;
      ++i;
      lineStart = i;
      used = 0;
      continue;
    }
    int n = unitLength(buf + i);
    int w = n == 4 && u[0] == 0x80 ? sequenceWidth(u) : charWidth(buf + i, n);
    if (used + w > width && i > lineStart) {
      if (layout == 1) {
        // Cut and mark with "..": drop characters until the marks fit.
        int cut = i;
        const int dots = GUI_TextWidth("..", 0);
        while (cut > lineStart) {
          char tmp = buf[cut];
          buf[cut] = '\0';
          int lw = GUI_TextWidth(buf + lineStart, 0);
          buf[cut] = tmp;
          if (lw + dots <= width) break;
          --cut;
          while (cut > lineStart && (static_cast<uint8_t>(buf[cut]) & 0xC0) == 0x80 &&
                 !insideSequence(buf, cut))
            --cut;
        }
        std::string rest;
        const char* nl = std::strchr(buf + i, '\n');
        buf[cut] = '\0';
        std::string out = std::string(buf) + "..";
        if (nl != nullptr) out += nl;
        copyBounded(buf, out.c_str(), sizeof buf);
        i = cut + 2;
        if (nl == nullptr) break;
        continue;
      }
      if (layout == 2 || layout == 3) {
        const char* nl = std::strchr(buf + i, '\n');
        std::string out = std::string(buf, i) + (nl != nullptr ? nl : "");
        copyBounded(buf, out.c_str(), sizeof buf);
        if (nl == nullptr) break;
        continue;
      }
      int next = GUI_FindWrapPoint(buf, sizeof buf, i, lineStart, n - 1, numbered ? 1 : 0);
      if (next < 0) break;
      ++lines;
      lineStart = next;
      if ((flags & 0x1000) != 0) lineStart = next;  // the blanks count on the new line
      // Measure the new line from its start.
      used = 0;
      i = next;
      continue;
    }
    used += w;
    i += n;
  }
  label = buf;
  return lines;
}

void addListRow(ListItem* item, int type) {
  CardContext* c = gCtx;
  ListView* v = listView();
  if (c == nullptr || v == nullptr || c->lines == nullptr) {
    GUI_FreeItem(item);
    return;
  }
  if (type != ITEM_TYPE_INPUT && labelIsBlank(item->label.text())) {
    GUI_FreeItem(item);
    return;
  }
  if (v->itemCount >= LIST_ITEMS_MAX) {
    GUI_FreeItem(item);
    return;
  }
  const int index = v->itemCount;
  if (type == ITEM_TYPE_MENU) closeLine();
  item->firstLine = c->line;
  FNT_SelectSize(c->fontSize);
  int width = GUI_LayoutWidth() - 2;
  const bool numbered = (item->flags & 0x1000) == 0;
  if (numbered) {
    char number[8];
    std::snprintf(number, sizeof number, "%d", index + 1);
    width -= GUI_TextWidth(number, 0) + 5;
  }
  if (c->layout == 1 && c->lineItemFirstLine < 0) width -= 20;
  std::string label = item->label.text();
  int rows = fitLabel(label, width, c->layout, numbered, item->flags);
  item->label.assign(label.c_str());
  const uint8_t code = type == ITEM_TYPE_INPUT ? 0x85 : type == ITEM_TYPE_HYPER ? 0x86 : 0x84;
  for (int r = 0; r < rows; ++r) {
    const char seq[4] = {static_cast<char>(0x80), static_cast<char>(code),
                         static_cast<char>(flip(index)), static_cast<char>(flip(r))};
    putBytes(seq, 4);
    item->lastLine = c->line;
    if (type != ITEM_TYPE_HYPER || r + 1 < rows) newLine();
  }
  FNT_SelectSize(c->fontSize);
  v->items[v->itemCount++] = item;
}

void updateItem(ListItem* item) {
  ListView* v = listView();
  const char* id = item->id.text();
  ListItem* target = nullptr;
  GuiLayer* layer = nullptr;
  if (v != nullptr) {
    for (int i = 0; i < v->itemCount && target == nullptr; ++i) {
      if (v->items[i] != nullptr && std::strcmp(v->items[i]->id.text(), id) == 0) {
        target = v->items[i];
        layer = GUI_Layer(3);
      }
    }
  }
  if (target == nullptr) {
    if (auto* sticky = static_cast<StickyKeyView*>(GUI_Layer(2)->view)) {
      for (ListItem* s : sticky->items) {
        if (s != nullptr && target == nullptr && std::strcmp(s->id.text(), id) == 0) {
          target = s;
          layer = GUI_Layer(2);
        }
      }
    }
  }
  if (target != nullptr) {
    target->label.assign(item->label.text());
    target->onpick.assign(item->onpick.text());
    target->onhilite.assign(item->onhilite.text());
    target->name.assign(item->name.text());
    target->value.assign(item->value.text());
    layer->changed = 1;
  }
  GUI_FreeItem(item);
}

// --- element handlers -----------------------------------------------------

const char* asText(void* arg) {
  return arg != nullptr ? static_cast<const char*>(arg) : "";
}

// Appends pending text and text to a 63-character title-like string.
void appendTitle(GuiString& s, const char* text) {
  std::string both = std::string(gCtx != nullptr ? gCtx->pending : "") + text;
  if (s.length() + both.size() <= CARD_TITLE_MAX) s.append(both.c_str());
  if (gCtx != nullptr) gCtx->pending[0] = '\0';
}

int titleHandler(int code, void* arg) {
  ListView* v = listView();
  if (v == nullptr) return 0;
  if (code == XML_ELEMENT_START) v->title.clear();
  if (code == XML_TEXT) appendTitle(v->title, asText(arg));
  if (code == XML_ELEMENT_END && pendingLength() > 0) appendTitle(v->title, "");
  return 0;
}

int promptHandler(int code, void* arg) {
  ListView* v = listView();
  if (v == nullptr) return 0;
  if (code == XML_ELEMENT_START) v->prompt.clear();
  if (code == XML_TEXT) appendTitle(v->prompt, asText(arg));
  if (code == XML_ELEMENT_END) {
    if (pendingLength() > 0) appendTitle(v->prompt, "");
    if (gCtx != nullptr && gCtx->backgroundMode) postStatusLevel0(v->prompt.text());
  }
  return 0;
}

void layoutPendingAnd(const char* text, int wrap) {
  CardContext* c = ctx();
  if (c == nullptr) return;
  std::string all = std::string(c->pending) + text;
  c->pending[0] = '\0';
  GUI_LayoutText(all.c_str(), wrap);
}

int windowHandler(int code, void* arg) {
  CardContext* c = ctx();
  ListView* v = listView();
  GuiLayer* layer = GUI_Layer(3);
  if (c == nullptr || v == nullptr) return 0;
  const char* text = asText(arg);
  switch (code) {
    case XML_ELEMENT_START: {
      v->prompt.clear();
      v->contactCursor = 0;
      layer->changed = 1;
      if (layer->reset != nullptr) layer->reset(layer);
      Inline_RemoveDates(layer);
      layer->owner = GUI_CurrentApp();
      c->spareTitle.clear();
      c->backgnd[0] = '\0';
      if (c->lines != nullptr && c->lines != GUI_BackgroundView()->lines) GUI_free(c->lines);
      c->lines = static_cast<GuiLine*>(GUI_malloc(sizeof(GuiLine) * LIST_WINDOW_LINES));
      c->capacity = c->lines != nullptr ? LIST_WINDOW_LINES : 0;
      c->line = 0;
      c->imageLine = 0;
      c->lineItemFirstLine = -1;
      c->lineItemCount = -1;
      c->layout = 0;
      c->tall = 0;
      c->fontSize = 0;
      c->layer = layer;
      GUI_SetLayoutWidth(GUI_SCREEN_W);
      gSection = CARD_SECTION_WINDOW;
      FNT_SelectSize(0);
      break;
    }
    case 255:
      if (std::strcmp(text, "wide") == 0) GUI_SetLayoutWidth(GUI_SCREEN_W);
      break;
    case 251:
      // Taller lines are the skin's; the list keeps its line height.
      break;
    case 250:
      c->layout = std::strcmp(text, "full") == 0   ? 3
                  : std::strcmp(text, "wide") == 0 ? 2
                  : std::strcmp(text, "icon") == 0 ? 1
                                                   : 0;
      break;
    case 252:
      v->onhilite.assign(text);
      break;
    case 246:
      // Longer names do not fit the context and are ignored.
      if (std::strlen(text) <= CARD_BACKGND_MAX) copyBounded(c->backgnd, text, sizeof c->backgnd);
      break;
    case 245:
      if (std::strcmp(text, "no") == 0) {
        v->flags |= LV_NO_HIGHLIGHT;
      } else {
        long n = std::strtol(text, nullptr, 10);
        if (n > 0 && n <= 0xFFFF) {
          v->cursor = static_cast<uint16_t>(n & 0xFF);
          if (v->cursor > LIST_ITEMS_MAX) v->cursor = 0;
          v->firstMenuRow = static_cast<uint16_t>(n >> 8);
          v->savedCursor = v->cursor;
        }
      }
      break;
    case 244:
      if (std::strcmp(text, "no") == 0) v->flags |= LV_NO_DELIMIT;
      break;
    case 243: {
      long n = std::strtol(text, nullptr, 10);
      if (n >= 0 && n < 0xFFFF) v->contactCursor = static_cast<uint16_t>(n + 1);
      break;
    }
    case XML_TEXT:
      FNT_SelectSize(c->fontSize);
      layoutPendingAnd(text, 1);
      c->fontSize = static_cast<uint8_t>(FNT_CurrentSize());
      break;
    case XML_ELEMENT_END: {
      if (c->pending[0] != '\0') layoutPendingAnd("", 1);
      if (c->lineItemCount >= 0) {
        v->lineMenuFirst = static_cast<uint16_t>(c->lineItemCount);
        v->lineMenuCount = static_cast<uint16_t>(v->itemCount - c->lineItemCount);
      } else {
        v->lineMenuFirst = v->lineMenuCount = LINE_NONE;
      }
      v->layout = static_cast<uint8_t>(c->layout);
      v->tall = static_cast<uint16_t>(c->tall);
      v->background.assign(c->backgnd);
      // A last line that holds text counts as used.
      if (c->lines != nullptr && c->lines[c->line][0] != '\0') ++c->line;
      const int count = c->line > c->imageLine ? c->line : c->imageLine;
      if (count > 0 && c->lines != nullptr) {
        v->lines = c->lines;
        v->lineCapacity = c->capacity;
        v->lineCount = static_cast<uint16_t>(count > c->capacity ? c->capacity : count);
      } else {
        GUI_free(c->lines);
      }
      c->lines = nullptr;
      c->capacity = 0;
      if (v->cursor > v->itemCount) v->cursor = v->itemCount;
      if (v->cursor > 0 && v->items[v->cursor - 1] != nullptr) {
        const ListItem* item = v->items[v->cursor - 1];
        if (item->firstLine < v->firstVisible) v->firstVisible = item->firstLine;
        if (item->lastLine >= v->firstVisible + ROWS_PER_PAGE)
          v->firstVisible = static_cast<uint16_t>(item->lastLine - ROWS_PER_PAGE + 1);
        v->cursorLine = static_cast<uint16_t>(v->cursor - 1);
      }
      gSection = CARD_SECTION_NONE;
      c->layer = nullptr;
      break;
    }
    default:
      break;
  }
  return 0;
}

int backgroundHandler(int code, void* arg) {
  CardContext* c = ctx();
  GuiLayer* layer = GUI_Layer(0);
  BackgroundView* bg = GUI_BackgroundView();
  if (c == nullptr || bg == nullptr) return 0;
  switch (code) {
    case XML_ELEMENT_START:
      layer->changed = 1;
      if (layer->reset != nullptr) layer->reset(layer);
      Inline_RemoveDates(layer);
      layer->owner = GUI_CurrentApp();
      c->backgroundMode = 1;
      gSection = CARD_SECTION_WINDOW;
      std::memset(bg->lines, 0, sizeof bg->lines);
      if (c->lines != nullptr) GUI_free(c->lines);
      c->lines = bg->lines;
      c->capacity = BG_LINES;
      c->line = 0;
      c->imageLine = 0;
      c->layer = layer;
      c->savedWidth = static_cast<uint8_t>(GUI_LayoutWidth());
      GUI_SetLayoutWidth(GUI_SCREEN_W);
      bg->lineMenuFirst = bg->lineMenuCount = LINE_NONE;
      c->fontSize = 2;
      break;
    case XML_TEXT:
      FNT_SelectSize(c->fontSize);
      layoutPendingAnd(asText(arg), 0);
      c->fontSize = static_cast<uint8_t>(FNT_CurrentSize());
      break;
    case XML_ELEMENT_END:
      if (c->pending[0] != '\0') {
        FNT_SelectSize(c->fontSize);
        layoutPendingAnd("", 0);
      }
      GUI_SetLayoutWidth(c->savedWidth != 0 ? c->savedWidth : GUI_SCREEN_W);
      c->lines = nullptr;
      c->capacity = 0;
      c->line = 0;
      c->backgroundMode = 0;
      c->layer = nullptr;
      gSection = CARD_SECTION_NONE;
      break;
    default:
      break;
  }
  return 0;
}

int fontHandler(int code, void* arg) {
  const char* text = asText(arg);
  switch (code) {
    case 255:
    case 254: {
      // An empty colour keeps the current one: cards fill the attribute from
      // a parameter that is empty for a row drawn as usual, and an unmatched
      // name would draw that row white on white.
      if (text[0] == '\0') break;
      int colour;
      if (text[0] == '#') {
        colour =
            GUI_ColorIndex(static_cast<uint32_t>(std::strtoul(text + 1, nullptr, 16)), nullptr);
      } else {
        char upper[32];
        copyBounded(upper, text, sizeof upper);
        GUI_StrUpper(upper);
        colour = GUI_ColorIndex(0, upper);
      }
      appendSequence(0x80, code == 255 ? 0x80 : 0x81, static_cast<uint8_t>(colour));
      break;
    }
    case 253:
      if (text[0] == '\0') {
        syslog(LOG_ERR, "**** Bad pData ****");
      } else if (text[0] >= '0' && text[0] <= '6' && text[1] == '\0') {
        appendSequence(0x89, static_cast<uint8_t>(text[0] - '0' + 0x80), 0x80);
      } else {
        syslog(LOG_ERR, "**** Bad Font code ****");
      }
      break;
    case 252:
      appendSequence(0x80, std::strcmp(text, "0") != 0 ? 0x83 : 0x84, 0x80);
      break;
    case 251:
      appendSequence(0x80,
                     std::strcmp(text, "1") == 0   ? 0x85
                     : std::strcmp(text, "2") == 0 ? 0x86
                                                   : 0x87,
                     0x80);
      break;
    case XML_TEXT:
      appendPending(text);
      break;
    case XML_ELEMENT_END:
      appendSequence(0x80, 0x82, 0x80);
      break;
    default:
      break;
  }
  return 0;
}

int brHandler(int code, void*) {
  if (code == XML_ELEMENT_END && pendingLength() <= 318) appendPending("\n");
  return 0;
}

int rjHandler(int code, void*) {
  if (code == XML_ELEMENT_END) appendSequence(0x9C, 0x80, 0x80);
  return 0;
}

int wrjHandler(int code, void*) {
  if (code == XML_ELEMENT_END) appendSequence(0x9D, 0x80, 0x80);
  return 0;
}

int tallHandler(int code, void*) {
  if (code == XML_ELEMENT_END && gCtx != nullptr) gCtx->tall = static_cast<int16_t>(gCtx->line + 1);
  return 0;
}

int frameHandler(int code, void*) {
  if (code == XML_ELEMENT_END) {
    if (ListView* v = listView()) v->flags |= LV_FRAME;
  }
  return 0;
}

int updateHandler(int code, void*) {
  if (code == XML_ELEMENT_START) gSection = CARD_SECTION_UPDATE;
  if (code == XML_ELEMENT_END) gSection = CARD_SECTION_NONE;
  return 0;
}

long parseSeconds(const char* text) {
  long total = 0, part = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p >= '0' && *p <= '9') {
      part = part * 10 + (*p - '0');
      if (part > 1000000) return 0;
    } else if (*p == ':') {
      total = total * 60 + part;
      part = 0;
    }
  }
  return total * 60 + part;
}

int calltimerHandler(int code, void* arg) {
  CardContext* c = ctx();
  if (c == nullptr) return 0;
  const char* text = asText(arg);
  switch (code) {
    case XML_ELEMENT_START:
      c->timerSlot = -1;
      c->timerStart = 0;
      break;
    case 254: {
      int slot = -1;
      if (GUI_CallTimerSlot(text, &slot) >= 0) c->timerSlot = slot;
      break;
    }
    case 255:
      c->timerStart = static_cast<int32_t>(GUI_CurrentTime() - parseSeconds(text));
      break;
    case XML_ELEMENT_END:
      if (c->timerSlot >= 0 && c->timerSlot < CALL_TIMER_SLOTS) {
        GUI_CallTimerSlots()[c->timerSlot].start = static_cast<uint32_t>(c->timerStart);
        appendSequence(0x81, flip(c->timerSlot), 0x80);
      }
      break;
    default:
      break;
  }
  return 0;
}

int sliderHandler(int code, void* arg) {
  CardContext* c = ctx();
  if (c == nullptr) return 0;
  const char* text = asText(arg);
  switch (code) {
    case XML_ELEMENT_START:
      c->sliderMax = 15;
      c->sliderValue = 0;
      break;
    case 253: {
      long n = std::strtol(text, nullptr, 10);
      c->sliderMax = static_cast<int>(n < 0 ? 0 : n > 127 ? 127 : n);
      break;
    }
    case 254: {
      long n = std::strtol(text, nullptr, 10);
      c->sliderValue = static_cast<int>(n < 0 ? 0 : n > 127 ? 127 : n);
      break;
    }
    case XML_ELEMENT_END:
      appendSequence(0x83, flip(c->sliderValue), flip(c->sliderMax));
      break;
    default:
      break;
  }
  return 0;
}

int imageHandler(int code, void* arg) {
  CardContext* c = ctx();
  if (c == nullptr) return 0;
  const char* text = asText(arg);
  const int lh = GUI_LineHeight();
  switch (code) {
    case XML_ELEMENT_START:
      c->imageWidth = c->imageHeight = 0;
      c->imageAlign = 0;
      c->imageHref[0] = '\0';
      break;
    case 255: {
      long n = std::strtol(text, nullptr, 10);
      const int max = GUI_LayoutWidth() - 2;
      c->imageWidth = static_cast<int>(n < 0 ? 0 : n > max ? max : n);
      break;
    }
    case 254: {
      long n = std::strtol(text, nullptr, 10);
      const int max = 25 * lh;
      c->imageHeight = static_cast<int>(n < 0 ? 0 : n > max ? max : n);
      break;
    }
    case 253:
      c->imageAlign = GUI_StrNCaseCmp(text, "Center", 7) == 0  ? 1
                      : GUI_StrNCaseCmp(text, "Right", 6) == 0 ? 2
                                                               : 0;
      break;
    case 252:
      copyBounded(c->imageHref, text, sizeof c->imageHref);
      break;
    case XML_ELEMENT_END: {
      if (c->lines == nullptr) break;
      uint8_t handle =
          c->imageHref[0] != '\0' ? IMG_FetchByURL(c->imageHref, c->imageWidth, c->imageHeight) : 0;
      int height = c->imageHeight;
      if (height == 0 && handle != 0) {
        if (PixelMap* m = IMG_GetById(handle)) height = m->height;
      }
      if (handle != 0) Inline_SetImageAlign(handle, c->imageAlign);
      closeLine();
      int start = c->line > c->imageLine ? c->line : c->imageLine;
      int rows = (height + lh - 1) / lh;
      for (int r = 0; r < rows && start + r < c->capacity; ++r) {
        char* l = c->lines[start + r];
        size_t have = strnlen(l, LINE_BYTES);
        if (handle != 0 && have + 4 < LINE_BYTES) {
          const char seq[5] = {static_cast<char>(0x80), static_cast<char>(0x87),
                               static_cast<char>(handle), static_cast<char>(flip(r)), 0};
          std::memcpy(l + have, seq, 5);
        }
      }
      int end = start + rows;
      c->imageLine = static_cast<uint16_t>(end < c->capacity ? end : c->capacity);
      break;
    }
    default:
      break;
  }
  return 0;
}

int iconHandler(int code, void* arg) {
  CardContext* c = ctx();
  if (c == nullptr) return 0;
  const char* text = asText(arg);
  switch (code) {
    case XML_ELEMENT_START:
      c->iconFrames = 1;
      c->iconDelay = 1;
      c->iconId[0] = '\0';
      break;
    case 255:
      copyBounded(c->iconId, text, sizeof c->iconId);
      break;
    case 254: {
      long n = std::strtol(text, nullptr, 10);
      c->iconFrames = static_cast<int>(n < 1 ? 1 : n > 31 ? 31 : n);
      break;
    }
    case 253: {
      long n = std::strtol(text, nullptr, 10);
      c->iconDelay = static_cast<int>(n < 1 ? 1 : n > 7 ? 7 : n);
      break;
    }
    case XML_ELEMENT_END: {
      if (pendingLength() > 315) break;
      const char* id = c->iconId;
      if (std::strncmp(id, "BT=", 3) == 0) {
        int slot = Inline_DeviceNameSlot(id + 3);
        appendSequence(0x82, flip(slot), 1);
      } else if (std::strstr(id, ".png") != nullptr) {
        uint8_t handle = IMG_FetchByURL(id, 0, 0);
        if (handle != 0)
          appendSequence(0x82, handle, static_cast<uint8_t>(c->iconDelay + 8 * c->iconFrames));
      } else if (id[0] != '\0') {
        int index = hs::skin::builtinIconIndex(id);
        if (index >= 0) appendSequence(0x82, flip(index), 2);
      }
      break;
    }
    default:
      break;
  }
  return 0;
}

int dateHandler(int code, void* arg) {
  CardContext* c = ctx();
  if (c == nullptr) return 0;
  const char* text = asText(arg);
  switch (code) {
    case XML_ELEMENT_START:
      GUI_free(c->date);
      c->date = GUI_NewDateRecord();
      c->dateDrop = false;
      if (c->date != nullptr) c->date->live = 1;
      break;
    case 254:
      if (c->date == nullptr) break;
      if (text[0] == '\0') {
        c->dateDrop = true;
      } else {
        c->date->live = 0;
        c->date->value = static_cast<int32_t>(std::strtol(text, nullptr, 10));
      }
      break;
    case 255:
      if (c->date != nullptr) copyBounded(c->date->pattern, text, sizeof c->date->pattern);
      break;
    case XML_ELEMENT_END: {
      DateRecord* d = c->date;
      c->date = nullptr;
      if (d == nullptr) break;
      if (c->dateDrop) {
        GUI_free(d);
        break;
      }
      int id = GUI_AllocDateId();
      d->id = static_cast<uint8_t>(id);
      d->layer = c->layer;
      if (!GUI_AddDateRecord(d)) {
        GUI_FreeDateId(id);
        GUI_free(d);
        break;
      }
      appendSequence(0x88, flip(id), 0x80);
      break;
    }
    default:
      break;
  }
  return 0;
}

}  // namespace

extern "C" {

int GUI_CardSection(void) {
  return gSection;
}
void GUI_SetCardSection(int section) {
  gSection = section;
}

const char* GUI_CardPendingText(void) {
  return gCtx != nullptr ? gCtx->pending : "";
}

void GUI_CardBegin(void) {
  CardContext* c = ctx();
  if (c == nullptr) return;
  if (c->lines != nullptr && c->lines != GUI_BackgroundView()->lines) GUI_free(c->lines);
  GUI_free(c->date);
  c->spareTitle.clear();
  std::memset(static_cast<void*>(c), 0, sizeof *c);
  c->timerSlot = -1;
  c->lineItemFirstLine = c->lineItemCount = -1;
  gSection = CARD_SECTION_NONE;
  postStatusLevel4(0, nullptr);
}

void GUI_CardEnd(void) {
  CardContext* c = gCtx;
  if (c == nullptr) return;
  gCtx = nullptr;
  if (c->lines != nullptr && c->lines != GUI_BackgroundView()->lines) GUI_free(c->lines);
  GUI_free(c->date);
  c->spareTitle.clear();
  GUI_free(c);
  gSection = CARD_SECTION_NONE;
}

void GUI_CardAttribute(int code, const char* text) {
  CardContext* c = ctx();
  if (c == nullptr || text == nullptr) return;
  if (code == 253) {
    // frames, delay, file name
    char copy[64];
    copyBounded(copy, text, sizeof copy);
    char* comma1 = std::strchr(copy, ',');
    char* comma2 = comma1 != nullptr ? std::strchr(comma1 + 1, ',') : nullptr;
    if (comma2 == nullptr || std::strlen(comma2 + 1) > CARD_INSICON_NAME_MAX ||
        std::strlen(text) >= sizeof copy)
      return;
    *comma1 = *comma2 = '\0';
    long frames = std::strtol(copy, nullptr, 10), delay = std::strtol(comma1 + 1, nullptr, 10);
    c->insFrames = static_cast<int32_t>(frames < 1 ? 1 : frames > 31 ? 31 : frames);
    c->insDelay = static_cast<int32_t>(delay < 1 ? 1 : delay > 7 ? 7 : delay);
    c->insHandle = IMG_FetchByURL(comma2 + 1, 0, 0);
  } else if (code == 252) {
    ListView* v = listView();
    if (v == nullptr) return;
    if (c->insHandle != 0) {
      char phrase[GUI_PHRASE_MAX] = {};
      GUI_lookupPhrase(text, phrase);
      const char seq[5] = {static_cast<char>(0x80), static_cast<char>(0x82),
                           static_cast<char>(c->insHandle),
                           static_cast<char>(c->insDelay + 8 * c->insFrames), 0};
      std::string p = std::string(seq) + (phrase[0] != '\0' ? phrase : text);
      v->prompt.assign(p.c_str());
    } else {
      v->prompt.assign(text);
    }
  }
}

void GUI_CardItemType(const char* type, int* itemType) {
  if (type == nullptr || itemType == nullptr) return;
  if (std::strcmp(type, "line") == 0) {
    *itemType = ITEM_TYPE_MENU;
    CardContext* c = ctx();
    ListView* v = listView();
    if (c != nullptr && v != nullptr && c->lineItemFirstLine < 0) {
      c->lineItemFirstLine = static_cast<int16_t>(c->line);
      c->lineItemCount = static_cast<int16_t>(v->itemCount);
    }
  } else if (std::strcmp(type, "menu") == 0) {
    *itemType = ITEM_TYPE_MENU;
  } else if (std::strcmp(type, "input") == 0) {
    *itemType = ITEM_TYPE_INPUT;
  } else if (std::strcmp(type, "hyper") == 0) {
    *itemType = ITEM_TYPE_HYPER;
  } else if (std::strcmp(type, "key") == 0) {
    *itemType = ITEM_TYPE_KEY;
  }
}

void GUI_CardItemText(ListItem* item, const char* text) {
  if (item == nullptr) return;
  std::string both = std::string(gCtx != nullptr ? gCtx->pending : "") + (text ? text : "");
  if (item->label.length() + both.size() < LIST_ITEM_LABEL_MAX) item->label.append(both.c_str());
  if (gCtx != nullptr) gCtx->pending[0] = '\0';
}

void GUI_CardEndItem(ListItem* item, int itemType) {
  if (item == nullptr) return;
  if (gCtx != nullptr && gCtx->pending[0] != '\0') GUI_CardItemText(item, "");
  switch (gSection) {
    case CARD_SECTION_UPDATE:
      updateItem(item);
      return;
    case CARD_SECTION_WINDOW:
      if (itemType == ITEM_TYPE_INPUT && item->value.length() > 319) {
        char cut[320];
        GUI_CopyUtf8Bounded(cut, item->value.text(), sizeof cut);
        item->value.assign(cut);
      }
      if (itemType >= ITEM_TYPE_MENU && itemType <= ITEM_TYPE_HYPER && gCtx != nullptr &&
          !gCtx->backgroundMode) {
        addListRow(item, itemType);
        return;
      }
      break;
    default:
      break;
  }
  GUI_FreeItem(item);
}

int GUI_FindWrapPoint(char* label, int size, int overflow, int lineStart, int extra, int numbered) {
  if (label == nullptr || overflow <= lineStart) return -1;
  int brk = overflow;
  if (extra == 0) {
    int p = overflow;
    while (p > lineStart && !insideSequence(label, p - 1) &&
           isWordByte(static_cast<uint8_t>(label[p - 1])))
      --p;
    if (p > lineStart && !insideSequence(label, p - 1)) {
      char tmp = label[p];
      label[p] = '\0';
      int w = GUI_TextWidth(label + lineStart, 0);
      label[p] = tmp;
      if (w >= 89) brk = p;
    }
  }
  const char* insert = numbered ? "\n" : "\n  ";
  const int add = static_cast<int>(std::strlen(insert));
  const int len = static_cast<int>(std::strlen(label));
  if (len + add >= size) return -1;
  std::memmove(label + brk + add, label + brk, len - brk + 1);
  std::memcpy(label + brk, insert, add);
  return brk + 1;
}

void GUI_LayoutText(const char* text, int wrap) {
  CardContext* c = gCtx;
  if (c == nullptr || c->lines == nullptr || text == nullptr || text[0] == '\0') return;
  const int width = GUI_LayoutWidth();
  int room = roomOnLine();
  if (wrap && room <= 3) {
    newLine();
    room = width - 1;
  }
  for (const char* p = text; *p != '\0';) {
    const auto* u = reinterpret_cast<const uint8_t*>(p);
    if (*p == '\n') {
      newLine();
      room = width - 1;
      ++p;
      continue;
    }
    const int n = unitLength(p);
    if (n == 4 && u[0] == 0x80) {
      const int w = sequenceWidth(u);
      if (wrap && w > 0 && w >= room) {
        newLine();
        room = width - 1;
      }
      putBytes(p, 4);
      room -= w;
      p += 4;
      continue;
    }
    const int w = charWidth(p, n);
    if (wrap && w > room) {
      // Move the word being written to a new line.
      char* l = currentLine();
      int len = static_cast<int>(strnlen(l, LINE_BYTES));
      int start = len;
      while (start > 0 && !insideSequence(l, start - 1) &&
             isWordByte(static_cast<uint8_t>(l[start - 1])))
        --start;
      if (isWordByte(static_cast<uint8_t>(*p)) && start > 0 && start < len) {
        std::string word(l + start, len - start);
        l[start] = '\0';
        newLine();
        putBytes(word.c_str(), word.size());
      } else {
        newLine();
      }
      room = roomOnLine();
    }
    putBytes(p, n);
    room -= w;
    p += n;
  }
}

void GUI_InstallViewHandlers(void) {
  XML_SetHandler(6, calltimerHandler);
  XML_SetHandler(7, sliderHandler);
  XML_SetHandler(9, imageHandler);
  XML_SetHandler(10, iconHandler);
  XML_SetHandler(11, frameHandler);
  XML_SetHandler(12, wrjHandler);
  XML_SetHandler(13, titleHandler);
  XML_SetHandler(14, promptHandler);
  XML_SetHandler(15, brHandler);
  XML_SetHandler(16, rjHandler);
  XML_SetHandler(17, tallHandler);
  XML_SetHandler(19, windowHandler);
  XML_SetHandler(20, backgroundHandler);
  XML_SetHandler(22, updateHandler);
  XML_SetHandler(23, fontHandler);
  XML_SetHandler(24, dateHandler);
}

}  // extern "C"
