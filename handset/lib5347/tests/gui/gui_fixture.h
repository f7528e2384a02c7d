// A fresh device root and a fresh GUI record per test case.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "hs/bytes.h"
#include "hs/testing/temp_root.h"
#include "lib5347/gui.h"
#include "lib5347/shrec.h"

namespace guitest {

class GuiRecordTest : public hs::testing::RootTest {
 protected:
  void SetUp() override {
    if (init_shstruct(GUI_SHM_KEY, GUI_SHM_SIZE, GUI_SEM_KEY, 1, 0) != 1) {
      rm_shstruct(GUI_SHM_KEY, GUI_SHM_SIZE, GUI_SEM_KEY, 1, 0);
      ASSERT_EQ(init_shstruct(GUI_SHM_KEY, GUI_SHM_SIZE, GUI_SEM_KEY, 1, 0), 1);
    }
    ASSERT_EQ(GUI_initGGuiVarStruct(), 0);
  }
  void TearDown() override { rm_shstruct(GUI_SHM_KEY, GUI_SHM_SIZE, GUI_SEM_KEY, 1, 0); }

  // Runs f on the locked record's bytes.
  template <typename F>
  void withRecord(F f) {
    void* p = nullptr;
    int h = -1;
    ASSERT_GE(getGGuiVarPoint(&p, &h), 0);
    f(static_cast<uint8_t*>(p));
    releaseGGuiVarPoint(p, h);
  }

  std::string lookup(int id) {
    char out[GUI_PHRASE_MAX];
    return GUI_lookupPhraseByIndex(id, out);
  }
  std::string lookupEng(int id) {
    char out[GUI_PHRASE_MAX];
    return GUI_lookupEngPhraseByIndex(id, out);
  }
  std::string lookupText(const char* text) {
    char out[GUI_PHRASE_MAX];
    return GUI_lookupPhrase(text, out);
  }
};

// One 72-byte phrase-file record.
inline std::string phraseRecord(int32_t id, const std::string& text) {
  hs::ByteWriter w;
  w.i32le(id);
  w.fixedString(text, 68);
  auto b = w.take();
  return std::string(b.begin(), b.end());
}

}  // namespace guitest
