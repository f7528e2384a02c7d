#include "demo_screens.h"

#include <cstdio>
#include <cstring>

#include "ui/color.h"
#include "ui/fontdrv.h"
#include "ui/skin.h"
#include "ui/text.h"

namespace hs::skin::demo {
namespace {

void copyWindow(const GuiSurface* s, uint8_t* screen) {
  if (!s || s->right <= s->left || s->bottom <= s->top) return;
  for (int y = s->top; y < s->bottom && y < GUI_SCREEN_H; ++y)
    std::memcpy(screen + y * GUI_ROW_BYTES + 2 * s->left,
                GUI_PlanePixels(s->plane) + y * GUI_ROW_BYTES + 2 * s->left,
                2u * (s->right - s->left));
}

char gLines[10][SKIN_LINE_BYTES];
SkinListItem gItems[10];

void statusLine() {
  Skin_DrawBackground(nullptr);
  GuiSurface* s1 = GUI_GetSurface(1);
  Skin_DrawPicture("icon_signal_4.png", 3, 4, s1, 0);
  Skin_DrawPicture("icon_speaker.png", 26, 3, s1, 0);
  Skin_DrawPicture("icon_battery3.png", 150, 5, s1, 0);
  const int saved = FNT_CurrentSize();
  FNT_SelectSize(2);
  const char* clock = "10:42 AM";
  GUI_DrawText(clock, 255, GUI_COLOR_WHITE, 1, (176 - GUI_TextWidth(clock, 0)) / 2, 0, s1);
  FNT_SelectSize(saved);
}

}  // namespace

const char* screenName(int screen) {
  static const char* names[kScreens] = {"settings list", "soft-key menu", "text card", "line menu"};
  return screen >= 0 && screen < kScreens ? names[screen] : "";
}

void paint(int screen) {
  FNT_SelectSize(0);
  statusLine();
  static const char* settings[] = {"1 Ring Tones", "2 Volume",    "3 Display", "4 Keypad Lock",
                                   "5 Network",    "6 Bluetooth", "7 Status",  "8 About"};
  static const char* text[] = {"Your voice mail box has",
                               "three new messages. Press",
                               "\x80\x80\x80\x0c"
                               "Call\x80\x80\x82\x01 to listen to them",
                               "or Later to keep them for",
                               "another time. Messages are",
                               "kept for \x80\x80\x80\x02"
                               "30 days\x80\x80\x82\x01.",
                               "\x80\x9c\x01\x01"
                               "Mailbox 2001"};
  SkinListView view{};
  view.lineMenuFirst = view.lineMenuCount = 0xFFFF;
  view.lines = gLines;
  view.items = gItems;
  int count = 0;
  const char** src = settings;
  if (screen == 2) {
    src = text;
    count = 7;
    view.title = "\x80\x8a\x06\x80Voice Mail";
    view.flags = 0x80000 | 0x100000;  // no highlight, no delimiters
  } else {
    count = 8;
    view.title = screen == 3 ? "\x80\x8a\x06\x80Lines" : "\x80\x8a\x06\x80Settings";
    view.cursor = 2;
  }
  for (int i = 0; i < count; ++i) {
    std::snprintf(gLines[i], SKIN_LINE_BYTES, "%s", src[i]);
    gItems[i] = {0, static_cast<uint16_t>(i), static_cast<uint16_t>(i), 0, 0};
  }
  view.itemCount = static_cast<uint16_t>(count);
  view.lineCount = static_cast<uint16_t>(count);
  view.menuOpen = screen == 1;
  static char lineTexts[SKIN_ROWS][SKIN_LINE_BYTES] = {"1", "2", "3", "4", "5", "6", "7"};
  if (screen == 3) {
    view.layout = 1;
    view.lineMenuFirst = 8;
    view.lineMenuCount = 7;
    view.lineMenuText = lineTexts;
  }
  Skin_DrawListView(&view);
  const SkinSoftKey keys[4] = {{"Select", nullptr, "event=SELECT", screen == 1 ? 0u : 2u},
                               {"Back", nullptr, "event=BACK", screen == 1 ? 6u : 0u},
                               {"Home", nullptr, "event=HOME", 0},
                               {"Help", nullptr, "event=HELP", 0}};
  const SkinSoftKey two[2] = {{"Call", nullptr, "event=CALL", 0},
                              {"Later", nullptr, "event=LATER", 0}};
  SkinSoftKeys bar{screen == 2 ? two : keys, screen == 2 ? 2 : 4, 2,
                   static_cast<uint8_t>(screen == 1)};
  Skin_DrawSoftKeys(&bar, &view, 1);
  StatusItem st{};
  st.level = 1;
  st.value = 5;
  std::snprintf(st.text, sizeof(st.text), "Ext. 2001  Headset");
  Status_Reset();
  Status_Queue(&st);
  SkinPrompt prompt{"Ext. 2001", nullptr, 1, 0, 0};
  Skin_DrawPromptLine(&prompt);
}

void composeAndFlush() {
  uint8_t* screen = GUI_PlanePixels(GUI_GetSurface(0)->plane);
  copyWindow(GUI_GetSurface(4), screen);
  copyWindow(GUI_GetSurface(7), screen);
  copyWindow(GUI_GetSurface(2), screen);
  copyWindow(GUI_GetSurface(6), screen);
  copyWindow(GUI_GetSurface(5), screen);
  GUI_FlushEngineScreen();
}

}  // namespace hs::skin::demo
