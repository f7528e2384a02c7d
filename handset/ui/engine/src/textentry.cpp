// The text-entry element: multi-tap editing over character tables, cursor
// moves and the editing requests (its drawing is textentry_draw.cpp).
#include "ui/textentry.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "lib5347/gui.h"
#include "lib5347/phrase_ids.h"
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

namespace {

static_assert(sizeof(void*) != 4 || sizeof(TextEntry) == 24, "the element's state is 24 bytes");

// Built-in tables, keys 0 to 9, star, pound.
const char* const kAlphanum[TEXTENTRY_KEYS] = {
    "0+ ,.'\"|_~`", "1!@<>$%^&", "abc2ABC", "def3DEF",   "ghi4GHI",   "jkl5JKL",
    "mno6MNO",      "pqrs7PQRS", "tuv8TUV", "wxyz9WXYZ", "*+-/=\\:;", "#?()[]{}"};
const char* const kUpper[TEXTENTRY_KEYS] = {" ",   " ",    "ABC", "DEF",  "GHI", "JKL",
                                            "MNO", "PQRS", "TUV", "WXYZ", " ",   " "};
const char* const kLower[TEXTENTRY_KEYS] = {" ",   " ",    "abc", "def",  "ghi", "jkl",
                                            "mno", "pqrs", "tuv", "wxyz", " ",   " "};
const char* const kEquation[TEXTENTRY_KEYS] = {"0", "1", "2", "3", "4",    "5",
                                               "6", "7", "8", "9", "*/(.", "+-)^"};
const char* const kHex[TEXTENTRY_KEYS] = {"0", "1", "abc2", "def3", "4", "5",
                                          "6", "7", "8",    "9",    "",  ""};
const char* const kDigitsOnly[TEXTENTRY_KEYS] = {"0", "1", "2", "3", "4", "5",
                                                 "6", "7", "8", "9", "",  ""};
const char* const kTelephone[TEXTENTRY_KEYS] = {"0", "1", "2", "3", "4", "5",
                                                "6", "7", "8", "9", "*", "#"};
const char* const kEmpty[TEXTENTRY_KEYS] = {"", "", "", "", "", "", "", "", "", "", "", ""};

// The tables in force: the replaceable ones point at lists their setter keeps.
const char* gTables[TEXTENTRY_TABLES][TEXTENTRY_KEYS];
bool gTablesReady = false;

int gRepeats = 0;

}  // namespace

namespace hs::ui::entry {

TextEntry* gFocus = nullptr;

void setTable(int table, const char* const keys[TEXTENTRY_KEYS]) {
  for (int k = 0; k < TEXTENTRY_KEYS; ++k) gTables[table][k] = keys[k] != nullptr ? keys[k] : "";
}

void ensureTables() {
  if (!gTablesReady) TextEntry_SetDefaultCharts();
}

const char* const* tableAt(int table) {
  ensureTables();
  return gTables[table];
}

// Character units of entry text: whole UTF-8 sequences, and in the two-byte
// code pages a lead byte with its trail byte.
bool doubleBytePage() {
  const int language = GUI_getLanguage();
  return language == 1 || language >= 5;
}

size_t unitLength(const char* text, size_t at) {
  const char* p = text + at;
  if (*p == '\0') return 0;
  if (static_cast<unsigned char>(*p) >= 0x80 && doubleBytePage()) return p[1] != '\0' ? 2 : 1;
  return GUI_Utf8Length(p);
}

size_t previousUnit(const char* text, size_t at) {
  size_t p = 0, last = 0;
  while (p < at) {
    last = p;
    size_t n = unitLength(text, p);
    if (n == 0) break;
    p += n;
  }
  return last;
}

int unitCount(const char* text) {
  int n = 0;
  for (size_t p = 0, l; (l = unitLength(text, p)) != 0; p += l) ++n;
  return n;
}

// The byte offset of unit n (the length when n is past the end).
size_t unitOffset(const char* text, int n) {
  size_t p = 0;
  for (int i = 0; i < n; ++i) {
    size_t l = unitLength(text, p);
    if (l == 0) break;
    p += l;
  }
  return p;
}

unsigned decodeUtf8(const char* p, int length) {
  auto b = [&](int i) { return static_cast<unsigned char>(p[i]); };
  if (length == 1) return b(0);
  if (length == 2) return ((b(0) & 0x1Fu) << 6) | (b(1) & 0x3Fu);
  if (length == 3) return ((b(0) & 0x0Fu) << 12) | ((b(1) & 0x3Fu) << 6) | (b(2) & 0x3Fu);
  return ((b(0) & 0x07u) << 18) | ((b(1) & 0x3Fu) << 12) | ((b(2) & 0x3Fu) << 6) | (b(3) & 0x3Fu);
}

const char* valueOf(const TextEntry* e) {
  return e->item->value.text();
}

uint32_t flagsOf(const TextEntry* e) {
  return e->item->flags;
}

bool pending(const TextEntry* e) {
  return e->tapKey != TEXTENTRY_NO_KEY;
}

void clearPending(TextEntry* e) {
  e->tapKey = TEXTENTRY_NO_KEY;
  e->tapIndex = 0;
  e->tapCountdown = 0;
}

bool named(const TextEntry* e, const char* name) {
  return std::strcmp(e->item->name.text(), name) == 0;
}

void storeValue(TextEntry* e) {
  ListItem* item = e->item;
  if (item->name.isEmpty() || !GUI_IsAppAlive(item->app)) return;
  // As for a posted name and value: an empty text removes the name, so an
  // untouched entry never overrides what a request carries.
  if (item->value.isEmpty())
    Dict_Remove(item->app->saved, item->name.text());
  else
    Dict_SetString(item->app->saved, item->name.text(), item->value.text());
}

void searchChanged(TextEntry* e) {
  if (!named(e, "SearchStr")) return;
  hs::ui::upcall::dirSetSearchText(valueOf(e));
  hs::ui::upcall::dirShowList(1);
}

void refuse(int phrase) {
  char text[GUI_PHRASE_MAX];
  postStatusText(1, 3, GUI_lookupPhraseByIndex(phrase, text));
}

// Character index of key's list in the display code page, into out.
int listCharacter(const char* list, int index, char* out) {
  const size_t at = unitOffset(list, index);
  const int length = static_cast<int>(unitLength(list, at));
  if (length == 0) return 0;
  return TextEntry_DisplayCode(decodeUtf8(list + at, length), list + at, length, out);
}

// Inserts bytes at the cursor and moves it past them; false when the text
// would pass its bound.
bool insertAtCursor(TextEntry* e, const char* bytes, int count) {
  std::string text = valueOf(e);
  if (count <= 0 || text.size() + static_cast<size_t>(count) > TEXTENTRY_TEXT_MAX) return false;
  const size_t at = std::min<size_t>(e->cursor, text.size());
  text.insert(at, bytes, static_cast<size_t>(count));
  if (!e->item->value.assign(text.c_str())) return false;
  e->cursor = static_cast<uint16_t>(at + static_cast<size_t>(count));
  return true;
}

void commit(TextEntry* e) {
  if (!pending(e)) return;
  const char* list = e->table[e->tapKey];
  const int n = unitCount(list);
  char bytes[4];
  const int count = n > 0 ? listCharacter(list, e->tapIndex % n, bytes) : 0;
  clearPending(e);
  if (insertAtCursor(e, bytes, count)) searchChanged(e);
  storeValue(e);
  GUI_RequestRedraw(3);
}

void eraseUnit(TextEntry* e, size_t at) {
  std::string text = valueOf(e);
  if (at >= text.size()) return;
  text.erase(at, unitLength(text.c_str(), at));
  e->item->value.assign(text.c_str());
}

// Effective length: the text and a pending character, which holds its place.
int effectiveLength(const TextEntry* e) {
  return unitCount(valueOf(e)) + (pending(e) ? 1 : 0);
}

int maxLength(const TextEntry* e) {
  return e->item->maxLength != 0 ? e->item->maxLength : TEXTENTRY_DEFAULT_MAXLEN;
}

// Long press of 0 in an entry with "n": the 0 before the cursor becomes "+".
bool longZero(TextEntry* e) {
  if (e->tapKey == 0) commit(e);
  const char* text = valueOf(e);
  if (e->cursor == 0 || text[e->cursor - 1] != '0') return false;
  e->item->value.setChar(e->cursor - 1, '+');
  storeValue(e);
  GUI_RequestRedraw(3);
  return true;
}

bool moreListOpen() {
  GuiLayer* layer = GUI_Layer(1);
  auto* keys = layer != nullptr ? static_cast<SoftKeyView*>(layer->view) : nullptr;
  return keys != nullptr && keys->more != 0;
}

}  // namespace hs::ui::entry

using namespace hs::ui::entry;

extern "C" {

const char* TextEntry_BuiltinChart(int chart, int key) {
  if (key < 0 || key >= TEXTENTRY_KEYS) return "";
  switch (chart) {
    case TEXTENTRY_ALPHANUM:
      return kAlphanum[key];
    case TEXTENTRY_UPPER:
      return kUpper[key];
    case TEXTENTRY_LOWER:
      return kLower[key];
    case TEXTENTRY_EQUATION:
      return kEquation[key];
    default:
      return "";
  }
}

void TextEntry_SetDefaultCharts(void) {
  gTablesReady = true;
  setTable(TEXTENTRY_ALPHANUM, kAlphanum);
  setTable(TEXTENTRY_UPPER, kUpper);
  setTable(TEXTENTRY_LOWER, kLower);
  setTable(TEXTENTRY_EQUATION, kEquation);
  if (gTables[TEXTENTRY_HEX][0] == nullptr) {
    // The fixed tables, and no key labels until a chart is loaded.
    setTable(TEXTENTRY_KEYLABELS, kEmpty);
    setTable(TEXTENTRY_HEX, kHex);
    setTable(TEXTENTRY_DIGITS_ONLY, kDigitsOnly);
    setTable(TEXTENTRY_TELEPHONE, kTelephone);
  }
}

void TextEntry_SetChart(int table, const char* const keys[TEXTENTRY_KEYS]) {
  if (table < 0 || table > TEXTENTRY_KEYLABELS) return;
  ensureTables();
  setTable(table, keys != nullptr ? keys : kEmpty);
}

const char* TextEntry_ChartKey(int table, int key) {
  if (table < 0 || table >= TEXTENTRY_TABLES || key < 0 || key >= TEXTENTRY_KEYS) return "";
  return tableAt(table)[key];
}

int TextEntry_TableFor(uint32_t f) {
  if ((f & (ENTRY_LETTERS | ENTRY_DIGITS)) == (ENTRY_LETTERS | ENTRY_DIGITS))
    return TEXTENTRY_ALPHANUM;
  if (f & ENTRY_LETTERS) return TEXTENTRY_UPPER;
  if (f & ENTRY_LOWER) return TEXTENTRY_LOWER;
  if (f & ENTRY_EQUATION) return TEXTENTRY_EQUATION;
  if (f & ENTRY_HEX) return TEXTENTRY_HEX;
  if (f & ENTRY_CHART) return TEXTENTRY_KEYLABELS;
  if (f & ENTRY_DIGITS_ONLY) return TEXTENTRY_DIGITS_ONLY;
  return TEXTENTRY_TELEPHONE;
}

TextEntry* TextEntry_Create(ListItem* item) {
  if (item == nullptr) return nullptr;
  auto* e = static_cast<TextEntry*>(GUI_malloc(sizeof(TextEntry)));
  if (e == nullptr) return nullptr;
  std::memset(e, 0, sizeof *e);
  e->item = item;
  e->tapKey = TEXTENTRY_NO_KEY;
  e->blinkEnabled = 1;
  e->table = tableAt(TextEntry_TableFor(item->flags));
  if (item->flags & ENTRY_CHOICES) {
    // The card's value lists the choices; the entry starts on the first.
    std::string choices = item->value.text();
    char first[TEXTENTRY_CHOICES_MAX + 1];
    TextEntry_MatchChoice(choices.c_str(), "", first, sizeof first);
    item->label.assign(choices.c_str());
    item->value.assign(first);
  }
  const char* value = item->value.text();
  if (std::strlen(value) > TEXTENTRY_TEXT_MAX) {
    // Cut to the bound at a character start.
    size_t cut = previousUnit(value, TEXTENTRY_TEXT_MAX + 1);
    while (cut + unitLength(value, cut) <= TEXTENTRY_TEXT_MAX) cut += unitLength(value, cut);
    std::string kept(value, cut);
    item->value.assign(kept.c_str());
  }
  e->cursor = (item->flags & ENTRY_AT_START) ? 0 : item->value.length();
  GUI_RegisterApp(TextEntry_HandleEvent);
  if (item->flags & ENTRY_MASKED) GUI_SetMaskedParam(item->app, item->name.text());
  storeValue(e);
  GUI_UpdateMenuText(1);
  return e;
}

void TextEntry_FrameStart(TextEntry* entry) {
  if (entry != nullptr && gFocus == entry) gFocus = nullptr;
}

void TextEntry_Draw(TextEntry* e, const TextEntryPlace* place) {
  if (e == nullptr || place == nullptr || place->surface == nullptr) return;
  if (place->atCursor) gFocus = e;
  GuiSurface* s = place->surface;
  const int room = s->right - s->left - place->x;
  const int width = place->width > 0 ? std::min(place->width, room) : room;
  if (width <= 0) return;
  if (flagsOf(e) & ENTRY_TALL) {
    drawTall(e, place, width);
  } else {
    drawSingleLine(e, place, width);
  }
}

int TextEntry_Key(TextEntry* e, int value, uint32_t word) {
  if (e == nullptr || e != gFocus || moreListOpen()) return 0;
  const uint32_t f = flagsOf(e);
  // 1. A held 0 in an entry that takes "+".
  if (value == GUIMSG_KEY_REPEAT) {
    if (word == 0 && (f & ENTRY_DIGITS) && ++gRepeats == 2 && longZero(e))
      return (f & ENTRY_PASS_ON) ? 0 : 1;
    return 0;
  }
  if (value == GUIMSG_KEY_RELEASE || value == GUIMSG_KEY_PRESS) gRepeats = 0;
  // 2.
  const int key = value == GUIMSG_KEY_PRESS ? static_cast<int>(word) : value;
  // Up and down take the pending character along and still move the list.
  if ((key == 18 || key == 19) && pending(e)) {
    commit(e);
    return 0;
  }
  // 3. The 100-ms tick: blinking, or the pending character's countdown.
  if (value == GUIMSG_TICK_100MS) {
    if (f & ENTRY_STEADY) return 0;
    if (!pending(e)) {
      const bool before = e->blinkCount < TEXTENTRY_BLINK_TICKS / 2;
      e->blinkCount = static_cast<int16_t>((e->blinkCount + 1) % TEXTENTRY_BLINK_TICKS);
      const bool after = e->blinkCount < TEXTENTRY_BLINK_TICKS / 2;
      if (before == after) return 0;
      GUI_RequestRedraw(3);
      return 1;
    }
    if (e->tapCountdown > 0) --e->tapCountdown;
    if (e->tapCountdown != 0) return 0;
    commit(e);
    return 1;
  }
  // 4. A soft key or any other key that acts on the form takes the pending
  // character with it: its request is built from the stored value.
  if (value == GUIMSG_KEY_PRESS && key >= TEXTENTRY_KEYS && pending(e)) commit(e);
  if (key < 0 || key >= TEXTENTRY_KEYS || (f & ENTRY_READ_ONLY)) return 0;
  // 5. The hint goes with the first edit.
  if (*valueOf(e) == '\0') e->item->id.clear();
  // 6.
  if (effectiveLength(e) < maxLength(e) || key == e->tapKey) {
    if (named(e, "authstr") && (key == 10 || key == 11)) {
      refuse(PH_INVALID_CHARACTER);
    } else if (pending(e) && key == e->tapKey) {
      const int n = std::max(1, unitCount(e->table[key]));
      e->tapIndex = static_cast<uint8_t>((e->tapIndex + 1) % n);
      e->tapCountdown = TEXTENTRY_TAP_TICKS;
    } else {
      commit(e);
      const char* list = e->table[key];
      const int n = unitCount(list);
      if (n == 0) {
        // Nothing to enter on this key.
      } else if (effectiveLength(e) >= maxLength(e)) {
        refuse(PH_MAXIMUM_LENGTH_REACHED);
      } else if (n == 1 && !(f & ENTRY_HEX)) {
        char bytes[4];
        const int count = listCharacter(list, 0, bytes);
        if (insertAtCursor(e, bytes, count)) {
          storeValue(e);
          searchChanged(e);
        } else {
          refuse(PH_MAXIMUM_LENGTH_REACHED);
        }
      } else {
        e->tapKey = static_cast<uint8_t>(key);
        e->tapIndex = 0;
        e->tapCountdown = TEXTENTRY_TAP_TICKS;
      }
    }
  } else {
    // 7.
    refuse(PH_MAXIMUM_LENGTH_REACHED);
  }
  // 8.
  e->blinkCount = 0;
  GUI_RequestRedraw(3);
  return (f & ENTRY_PASS_ON) ? 0 : 1;
}

void TextEntry_Destroy(TextEntry* entry) {
  if (entry == nullptr) return;
  if (gFocus == entry) gFocus = nullptr;
  GUI_free(entry);
}

int TextEntry_Width(int, int) {
  return TEXTENTRY_WIDTH;
}

void TextEntry_SetFocus(TextEntry* entry) {
  gFocus = entry;
}

TextEntry* TextEntry_Focused(void) {
  return gFocus;
}

int TextEntry_HandleEvent(Dict* params) {
  TextEntry* e = gFocus;
  const char* event =
      params != nullptr ? static_cast<const char*>(Dict_Get(params, "event")) : nullptr;
  if (e == nullptr || event == nullptr) return 0;
  const uint32_t f = flagsOf(e);
  const int consumed = (f & ENTRY_PASS_ON) ? 0 : 1;
  bool edited = false;
  if (std::strcmp(event, "KEY_DELETE") == 0 || std::strcmp(event, "KEY_DEL_CUR") == 0) {
    e->item->id.clear();
    if (pending(e)) {
      // The character being chosen goes first.
      clearPending(e);
    } else if (std::strcmp(event, "KEY_DELETE") == 0 && e->cursor > 0) {
      const size_t at = previousUnit(valueOf(e), e->cursor);
      eraseUnit(e, at);
      e->cursor = static_cast<uint16_t>(at);
    } else {
      eraseUnit(e, e->cursor);
    }
    if (std::strcmp(event, "KEY_DELETE") == 0) searchChanged(e);
    edited = true;
  } else if (std::strcmp(event, "KEY_CLEAR") == 0) {
    clearPending(e);
    std::string text = valueOf(e);
    text.resize(std::min<size_t>(e->cursor, text.size()));
    e->item->value.assign(text.c_str());
    edited = true;
  } else if (std::strcmp(event, "KEY_LEFT") == 0) {
    commit(e);
    if (e->cursor > 0) e->cursor = static_cast<uint16_t>(previousUnit(valueOf(e), e->cursor));
    GUI_RequestRedraw(3);
    return 1;
  } else if (std::strcmp(event, "KEY_RIGHT") == 0) {
    commit(e);
    const char* text = valueOf(e);
    char rest[TEXTENTRY_CHOICES_MAX + 1];
    if ((f & ENTRY_CHOICES) && e->cursor >= std::strlen(text) &&
        TextEntry_MatchChoice(e->item->label.text(), text, rest, sizeof rest)) {
      // At the end of a choice entry: complete the only choice it begins.
      const std::string completed = std::string(text) + rest;
      if (completed.size() <= TEXTENTRY_TEXT_MAX && e->item->value.assign(completed.c_str())) {
        e->cursor = static_cast<uint16_t>(completed.size());
        storeValue(e);
      }
    } else {
      const size_t n = unitLength(text, e->cursor);
      e->cursor = static_cast<uint16_t>(std::min<size_t>(e->cursor + n, TEXTENTRY_TEXT_MAX));
    }
    GUI_RequestRedraw(3);
    return 1;
  } else if (strcasecmp(event, "KEY_ALPHA") == 0) {
    e->table = tableAt(TEXTENTRY_UPPER);
    return 1;
  } else if (strcasecmp(event, "KEY_NUM") == 0) {
    commit(e);
    e->table = tableAt(TEXTENTRY_TELEPHONE);
    return 1;
  } else if (strcasecmp(event, "KEY_ALPHANUM") == 0) {
    e->table = tableAt(TEXTENTRY_ALPHANUM);
    return 1;
  }
  if (!edited) return 0;
  if (e->cursor > e->item->value.length()) e->cursor = e->item->value.length();
  e->blinkCount = 0;
  storeValue(e);
  GUI_RequestRedraw(3);
  return consumed;
}

int TextEntry_CommitPending(void) {
  if (gFocus == nullptr || !pending(gFocus)) return 0;
  commit(gFocus);
  return 1;
}

int TextEntry_MatchChoice(const char* choices, const char* prefix, char* out, size_t size) {
  if (out == nullptr || size == 0) return 0;
  out[0] = '\0';
  if (choices == nullptr) return 0;
  const std::string all(choices, strnlen(choices, TEXTENTRY_CHOICES_MAX));
  const std::string p = prefix != nullptr ? prefix : "";
  std::string found;
  int matches = 0;
  size_t start = 0;
  while (start <= all.size()) {
    size_t end = all.find('\x1E', start);
    if (end == std::string::npos) end = all.size();
    const std::string choice = all.substr(start, end - start);
    if (p.empty()) {
      copyBounded(out, choice.c_str(), size);
      return 1;
    }
    if (choice.compare(0, p.size(), p) == 0) {
      ++matches;
      found = choice.substr(p.size());
    }
    start = end + 1;
  }
  if (matches != 1) return 0;
  copyBounded(out, found.c_str(), size);
  return 1;
}

int TextEntry_CharCount(const char* text) {
  return text != nullptr ? unitCount(text) : 0;
}

int TextEntry_CopyChar(const char* text, int n, char* out, size_t size) {
  if (text == nullptr || out == nullptr || size == 0 || n < 0) return 0;
  out[0] = '\0';
  const size_t at = unitOffset(text, n);
  const size_t length = unitLength(text, at);
  if (length == 0 || length >= size) return 0;
  std::memcpy(out, text + at, length);
  out[length] = '\0';
  return static_cast<int>(length);
}

unsigned TextEntry_CharCode(const char* text, int n) {
  if (text == nullptr || n < 0) return 0;
  const size_t at = unitOffset(text, n);
  const int length = static_cast<int>(unitLength(text, at));
  return length > 0 ? decodeUtf8(text + at, length) : 0;
}

int TextEntry_DisplayCode(unsigned codePoint, const char* utf8, int length, char* out) {
  if (out == nullptr) return 0;
  if (codePoint < 0x80 || GUI_getLanguage() == 0) {
    // The Western display text is UTF-8 itself.
    if (utf8 == nullptr || length <= 0 || length > 4) {
      out[0] = static_cast<char>(codePoint & 0x7F);
      return 1;
    }
    std::memcpy(out, utf8, static_cast<size_t>(length));
    return length;
  }
  return GUI_EncodeChar(codePoint, out);
}

const char* TextEntry_PublicValue(const ListItem* item) {
  if (item == nullptr || (item->flags & ENTRY_MASKED)) return "";
  return item->value.text();
}

void TextEntry_ResetForTests(void) {
  gFocus = nullptr;
  gRepeats = 0;
}

}  // extern "C"
