// The element handlers of the ZorvaIPPhone objects: each object's start and
// end, menu and directory entries with wrapped labels, the soft keys' order,
// the title and the element table (the items' handlers are
// dxxml_object_items.cpp).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "dxxml_internal.h"
#include "dxxml_object_items.h"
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
namespace objects {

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

}  // namespace objects

using namespace objects;

namespace {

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
