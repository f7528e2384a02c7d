#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "gui/gui_fixture.h"
#include "lib5347/gui.h"
#include "lib5347/phrase_ids.h"

using guitest::GuiRecordTest;
using guitest::phraseRecord;

TEST(BuiltinPhrases, TableIsWellFormed) {
  std::set<int> ids;
  int n = 0;
  for (const GuiPhrase* p = guiPhrases; p->id != 0; ++p, ++n) {
    ASSERT_NE(p->text, nullptr);
    EXPECT_GE(p->id, 2);
    EXPECT_LE(p->id, 8004);
    EXPECT_LE(std::strlen(p->text), 46u) << p->id;
    EXPECT_TRUE(ids.insert(p->id).second) << "duplicate " << p->id;
    // Every built-in text is either plain or a format of the safe set.
    EXPECT_TRUE(hs::gui::formatSignature(p->text, nullptr)) << p->id;
  }
  EXPECT_EQ(n, hs::gui::builtinPhraseCount());
  EXPECT_LT(n, GUI_DICT_SLOTS - 1);
  EXPECT_STREQ(hs::gui::builtinPhrase(3), "Flash");
  EXPECT_STREQ(hs::gui::builtinPhrase(172), "CallPark Reversion");
  EXPECT_STREQ(hs::gui::builtinPhrase(671), "%d New Missed Calls");
  EXPECT_EQ(hs::gui::builtinPhrase(9999), nullptr);
}

// The generated names: the text in capitals, conversions as letters, and a
// text that gives a taken name keeps its id.
TEST(BuiltinPhrases, NamesComeFromTheirTexts) {
  const struct {
    int id;
    const char* text;
  } cases[] = {
      {PH_THAT_KEY_IS_NOT_ACTIVE_HERE, "That key is not active here"},
      {PH_N_NEW_MISSED_CALL_C, "%d New Missed Call%c"},
      {PH_EDIT_S, "Edit %s"},
      {PH_YES, " YES"},
      {PH_YES_602, "Yes"},
      {PH_CALL_HISTORY_CLEARED, "Call History Cleared!"},
  };
  for (const auto& c : cases) EXPECT_STREQ(hs::gui::builtinPhrase(c.id), c.text) << c.id;
}

TEST(FormatCheck, SignaturesOfTheSafeSet) {
  std::string sig;
  struct {
    const char* format;
    bool ok;
    const char* sig;
  } cases[] = {
      {"plain", true, ""},
      {"100%% sure", true, ""},
      {"%d New Missed Call%c", true, "ii"},
      {"%-5.2s|%ld|%lu", true, "sll"},
      {"%02x:%llx", true, "iL"},
      {"%f %p", true, "fp"},
      {"%n", false, ""},
      {"%*d", false, ""},
      {"%1$s", false, ""},
      {"%ls", false, ""},
      {"trailing %", false, ""},
      {"%q", false, ""},
  };
  for (const auto& c : cases) {
    sig = "?";
    EXPECT_EQ(hs::gui::formatSignature(c.format, &sig), c.ok) << c.format;
    if (c.ok) {
      EXPECT_EQ(sig, c.sig) << c.format;
    }
  }
  EXPECT_TRUE(hs::gui::formatMatches("%d Anrufe", "i"));
  EXPECT_FALSE(hs::gui::formatMatches("%s Anrufe", "i"));
  EXPECT_FALSE(hs::gui::formatMatches("%d %d", "i"));
}

class Phrases : public GuiRecordTest {
 protected:
  void SetUp() override {
    GuiRecordTest::SetUp();
    ASSERT_EQ(GUI_LoadBuiltinPhrases(), hs::gui::builtinPhraseCount());
  }
  void writeDictionary(const std::string& records) {
    root.writeFile(hs::gui::kDictionaryPath, records);
  }
};

TEST_F(Phrases, LookupByIdAndByText) {
  EXPECT_EQ(lookup(3), "Flash");
  EXPECT_EQ(lookup(101), "Redial");
  EXPECT_EQ(lookup(8003), "Application Minimized");
  EXPECT_EQ(lookup(5), "");     // not a phrase
  EXPECT_EQ(lookup(8195), "");  // shares the id cell of 3, holds another id
  EXPECT_EQ(lookupText("Flash"), "Flash");
  EXPECT_EQ(lookupText("No such phrase here"), "No such phrase here");
  // Every built-in phrase is found through both indexes.
  for (const GuiPhrase* p = guiPhrases; p->id != 0; ++p) {
    ASSERT_EQ(lookup(p->id), p->text) << p->id;
    ASSERT_EQ(lookupText(p->text), p->text) << p->id;
  }
}

TEST_F(Phrases, SmallOfficeEditionMapsCallParkPhrases) {
  EXPECT_EQ(lookup(172), "CallPark Reversion");
  GUI_setUseDXE(1);
  EXPECT_EQ(lookup(171), "Acct");
  EXPECT_EQ(lookup(172), "Flash");
  EXPECT_EQ(lookup(173), "Login");
  EXPECT_EQ(lookup(174), hs::gui::builtinPhrase(174) ? hs::gui::builtinPhrase(174) : "");
  GUI_setUseDXE(0);
  EXPECT_EQ(lookup(173), "Service is not Active");
}

TEST_F(Phrases, DictionaryTranslatesAndLookupsFollow) {
  writeDictionary(phraseRecord(3, "Hakenschalter") + phraseRecord(101, "Wahlwiederholung") +
                  phraseRecord(30001, "Neu") + phraseRecord(0, "") +
                  phraseRecord(4, "after the end"));
  // Two found and translated; the new id 30001 is added and not counted.
  EXPECT_EQ(GUI_LoadDictionary("ISO-8859-2"), 2);
  EXPECT_EQ(lookup(30001), "Neu");
  EXPECT_EQ(GUI_getLanguage(), 2);
  EXPECT_EQ(lookup(3), "Hakenschalter");
  EXPECT_EQ(lookupEng(3), "Flash");
  EXPECT_EQ(lookupText("Flash"), "Hakenschalter");
  EXPECT_EQ(lookup(4), "Login");  // the record after the end mark is not read
  // A new load starts from clean translations.
  writeDictionary(phraseRecord(4, "Anmelden"));
  EXPECT_EQ(GUI_LoadDictionary("Windows-1251"), 1);
  EXPECT_EQ(GUI_getLanguage(), 3);
  EXPECT_EQ(lookup(3), "Flash");
  EXPECT_EQ(lookup(4), "Anmelden");
}

TEST_F(Phrases, MissingDictionaryFallsBackToBuiltin) {
  writeDictionary(phraseRecord(3, "Hakenschalter"));
  GUI_LoadDictionary("GB2312");  // the table file is missing: no table, still loads
  EXPECT_EQ(lookup(3), "Hakenschalter");
  std::remove(root.path(hs::gui::kDictionaryPath).c_str());
  EXPECT_EQ(GUI_LoadDictionary("Windows-1253"), 0);
  EXPECT_EQ(GUI_getLanguage(), 0);
  EXPECT_EQ(lookup(3), "Flash");
}

TEST_F(Phrases, DictionaryAppendsNewIdsUntilFull) {
  std::string records;
  for (int i = 0; i < 1600; ++i) records += phraseRecord(20000 + i, "t" + std::to_string(i));
  writeDictionary(records);
  const int builtin = hs::gui::builtinPhraseCount();
  // Appended phrases are no translations: none counts.
  EXPECT_EQ(GUI_LoadDictionary("x"), 0);
  EXPECT_EQ(lookup(20000), "t0");
  EXPECT_EQ(lookup(20000 + 1498 - builtin), "t" + std::to_string(1498 - builtin));
  EXPECT_EQ(lookup(20000 + 1499 - builtin), "");
  withRecord([](uint8_t* rec) {
    hs::ByteReader r(rec, GUI_SHM_SIZE);
    EXPECT_NE(r.i32leAt(GUIVAR_DICT + 1498 * GUI_DICT_ENTRY_SIZE + GUI_DICT_ID), 0);
    EXPECT_EQ(r.i32leAt(GUIVAR_DICT + 1499 * GUI_DICT_ENTRY_SIZE + GUI_DICT_ID), 0);
  });
}

TEST_F(Phrases, EnglishFileReplacesAndAdds) {
  root.writeFile(hs::gui::kPhrasesPath, phraseRecord(3, "Hook Flash") +
                                            phraseRecord(9000, "Brand New Phrase") +
                                            phraseRecord(5, std::string(60, 'x')));
  EXPECT_EQ(GUI_LoadEnglishPhrases(), 3);
  EXPECT_EQ(lookup(3), "Hook Flash");
  EXPECT_EQ(lookupText("Hook Flash"), "Hook Flash");
  EXPECT_EQ(lookupText("Flash"), "Flash");  // no longer in the dictionary: copied
  EXPECT_EQ(lookup(9000), "Brand New Phrase");
  EXPECT_EQ(lookup(5), std::string(47, 'x'));  // English texts are cut to 47
  // The next dictionary load can translate the added id.
  writeDictionary(phraseRecord(9000, "Ganz neu"));
  EXPECT_EQ(GUI_LoadDictionary(""), 1);
  EXPECT_EQ(lookup(9000), "Ganz neu");
  EXPECT_EQ(lookupEng(9000), "Brand New Phrase");
  // Without the file nothing changes.
  std::remove(root.path(hs::gui::kPhrasesPath).c_str());
  EXPECT_LT(GUI_LoadEnglishPhrases(), 0);
  EXPECT_EQ(lookup(9000), "Ganz neu");
}

TEST_F(Phrases, BuiltinLoadClearsEarlierAdditions) {
  writeDictionary(phraseRecord(9100, "extra"));
  GUI_LoadDictionary("");
  EXPECT_EQ(lookup(9100), "extra");
  GUI_LoadBuiltinPhrases();
  EXPECT_EQ(lookup(9100), "");
}

TEST_F(Phrases, IndexRemovalAndReinsertion) {
  withRecord([](uint8_t* rec) {
    GUI_removeDictLookup(rec, 0);
    GUI_removeDictLookup(rec, 0);  // twice is harmless
  });
  const GuiPhrase& first = guiPhrases[0];
  EXPECT_EQ(lookup(first.id), "");
  EXPECT_EQ(lookupText(first.text), first.text);  // copied, not found
  withRecord([](uint8_t* rec) {
    GUI_insertDictLookup(rec, 0);
    GUI_insertDictLookup(rec, 0);
    GUI_insertDictLookup(rec, 1500);  // outside the table: ignored
  });
  EXPECT_EQ(lookup(first.id), first.text);
  EXPECT_EQ(GUI_compareDictId(&first.id, 0, 0, nullptr), -1);
  EXPECT_EQ(GUI_compareDictStr("x", 0, 0, nullptr), -1);
}

TEST_F(Phrases, MissedCallLine) {
  char out[GUI_PHRASE_MAX];
  EXPECT_STREQ(GUI_getMissedCallDisplay(out, 5), "5 New Missed Calls");
  EXPECT_STREQ(GUI_getMissedCallDisplay(out, 1), "1 New Missed Call ");
  EXPECT_STREQ(GUI_getMissedCallDisplay(out, 0), "1 New Missed Call ");
  // A translation whose conversions do not fit the arguments is shown as text.
  writeDictionary(phraseRecord(671, "%s verpasste Anrufe %n") + phraseRecord(322, "%d Anruf%c"));
  GUI_LoadDictionary("");
  EXPECT_STREQ(GUI_getMissedCallDisplay(out, 7), "%s verpasste Anrufe %n");
  EXPECT_STREQ(GUI_getMissedCallDisplay(out, 1), "1 Anruf ");
}
