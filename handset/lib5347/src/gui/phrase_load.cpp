// Filling the phrase dictionary: the built-in English phrases, English
// replacements from the phrase file and translations from the dictionary file.
#include <syslog.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>

#include "gui/dict_record.h"
#include "hs/bytes.h"
#include "hs/path.h"
#include "lib5347/codepage.h"
#include "lib5347/gui.h"

namespace {

using namespace hs::gui::dict;

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

File openPhraseFile(const char* devicePath) {
  std::string path = hs::resolvePath(devicePath);
  return File(std::fopen(path.c_str(), "rbe"));
}

// Reads the next record; false at a record with id 0, the end of the data or
// a cut-off record.
bool nextRecord(FILE* f, int32_t* id, std::string* text) {
  uint8_t buf[hs::gui::kPhraseFileRecord];
  if (std::fread(buf, 1, sizeof buf, f) != sizeof buf) return false;
  hs::ByteReader r(buf, sizeof buf);
  *id = r.i32le();
  *text = r.fixedString(sizeof buf - 4);
  return *id != 0;
}

int findSlot(const uint8_t* rec, int32_t id, int end) {
  for (int s = 0; s < end; ++s)
    if (idOf(rec, s) == id) return s;
  return -1;
}

// Appends a new slot and closes the table behind it; false when it is full.
bool appendSlot(uint8_t* rec, int slot, int32_t id, const std::string& text, bool english) {
  if (slot > kLastUsableSlot) {
    syslog(LOG_ERR, "Too many phrases!");
    return false;
  }
  clearSlot(rec, slot);
  setId(rec, slot, id);
  if (english)
    setEnglish(rec, slot, text);
  else
    setTranslation(rec, slot, text);
  GUI_insertDictLookup(rec, slot);
  clearSlot(rec, slot + 1);
  return true;
}

}  // namespace

L5347_API int GUI_LoadBuiltinPhrases(void) {
  GUI_setLanguage(0);
  GUI_InitEncodingTbl(0);
  Lock lock;
  if (!lock.ok()) return -1;
  uint8_t* rec = lock.rec();
  resetIndexes(rec);
  int slot = 0;
  for (const GuiPhrase* p = guiPhrases; p->id != 0 && slot <= kLastUsableSlot; ++p, ++slot) {
    clearSlot(rec, slot);
    setEnglish(rec, slot, p->text ? p->text : "");
    setId(rec, slot, p->id);
    GUI_insertDictLookup(rec, slot);
  }
  for (int s = slot; s < GUI_DICT_SLOTS; ++s) clearSlot(rec, s);
  return slot;
}

L5347_API int GUI_LoadDictionary(const char* charset) {
  int language = GUI_LanguageFromCharset(charset);
  GUI_setLanguage(language);
  GUI_InitEncodingTbl(language);
  File f = openPhraseFile(hs::gui::kDictionaryPath);
  if (!f) {
    syslog(LOG_WARNING, "Fail to open %s\n", hs::gui::kDictionaryPath);
    return GUI_LoadBuiltinPhrases() < 0 ? -1 : 0;
  }
  Lock lock;
  if (!lock.ok()) return -1;
  uint8_t* rec = lock.rec();
  int end = firstFree(rec);
  for (int s = 0; s < end; ++s) setTranslation(rec, s, "");
  int translated = 0;
  int32_t id = 0;
  std::string text;
  while (nextRecord(f.get(), &id, &text)) {
    int slot = findSlot(rec, id, end);
    if (slot >= 0) {
      setTranslation(rec, slot, text);
      ++translated;
    } else if (appendSlot(rec, end, id, text, false)) {
      // A phrase the table did not hold is added, not a translation.
      ++end;
    }
  }
  syslog(LOG_INFO, "Dictionary: %d/%d translated", translated, hs::gui::builtinPhraseCount());
  return translated;
}

L5347_API int GUI_LoadEnglishPhrases(void) {
  File f = openPhraseFile(hs::gui::kPhrasesPath);
  if (!f) {
    syslog(LOG_WARNING, "Fail to open %s\n", hs::gui::kPhrasesPath);
    return -1;
  }
  Lock lock;
  if (!lock.ok()) return -1;
  uint8_t* rec = lock.rec();
  int end = firstFree(rec);
  int taken = 0;
  int32_t id = 0;
  std::string text;
  while (nextRecord(f.get(), &id, &text)) {
    int slot = findSlot(rec, id, end);
    if (slot >= 0) {
      GUI_removeDictLookup(rec, slot);
      setEnglish(rec, slot, text);
      GUI_insertDictLookup(rec, slot);
      ++taken;
    } else if (appendSlot(rec, end, id, text, true)) {
      ++end;
      ++taken;
    }
  }
  return taken;
}
