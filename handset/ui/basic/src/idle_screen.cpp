// Painting of the basic application's screens with the skin painters: the
// status bar (signal, audio, lock and ringer icons, clock, battery), the line
// label under it, the home picture, the prompt line and the soft keys.
#include <time.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <initializer_list>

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

void statusBar(const State& st, GuiSurface* s) {
  int x = 3;
  Skin_DrawPicture(st.signalIcon, x, 4, s, 0);
  x += 22;
  for (const char* icon : {st.audioIcon, st.lockIcon, st.ringerIcon, st.btIcon}) {
    if (!icon[0]) continue;
    Skin_DrawPicture(icon, x, 3, s, 0);
    x += 17;
  }
  if (st.batteryIcon[0]) Skin_DrawPicture(st.batteryIcon, 150, 5, s, 0);
  const int saved = FNT_CurrentSize();
  FNT_SelectSize(2);
  time_t now = time(nullptr);
  struct tm tm;
  localtime_r(&now, &tm);
  char clock[16];
  std::strftime(clock, sizeof clock, "%l:%M %p", &tm);
  const char* c = clock[0] == ' ' ? clock + 1 : clock;
  GUI_DrawText(c, 255, GUI_COLOR_WHITE, 1,
               148 - GUI_TextWidth(c, 0) - 2 > x ? (176 - GUI_TextWidth(c, 0)) / 2 : x, 3, s);
  FNT_SelectSize(saved);
}

}  // namespace

void paint(const State& st) {
  FNT_SelectSize(0);
  Skin_DrawBackground(nullptr);
  GuiSurface* s1 = GUI_GetSurface(1);
  statusBar(st, s1);
  Skin_DrawPicture(st.background, 0, 43, s1, 0);

  // The line label on the title bar.
  FNT_SelectSize(2);
  centred(st.lineLabel[0] ? st.lineLabel : "", 25, s1, GUI_COLOR_WHITE);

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
  } else {
    keys[0].label = "Menu";
    keys[1].label = "Contacts";
  }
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
