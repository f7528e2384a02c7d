// The basic application's hooks: a hook not registered does nothing and
// answers 0 or an empty text; registering a set leaves the ones it does not
// name doing nothing.
#include <gtest/gtest.h>

#include <string>

#include "ui/services.h"

namespace {

std::string gDial;

TEST(BasicHooks, MissingHooksAreHarmlessAndRegisteredOnesAnswer) {
  GUI_SetBasicHooks(nullptr);
  const GuiBasicHooks* b = GUI_Basic();
  EXPECT_STREQ(b->dialString(), "");
  EXPECT_EQ(b->screen(), 0);
  EXPECT_EQ(b->lockKeypad(1), 0);
  b->setDialString("123");
  b->setDialPending(1);
  b->showPrompt("text", 3);
  b->resetUnlock();
  b->clearDirectStats();
  b->setOwnScreen(1);

  GuiBasicHooks h{};
  h.setDialString = [](const char* text) { gDial = text; };
  h.dialString = [] { return gDial.c_str(); };
  GUI_SetBasicHooks(&h);
  GUI_Basic()->setDialString("5551234");
  EXPECT_STREQ(GUI_Basic()->dialString(), "5551234");
  EXPECT_EQ(GUI_Basic()->screen(), 0);
  GUI_SetBasicHooks(nullptr);
  EXPECT_STREQ(GUI_Basic()->dialString(), "");
}

}  // namespace
