// Painting of the basic application's screens with the skin painters: the
// background card's status line and title bar (drawn by the engine's
// background layer), the home picture, the prompt line and the soft keys.
#include <time.h>

#include <cstdio>
#include <cstring>
#include <ctime>

#include "basic_state.h"
#include "ui/color.h"
#include "ui/fontdrv.h"
#include "ui/skin.h"
#include "ui/surface.h"
#include "ui/text.h"

namespace hs::ui::basic {
namespace {

void copyWindow(const GuiSurface* s, uint8_t* screen) {
  if (!s || !s->plane || s->right <= s->left || s->bottom <= s->top) return;
  for (int y = s->top; y < s->bottom && y < GUI_SCREEN_H; ++y)
    std::memcpy(screen + y * GUI_ROW_BYTES + 2 * s->left,
                GUI_PlanePixels(s->plane) + y * GUI_ROW_BYTES + 2 * s->left,
                2u * (s->right - s->left));
}

void centred(const char* text, int y, GuiSurface* s, int colour) {
  const int w = GUI_TextWidth(text, 0);
  GUI_DrawText(text, 255, colour, 1, w < 176 ? (176 - w) / 2 : 0, y, s);
}

}  // namespace

void paint(const State& st) {
  // The card's own soft keys and window stay: painting the idle screen's
  // keys over them would leave the card without its keys.
  if (!ownScreen()) return;
  FNT_SelectSize(0);
  // The status line and the title bar are the background card's, as on every
  // other screen: its icons, the time in its form and the line label.
  GUI_DrawLayer(0);
  GuiSurface* s1 = GUI_GetSurface(1);
  Skin_DrawPicture(st.background, 0, 43, s1, 0);

  // Date in the home area.
  time_t now = time(nullptr);
  struct tm tm;
  localtime_r(&now, &tm);
  char date[32];
  std::strftime(date, sizeof date, "%a %b %e", &tm);
  FNT_SelectSize(0);
  if (st.screen == BASIC_KEYUNLOCK_CONFIRM) {
    centred("Unlock the keypad?", 150, s1, GUI_COLOR_MENUTEXT);
  } else if (st.screen == BASIC_KEYUNLOCK) {
    centred("Keypad locked", 143, s1, GUI_COLOR_MENUTEXT);
    centred("Press Unlock", 160, s1, GUI_COLOR_MENUTEXT);
  } else {
    centred(date, 150, s1, GUI_COLOR_MENUTEXT);
  }

  SkinListView view{};
  view.lineMenuFirst = view.lineMenuCount = 0xFFFF;
  SkinSoftKey keys[2] = {{"", nullptr, nullptr, 0}, {"", nullptr, nullptr, 0}};
  if (st.screen == BASIC_KEYUNLOCK) {
    keys[1].label = "Unlock";
  } else if (st.screen == BASIC_KEYUNLOCK_CONFIRM) {
    keys[0].label = "Yes";
    keys[1].label = "No";
  }
  // Otherwise no labels: the idle card binds no soft key, so a label here would
  // promise a key that does nothing and vanish at the card's first redraw.
  SkinSoftKeys bar{keys, 2, 0, 0};
  Skin_DrawSoftKeys(&bar, &view, st.registered);

  SkinPrompt prompt{st.lineLabel[0] ? st.lineLabel : nullptr, nullptr,
                    static_cast<uint8_t>(st.registered), 0, 0};
  Skin_DrawPromptLine(&prompt);

  // Painted before the display is up: there is no screen plane to copy into.
  GuiSurface* s0 = GUI_GetSurface(0);
  if (!s0 || !s0->plane) return;
  uint8_t* screen = GUI_PlanePixels(s0->plane);
  copyWindow(GUI_GetSurface(4), screen);
  copyWindow(GUI_GetSurface(7), screen);
  copyWindow(GUI_GetSurface(2), screen);
  copyWindow(GUI_GetSurface(6), screen);
  copyWindow(GUI_GetSurface(5), screen);
  GUI_FlushEngineScreen();
}

}  // namespace hs::ui::basic
