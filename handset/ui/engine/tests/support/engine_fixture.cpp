#include "support/engine_fixture.h"

#include "ui/markup.h"

namespace enginetest {

void EngineTest::SetUp() {
  RootTest::SetUp();
  GUI_SetTaskState(&task);
  if (init_shstruct(GUI_SHM_KEY, GUI_SHM_SIZE, GUI_SEM_KEY, 1, 0) != 1) {
    rm_shstruct(GUI_SHM_KEY, GUI_SHM_SIZE, GUI_SEM_KEY, 1, 0);
    ASSERT_EQ(init_shstruct(GUI_SHM_KEY, GUI_SHM_SIZE, GUI_SEM_KEY, 1, 0), 1);
  }
  ASSERT_EQ(GUI_initGGuiVarStruct(), 0);
  ASSERT_GT(GUI_LoadBuiltinPhrases(), 0);
  XML_SetKeepWhitespace(0);
  XML_SetKeepNewlines(0);
  XML_SetRaw(0);
  XML_SetHandlersSuppressed(0);
  XML_ClearError();
}

void EngineTest::TearDown() {
  GUI_SetTaskState(nullptr);
  rm_shstruct(GUI_SHM_KEY, GUI_SHM_SIZE, GUI_SEM_KEY, 1, 0);
  RootTest::TearDown();
}

Dict* makeDict(std::initializer_list<std::pair<const char*, const char*>> pairs) {
  Dict* d = Dict_CreateStrings();
  for (const auto& [k, v] : pairs) Dict_SetString(d, k, v);
  return d;
}

std::string decode(const std::string& text, bool textMode, Dict* params, size_t size) {
  std::string buf(size + 1, '\xEE');
  const char* p = text.c_str();
  XML_DecodeText(&p, buf.data(), size, textMode, params);
  EXPECT_EQ(buf[size], '\xEE') << "decoder wrote past its buffer";
  return std::string(buf.c_str());
}

}  // namespace enginetest
