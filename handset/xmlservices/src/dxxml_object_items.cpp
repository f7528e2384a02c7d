// The handlers of the ZorvaIPPhone objects' items: prompts, titles, names,
// keys, URLs, positions, menu items, soft keys, key items, input items and
// the body of a text object.
#include "dxxml_object_items.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "dxxml_internal.h"
#include "lib5347/gui.h"
#include "lib5347/gui_msg.h"
#include "lib5347/phrase_ids.h"
#include "ui/card_elements.h"
#include "ui/fontdrv.h"
#include "ui/image.h"
#include "ui/markup.h"
#include "ui/request.h"
#include "ui/text.h"
#include "xmlservices/images.h"
#include "xmlservices/uri.h"

namespace hs::dxxml::objects {

int promptHandler(int code, void* arg) {
  if (code != XML_TEXT) return 0;
  char out[256];
  copyText(out, sizeof out, asText(arg), true);
  if (ListView* v = view()) v->prompt.assign(out);
  return 0;
}

int titleHandler(int code, void* arg) {
  if (code == XML_TEXT) copyText(st().title, sizeof st().title, asText(arg), true);
  return 0;
}

int nameHandler(int code, void* arg) {
  if (code == XML_TEXT) copyText(st().name, sizeof st().name, asText(arg), true);
  return 0;
}

int keyHandler(int code, void* arg) {
  if (code == XML_TEXT) copyBounded(st().name, asText(arg), sizeof st().name);
  return 0;
}

// An icon menu's picture is found by its IconItem's Index (iconCount - 1).
void recordIcon(ItemState& s, uint8_t id) {
  if (id != 0 && (s.objectFlags & (OBJ_ICON_MENU | OBJ_ICON_FILE)) != 0 && s.iconCount >= 1 &&
      s.iconCount <= 10)
    s.iconIds[s.iconCount - 1] = id;
}

int urlHandler(int code, void* arg) {
  if (code != XML_TEXT) return 0;
  ItemState& s = st();
  const char* text = asText(arg);
  const bool fileObject =
      (s.objectFlags & (OBJ_IMAGE_FILE | OBJ_GRAPHIC_FILE | OBJ_ICON_FILE)) != 0;
  if (fileObject && (s.objectFlags & OBJ_IN_KEY) == 0 && !s.inMenuItem) {
    recordIcon(s, DxXml_ImageUrl(text, s.objectFlags, s.iconCount));
    return 0;
  }
  // The call server's own directories are named, not linked.
  const std::string directory = directoryLink(text);
  copyBounded(s.url, directory.empty() ? text : directory.c_str(), sizeof s.url);
  s.telephone = 0;
  if ((s.objectFlags & (OBJ_IN_INPUT_ITEM | OBJ_IN_KEY | OBJ_INPUT)) == OBJ_INPUT &&
      app().formUrl != nullptr)
    copyBounded(app().formUrl, text, DXXML_URL_SIZE);
  return 0;
}

int urlDownHandler(int code, void* arg) {
  if (code == XML_TEXT) copyBounded(st().urlDown, asText(arg), sizeof st().urlDown);
  return 0;
}

int urlHiliteHandler(int code, void* arg) {
  if (code == XML_TEXT) copyBounded(st().urlHilite, asText(arg), sizeof st().urlHilite);
  return 0;
}

int telephoneHandler(int code, void* arg) {
  if (code != XML_TEXT) return 0;
  ItemState& s = st();
  // Only dial characters reach the dial request; the label shows the
  // number as the server wrote it.
  const std::string sent = asText(arg);
  std::string number;
  for (const char* p = sent.c_str(); *p != '\0' && number.size() < 32; ++p) {
    if ((*p >= '0' && *p <= '9') || *p == '*' || *p == '#' || *p == '+') number += *p;
  }
  s.telephone = 1;
  copyBounded(s.dial, number.c_str(), sizeof s.dial);
  copyBounded(s.dialName, s.name, sizeof s.dialName);
  std::string shown = std::string(s.name) + "\n" + sent.substr(0, 32);
  GUI_CopyUtf8Bounded(s.name, shown.c_str(), sizeof s.name);
  return 0;
}

int positionHandler(int code, void* arg) {
  if (code == XML_TEXT) st().position = static_cast<uint8_t>(std::atoi(asText(arg)));
  return 0;
}

int boundedIndex(const char* text) {
  int value = std::atoi(text) + 1;
  if (value > 10 || value < 1) {
    if (value > 10) overflow();
    value = value > 10 ? 10 : 1;
  }
  return value;
}

int iconIndexHandler(int code, void* arg) {
  if (code == XML_TEXT) st().iconIndex = static_cast<uint8_t>(boundedIndex(asText(arg)));
  return 0;
}

int indexHandler(int code, void* arg) {
  if (code == XML_TEXT) st().iconCount = static_cast<uint8_t>(boundedIndex(asText(arg)));
  return 0;
}

int dimensionHandler(int code, void* arg, uint8_t ItemState::*field) {
  if (code == XML_TEXT) st().*field = static_cast<uint8_t>(std::atoi(asText(arg)));
  return 0;
}
int widthHandler(int code, void* arg) {
  return dimensionHandler(code, arg, &ItemState::width);
}
int heightHandler(int code, void* arg) {
  return dimensionHandler(code, arg, &ItemState::height);
}
int depthHandler(int code, void* arg) {
  return dimensionHandler(code, arg, &ItemState::depth);
}

int dataHandler(int code, void* arg) {
  if (code == XML_TEXT) {
    ItemState& s = st();
    recordIcon(
        s, DxXml_ImageData(asText(arg), s.width, s.height, s.depth, s.objectFlags, s.iconCount));
  }
  return 0;
}

int ignoreHandler(int, void*) {
  return 0;
}

int menuItemHandler(int code, void*) {
  ItemState& s = st();
  App& a = app();
  if (code == XML_ELEMENT_START) {
    s.iconIndex = 255;
    s.itemFlags = 0;
    s.urlHilite[0] = '\0';
    s.url[0] = '\0';
    s.name[0] = '\0';
    s.telephone = 0;
    s.inMenuItem = 1;
    XML_SetKeepNewlines(1);
    return 0;
  }
  if (code != XML_ELEMENT_END) return 0;
  XML_SetKeepNewlines(0);
  s.inMenuItem = 0;
  if (!s.telephone && std::strncmp(s.url, "Application:Zorva/", 18) == 0) return 0;
  ListItem* item = newItem();
  if (item == nullptr) return 0;
  if (s.telephone) {
    hs::ui::Request dial("event=DO_DIAL");
    dial.add("call", s.dial).add("name", s.dialName);
    item->onpick.assign(dial.c_str());
  } else {
    assignUrlEvent(item->onpick, s.url);
  }
  if (provisioningMode() == 2 && a.menuKind != DXXML_MENU_OTHER) {
    item->onhilite.assign(deck::keyssel.request);
  } else if (std::strncmp(s.urlHilite, "card=", 5) == 0 &&
             (a.localMenu || std::strchr(s.urlHilite, '&') == nullptr)) {
    // A server's highlight request may only show a card of this deck; the
    // menu built here names the MIDlet its keys act on.
    item->onhilite.assign(s.urlHilite);
  }
  std::string label;
  if ((s.objectFlags & (OBJ_ICON_MENU | OBJ_ICON_FILE)) != 0 && s.iconIndex != 255) {
    label += static_cast<char>(0x80);
    label += static_cast<char>(0x82);
    label += static_cast<char>(s.iconIndex);
    label += static_cast<char>(0x08);
    label += ' ';
  }
  label += s.name;
  if (label.size() > LIST_ITEM_LABEL_MAX - 1) label.resize(LIST_ITEM_LABEL_MAX - 1);
  item->flags = s.itemFlags;
  if ((s.objectFlags & OBJ_GRAPHIC_MENU) != 0) {
    const int first = GUI_KeyNameToIndex("KEY_1");
    if (s.graphicKey - first >= 12) {
      GUI_FreeItem(item);
      overflow();
      return 0;
    }
    item->label.assign(label.c_str());
    item->flags |= 1;
    GUI_SoftKeyFromItem(s.graphicKey, item);
    // 1 to 9, then POUND, STAR and OFFHOOK.
    ++s.graphicKey;
    GUI_FreeItem(item);
    return 0;
  }
  ListView* v = view();
  const int limit = s.directory ? kDirectoryItems : kMenuItems;
  if (v == nullptr || v->itemCount >= limit || lineBufferFull()) {
    GUI_FreeItem(item);
    overflow();
    return 0;
  }
  const int index = v->itemCount;
  item->firstLine = v->lineCount;
  int rows = wrapLabel(label, index);
  item->lastLine = static_cast<uint16_t>(item->firstLine + (rows > 0 ? rows - 1 : 0));
  item->label.assign(label.c_str());
  v->items[v->itemCount++] = item;
  return 0;
}

ListItem* keyItemFromState(const char* label) {
  ItemState& s = st();
  ListItem* item = newItem();
  if (item == nullptr) return nullptr;
  assignUrlEvent(item->onpick, s.url);
  assignUrlEvent(item->onhilite, s.urlDown);
  item->label.assign(label);
  return item;
}

int softKeyHandler(int code, void*) {
  ItemState& s = st();
  App& a = app();
  if (code == XML_ELEMENT_START) {
    s.position = 0;
    s.url[0] = '\0';
    s.urlDown[0] = '\0';
    s.objectFlags |= OBJ_IN_KEY;
    return 0;
  }
  if (code != XML_ELEMENT_END) return 0;
  s.objectFlags &= static_cast<uint16_t>(~OBJ_IN_KEY);
  if (a.keyCount >= kMaxSoftKeys) {
    overflow();
    return 0;
  }
  ListItem* item = keyItemFromState(s.name);
  if (item == nullptr) return 0;
  ++a.keysSeen;
  if (s.position == 255) {
    if (a.ptt == nullptr) a.ptt = newItem();
    GUI_CopyItem(a.ptt, item);
    GUI_FreeItem(item);
    return 0;
  }
  if (item->label.isEmpty()) {
    GUI_FreeItem(item);
    // The first soft key keeps its place empty, so the next one stays on
    // the right.
    if (a.keyCount != 0) return 0;
    item = newItem();
    if (item == nullptr) return 0;
  }
  a.keys[a.keyCount] = item;
  a.keyPos[a.keyCount] = s.position != 0 ? s.position : a.keysSeen;
  ++a.keyCount;
  return 0;
}

int keyItemHandler(int code, void*) {
  ItemState& s = st();
  App& a = app();
  if (code == XML_ELEMENT_START) {
    s.name[0] = '\0';
    s.url[0] = '\0';
    s.urlDown[0] = '\0';
    s.objectFlags |= OBJ_IN_KEY;
    return 0;
  }
  if (code != XML_ELEMENT_END) return 0;
  ListItem* item = keyItemFromState(s.name);
  if (item != nullptr) {
    if (std::strcmp(s.name, "PushToTalk") == 0) {
      if (a.ptt == nullptr) a.ptt = newItem();
      GUI_CopyItem(a.ptt, item);
    } else if (std::strcmp(s.name, "KeyEnd") == 0) {
      a.endKey = item->onpick.text();
    }
    GUI_FreeItem(item);
  }
  s.objectFlags &= static_cast<uint16_t>(~OBJ_IN_KEY);
  return 0;
}

int displayNameHandler(int code, void* arg) {
  if (code == XML_TEXT) copyText(st().name, 97, asText(arg), true);
  return 0;
}
int queryParamHandler(int code, void* arg) {
  if (code == XML_TEXT) copyBounded(st().queryParam, asText(arg), sizeof st().queryParam);
  return 0;
}
int inputFlagsHandler(int code, void* arg) {
  if (code == XML_TEXT) copyBounded(st().inputFlags, asText(arg), sizeof st().inputFlags);
  return 0;
}
int defaultValueHandler(int code, void* arg) {
  if (code != XML_TEXT) return 0;
  // The field edits its value in the display code page.
  if (app().utf8) {
    DxXml_Utf8ToCodePage(asText(arg), st().defaultValue, sizeof st().defaultValue);
  } else {
    copyBounded(st().defaultValue, asText(arg), sizeof st().defaultValue);
  }
  return 0;
}

uint32_t inputItemFlags(const char* letters) {
  uint32_t flags = 0;
  for (const char* p = letters; *p != '\0'; ++p) {
    switch (*p) {
      case 'A':
        flags |= 3;
        break;
      case 'T':
        flags |= 2;
        break;
      case 'N':
        flags |= 0x4000;
        break;
      case 'E':
        flags |= 256;
        break;
      case 'L':
        flags |= 128;
        break;
      case 'U':
        flags |= 1;
        break;
      case 'P':
        flags |= 16;
        break;
      default:
        break;
    }
  }
  if (flags == 0 || flags == 16) flags += 3;
  return flags;
}

int inputItemHandler(int code, void*) {
  ItemState& s = st();
  if (code == XML_ELEMENT_START) {
    s.inputFlags[0] = '\0';
    s.defaultValue[0] = '\0';
    s.queryParam[0] = '\0';
    s.objectFlags |= OBJ_IN_INPUT_ITEM;
    return 0;
  }
  if (code != XML_ELEMENT_END) return 0;
  s.objectFlags &= static_cast<uint16_t>(~OBJ_IN_INPUT_ITEM);
  ListView* v = view();
  if (v == nullptr || v->itemCount >= kMaxInputs || lineBufferFull()) {
    overflow();
    return 0;
  }
  ListItem* item = newItem();
  if (item == nullptr) return 0;
  item->name.assign(s.queryParam);
  item->value.assign(s.defaultValue);
  item->label.assign(s.name);
  item->flags = inputItemFlags(s.inputFlags);
  const int index = v->itemCount;
  char* line = newViewLine();
  std::string text = std::string(s.name) + ":";
  FNT_SelectSize(0);
  if (GUI_TextWidth(text.c_str(), 0) > kFieldBreak && !lineBufferFull()) {
    copyBounded(line, text.c_str(), LINE_BYTES - 7);
    line = newViewLine();
    text.clear();
  }
  const char field[7] = {' ',
                         static_cast<char>(0x80),
                         static_cast<char>(0x85),
                         static_cast<char>((index + 128) & 0xFF),
                         static_cast<char>(0x80),
                         0,
                         0};
  if (text.size() > LINE_BYTES - 7) text.resize(LINE_BYTES - 7);
  std::memcpy(line, text.c_str(), text.size());
  std::memcpy(line + text.size(), field, 6);
  item->firstLine = item->lastLine = static_cast<uint16_t>(v->lineCount - 1);
  v->items[v->itemCount++] = item;
  return 0;
}

// The languages whose words may break at any character.
bool breaksAnywhere() {
  const int lang = GUI_getLanguage();
  return lang == 1 || lang == 5 || lang == 6 || lang == 7;
}

void layoutText(const char* body) {
  ListView* v = view();
  App& a = app();
  if (v == nullptr || a.text == nullptr) return;
  std::string converted;
  if (!a.utf8) {
    std::string buffer(std::strlen(body) * 2 + 4, '\0');
    ConvertString2UTF8(body, buffer.data(), static_cast<int>(buffer.size()));
    converted = buffer.c_str();
  } else {
    converted = body;
  }
  const char* p = converted.c_str();
  while (*p == '\r' || *p == '\n') ++p;
  if (*p == '\0') {
    v->lineCount = 0;
    v->itemCount = 0;
    return;
  }
  FNT_SelectSize(0);
  const bool anywhere = breaksAnywhere();
  int line = 0;
  size_t used = 0;
  int remaining = kTextWidth;
  auto newLine = [&]() -> bool {
    ++line;
    used = 0;
    remaining = kTextWidth;
    if (line >= kTextLinesShown) {
      copyBounded(a.text[kTextLinesShown], "[ ... ]", LINE_BYTES);
      line = kTextLinesShown + 1;
      return false;
    }
    return true;
  };
  auto put = [&](const char* c, int n) {
    if (used + static_cast<size_t>(n) >= LINE_BYTES) return;
    std::memcpy(a.text[line] + used, c, static_cast<size_t>(n));
    used += static_cast<size_t>(n);
  };
  bool stopped = false;
  while (*p != '\0' && !stopped) {
    if (*p == '\r') {
      ++p;
      continue;
    }
    if (*p == '\n') {
      p += p[1] == '\r' ? 2 : 1;
      stopped = !newLine();
      continue;
    }
    if (*p == ' ') {
      // Measure the space and the word after it.
      int n = 1;
      int measured = charWidth(p, &n);
      bool multibyte = false;
      const char* q = p + 1;
      while (*q != '\0' && *q != ' ' && *q != '\r' && *q != '\n' && measured < remaining) {
        int m = 1;
        measured += charWidth(q, &m);
        if (m > 1) multibyte = true;
        q += m;
      }
      if (measured >= remaining && remaining < kTextWidth / 2 + 1 && measured < kTextWidth &&
          !(anywhere && multibyte)) {
        stopped = !newLine();
        ++p;
        continue;
      }
    }
    int n = 1;
    int w = charWidth(p, &n);
    if (remaining - w <= 0) {
      stopped = !newLine();
      if (stopped) break;
    }
    put(p, n);
    remaining -= w;
    p += n;
  }
  int count = line + 1;
  if (count > kTextLinesShown + 1) count = kTextLinesShown + 1;
  if (count <= kTextLinesShown && a.text[count - 1][0] == '\0') --count;
  v->lineCount = static_cast<uint16_t>(count);
  v->itemCount = 0;
}

int textHandler(int code, void* arg) {
  App& a = app();
  if (code == XML_ELEMENT_START) {
    a.textObject = true;
    XML_SetKeepWhitespace(1);
    XML_SetKeepNewlines(1);
  } else if (code == XML_ELEMENT_END) {
    a.textObject = false;
    XML_SetKeepWhitespace(0);
    XML_SetKeepNewlines(0);
  } else if (code == XML_TEXT) {
    layoutText(asText(arg));
  }
  return 0;
}

int iconHandler(int code, void* arg) {
  if (code != XML_TEXT || std::strcmp(asText(arg), "Info") != 0) return 0;
  App& a = app();
  if (a.titleMode != kTitleIconInfo) a.savedTitleMode = a.titleMode;
  a.titleMode = kTitleIconInfo;
  if (ListView* v = view()) v->flags |= LV_NO_HIGHLIGHT | LV_NO_DELIMIT;
  return 0;
}

}  // namespace hs::dxxml::objects
