// The element handlers of a card's layout: title, prompt, window,
// background, font, line controls, call timer, slider, image, icon and date.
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
#include "ui/card_view.h"
#include "ui/color.h"
#include "ui/fontdrv.h"
#include "ui/image.h"
#include "ui/inline.h"
#include "ui/markup.h"
#include "ui/skin_pictures.h"
#include "ui/softkeys.h"
#include "ui/text.h"

namespace {

using namespace hs::ui::card;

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
      // The status line is laid out in its own size; whatever draws or
      // measures next (the window's rows) keeps the size it had.
      c->savedFontSize = static_cast<uint8_t>(FNT_CurrentSize());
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
      FNT_SelectSize(c->savedFontSize);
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
      const int colour =
          text[0] == '#'
              ? GUI_ColorIndex(static_cast<uint32_t>(std::strtoul(text + 1, nullptr, 16)), nullptr)
              : GUI_ColorIndex(0, text);
      appendSequence(0x80, code == 255 ? 0x80 : 0x81,
                     colour == 0 ? GUI_COLOR_ESCAPE_ZERO : static_cast<uint8_t>(colour));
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
