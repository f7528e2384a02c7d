// Sandbox tool: paints a representative screen (status line, title, list
// rows, prompt line, soft keys, optionally the open soft-key menu) through the
// skin painters with the installed skin and font, composes it and writes it
// to the frame buffer $HANDSET_ROOT/dev/fb0. `fbshot` then saves it as PNG.
//   skin_demo [--menu] [--font <device path>]
#include <cstdio>
#include <cstring>
#include <string>

#include "hs/bytes.h"
#include "ui/color.h"
#include "ui/fontdrv.h"
#include "ui/image.h"
#include "ui/skin.h"
#include "ui/text.h"

namespace {

// Copies a surface's window of its plane into the screen plane.
void copyWindow(const GuiSurface* s, uint8_t* screen) {
  if (!s || s->right <= s->left || s->bottom <= s->top) return;
  for (int y = s->top; y < s->bottom && y < GUI_SCREEN_H; ++y)
    std::memcpy(screen + y * GUI_ROW_BYTES + 2 * s->left,
                GUI_PlanePixels(s->plane) + y * GUI_ROW_BYTES + 2 * s->left,
                2u * (s->right - s->left));
}

}  // namespace

int main(int argc, char** argv) {
  bool menu = false;
  const char* font = FNT_DEFAULT_FONT;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--menu"))
      menu = true;
    else if (!std::strcmp(argv[i], "--font") && i + 1 < argc)
      font = argv[++i];
    else {
      std::fprintf(stderr, "usage: skin_demo [--menu] [--font <device path>]\n");
      return 9;
    }
  }
  T2K_Init();
  if (FNT_LoadFonts(font, 0) != 0) {
    std::fprintf(stderr, "skin_demo: cannot load %s\n", font);
    return 1;
  }
  if (int rc = GUI_OpenDisplay()) {
    std::fprintf(stderr, "skin_demo: no frame buffer (%d)\n", rc);
    return rc;
  }
  GUI_InitSurfaces();

  // Layer 0: the status line, title bar and middle; the status icons and the
  // clock stand where the card's in-line elements would put them.
  Skin_DrawBackground(nullptr);
  GuiSurface* s1 = GUI_GetSurface(1);
  Skin_DrawPicture("icon_signal_4.png", 3, 4, s1, 0);
  Skin_DrawPicture("icon_speaker.png", 26, 3, s1, 0);
  Skin_DrawPicture("icon_battery3.png", 150, 5, s1, 0);
  FNT_SelectSize(2);
  const char* clock = "10:42 AM";
  GUI_DrawText(clock, 255, GUI_COLOR_WHITE, 1, (176 - GUI_TextWidth(clock, 0)) / 2, 0, s1);
  FNT_SelectSize(0);

  // Layer 3: a settings list.
  static char lines[8][SKIN_LINE_BYTES] = {"1 Ring Tones",  "2 Volume",  "3 Display",
                                           "4 Keypad Lock", "5 Network", "6 Bluetooth",
                                           "7 Status",      "8 About"};
  const SkinListItem items[8] = {{0, 0, 0, 0, 0}, {0, 1, 1, 0, 0}, {0, 2, 2, 0, 0},
                                 {0, 3, 3, 0, 0}, {0, 4, 4, 0, 0}, {0, 5, 5, 0, 0},
                                 {0, 6, 6, 0, 0}, {0, 7, 7, 0, 0}};
  SkinListView view{};
  view.items = items;
  view.itemCount = 8;
  view.cursor = 2;
  view.lineMenuFirst = 0xFFFF;
  view.lineMenuCount = 0xFFFF;
  view.title = "\x80\x8a\x06\x80Settings";
  view.lineCount = 8;
  view.lines = lines;
  view.menuOpen = menu;
  Skin_DrawListView(&view);

  // Layer 1: soft keys; layer 4: the prompt line.
  const SkinSoftKey keys[4] = {{"Select", nullptr, "event=SELECT", menu ? 0u : 2u},
                               {"Back", nullptr, "event=BACK", menu ? 6u : 0u},
                               {"Home", nullptr, "event=HOME", 0},
                               {"Help", nullptr, "event=HELP", 0}};
  SkinSoftKeys bar{keys, 4, 2, static_cast<uint8_t>(menu)};
  Skin_DrawSoftKeys(&bar, &view, 1);
  StatusItem st{};
  st.level = 1;
  st.value = 5;
  std::snprintf(st.text, sizeof(st.text), "Ext. 2001  Headset");
  Status_Reset();
  Status_Queue(&st);
  SkinPrompt prompt{"Ext. 2001", nullptr, 1, 0, 0};
  Skin_DrawPromptLine(&prompt);

  // Compose: the whole of plane 2, then title, list, line column and menu.
  uint8_t* screen = GUI_PlanePixels(GUI_GetSurface(0)->plane);
  copyWindow(GUI_GetSurface(4), screen);
  copyWindow(GUI_GetSurface(7), screen);
  copyWindow(GUI_GetSurface(2), screen);
  copyWindow(GUI_GetSurface(6), screen);
  copyWindow(GUI_GetSurface(5), screen);
  GUI_FlushEngineScreen();
  GUI_CloseDisplay();
  return 0;
}
