// Display state: on, dimmed (counting seconds) and off.
#include <syslog.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <ctime>
#include <mutex>

#include "lib5347/audio.h"
#include "lib5347/evmgr.h"
#include "lib5347/gui.h"
#include "lib5347/signalling.h"
#include "lib5347/status.h"
#include "ui/appmgr.h"
#include "ui/battery.h"
#include "ui/runtime.h"

namespace {
std::mutex gLock;
int gState = 0;
// The dim stopped the 100-ms tick: switching on starts it again.
bool gTickStopped = false;
std::atomic<void (*)(int)> gScannerHook{nullptr};
std::atomic<int (*)(int)> gSetBrightness{nullptr};
std::atomic<int (*)(void)> gBrightness{nullptr};

void setBrightness(int level) {
  auto set = gSetBrightness.load();
  if (set != nullptr) set(level);
}

void logWake() {
  const time_t now = time(nullptr);
  struct tm t {};
  localtime_r(&now, &t);
  syslog(LOG_DEBUG, "<-|screensaver[off] cbl[%d] BatteryChecking at %d/%d/%d %d:%d:%d \n",
         GUI_CurrentBatteryLevel(), t.tm_mon + 1, t.tm_mday, t.tm_year % 100, t.tm_hour, t.tm_min,
         t.tm_sec);
}

// The key backlight comes up with the display; the power chip may refuse at
// first while it wakes.
void keyBacklightOn() {
  for (int left = 9; left >= 0; --left) {
    if (devicePowerCtrl(24, 1) == 0) {
      syslog(LOG_INFO, "Key backlight on %d\n", left);
      return;
    }
    if (left > 0) usleep(100 * 1000);
  }
}
}  // namespace

extern "C" {

int GUI_LcdState(void) {
  std::lock_guard<std::mutex> g(gLock);
  return gState;
}

void GUI_SetScannerModeHook(void (*hook)(int mode)) {
  gScannerHook = hook;
}

void GUI_SetBrightnessHooks(int (*set)(int level), int (*configured)(void)) {
  gSetBrightness = set;
  gBrightness = configured;
}

void GUI_SetLcdState(int request) {
  int scannerMode = -1;
  {
    std::lock_guard<std::mutex> g(gLock);
    const bool charging = GUI_ChargingMode() != 0;
    switch (request) {
      case 1:
        setBrightness(-1);
        syslog(LOG_INFO, "->dim\n");
        if (!charging) SK_Notify_LCD_State_Change(0);
        gState = 1;
        break;
      case 2:
      case 3:
        if (request == 3) gState = 11;
        scannerMode = 0;
        setUIActiveStatus(0, 0, 0, 0);
        if (GUI_TickerRunning('&')) {
          GUI_StopTicker('&');
          gTickStopped = true;
        }
        syslog(LOG_INFO, "Turn off LCD\n");
        if (gState < 10) gState = 10;
        AUD_MT_GetBatteryLevel();
        break;
      case 0:
        if (gState != 0) {
          syslog(LOG_INFO, "Turn on LCD %d\n", gState);
          if (!charging) SK_Notify_LCD_State_Change(1);
          gState = 0;
          logWake();
          auto configured = gBrightness.load();
          if (configured != nullptr) setBrightness(configured());
          AUD_MT_GetBatteryLevel();
          setUIActiveStatus(1, 0, 0, 0);
          scannerMode = 3;
          keyBacklightOn();
          if (gTickStopped) {
            gTickStopped = false;
            GUI_StartTicker('&');
          }
        }
        break;
      default:
        break;
    }
    const uint8_t mirror = static_cast<uint8_t>(gState);
    setGGuiVarVal(1, 6, &mirror);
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
