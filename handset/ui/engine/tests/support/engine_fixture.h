// A fresh device root and GUI record (with the built-in phrases) per case.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "hs/testing/temp_root.h"
#include "lib5347/gui.h"
#include "lib5347/shrec.h"
#include "ui/dict.h"
#include "ui/engine_state.h"

namespace enginetest {

class EngineTest : public hs::testing::RootTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The GUI task's state record the engine reads during the case (zeros to
  // start with).
  GuiTaskState task{};
};

// A string dictionary built from {key, value} pairs.
Dict* makeDict(std::initializer_list<std::pair<const char*, const char*>> pairs);
// Decodes text in the given mode with an 8 KB buffer.
std::string decode(const std::string& text, bool textMode, Dict* params = nullptr,
                   size_t size = 8705);

}  // namespace enginetest
