// Battery filter and level.
#include "ui/battery.h"

#include <syslog.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <ctime>

#include "lib5347/audio.h"
#include "lib5347/evmgr.h"
#include "lib5347/gui.h"
#include "lib5347/gui_msg.h"
#include "lib5347/init.h"
#include "lib5347/phrase_ids.h"
#include "lib5347/status.h"
#include "ui/runtime.h"

namespace {

struct Threshold {
  int downNoCharger, downCharger, upNoCharger, upCharger;
};
// 0 marks no threshold.
constexpr Threshold kLevels[6] = {{0, 0, 3600, 3700},       {3570, 3680, 3670, 3770},
                                  {3630, 3720, 3780, 3860}, {3710, 3800, 3880, 3990},
                                  {3830, 3940, 4040, 4140}, {3970, 4100, 0, 0}};

int deviceCharger() {
  return IsBatteryChargerConeccted() > 0 ? 1 : 0;
}
int deviceStatus() {
  return getChargingStatus();
}
int deviceMedia() {
  return GUI_CallMediaActive();
}
void deviceShutdown() {
  GUI_LowBatteryPrompt(1);
  AUD_LowBattery_Start();
  GUI_StampFile("/etc/batlow.timestamp");
  sleep(2);
  SendShutdownEventToInit();
}
void deviceAlert() {
  if (GUI_LcdState() != 0) GUI_SetLcdState(0);
  GUI_LowBatteryPrompt(0);
  syslog(LOG_INFO, "Play LowBattery Alert Tone\n");
  AUD_LowBattery_Start();
}

int deviceLevel() {
  return GUI_CurrentBatteryLevel();
}
void deviceRequestReading() {
  AUD_MT_GetBatteryLevel();
}
long long deviceNow() {
  return static_cast<long long>(time(nullptr));
}
void deviceLog(const char* text) {
  syslog(LOG_INFO, "%s", text);
}

constexpr BatteryPort kDevicePort{deviceCharger,        deviceStatus, deviceMedia,
                                  deviceShutdown,       deviceAlert,  deviceLevel,
                                  deviceRequestReading, deviceNow,    deviceLog};

}  // namespace

extern "C" void GUI_LowBatteryPrompt(int shuttingDown) {
  char text[GUI_STATUS_PROMPT_TEXT] = {0};
  GUI_lookupPhraseByIndex(shuttingDown ? PH_LOW_BATTERY_SHUTTING_DOWN : PH_BATTERY_LOW, text);
  if (!text[0])
    std::snprintf(text, sizeof text, "%s",
                  shuttingDown ? "Low battery..shutting down!" : "Battery Low!");
  SendStatusPromptMsgToGui(5, 0x70002, 1, 5, 0, text);
}

namespace {

BatteryPort gPort = kDevicePort;

int gState = BAT_INIT;
int gFiltered = 0;
int gSamples[10];
int gCount = 0;
int gLastStatus = -1;
int gMode = -1;
bool gTimeout = false;
int gWindow = 10;
// The level as this process last computed it: the stored one when the event
// manager's record is not there (6: not yet known).
int gLevel = 6;

}  // namespace

extern "C" {

void GUI_SetBatteryPort(const BatteryPort* port) {
  gPort = port ? *port : kDevicePort;
  if (!gPort.chargerConnected) gPort.chargerConnected = kDevicePort.chargerConnected;
  if (!gPort.chargingStatus) gPort.chargingStatus = kDevicePort.chargingStatus;
  if (!gPort.callMediaActive) gPort.callMediaActive = kDevicePort.callMediaActive;
  if (!gPort.shutdown) gPort.shutdown = kDevicePort.shutdown;
  if (!gPort.lowBatteryAlert) gPort.lowBatteryAlert = kDevicePort.lowBatteryAlert;
  if (!gPort.level) gPort.level = kDevicePort.level;
  if (!gPort.requestReading) gPort.requestReading = kDevicePort.requestReading;
  if (!gPort.now) gPort.now = kDevicePort.now;
  if (!gPort.log) gPort.log = kDevicePort.log;
}

int GUI_BatteryFilterState(void) {
  return gState;
}

void GUI_BatteryFilterReset(void) {
  gState = BAT_INIT;
  gFiltered = 0;
  gCount = 0;
  gLastStatus = -1;
  gTimeout = false;
  gWindow = 10;
  gMode = -1;
}

int GUI_ChargingMode(void) {
  return gMode;
}

void GUI_SetChargingMode(int mode) {
  if (mode == gMode) return;
  syslog(LOG_INFO, "setchargingmode[%d:%d]\n", gMode, mode);
  int32_t value = mode ? 1 : 0;
  tps_ioctl(38, &value);
  value = mode ? 1 : 0;
  tps_ioctl(39, &value);
  syslog(LOG_INFO, mode ? "**** set 1A/AC mode\n" : "**** set 500mA/AC mode\n");
  gMode = mode;
}

int GUI_BatteryFilter(int* reading) {
  const int v = *reading;
  const int charger = gPort.chargerConnected();
  if (charger) {
    const int status = gPort.chargingStatus();
    if ((gLastStatus == 8 || gLastStatus == 10) && (status == 7 || status == 9)) {
      gState = BAT_INIT;
      gCount = 0;
    }
    gLastStatus = status;
  }
  if (v < 3001 || v > 4299) {
    syslog(LOG_ERR, "**** err bat:%d\n", v);
    *reading = gFiltered;
    return -1;
  }
  if (gState == BAT_INIT) {
    if (gCount == 0) gFiltered = v;
    gSamples[gCount++] = v;
    if (gCount == 6) {
      int sum = 0;
      for (int i = 0; i < 6; ++i) sum += gSamples[i];
      gFiltered = sum / 6;
      gCount = 0;
      if (!charger && gFiltered < 3500) {
        syslog(LOG_INFO, "Shutdown in Init State by low battery!\n");
        gPort.shutdown();
      } else {
        syslog(LOG_INFO, "Battery checking [init -> normal]\n");
        gState = BAT_NORMAL;
      }
    }
    *reading = gFiltered;
    return 0;
  }
  if (v - gFiltered > 1500 || gFiltered - v > 1500) {
    syslog(LOG_ERR, "**** err bat[%d:%d:%d]\n", v, gFiltered, gState);
    *reading = gFiltered;
    return -1;
  }
  gFiltered = (v + 3 * gFiltered) / 4;
  switch (gState) {
    case BAT_NORMAL:
      if (!charger) {
        if (gFiltered < 3625) {
          GUI_SetChargingMode(1);
          gState = BAT_SHUTDOWN_WATCH;
          gCount = 0;
        }
      } else if (gPort.chargingStatus() != 7) {
        GUI_SetChargingMode(0);
      } else if (gFiltered > 4200) {
        gState = BAT_SLOW_CHARGE;
        gCount = 0;
      } else if (!gTimeout) {
        GUI_SetChargingMode(1);
      }
      break;
    case BAT_SLOW_CHARGE:
      if (!charger) {
        gState = BAT_NORMAL;
        break;
      }
      gSamples[gCount++] = v;
      if (gCount == 10) {
        int above = 0;
        for (int i = 0; i < 10; ++i) above += gSamples[i] > 4159;
        gCount = 0;
        if (above > 5) {
          syslog(LOG_INFO, "**** BAT > 4.1V switch to 500mA/AC mode\n");
          GUI_SetChargingMode(0);
          gState = BAT_NORMAL;
        }
      }
      break;
    case BAT_SHUTDOWN_WATCH:
      if (charger) {
        gState = BAT_NORMAL;
        break;
      }
      if (gWindow != 8 && gPort.callMediaActive()) {
        syslog(LOG_INFO, "call_rtp_status:%d\n", 1);
        gWindow = 8;
      }
      gSamples[gCount++] = v;
      if (gCount % 2 == 0) gPort.lowBatteryAlert();
      if (gCount >= gWindow) {
        int below = 0;
        for (int i = 0; i < gCount; ++i) below += gSamples[i] < 3626;
        gCount = 0;
        if (below * 2 > gWindow) {
          syslog(LOG_INFO, "Play Shutdown Alert Tone\n");
          gPort.shutdown();
        }
      }
      break;
    default:
      break;
  }
  *reading = gFiltered;
  return 0;
}

int GUI_NextBatteryLevel(int level, int mv, int charger) {
  if (level < 0) level = 0;
  if (level > 5) level = 0;
  for (int guard = 0; guard < 8; ++guard) {
    const Threshold& t = kLevels[level];
    const int up = charger ? t.upCharger : t.upNoCharger;
    const int down = charger ? t.downCharger : t.downNoCharger;
    if (up && mv > up && level < 5) {
      ++level;
    } else if (down && mv < down && level > 0) {
      --level;
    } else {
      break;
    }
  }
  return level;
}

int GUI_CurrentBatteryLevel(void) {
  const int stored = getBatteryLevel();
  return stored >= 0 && stored <= 5 ? stored : gLevel;
}

int GUI_BatteryLevel(int mv) {
  const int stored = GUI_CurrentBatteryLevel();
  const int charger = gPort.chargerConnected();
  const int level = GUI_NextBatteryLevel(stored, mv, charger);
  syslog(LOG_INFO, "|->recvBatteryLevel[cbv:%d, cbl:%d, sbl:%d, ac:%d]\n", mv, level, stored,
         charger);
  gLevel = level;
  if (level != stored) {
    setBatteryLevel(level);
    const int32_t words[1] = {level};
    sendEventToEvMgr(EVMGR_CLASS_BATTERY, 1, words, 1);
  }
  return level;
}

// ---- battery check timer ----

namespace {
int gTimerCountdown = 0;
int gTimerState = -1;
bool gReadingsWanted = false;
int gLowRuns = 0;

// Seconds between readings in the normal state by level; charging, the
// voltage climbs fast and every level is read each minute.
int checkInterval(int level, bool charging) {
  if (charging || level < 0 || level > 5) return 60;
  return level <= 1 ? 60 : 300;
}

void logAt(const char* format, int first, bool withFirst) {
  struct tm t {};
  const time_t now = static_cast<time_t>(gPort.now());
  localtime_r(&now, &t);
  char text[128];
  if (withFirst)
    std::snprintf(text, sizeof text, format, first, t.tm_mon + 1, t.tm_mday, t.tm_year % 100,
                  t.tm_hour, t.tm_min, t.tm_sec);
  else
    std::snprintf(text, sizeof text, format, t.tm_mon + 1, t.tm_mday, t.tm_year % 100, t.tm_hour,
                  t.tm_min, t.tm_sec);
  gPort.log(text);
}
}  // namespace

void GUI_BatteryTimerReset(void) {
  gTimerCountdown = 0;
  gTimerState = -1;
  gReadingsWanted = false;
  gLowRuns = 0;
}

int GUI_BatteryReadingsWanted(void) {
  return gReadingsWanted ? 1 : 0;
}

int GUI_BatteryTimerCountdown(void) {
  return gTimerCountdown;
}

void GUI_BatteryTimer(void) {
  const int state = gState;
  bool due = --gTimerCountdown <= 0;
  if (state != gTimerState) {
    char text[64];
    std::snprintf(text, sizeof text, "**** batchkstate change<%d:%d>\n", gTimerState, state);
    gPort.log(text);
    gTimerState = state;
    due = true;
  }
  gReadingsWanted = state == BAT_NORMAL;
  if (!due) return;
  if (state != BAT_NORMAL) {
    logAt(state == BAT_INIT          ? "<-|init batimer BatChk at %d/%d/%d %d:%d:%d \n"
          : state == BAT_SLOW_CHARGE ? "<-|slowchg batimer BatChk at %d/%d/%d %d:%d:%d \n"
                                     : "<-|shutdown batimer BatChk at %d/%d/%d %d:%d:%d \n",
          0, false);
    gPort.requestReading();
    gTimerCountdown = state == BAT_INIT ? 1 : 60;
    return;
  }
  const int level = gPort.level();
  logAt("<-|battimer cbl:%d BatChk at %d/%d/%d %d:%d:%d \n", level, true);
  gPort.requestReading();
  const int status = gPort.chargingStatus();
  gTimerCountdown = checkInterval(level, status == 7);
  char text[80];
  std::snprintf(text, sizeof text, "Next BatChk would be %d seconds later.[%d]\n", gTimerCountdown,
                status);
  gPort.log(text);
  if (level == 1 && !gPort.chargerConnected() && ++gLowRuns % 10 == 0) gPort.lowBatteryAlert();
}

}  // extern "C"
