// The texts of the list in front, published in the GUI record for the
// processes that read the screen.
#include <syslog.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "inline_records.h"
#include "lib5347/gui.h"
#include "lib5347/gui_msg.h"
#include "lib5347/shrec.h"
#include "ui/engine_state.h"
#include "ui/guistring.h"
#include "ui/inline.h"
#include "ui/listview.h"

namespace {

bool gPublish = true;
char gLastMenuText[513];
int gLastCursor = -1;

}  // namespace

namespace hs::ui {

void resetMenuText() {
  gLastMenuText[0] = '\0';
  gLastCursor = -1;
}

}  // namespace hs::ui

extern "C" {

void GUI_SetMenuTextPublishing(int on) {
  gPublish = on != 0;
}

void GUI_UpdateMenuText(int mode) {
  ListView* v = GUI_ListView();
  if (v == nullptr) return;
  if (v->cursor != gLastCursor) {
    gLastCursor = v->cursor;
    const uint8_t byte = static_cast<uint8_t>(v->cursor);
    setGGuiVarVal(SHREC_MODE_U8, 1168, &byte);
  }
  std::string text;
  auto add = [&](const char* s) {
    bool blank = false;
    for (const char* p = s; *p != '\0'; ++p) {
      const auto c = static_cast<uint8_t>(*p);
      if (c == 0x80 && p[1] && p[2] && p[3]) {
        p += 3;
        blank = true;
        continue;
      }
      if (c < 0x20) {
        blank = true;
        continue;
      }
      if (blank && !text.empty() && text.back() != ' ' && text.back() != '\t') text += ' ';
      blank = false;
      text += static_cast<char>(c);
    }
  };
  for (int i = 0; i < v->itemCount && text.size() < 512; ++i) {
    ListItem* item = v->items[i];
    if (item == nullptr) continue;
    if (mode == 1) {
      add(item->id.text());
      text += ':';
      // Masked entries never leave the handset through the list texts.
      if ((item->flags & (0x10 | 0x40)) == 0) add(item->value.text());
    } else if (mode == 2) {
      if (v->lines != nullptr && item->firstLine < v->lineCapacity) {
        char line[LINE_BYTES + 1];
        std::memcpy(line, v->lines[item->firstLine], LINE_BYTES);
        line[LINE_BYTES] = '\0';
        add(line);
      }
    } else {
      add(item->label.text());
    }
    text += '\t';
  }
  if (text.size() > 512) text.resize(512);
  if (!gPublish || text == gLastMenuText) return;
  copyBounded(gLastMenuText, text.c_str(), sizeof gLastMenuText);
  setGGuiVarVal(0, GUIVAR_SCREEN_TEXT3, gLastMenuText);
}

}  // extern "C"
