// What the text entry's editing shares with its drawing.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "ui/textentry.h"

namespace hs::ui::entry {

// The entry drawn at the cursor in this frame.
extern TextEntry* gFocus;

size_t unitLength(const char* text, size_t at);
int unitCount(const char* text);
const char* valueOf(const TextEntry* e);
uint32_t flagsOf(const TextEntry* e);
bool pending(const TextEntry* e);
int listCharacter(const char* list, int index, char* out);

void drawSingleLine(TextEntry* e, const TextEntryPlace* place, int width);
void drawTall(TextEntry* e, const TextEntryPlace* place, int width);

}  // namespace hs::ui::entry
