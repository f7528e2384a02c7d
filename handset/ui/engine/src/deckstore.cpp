// The card store and the indexer that fills it from the built-in document.
#include "ui/deckstore.h"

#include <cstring>

#include "lib5347/gui_msg.h"
#include "ui/dict.h"
#include "ui/guilock.h"
#include "ui/guistring.h"
#include "ui/markup.h"

namespace {

using hs::ui::GuiLockGuard;

Dict* gStore = nullptr;
int gStored = 0;

// Where card texts may point without being copies.
const char* gDocStart = nullptr;
const char* gDocEnd = nullptr;

struct Indexer {
  int level = 0;
  char deck[32] = {};
  char card[32] = {};
};
Indexer gIndexer;

bool inDocument(const void* p) {
  auto* c = static_cast<const char*>(p);
  return gDocStart != nullptr && c >= gDocStart && c < gDocEnd;
}

void freeCardText(void* p) {
  if (!inDocument(p)) GUI_free(p);
}

void freeTable(void* p) {
  Dict_Destroy(static_cast<Dict*>(p));
}

char* copyText(const char* s) {
  size_t n = std::strlen(s) + 1;
  char* c = static_cast<char*>(GUI_malloc(n));
  if (c != nullptr) std::memcpy(c, s, n);
  return c;
}

void indexCard(const char** pos) {
  const char* at = *pos;
  // The "<" of the card's start tag lies at most 104 characters back.
  const char* lt = nullptr;
  for (int back = 5; back <= 104; ++back) {
    if (at - back < gDocStart) break;
    if (at[-back] == '<') {
      lt = at - back;
      break;
    }
  }
  if (lt == nullptr) return;
  const char* end = std::strstr(lt, "</card>");
  if (end == nullptr) return;
  DeckStore_PutCard(gIndexer.deck, gIndexer.card, lt,
                    static_cast<size_t>(end + std::strlen("</card>") - lt));
  *pos = end;
}

}  // namespace

extern "C" {

int DeckStore_IndexHandler(int code, void* argument) {
  Indexer& x = gIndexer;
  switch (code) {
    case XML_ELEMENT_START:
      if (x.level == 1) {
        x.deck[0] = '\0';
      } else if (x.level >= 2) {
        x.card[0] = '\0';
        ++x.level;
      }
      break;
    case 255:
      if (x.level == 1) {
        copyBounded(x.deck, static_cast<const char*>(argument), sizeof(x.deck));
      } else if (x.level >= 2) {
        copyBounded(x.card, static_cast<const char*>(argument), sizeof(x.card));
      }
      break;
    case XML_START_TAG_DONE:
      if (x.level <= 1) {
        ++x.level;
      } else if (x.level == 3) {
        indexCard(static_cast<const char**>(argument));
      }
      break;
    case XML_ELEMENT_END:
      if (x.level > 0) --x.level;
      break;
    default:
      break;
  }
  return 0;
}

void DeckStore_PutCard(const char* deck, const char* card, const char* text, size_t length) {
  if (deck == nullptr || card == nullptr || text == nullptr) return;
  GuiLockGuard lock;
  if (gStore == nullptr) gStore = Dict_Create(Dict_CompareStrings, GUI_free, freeTable);
  if (gStore == nullptr) return;
  auto* table = static_cast<Dict*>(Dict_Get(gStore, deck));
  if (table == nullptr) {
    table = Dict_Create(Dict_CompareStrings, GUI_free, freeCardText);
    char* key = copyText(deck);
    if (table == nullptr || key == nullptr) {
      Dict_Destroy(table);
      GUI_free(key);
      return;
    }
    Dict_Put(gStore, key, table);
  }
  char* value;
  if (inDocument(text)) {
    value = const_cast<char*>(text);
  } else {
    value = static_cast<char*>(GUI_malloc(length + 1));
    if (value == nullptr) return;
    std::memcpy(value, text, length);
  }
  char* key = copyText(card);
  if (key == nullptr) {
    freeCardText(value);
    return;
  }
  Dict_Put(table, key, value);
  ++gStored;
}

const char* DeckStore_Find(const char* deck, const char* card) {
  if (deck == nullptr || card == nullptr) return nullptr;
  GuiLockGuard lock;
  auto* table = static_cast<Dict*>(Dict_Get(gStore, deck));
  return static_cast<const char*>(Dict_Get(table, card));
}

void DeckStore_Clear(void) {
  GuiLockGuard lock;
  Dict_Destroy(gStore);
  gStore = nullptr;
  gDocStart = gDocEnd = nullptr;
}

int DeckStore_LoadText(const char* text) {
  if (text == nullptr) return 0;
  GuiLockGuard lock;
  DeckStore_Clear();
  gStore = Dict_Create(Dict_CompareStrings, GUI_free, freeTable);
  gDocStart = text;
  gDocEnd = text + std::strlen(text);
  gIndexer = Indexer{};
  gStored = 0;
  XmlHandler old = XML_SetHandler(0, DeckStore_IndexHandler);
  const char* pos = text;
  XML_Parse(&pos, 0, nullptr);
  XML_SetHandler(0, old != nullptr ? old : DeckStore_IndexHandler);
  return gStored;
}

void DeckStore_Load(void) {
  static bool loaded = false;
  GuiLockGuard lock;
  if (loaded) return;
  loaded = true;
  DeckStore_LoadText(btxmlText);
}

}  // extern "C"
