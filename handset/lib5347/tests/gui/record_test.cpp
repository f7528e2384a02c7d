#include <gtest/gtest.h>

#include <cstring>

#include "gui/gui_fixture.h"
#include "lib5347/gui.h"
#include "lib5347/phrase_ids.h"

using guitest::GuiRecordTest;

TEST(GuiRecordLayout, OffsetsAndSizes) {
  EXPECT_EQ(GUI_SHM_SIZE, 271292);
  EXPECT_EQ(GUIVAR_DEFAULT_STATUS + GUIVAR_DEFAULT_STATUS_SIZE, GUIVAR_SOFTKEY_TEXT);
  EXPECT_EQ(GUIVAR_SOFTKEY_TEXT + GUIVAR_SOFTKEY_TEXT_SIZE, GUIVAR_SCREEN_TEXT1);
  EXPECT_EQ(GUIVAR_SCREEN_TEXT1 + GUIVAR_SCREEN_TEXT1_SIZE, GUIVAR_SCREEN_TEXT2);
  EXPECT_EQ(GUIVAR_SCREEN_TEXT2 + GUIVAR_SCREEN_TEXT2_SIZE, GUIVAR_SCREEN_TEXT3);
  EXPECT_EQ(GUIVAR_SCREEN_TEXT3 + GUIVAR_SCREEN_TEXT3_SIZE, GUIVAR_DYNAMIC_CARD);
  EXPECT_EQ(GUIVAR_DYNAMIC_CARD, 1169);
  EXPECT_EQ(GUIVAR_DYNAMIC_KEYCARD, 17553);
  EXPECT_EQ(GUIVAR_DICT, 21652);
  EXPECT_EQ(GUIVAR_DICT + GUI_DICT_SLOTS * GUI_DICT_ENTRY_SIZE, GUIVAR_PUSH_USER);
  EXPECT_EQ(GUIVAR_PUSH_USER, 243652);
  EXPECT_EQ(GUIVAR_PUSH_PASSWORD, 243684);
  EXPECT_EQ(GUIVAR_ID_INDEX, 243716);
  EXPECT_EQ(GUIVAR_ID_INDEX + GUI_ID_INDEX_CELLS * 2, GUIVAR_TEXT_BUCKETS);
  EXPECT_EQ(GUIVAR_TEXT_BUCKETS + GUI_TEXT_BUCKETS * 2, GUIVAR_TEXT_CHAIN);
  EXPECT_EQ(GUIVAR_TEXT_CHAIN + GUI_DICT_SLOTS * 2, GUI_SHM_SIZE);
  EXPECT_EQ(GUI_DICT_ENTRY_SIZE, 148);
  EXPECT_EQ(GUI_DICT_ID, 48);
  EXPECT_EQ(GUI_DICT_TRANSLATION, 52);
  EXPECT_EQ(GUI_DICT_TRANSLATION + GUI_DICT_TRANSLATION_SIZE, GUI_DICT_ENTRY_SIZE);
}

TEST_F(GuiRecordTest, FlagsLiveAtTheirOffsets) {
  struct {
    int (*set)(int);
    int (*get)();
    int offset;
  } flags[] = {
      {GUI_setLanguage, GUI_getLanguage, 2},
      {GUI_setMuteStatus, GUI_getMuteStatus, 3},
      {GUI_setKeypadLock, GUI_getKeypadLockStatus, 4},
      {GUI_setOutOfRangeFlag, GUI_getOutOfRangeFlag, 8},
      {GUI_setUseDXE, GUI_getUseDXE, 9},
  };
  int value = 1;
  for (const auto& f : flags) {
    ++value;
    ASSERT_EQ(f.set(value), 0);
    EXPECT_EQ(f.get(), value);
    withRecord([&](uint8_t* rec) { EXPECT_EQ(rec[f.offset], value) << f.offset; });
  }
  withRecord([](uint8_t* rec) { rec[5] = 6; });
  EXPECT_EQ(GUI_getDefaultAudioPath(), 6);
}

TEST_F(GuiRecordTest, IndexesStartEmpty) {
  withRecord([](uint8_t* rec) {
    for (int off : {GUIVAR_ID_INDEX, GUIVAR_TEXT_BUCKETS + 2 * 4095, GUIVAR_TEXT_CHAIN + 2 * 1499})
      EXPECT_EQ(hs::loadU16le(rec + off), 0xFFFF) << off;
  });
}

TEST(GuiRecordMissing, GettersGiveTheirDefaults) {
  rm_shstruct(GUI_SHM_KEY, GUI_SHM_SIZE, GUI_SEM_KEY, 1, 0);
  EXPECT_EQ(GUI_getLanguage(), 0);
  EXPECT_EQ(GUI_getMuteStatus(), -1);
  EXPECT_EQ(GUI_getKeypadLockStatus(), -1);
  EXPECT_EQ(GUI_getDefaultAudioPath(), -1);
  EXPECT_EQ(GUI_getOutOfRangeFlag(), 0);
  EXPECT_EQ(GUI_getUseDXE(), 0);
  EXPECT_LT(GUI_setMuteStatus(1), 0);
  EXPECT_LT(GUI_initGGuiVarStruct(), 0);
  char out[GUI_PHRASE_MAX] = "junk";
  EXPECT_STREQ(GUI_lookupPhraseByIndex(PH_FLASH, out), "");
  std::strcpy(out, "junk");
  EXPECT_STREQ(GUI_lookupPhrase("Flash", out), "");
}
