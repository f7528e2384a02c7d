// The layout of a card. While a card is parsed one build context holds the
// line buffer being filled, the pending inline text (sequences and text
// waiting for the next text run) and the element being built; the elements'
// handlers are card_layout_elements.cpp.
#include "ui/card_view.h"

#include <syslog.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "card_context.h"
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

namespace hs::ui::card {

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
void appendPending(const char* text, size_t limit) {
  CardContext* c = ctx();
  if (c == nullptr || text == nullptr) return;
  size_t have = std::strlen(c->pending), add = std::strlen(text);
  if (have + add < limit) std::memcpy(c->pending + have, text, add + 1);
}

void appendSequence(uint8_t code, uint8_t first, uint8_t second, size_t maxBefore) {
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

}  // namespace hs::ui::card

using namespace hs::ui::card;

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

}  // extern "C"
