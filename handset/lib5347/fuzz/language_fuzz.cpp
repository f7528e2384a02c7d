// libFuzzer entry: a phrase file, a dictionary file and a code-page table from
// flash, loaded into the GUI record, then every phrase looked up, the phrases
// that are formats filled with their built-in arguments, and texts converted.
// Input: a byte choosing the language, the phrase file and the dictionary
// (each after a 16-bit length), the rest the language's table.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "hs/bytes.h"
#include "hs/path.h"
#include "lib5347/codepage.h"
#include "lib5347/gui.h"
#include "lib5347/gui_msg.h"
#include "lib5347/shrec.h"

namespace {

const char* const kCharsets[8] = {
    "", "Shift_JIS", "ISO-8859-2", "Windows-1251", "Windows-1253", "GB2312", "BIG5", "KSC5601"};

void writeFile(const std::string& devicePath, const uint8_t* p, size_t n) {
  const std::string path = hs::resolvePath(devicePath);
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) abort();
  if (n > 0 && std::fwrite(p, 1, n, f) != n) abort();
  std::fclose(f);
}

// Calls the prompt sender with arguments of the kinds the signature names.
template <typename... A>
void prompt(int id, const std::string& sig, size_t pos, A... args) {
  if (pos == sig.size()) {
    SendStatusPromptIdToGui2(5, 0x10001, 0, 2, 0, id, args...);
    return;
  }
  if constexpr (sizeof...(A) < 3) {
    switch (sig[pos]) {
      case 'i':
        return prompt(id, sig, pos + 1, args..., 123456);
      case 's':
        return prompt(id, sig, pos + 1, args..., "a text argument");
      case 'l':
        return prompt(id, sig, pos + 1, args..., 1234567L);
      case 'L':
        return prompt(id, sig, pos + 1, args..., 123456789LL);
      case 'f':
        return prompt(id, sig, pos + 1, args..., 2.5);
      case 'p':
        return prompt(id, sig, pos + 1, args..., static_cast<void*>(nullptr));
      default:
        return;
    }
  }
}

void setUp() {
  static bool done = false;
  if (done) return;
  done = true;
  char pattern[] = "/tmp/lang-fuzz-XXXXXX";
  const char* root = mkdtemp(pattern);
  if (root == nullptr) abort();
  setenv("HANDSET_ROOT", root, 1);
  static const std::string made = root;
  std::atexit([] { std::filesystem::remove_all(made); });
  for (const char* d : {"/etc", "/usr", "/usr/share", "/usr/share/graphics", "/var", "/var/tmp"})
    mkdir(hs::resolvePath(d).c_str(), 0755);
  rm_shstruct(GUI_SHM_KEY, GUI_SHM_SIZE, GUI_SEM_KEY, 1, 0);
  if (init_shstruct(GUI_SHM_KEY, GUI_SHM_SIZE, GUI_SEM_KEY, 1, 0) != 1) abort();
  if (GUI_initGGuiVarStruct() != 0) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  setUp();
  if (size < 5) return 0;
  const int language = data[0] & 7;
  hs::ByteReader r(data + 1, size - 1);
  const size_t phrasesLength = r.u16be();
  if (phrasesLength > r.remaining()) return 0;
  const uint8_t* phrases = data + 3;
  r.skip(phrasesLength);
  if (r.remaining() < 2) return 0;
  const size_t dictionaryLength = r.u16be();
  if (dictionaryLength > r.remaining()) return 0;
  const uint8_t* dictionary = phrases + phrasesLength + 2;
  const uint8_t* table = dictionary + dictionaryLength;
  const size_t tableLength = size - static_cast<size_t>(table - data);

  writeFile(hs::gui::kPhrasesPath, phrases, phrasesLength);
  writeFile(hs::gui::kDictionaryPath, dictionary, dictionaryLength);
  const std::string tablePath(hs::codepage::tablePath(language));
  if (!tablePath.empty()) writeFile(tablePath, table, tableLength);

  GUI_LoadBuiltinPhrases();
  GUI_LoadEnglishPhrases();
  GUI_LoadDictionary(kCharsets[language]);

  char out[GUI_PHRASE_MAX];
  std::string signature;
  for (const GuiPhrase* p = guiPhrases; p->id != 0; ++p) {
    GUI_lookupPhraseByIndex(p->id, out);
    GUI_lookupEngPhraseByIndex(p->id, out);
    GUI_lookupPhrase(p->text, out);
    if (hs::gui::formatSignature(p->text, &signature) && !signature.empty())
      prompt(p->id, signature, 0);
  }
  // The ids the files brought, and the files' texts as code-page text.
  for (const uint8_t* f : {phrases, dictionary}) {
    const size_t n = f == phrases ? phrasesLength : dictionaryLength;
    for (size_t at = 0; at + hs::gui::kPhraseFileRecord <= n; at += hs::gui::kPhraseFileRecord) {
      hs::ByteReader record(f + at, hs::gui::kPhraseFileRecord);
      const int32_t id = record.i32le();
      GUI_lookupPhraseByIndex(id, out);
      const std::string text = record.fixedString(hs::gui::kPhraseFileRecord - 4);
      GUI_lookupPhrase(text.c_str(), out);
      char utf8[256];
      ConvertString2UTF8(text.c_str(), utf8, sizeof utf8);
      char name[256];
      std::snprintf(name, sizeof name, "%s", text.c_str());
      resolveMultiLangName(0, name, sizeof name);
    }
  }
  GUI_getMissedCallDisplay(out, 3);
  GUI_getMissedCallDisplay(out, 1);
  // Every code of the language through its table.
  char one[8];
  for (unsigned int c = 0; c < 0x10000; c += (c < 0x100 ? 1 : 61))
    ConvertChar2UTF8(language, c, one);
  return 0;
}
