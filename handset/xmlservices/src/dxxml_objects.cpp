// The element handlers of the ZorvaIPPhone objects and their items: each
// object's start and end, menu and directory entries with wrapped labels,
// soft keys, key items, input items and the body of a text object.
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

namespace hs::dxxml {
namespace {

constexpr int kLabelWidth = 155;  // the text width less 21 pixels
constexpr int kTextWidth = 174;   // the text width less 2 pixels
constexpr int kFieldBreak = 132;  // an input's label wider than this puts the field below
constexpr int kMenuItems = 100;
constexpr int kDirectoryItems = 32;
constexpr int kTextLinesShown = 98;

const char* asText(void* arg) {
  return arg != nullptr ? static_cast<const char*>(arg) : "";
}

ItemState& st() {
  return *app().item;
}

void overflow() {
  app().overflow = true;
  XML_Abort();
}

// Copies a page text into a field: converted to UTF-8 unless the page is.
void copyText(char* out, size_t size, const char* text, bool convert) {
  if (convert && !app().utf8) {
    char buffer[1024];
    ConvertString2UTF8(text, buffer, sizeof buffer);
    GUI_CopyUtf8Bounded(out, buffer, size);
  } else {
    GUI_CopyUtf8Bounded(out, text, size);
  }
}

unsigned decodeUtf8(const char* p, int* n) {
  auto b = static_cast<unsigned char>(p[0]);
  int len = static_cast<int>(GUI_Utf8Length(p));
  *n = len > 0 ? len : 1;
  if (len <= 1) return b;
  unsigned cp = b & (0xFF >> (len + 1));
  for (int i = 1; i < len; ++i) cp = (cp << 6) | (static_cast<unsigned char>(p[i]) & 0x3F);
  return cp;
}

int charWidth(const char* p, int* n) {
  return GUI_CharWidth(decodeUtf8(p, n), 0);
}

// A new line in the view's buffer, or null when it is full.
char* newViewLine() {
  ListView* v = view();
  if (v == nullptr || v->lines == nullptr || v->lineCount >= v->lineCapacity) return nullptr;
  char* line = v->lines[v->lineCount++];
  std::memset(line, 0, LINE_BYTES);
  return line;
}

bool lineBufferFull() {
  ListView* v = view();
  return v == nullptr || v->lines == nullptr || v->lineCount >= v->lineCapacity;
}

void itemRef(char* line, int item, int row) {
  const char ref[5] = {static_cast<char>(0x80), static_cast<char>(0x84),
                       static_cast<char>((item + 128) & 0xFF),
                       static_cast<char>((row + 128) & 0xFF), 0};
  std::memcpy(line, ref, 5);
}

// Wraps label into lines of kLabelWidth pixels ('\n' between them) and
// appends one line referring to the item for each; returns the lines made.
int wrapLabel(std::string& label, int index) {
  FNT_SelectSize(0);
  std::string out;
  int rows = 0;
  size_t i = 0;
  while (i <= label.size()) {
    // One row: skip leading blanks for the break search, but count them.
    size_t start = i;
    int used = 0;
    size_t lastSpace = std::string::npos;
    int widthAtSpace = 0;
    size_t end = i;
    bool hardBreak = false;
    while (end < label.size()) {
      const auto b = static_cast<unsigned char>(label[end]);
      if (label[end] == '\n') {
        hardBreak = true;
        break;
      }
      if (b == 0x80 && end + 3 < label.size()) {
        end += 4;
        continue;
      }
      int n = 1;
      int w = charWidth(label.c_str() + end, &n);
      if (used + w > kLabelWidth && end > start) break;
      if (label[end] == ' ' && end > start && label[end - 1] != ' ') {
        lastSpace = end;
        widthAtSpace = used;
      }
      used += w;
      end += static_cast<size_t>(n);
    }
    size_t next = end;
    if (!hardBreak && end < label.size()) {
      // Break before the overflowing word when the line up to it is wide
      // enough, else at the character.
      if (lastSpace != std::string::npos && widthAtSpace >= 89) {
        end = lastSpace;
        next = lastSpace + 1;
      }
    } else if (hardBreak) {
      next = end + 1;
    }
    std::string row = label.substr(start, end - start);
    bool blank = row.find_first_not_of(' ') == std::string::npos;
    if (rows == 0 || !blank) {
      char* line = newViewLine();
      if (line == nullptr) break;
      itemRef(line, index, rows);
      if (rows > 0) out += '\n';
      out += row;
      ++rows;
    }
    if (end >= label.size() && !hardBreak) break;
    if (next >= label.size()) break;
    i = next;
  }
  label = out;
  return rows;
}

ListItem* newItem() {
  return GUI_NewItem(dxApp());
}

void assignUrlEvent(GuiString& s, const char* url) {
  char buffer[DXXML_URL_SIZE * 2];
  DxXml_UrlEvent(buffer, sizeof buffer, url);
  s.assign(buffer);
}

// --- objects ----------------------------------------------------------------

void allocateLines(int count) {
  ListView* v = view();
  if (v == nullptr) return;
  if (v->lines != nullptr && !DxXml_IsSharedLineBuffer(v->lines)) GUI_free(v->lines);
  v->lines = static_cast<GuiLine*>(GUI_malloc(static_cast<size_t>(count) * LINE_BYTES));
  v->lineCapacity = v->lines != nullptr ? static_cast<uint16_t>(count) : 0;
  v->lineCount = 0;
}

void useTextLines() {
  ListView* v = view();
  App& a = app();
  if (v == nullptr || a.text == nullptr) return;
  if (v->lines != nullptr && !DxXml_IsSharedLineBuffer(v->lines)) GUI_free(v->lines);
  std::memset(a.text, 0, sizeof(GuiLine) * DXXML_TEXT_LINES);
  v->lines = a.text;
  v->lineCapacity = DXXML_TEXT_LINES;
  v->lineCount = 0;
}

// The merged rows at the start of a server menu.
void mergeRows() {
  App& a = app();
  const int mode = provisioningMode();
  char phrase[GUI_PHRASE_MAX];
  auto add = [&](const std::string& label, const std::string& onpick, const std::string& onhilite) {
    ListView* v = view();
    if (v == nullptr || v->itemCount >= kMenuItems || lineBufferFull()) return;
    ListItem* item = newItem();
    if (item == nullptr) return;
    const int index = v->itemCount;
    item->label.assign(label.c_str());
    item->onpick.assign(onpick.c_str());
    item->onhilite.assign(onhilite.c_str());
    item->firstLine = item->lastLine = v->lineCount;
    itemRef(newViewLine(), index, 0);
    v->items[v->itemCount++] = item;
  };
  if (a.menuKind == DXXML_MENU_MESSAGES && mode == 1)
    add(GUI_lookupPhraseByIndex(PH_VOICE_MAIL, phrase), "event=DO_CALLVM", "");
  if (mode != 2 || a.menuKind == DXXML_MENU_OTHER || a.localMenu) return;
  if (a.menuKind == DXXML_MENU_MESSAGES && messagesUrl().rfind("http://", 0) != 0) return;
  for (int r = 0; r < serviceRows(); ++r) {
    if (serviceRowMenu(r) != a.menuKind) continue;
    const std::string url = serviceRowUrl(r);
    if (serviceRowIsMidlet(r)) {
      hs::ui::Request pick("event=URL");
      pick.add("url", "JAVA:" + serviceRowSuite(r));
      add(serviceRowLabel(r), pick.str(), midletKeysRequest(serviceRowSuite(r)));
      continue;
    }
    static const char kApp[] = "Application:Zorva/";
    if (a.menuKind == DXXML_MENU_DIRECTORIES && url.rfind(kApp, 0) == 0) {
      // The call lists are the call-history application's own entries.
      const std::string name = url.substr(sizeof kApp - 1);
      if (name == "MissedCalls" || name == "ReceivedCalls" || name == "PlacedCalls" ||
          name == "IntercomCalls")
        continue;
      const std::string link = directoryLink(url.c_str());
      if (link.empty()) {
        add(serviceRowLabel(r), "", "");
      } else {
        hs::ui::Request pick("event=URL");
        pick.add("url", link);
        add(serviceRowLabel(r), pick.str(), "");
      }
      continue;
    }
    if (url == "Application:Zorva/Voicemail") {
      add(serviceRowLabel(r), "event=DO_CALLVM", deck::keyssel.request);
      continue;
    }
    char expanded[DXXML_URL_SIZE + 32];
    copyBounded(expanded, url.c_str(), sizeof expanded);
    DxXml_ExpandDeviceName(expanded, sizeof expanded, 0);
    char pick[DXXML_URL_SIZE * 2];
    DxXml_UrlEvent(pick, sizeof pick, expanded);
    add(serviceRowLabel(r), pick, deck::keyssel.request);
  }
  if (a.menuKind != DXXML_MENU_DIRECTORIES) a.atServicesMenu = true;
}

void selectFirst() {
  ListView* v = view();
  if (v != nullptr) v->cursor = v->itemCount > 0 ? 1 : 0;
}

void endListObject(const char* card) {
  sortSoftKeys();
  finishKeys(card);
  setTitle();
  selectFirst();
}

int menuHandler(int code, void*) {
  if (code == XML_ELEMENT_START) {
    beginObject();
    allocateLines(302);
    mergeRows();
  } else if (code == XML_ELEMENT_END) {
    endListObject(deck::keyssel.request);
  }
  return 0;
}

int directoryHandler(int code, void*) {
  if (code == XML_ELEMENT_START) {
    beginObject();
    allocateLines(302);
    st().directory = 1;
  } else if (code == XML_ELEMENT_END) {
    st().directory = 0;
    endListObject(deck::keysdir.request);
  }
  return 0;
}

// The icon code of a label: {0x80, 0x82, icon, 0x08}.
bool hasIconCode(const std::string& label) {
  return label.size() >= 4 && static_cast<unsigned char>(label[0]) == 0x80 &&
         static_cast<unsigned char>(label[1]) == 0x82 && label[2] != 0 && label[3] == 0x08;
}

void iconMenuEnd(bool file) {
  ItemState& s = st();
  ListView* v = view();
  for (int i = 0; v != nullptr && i < v->itemCount; ++i) {
    ListItem* item = v->items[i];
    if (item == nullptr) continue;
    const std::string label = item->label.text();
    if (!hasIconCode(label)) continue;
    const int index = static_cast<unsigned char>(label[2]);
    // Only icons an IconItem brought are shown; others lose their code.
    if (index >= 1 && index <= s.iconCount && index <= 10 && s.iconIds[index - 1] != 0) {
      item->label.setChar(2, static_cast<char>(s.iconIds[index - 1]));
    } else if (!file || index > s.iconCount) {
      std::string rest = label.substr(4);
      if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
      item->label.assign(rest.c_str());
    }
  }
}

int iconMenuHandler(int code, void*, bool file) {
  const uint16_t flags = file ? (OBJ_ICON_MENU | OBJ_ICON_FILE) : OBJ_ICON_MENU;
  if (code == XML_ELEMENT_START) {
    beginObject();
    st().objectFlags |= flags;
    allocateLines(100);
  } else if (code == XML_ELEMENT_END) {
    iconMenuEnd(file);
    sortSoftKeys();
    finishKeys(deck::keyssel.request);
    setTitle();
    st().objectFlags &= static_cast<uint16_t>(~flags);
    selectFirst();
  }
  return 0;
}
int iconMenu(int code, void* arg) {
  return iconMenuHandler(code, arg, false);
}
int iconFileMenu(int code, void* arg) {
  return iconMenuHandler(code, arg, true);
}

int graphicMenuHandler(int code, bool file) {
  const uint16_t flags = file ? (OBJ_GRAPHIC_MENU | OBJ_GRAPHIC_FILE) : OBJ_GRAPHIC_MENU;
  if (code == XML_ELEMENT_START) {
    beginObject();
    st().objectFlags |= flags;
    st().graphicKey = static_cast<uint8_t>(GUI_KeyNameToIndex("KEY_1"));
    allocateLines(10);
    if (ListView* v = view()) v->flags |= LV_NO_HIGHLIGHT | LV_NO_DELIMIT;
  } else if (code == XML_ELEMENT_END) {
    sortSoftKeys();
    finishKeys(deck::keysupd.request);
    setTitle();
    st().objectFlags &= static_cast<uint16_t>(~flags);
    selectFirst();
  }
  return 0;
}
int graphicMenu(int code, void*) {
  return graphicMenuHandler(code, false);
}
int graphicFileMenu(int code, void*) {
  return graphicMenuHandler(code, true);
}

int imageHandler(int code, bool file) {
  if (code == XML_ELEMENT_START) {
    beginObject();
    if (file) st().objectFlags |= OBJ_IMAGE_FILE;
    allocateLines(100);
    if (ListView* v = view()) v->flags |= LV_NO_HIGHLIGHT | LV_NO_DELIMIT;
  } else if (code == XML_ELEMENT_END) {
    setTitle();
    sortSoftKeys();
    finishKeys(deck::keysupd.request);
    if (file) st().objectFlags &= static_cast<uint16_t>(~OBJ_IMAGE_FILE);
  }
  return 0;
}
int image(int code, void*) {
  return imageHandler(code, false);
}
int imageFile(int code, void*) {
  return imageHandler(code, true);
}

int textObject(int code, void*) {
  if (code == XML_ELEMENT_START) {
    beginObject();
    useTextLines();
    if (ListView* v = view()) v->flags |= 0x40000u;
  } else if (code == XML_ELEMENT_END) {
    sortSoftKeys();
    finishKeys(deck::keysupd.request);
    setTitle();
    selectFirst();
  }
  return 0;
}

int inputObject(int code, void*) {
  App& a = app();
  if (code == XML_ELEMENT_START) {
    beginObject();
    allocateLines(100);
    st().objectFlags |= OBJ_INPUT;
    if (ListView* v = view()) v->flags |= LV_NO_HIGHLIGHT;
    GUI_free(a.formUrl);
    a.formUrl = static_cast<char*>(GUI_malloc(DXXML_URL_SIZE));
  } else if (code == XML_ELEMENT_END) {
    sortSoftKeys();
    finishKeys(deck::keysinput.request);
    setTitle();
    selectFirst();
    ListView* v = view();
    for (int i = 0; v != nullptr && i < v->itemCount; ++i) {
      if (v->items[i] != nullptr)
        assignUrlEvent(v->items[i]->onpick, a.formUrl != nullptr ? a.formUrl : "");
    }
    a.lastFormUrl = a.formUrl != nullptr ? a.formUrl : "";
    GUI_free(a.formUrl);
    a.formUrl = nullptr;
    st().objectFlags &= static_cast<uint16_t>(~OBJ_INPUT);
  }
  return 0;
}

int executeObject(int code, void*) {
  if (code == XML_ELEMENT_START) {
    resetItemState();
    App& a = app();
    a.execCount = 0;
    a.execList = true;
    for (auto& e : a.exec) e = App::ExecEntry{};
  }
  return 0;
}

int executeItem(int code, void* arg) {
  App& a = app();
  const char* text = asText(arg);
  if (a.execCount >= 3) return 0;
  App::ExecEntry& e = a.exec[a.execCount];
  if (code == 255 && text[0] != '\0') {
    e.priority = std::atoi(text);
  } else if (code == 254 && text[0] != '\0') {
    e.url.assign(text, strnlen(text, DXXML_URL_SIZE - 1));
  } else if (code == XML_ELEMENT_END) {
    ++a.execCount;
  }
  return 0;
}

// --- items ------------------------------------------------------------------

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

}  // namespace

void resetItemState() {
  App& a = app();
  if (a.item == nullptr) a.item = static_cast<ItemState*>(GUI_malloc(sizeof(ItemState)));
  if (a.item != nullptr) std::memset(a.item, 0, sizeof(ItemState));
}

void sortSoftKeys() {
  App& a = app();
  SoftKeyView* keys = softKeys();
  // Stable: keys with one position keep their order of appearance.
  int order[kMaxSoftKeys];
  for (int i = 0; i < a.keyCount; ++i) order[i] = i;
  std::stable_sort(order, order + a.keyCount,
                   [&](int x, int y) { return a.keyPos[x] < a.keyPos[y]; });
  for (int i = 0; i < a.keyCount; ++i) {
    ListItem* item = a.keys[order[i]];
    if (keys != nullptr) {
      SoftKeys_Add(keys, item);
    } else {
      GUI_FreeItem(item);
    }
  }
  for (auto& k : a.keys) k = nullptr;
  a.keyCount = 0;
  if (GuiLayer* l = GUI_Layer(1)) l->changed = 1;
}

void freeSoftKeysGathered() {
  App& a = app();
  for (int i = 0; i < a.keyCount; ++i) GUI_FreeItem(a.keys[i]);
  for (auto& k : a.keys) k = nullptr;
  a.keyCount = 0;
}

std::string titleWithIcon(const char* text) {
  const int mode = app().titleMode;
  const char* icon = mode == kTitleIconHelp   ? "Help.png"
                     : mode == kTitleIconInfo ? "icon_warning.png"
                                              : "Services.png";
  std::string title;
  if (const uint8_t handle = IMG_FetchByURL(icon, 0, 0); handle != 0) {
    const char code[5] = {static_cast<char>(0x80), static_cast<char>(0x82),
                          static_cast<char>(handle), 0x08, 0};
    title = std::string(code) + " ";
  }
  return title + std::string(text, strnlen(text, DXXML_TITLE_SIZE - 1));
}

void setTitle() {
  ListView* v = view();
  if (v == nullptr || app().item == nullptr) return;
  v->title.assign(titleWithIcon(st().title).c_str());
}

}  // namespace hs::dxxml

extern "C" void DxXml_InstallObjectHandlers(void) {
  using namespace hs::dxxml;
  struct Slot {
    int slot;
    XmlHandler handler;
  };
  static const Slot kSlots[] = {
      {26, ignoreHandler},       {27, menuHandler},       {28, iconMenu},
      {29, iconFileMenu},        {30, ignoreHandler},     {31, iconIndexHandler},
      {32, indexHandler},        {33, directoryHandler},  {34, graphicMenu},
      {35, graphicFileMenu},     {36, textObject},        {37, softKeyHandler},
      {38, executeItem},         {39, keyItemHandler},    {40, image},
      {41, imageFile},           {42, executeObject},     {52, promptHandler},
      {53, menuItemHandler},     {54, nameHandler},       {55, keyHandler},
      {56, urlHandler},          {57, urlDownHandler},    {58, urlHiliteHandler},
      {59, ignoreHandler},       {60, ignoreHandler},     {61, positionHandler},
      {62, widthHandler},        {63, heightHandler},     {64, depthHandler},
      {65, dataHandler},         {66, titleHandler},      {67, textHandler},
      {68, iconHandler},         {69, inputItemHandler},  {70, inputObject},
      {71, displayNameHandler},  {72, queryParamHandler}, {73, inputFlagsHandler},
      {74, defaultValueHandler}, {75, telephoneHandler},
  };
  for (const Slot& s : kSlots) XML_SetHandler(s.slot, s.handler);
  DxXml_InstallCommandHandlers();
}
