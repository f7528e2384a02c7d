// Device services of the XML services commands (see ui/xml_device.h).
#include "ui/xml_device.h"

#include <time.h>

#include "lib5347/audio.h"
#include "lib5347/callstate.h"
#include "lib5347/evmgr.h"
#include "lib5347/gui.h"
#include "lib5347/jvm.h"
#include "lib5347/settings.h"
#include "lib5347/status.h"
#include "ui/guiqueue.h"
#include "ui/keypad.h"
#include "ui/services.h"

namespace {

constexpr int kDockInput = 2;

void pause100ms() {
  timespec t{0, 100 * 1000 * 1000};
  while (nanosleep(&t, &t) != 0) {
  }
}

}  // namespace

namespace {
// The key-pad thread's own view of the VM (the screen flush keeps another on
// the GUI task, so neither waits for the other).
JwcGuiIO gJvmIo{-1, -1, nullptr, 0, -1};
}  // namespace

extern "C" {

int GUI_SendKeyToJvm(int code, int action) {
  const int type = action == 0x8000080 ? 1 : action == 0x8000081 ? 2 : 3;
  if (!gJvmIo.ready) JwcGuiInitializeJVMIO(&gJvmIo);
  return JwcGuiSendKeyPressToJVM(&gJvmIo, code, type);
}

void GUI_SimulateKeyPress(int code) {
  const int view = getBasicView();
  const bool dtmf = code >= 0 && code <= KEY_POUND && (view == 1 || view == 2) &&
                    getCurrentCallState() != CALLSTATE_IDLE;
  if (dtmf) AUD_MT_StartRFC2833Packet(0, 0, code);
  if (GUI_JavaDisplayMode() == 3) {
    GUI_SendKeyToJvm(code, KEY_ACTION_DOWN);
    pause100ms();
    GUI_SendKeyToJvm(code, KEY_ACTION_UP);
  } else {
    sendQueueWord(GUI_Queue(), GUIMSG_KEY_PRESS, static_cast<uint32_t>(code));
    pause100ms();
    sendQueueWord(GUI_Queue(), GUIMSG_KEY_RELEASE, static_cast<uint32_t>(code));
  }
  if (dtmf) AUD_MT_StopRFC2833Packet(0, 0);
}

int GUI_IsDocked(void) {
  // The dock input reads 0 while the handset sits in its charging dock; -1
  // when the power chip does not answer.
  return getGPIOStat(kDockInput) == 0 ? 1 : 0;
}

int GUI_KeypadIsLocked(void) {
  return GUI_getKeypadLockStatus() > 0 ? 1 : 0;
}

void GUI_RestoreKeypadLockState(void) {
  GUI_Basic()->resetUnlock();
}

void GUI_SetCustomBackground(int on) {
  GlobalModeSettings g;
  if (getGlobalModeSettings(&g) != 1) return;
  l5347::set(g, l5347::gmode::backgroundImage, static_cast<uint8_t>(on ? 1 : 0));
  setGlobalModeSettings(&g);
}

int GUI_CustomBackground(void) {
  GlobalModeSettings g;
  if (getGlobalModeSettings(&g) != 1) return 0;
  return l5347::get(g, l5347::gmode::backgroundImage) != 0 ? 1 : 0;
}

}  // extern "C"
