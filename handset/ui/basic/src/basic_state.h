// The basic application's state, owned by the GUI task.
#pragma once

#include "ui/basic.h"

namespace hs::ui::basic {

struct State {
  int screen = BASIC_IDLE;
  int registered = 0;
  char signalIcon[40] = "icon_nosignal.png";
  char batteryIcon[40] = "";
  char audioIcon[40] = "";
  char lockIcon[40] = "";
  char ringerIcon[40] = "";
  char btIcon[40] = "";
  char background[40] = "home_pre_reg.png";
  char lineLabel[48] = "";
};

// Paints the idle screen; nothing while a card the engine shows for the
// basic application (the audio-path choice, a pushed card) is on screen.
void paint(const State& st);
// False while such a card is on screen.
bool ownScreen();

}  // namespace hs::ui::basic

// What goes before the Bluetooth icon on the status line.
constexpr const char* kBluetoothSpace = "  ";

// The parameters of the status-bar background card.
struct BasicBackIcons {
  const char* signal;
  const char* battery;
  int batteryFrames;
  const char* audio;
  const char* mute;
  const char* ringer;
  const char* lock;
  const char* ptt;
  const char* java;
  const char* phone;
  const char* stat;
  int statFrames;
  int statDelay;
  const char* background;
  const char* bt;
  const char* timeFormat;
  bool lockShown;
};
extern "C" void Basic_PostBackRequest(const BasicBackIcons* icons);

namespace hs::ui::basic {

}  // namespace hs::ui::basic
