// Phrase dictionary indexes and lookups.
#include <cstdio>
#include <cstring>
#include <string>

#include "gui/dict_record.h"
#include "lib5347/gui.h"
#include "lib5347/hashidx.h"
#include "lib5347/phrase_ids.h"

namespace hs::gui::dict {

void resetIndexes(uint8_t* rec) {
  hash_init_hash_table(idIndex(rec), GUI_ID_INDEX_CELLS, nullptr, 0);
  hash_init_hash_table(textBuckets(rec), GUI_TEXT_BUCKETS, textChain(rec), GUI_DICT_SLOTS);
}

}  // namespace hs::gui::dict

namespace {

using namespace hs::gui::dict;
using hs::ByteReader;

uint32_t textHash(std::string_view text) {
  return hash_get_str_hash_value(text.data(), static_cast<int>(text.size()));
}

// Copies at most GUI_PHRASE_MAX - 1 bytes and a NUL.
char* copyOut(char* out, std::string_view text) {
  size_t n = text.size() < GUI_PHRASE_MAX - 1 ? text.size() : GUI_PHRASE_MAX - 1;
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
  return out;
}

// The slot of a phrase id, or kNone. The small-office edition keeps its own
// texts for three call-park phrases in the slots of ids 2 to 4.
uint16_t slotForId(uint8_t* rec, int id) {
  if (ByteReader(rec, GUI_SHM_SIZE).u8At(GUIVAR_USE_DXE) != 0 &&
      id >= PH_NO_PARK_NUMBER_AVAILABLE && id <= PH_SERVICE_IS_NOT_ACTIVE)
    id -= PH_NO_PARK_NUMBER_AVAILABLE - PH_ACCT;
  return hash_search_entry(&id, static_cast<uint32_t>(id), 0, rec + GUIVAR_DICT, GUI_compareDictId,
                           idIndex(rec), GUI_ID_INDEX_CELLS, nullptr);
}

char* lookupById(int id, char* out, bool englishOnly) {
  if (out == nullptr) return out;
  out[0] = '\0';
  Lock lock;
  if (!lock.ok()) return out;
  uint16_t slot = slotForId(lock.rec(), id);
  if (slot == kNone || !validSlot(slot)) return out;
  std::string text = englishOnly ? std::string() : translationOf(lock.rec(), slot);
  if (text.empty()) text = englishOf(lock.rec(), slot);
  return copyOut(out, text);
}

}  // namespace

L5347_API int GUI_resetDictLookup(void) {
  Lock lock;
  if (!lock.ok()) return -1;
  resetIndexes(lock.rec());
  return 0;
}

L5347_API int GUI_initGGuiVarStruct(void) {
  return GUI_resetDictLookup();
}

L5347_API void GUI_insertDictLookup(void* record, int slot) {
  auto* rec = static_cast<uint8_t*>(record);
  if (rec == nullptr || !validSlot(slot)) return;
  int32_t id = idOf(rec, slot);
  if (id == 0) return;
  auto s = static_cast<uint16_t>(slot);
  hash_add_entry(s, static_cast<uint32_t>(id), idIndex(rec), GUI_ID_INDEX_CELLS, nullptr);
  std::string english = englishOf(rec, slot);
  if (!english.empty())
    hash_add_entry(s, textHash(english), textBuckets(rec), GUI_TEXT_BUCKETS, textChain(rec));
}

L5347_API void GUI_removeDictLookup(void* record, int slot) {
  auto* rec = static_cast<uint8_t*>(record);
  if (rec == nullptr || !validSlot(slot)) return;
  int32_t id = idOf(rec, slot);
  if (id == 0) return;
  auto s = static_cast<uint16_t>(slot);
  hash_delete_entry(s, static_cast<uint32_t>(id), idIndex(rec), GUI_ID_INDEX_CELLS, nullptr);
  std::string english = englishOf(rec, slot);
  if (!english.empty())
    hash_delete_entry(s, textHash(english), textBuckets(rec), GUI_TEXT_BUCKETS, textChain(rec));
}

namespace {

// table is the first of the GUI_DICT_SLOTS dictionary entries.
hs::ByteReader tableReader(const void* table) {
  return hs::ByteReader(table, static_cast<size_t>(GUI_DICT_SLOTS) * GUI_DICT_ENTRY_SIZE);
}

size_t tableEntry(uint16_t slot) {
  return static_cast<size_t>(slot) * GUI_DICT_ENTRY_SIZE;
}

}  // namespace

L5347_API int GUI_compareDictId(const void* id, uint16_t slot, int, const void* table) {
  if (table == nullptr || id == nullptr || !validSlot(slot)) return -1;
  long long d = static_cast<long long>(tableReader(table).i32leAt(tableEntry(slot) + GUI_DICT_ID)) -
                *static_cast<const int*>(id);
  if (d > 0x7FFFFFFF) return 0x7FFFFFFF;
  if (d < -0x7FFFFFFF) return -0x7FFFFFFF;
  return static_cast<int>(d);
}

L5347_API int GUI_compareDictStr(const void* text, uint16_t slot, int, const void* table) {
  if (table == nullptr || text == nullptr || !validSlot(slot)) return -1;
  std::string english = tableReader(table).fixedStringAt(tableEntry(slot) + GUI_DICT_ENGLISH,
                                                         GUI_DICT_ENGLISH_SIZE - 1);
  return std::strcmp(english.c_str(), static_cast<const char*>(text));
}

L5347_API char* GUI_lookupPhraseByIndex(int id, char* out) {
  return lookupById(id, out, false);
}

L5347_API char* GUI_lookupEngPhraseByIndex(int id, char* out) {
  return lookupById(id, out, true);
}

L5347_API char* GUI_lookupPhrase(const char* text, char* out) {
  if (out == nullptr) return out;
  std::string key = text ? text : "";
  out[0] = '\0';
  Lock lock;
  if (!lock.ok()) return out;
  uint8_t* rec = lock.rec();
  uint16_t slot =
      hash_search_entry(key.c_str(), textHash(key), 0, rec + GUIVAR_DICT, GUI_compareDictStr,
                        textBuckets(rec), GUI_TEXT_BUCKETS, textChain(rec));
  if (slot == kNone || !validSlot(slot) || idOf(rec, slot) == 0) return copyOut(out, key);
  std::string found = translationOf(rec, slot);
  if (found.empty()) found = englishOf(rec, slot);
  return copyOut(out, found);
}

L5347_API char* GUI_getMissedCallDisplay(char* out, int count) {
  if (out == nullptr) return out;
  char phrase[GUI_PHRASE_MAX];
  out[0] = '\0';
  if (count > 1) {
    GUI_lookupPhraseByIndex(PH_N_NEW_MISSED_CALLS, phrase);
    if (phrase[0] == '\0') return out;
    if (hs::gui::formatMatches(phrase, "i"))
      std::snprintf(out, GUI_PHRASE_MAX, phrase, count);
    else
      copyOut(out, phrase);
  } else {
    GUI_lookupPhraseByIndex(PH_N_NEW_MISSED_CALL_C, phrase);
    if (phrase[0] == '\0') return out;
    if (hs::gui::formatMatches(phrase, "ii"))
      std::snprintf(out, GUI_PHRASE_MAX, phrase, 1, ' ');
    else
      copyOut(out, phrase);
  }
  return out;
}
