// The build context of the card being parsed, shared by the card's
// assembly and its element handlers.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "ui/card_view.h"
#include "ui/inline.h"
#include "ui/listview.h"

namespace hs::ui::card {

struct CardContext {
  GuiString spareTitle;
  GuiLine* lines;
  uint16_t line;
  uint16_t imageLine;
  uint16_t capacity;
  int16_t lineItemFirstLine;
  int16_t lineItemCount;
  int16_t layout;
  int16_t tall;
  uint8_t hidden;
  uint8_t savedWidth;     // the layout width while a background is built
  uint8_t savedFontSize;  // the font size selected before a background was built
  uint8_t backgroundMode;
  uint8_t fontSize;
  // Call timer.
  int timerSlot;  // -1 none
  int32_t timerStart;
  // Instruction icon.
  uint8_t insHandle;
  int32_t insFrames;
  int32_t insDelay;
  // Image.
  int imageWidth, imageHeight;
  uint8_t imageAlign;
  char imageHref[320];
  // Icon.
  int iconFrames, iconDelay;
  char iconId[320];
  // Slider.
  int sliderValue, sliderMax;
  char pending[CARD_PENDING_MAX];
  char backgnd[CARD_BACKGND_MAX + 1];
  DateRecord* date;
  bool dateDrop;
  GuiLayer* layer;  // being built
};

extern CardContext* gCtx;
extern int gSection;

CardContext* ctx();
ListView* listView();
size_t pendingLength();
void appendPending(const char* text, size_t limit = CARD_PENDING_MAX);
void appendSequence(uint8_t code, uint8_t first, uint8_t second, size_t maxBefore = 316);
uint8_t flip(int v);
void closeLine();

}  // namespace hs::ui::card
