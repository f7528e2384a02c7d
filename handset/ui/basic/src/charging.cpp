// Charging mode: a full-screen charging picture while the handset only
// charges, until the power key is held. The GUI task and this thread hand
// the GUI queue over; the owner is set under the same lock the waiter
// checks, so a hand-over given before the other side waits is not lost.
#include <syslog.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>

#include "lib5347/audio.h"
#include "lib5347/evmgr.h"
#include "lib5347/gui_msg.h"
#include "lib5347/util.h"
#include "ui/basic.h"
#include "ui/battery.h"
#include "ui/appmgr.h"
#include "ui/guiqueue.h"
#include "xmlservices/dxxml.h"
#include "ui/keypad.h"
#include "ui/runtime.h"
#include "ui/surface.h"

namespace {

// Waited on by threads that live as long as the process: never destroyed.
std::mutex& gLock = *new std::mutex;
std::condition_variable& gWake = *new std::condition_variable;
int gOwner = GUI_OWNER_GUI;
std::atomic<bool> gCharging{false};
constexpr uint16_t kChargingBackground = 0x3186;


// One second of the charging screen.
void chargingSecond(int& seconds, int& frame, bool& badShown, bool& fullStamped) {
  GUI_KickWatchdog();
  const int status = getChargingStatus();
  const int level = getBatteryLevel();
  char name[32];
  if (status == 7) {
    if (++seconds > 7200) {
      syslog(LOG_INFO, "charging mode timeout:%d", seconds);
      GUI_SetChargingMode(0);
    }
    const int first = level >= 1 && level <= 4 ? level - 1 : level == 5 ? 3 : 0;
    if (frame < first || frame > 4) frame = first;
    std::snprintf(name, sizeof name, "bigcharging_%d.png", frame);
    frame = frame >= 4 ? first : frame + 1;
    LED_Set_Status_Color(2, 1, 0, 0);
  } else if (status == 2) {
    if (!fullStamped) {
      syslog(LOG_INFO, "Fully Charged\n");
      GUI_StampFile("/etc/batfull.timestamp");
      fullStamped = true;
    }
    std::snprintf(name, sizeof name, "bigcharging_4.png");
    LED_Set_Status_Color(2, 1, 1, 0);
  } else if (status == 9) {
    syslog(LOG_INFO, "Out of Charging Mode\n");
    return;
  } else {
    syslog(LOG_INFO, "Wrong Charging Mode\n");
    LED_Set_Status_Color(2, 0, 2, 0);
    if (!badShown) {
      GUI_FillScreen(kChargingBackground);
      GUI_DrawImage("bigcharging_bad.png", 56, 54, kChargingBackground);
      badShown = true;
    }
    return;
  }
  if (badShown) {
    GUI_FillScreen(kChargingBackground);
    badShown = false;
  }
  GUI_DrawImage(name, 66, 63, kChargingBackground);
}

}  // namespace

extern "C" {

int GUI_DecideBootOwner(void) {
  if (GUI_FileExists(GUI_STAT_PATH)) return GUI_OWNER_GUI;
  if (GUI_FileExists(GUI_CHGSTAT_PATH)) return GUI_OWNER_CHARGING;
  return GetChargeOnlyCookie() ? GUI_OWNER_CHARGING : GUI_OWNER_GUI;
}

void GUI_SetQueueOwner(int owner) {
  std::lock_guard<std::mutex> g(gLock);
  gOwner = owner;
  gWake.notify_all();
}

int GUI_QueueOwner(void) {
  std::lock_guard<std::mutex> g(gLock);
  return gOwner;
}

void GUI_WaitQueueOwner(int owner) {
  std::unique_lock<std::mutex> l(gLock);
  gWake.wait(l, [&] { return gOwner == owner; });
}

int GUI_InChargingMode(void) {
  return gCharging ? 1 : 0;
}

void* GUI_ChargingThread(void*) {
  GUI_RegisterThread("Charing");
  GUI_StartTickTasks();
  for (;;) {
    GUI_WaitQueueOwner(GUI_OWNER_CHARGING);
    gCharging = true;
    GUI_CreateMarkerFile(GUI_CHGSTAT_PATH);
    GUI_RemoveFile(GUI_STAT_PATH);
    GUI_ResetLongPressTimers();
    GUI_StartTicker('%');
    GUI_FillScreen(kChargingBackground);
    int seconds = 0, frame = 0;
    bool badShown = false, fullStamped = false;
    chargingSecond(seconds, frame, badShown, fullStamped);
    bool leave = false;
    while (!leave) {
      int type = 0;
      void* payload = nullptr;
      if (!readQueueMsg(GUI_Queue(), &type, &payload)) continue;
      if (type == GUI_NAMED_ENVELOPE) {
        const FifoMsg* m = static_cast<const FifoMsg*>(payload);
        if ((m->type & 0xFFFF) == GUIMSG_BATTERY_LEVEL)
          GUI_TaskHandle(GUIMSG_BATTERY_LEVEL, nullptr, m);
        evqMsgFree(payload);
        continue;
      }
      if (type == GUIMSG_TICK_SECOND) {
        GUI_BatteryTimer();
        chargingSecond(seconds, frame, badShown, fullStamped);
      } else if ((type == GUIMSG_KEY_RELEASE || type == GUIMSG_KEY_PRESS ||
                  type == GUIMSG_KEY_REPEAT) &&
                 static_cast<int>(reinterpret_cast<uintptr_t>(payload)) == KEY_ONHOOK) {
        // Here the timers advance per power-key message: the driver's
        // repeats count.
        GUI_LongPressTimer(type, KEY_ONHOOK);
        if (GUI_LongPressTimer(0, 0) == 1 && (!badShown || getGPIOStat(1) != 3)) leave = true;
      } else if (type == GUIMSG_PARAMS && payload) {
        GUI_free(payload);
      }
    }
    gCharging = false;
    GUI_SetDisplayFrozen(0);
    GUI_SetQueueOwner(GUI_OWNER_GUI);
  }
  return nullptr;
}

}  // extern "C"
