// Display state: on, dimmed (counting seconds) and off.
#include <syslog.h>

#include <atomic>
#include <mutex>

#include "lib5347/signalling.h"
#include "lib5347/status.h"
#include "ui/runtime.h"

namespace {
std::mutex gLock;
int gState = 0;
std::atomic<void (*)(int)> gScannerHook{nullptr};
}  // namespace

extern "C" {

int GUI_LcdState(void) {
  std::lock_guard<std::mutex> g(gLock);
  return gState;
}

void GUI_SetScannerModeHook(void (*hook)(int mode)) {
  gScannerHook = hook;
}

void GUI_SetLcdState(int request) {
  int scannerMode = -1;
  {
    std::lock_guard<std::mutex> g(gLock);
    switch (request) {
      case 1:
        syslog(LOG_INFO, "->dim\n");
        SK_Notify_LCD_State_Change(0);
        gState = 1;
        break;
      case 2:
      case 3:
        if (request == 3) gState = 11;
        scannerMode = 0;
        setUIActiveStatus(0, 0, 0, 0);
        syslog(LOG_INFO, "Turn off LCD\n");
        if (gState < 10) gState = 10;
        break;
      case 0:
        if (gState != 0) {
          syslog(LOG_INFO, "Turn on LCD %d\n", gState);
          SK_Notify_LCD_State_Change(1);
          gState = 0;
          setUIActiveStatus(1, 0, 0, 0);
          scannerMode = 3;
        }
        break;
      default:
        break;
    }
  }
  // A scanner command can take seconds: never under the display lock.
  auto hook = gScannerHook.load();
  if (scannerMode >= 0 && hook != nullptr) hook(scannerMode);
}

void GUI_LcdSecond(void) {
  bool off = false;
  {
    std::lock_guard<std::mutex> g(gLock);
    if (gState >= 1 && gState < 10 && ++gState >= 10) {
      gState = 9;
      off = true;
    }
  }
  if (off) GUI_SetLcdState(2);
}

}  // extern "C"
