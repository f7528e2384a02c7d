// STAND-IN, removed at merge: draws an entry's value as plain text and
// edits nothing.
#include "ui/textentry_standin.h"

#include <cstdlib>

#include "ui/softkeys.h"
#include "ui/text.h"

struct TextEntry {
  ListItem* item;
};

extern "C" {

TextEntry* TextEntry_Create(ListItem* item) {
  auto* e = static_cast<TextEntry*>(std::calloc(1, sizeof(TextEntry)));
  if (e != nullptr) e->item = item;
  return e;
}

void TextEntry_FrameStart(TextEntry*) {}

void TextEntry_Draw(TextEntry*, ListItem* item, GuiSurface* surface, int x, int y, int, int) {
  if (item == nullptr) return;
  GUI_DrawText(item->value.text(), 255, 18, 13, x, y, surface);
}

int TextEntry_Key(TextEntry*, ListItem*, int, uint32_t) {
  return 0;
}

void TextEntry_Destroy(TextEntry* entry) {
  std::free(entry);
}

int TextEntry_Width(void) {
  return 40;
}

int TextEntry_CommitPending(void) {
  return 0;
}

}  // extern "C"
