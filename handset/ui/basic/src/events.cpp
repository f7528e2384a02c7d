// Device events from the event manager. The callback runs on the library's
// thread: it changes flags, publishes prompts through the named queue and
// asks the GUI task for a refresh; the screen stays the GUI task's.
#include <syslog.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "apps/snapshot.h"
#include "hs/bytes.h"
#include "lib5347/audio.h"
#include "lib5347/callstate.h"
#include "lib5347/evmgr.h"
#include "lib5347/gui.h"
#include "lib5347/gui_msg.h"
#include "lib5347/init.h"
#include "lib5347/phrase_ids.h"
#include "lib5347/settings.h"
#include "libbtapi/bt_api.h"
#include "ui/appmgr.h"
#include "ui/basic.h"
#include "ui/battery.h"
#include "ui/guiqueue.h"
#include "ui/inline.h"
#include "ui/runtime.h"
#include "xmlservices/dxxml.h"
#include "xmlservices/uri.h"

namespace {

std::atomic<bool> gExternalPower{false};
std::atomic<bool> gPowerDownPending{false};

void refresh() {
  sendQueueWord(GUI_Queue(), GUIMSG_REFRESH, 0);
}

void batteryLog() {
  const time_t now = static_cast<time_t>(GUI_CurrentTime());
  struct tm t {};
  localtime_r(&now, &t);
  syslog(LOG_DEBUG,
         "<-|ac_usb_docking_fulchg_event cbl[%d] BatteryChecking at %d/%d/%d %d:%d:%d \n",
         GUI_CurrentBatteryLevel(), t.tm_mon + 1, t.tm_mday, t.tm_year % 100, t.tm_hour, t.tm_min,
         t.tm_sec);
  AUD_MT_GetBatteryLevel();
}

// The VRTQ group's minimum ring volume m (counted from 1) lifts the ring
// volumes (counted from 0) and ends silent and vibrate-only modes: vibrating
// stays as "vibrate and ring", silence becomes "ring only".
void minimumRingVolume() {
  VRTQSettings v{};
  if (getVRTQSettings(&v) != 1) return;
  const int m = l5347::get(v, l5347::vrtq::minimumRingVolume);
  if (m <= 0) return;
  GlobalModeSettings gm{};
  if (getGlobalModeSettings(&gm) != 1) return;
  namespace g = l5347::gmode;
  int ring = l5347::get(gm, g::ringVolume);
  if (ring < m) {
    ring = m - 1;
    applyVolumeSetting(SETTINGS_VOLUME_RING, ring);
    l5347::set(gm, g::ringVolume, static_cast<uint16_t>(ring));
  }
  if (l5347::get(gm, g::dockRingVolume) < m) {
    applyVolumeSetting(SETTINGS_VOLUME_DOCK_RING, ring);
    l5347::set(gm, g::dockRingVolume, static_cast<uint16_t>(ring));
  }
  if (l5347::get(gm, g::silentMode) != 0)
    l5347::set(gm, g::alertPattern, static_cast<uint16_t>(0));
  else if (l5347::get(gm, g::vibrateOnly) != 0)
    l5347::set(gm, g::alertPattern, static_cast<uint16_t>(4));
  l5347::set(gm, g::silentMode, static_cast<uint16_t>(0));
  l5347::set(gm, g::vibrateOnly, 0);
  setGlobalModeSettings(&gm);
  hs::apps::settingsSnapshot().globalMode = gm;
  refresh();
}

void configChanged(int group) {
  switch (group) {
    case CFGEV_SERVICES:
      GUI_ServicesSettingsChanged();
      break;
    case CFGEV_VRTQ:
      minimumRingVolume();
      resetMissingCustomRings();
      GUI_DeferWork(GUI_DEFER_TZ | GUI_DEFER_SCANNER);
      refresh();
      break;
    case CFGEV_SYSLOG:
      GUI_DeferWork(GUI_DEFER_SYSLOG);
      refresh();
      break;
    case CFGEV_UI: {
      GUI_DeferWork(GUI_DEFER_TZ);
      UISettings ui{};
      if (getUISettings(&ui) == 1 &&
          l5347::get(ui, l5347::ui::userLocale).find("Australia") != std::string::npos) {
        syslog(LOG_INFO, "Disable headset ring");
        GlobalModeSettings gm{};
        if (getGlobalModeSettings(&gm) == 1) {
          l5347::set(gm, l5347::gmode::ringOutput, uint8_t{0});
          setGlobalModeSettings(&gm);
          hs::apps::settingsSnapshot().globalMode = gm;
        }
        bt_hfg_set_inband_ringtone(0);
      } else {
        bt_hfg_set_inband_ringtone(1);
        syslog(LOG_INFO, "Enable BT inband ring");
      }
      refresh();
      break;
    }
    case 14:
      GUI_DeferWork(GUI_DEFER_RINGLIST);
      refresh();
      break;
    case CFGEV_BLUETOOTH:
      sendQueueWord(GUI_Queue(), GUIMSG_BLUETOOTH_SETTINGS, 0);
      refresh();
      break;
    default:
      refresh();
      break;
  }
  // After the services copy was marked stale: the state record copies from it.
  Basic_EngineSettingsChanged(group);
}

}  // namespace

extern "C" {

int GUI_ExternalPower(void) {
  return gExternalPower ? 1 : 0;
}
void GUI_PowerDownOnCharger(void) {
  VRTQSettings v{};
  if (getVRTQSettings(&v) != 1 || l5347::get(v, l5347::vrtq::powerOffWhenCharging) != 1) return;
  if (getCurrentCallState() != CALLSTATE_IDLE || GUI_CallMediaActive()) {
    // The one-second work tries again once the call is over.
    gPowerDownPending = true;
    return;
  }
  SendPowerDownKeyEventToInit();
  sleep(1);
  sendQueueWord(GUI_Queue(), GUIMSG_CHARGING_MODE, 0);
  gPowerDownPending = false;
}
int GUI_PowerDownPending(void) {
  return gPowerDownPending ? 1 : 0;
}

void eventHandler(FifoMsg* event) {
  if (!event) return;
  hs::ByteReader r(reinterpret_cast<const uint8_t*>(event->words),
                   event->count > 0 ? 4u * static_cast<unsigned>(event->count) : 0u);
  auto word = [&](int i) { return i < event->count ? r.i32leAt(4u * i) : 0; };
  const int id = event->type, w0 = word(0), w1 = word(1), w2 = word(2);
  syslog(LOG_DEBUG, "#Event: %d, %d\n", id, w0);
  unsigned promptId = 0;
  int phrase = 0, initial = 0;
  switch (id) {
    case EVMGR_CLASS_POWER:
      if (w0 == 1) {
        syslog(LOG_INFO, "AC Connected:%d\n", w1);
        batteryLog();
        gExternalPower = true;
        GUI_PowerDownOnCharger();
        promptId = 0x70001, phrase = PH_AC_CONNECTED, initial = w1;
      } else if (w0 == 0) {
        syslog(LOG_INFO, "AC Disconnected:%d\n", w1);
        batteryLog();
        gPowerDownPending = false;
        gExternalPower = false;
        promptId = 0x70001, phrase = PH_AC_DISCONNECTED, initial = w1;
      } else {
        syslog(LOG_ERR, "AC Wrong State\n");
      }
      break;
    case EVMGR_CLASS_CHARGER:
      gExternalPower = true;
      if (GUI_InChargingMode()) break;
      if (w0 == 0) {
        GUI_SetChargingMode(1);
        LED_Set_Status_Color(2, 1, 0, 0);
        syslog(LOG_INFO, "Charging State\n");
        promptId = 0x70003, phrase = PH_BATTERY_CHARGER_STARTED;
      } else if (w0 >= 1 && w0 <= 3) {
        LED_Set_Status_Color(2, 0, 2, 0);
        syslog(LOG_INFO, "Charging Failure\n");
        promptId = 0x70003, phrase = PH_BATTERY_CHARGER_STOPPED;
      } else if (w0 == 5) {
        LED_Set_Status_Color(2, 1, 1, 0);
        syslog(LOG_INFO, "Fully Charged\n");
        GUI_StampFile("/etc/batfull.timestamp");
        promptId = 0x70003, phrase = PH_CHARGE_COMPLETE;
      } else {
        LED_Set_Status_Color(2, 0, 2, 0);
        syslog(LOG_ERR, "Charging Wrong State\n");
      }
      batteryLog();
      break;
    case EVMGR_CLASS_USB:
      if (w0 == 2) {
        syslog(LOG_INFO, "USB Connected:%d\n", w1);
        batteryLog();
        gExternalPower = true;
        promptId = 0x70004, phrase = PH_USB_CONNECTED, initial = w1;
      } else if (w0 == 3) {
        syslog(LOG_INFO, "USB Disconnected%d\n", w1);
        batteryLog();
        gExternalPower = false;
        promptId = 0x70004, phrase = PH_USB_DISCONNECTED, initial = w1;
      } else {
        syslog(LOG_ERR, "USB Wrong State\n");
      }
      break;
    case EVMGR_CLASS_HEADSET:
      if (w0 != 0) break;
      if (w1 == 1) {
        GUI_SetHeadsetFlag(1);
        AUD_setAudioPath(1);
        syslog(LOG_INFO, "Headset Pluggin:%d\n", w2);
        promptId = 0x70006, phrase = PH_HEADSET_CONNECTED, initial = w2;
      } else if (w1 == 0) {
        GUI_SetHeadsetFlag(0);
        GUI_AudioPathLeaveHeadset();
        syslog(LOG_INFO, "Headset Removal:%d\n", w2);
        promptId = 0x70006, phrase = PH_HEADSET_DISCONNECTED, initial = w2;
      } else {
        syslog(LOG_ERR, "Headset Wrong State\n");
      }
      refresh();
      break;
    case EVMGR_CLASS_CONFIG:  // a settings group changed
      configChanged(w0);
      break;
    case EVMGR_CLASS_JAVA_DISPLAY:
      if (w0 == 1) {
        syslog(LOG_INFO, "JWC requesting display refresh");
        GUI_DeferWork(GUI_DEFER_REDRAW);
        refresh();
      } else if (w0 == 3) {
        GUI_JavaKeyFilterReset();
        syslog(LOG_INFO, "JWC yielding the display control to Call UI");
        GUI_SetJavaDisplayMode(0);
        GUI_DeferWork(GUI_DEFER_REDRAW);
        refresh();
      } else if (w0 == 2) {
        if (GUI_TakeJavaIdlePending()) {
          GUI_SetJavaDisplayMode(0);
        } else {
          syslog(LOG_INFO, "Call UI giving the control to JWC");
          GUI_SetJavaDisplayMode(3);
        }
        GUI_DeferWork(GUI_DEFER_REDRAW);
        refresh();
      }
      break;
    case EVMGR_CLASS_RING_STATUS: {
      char name[64] = {0};
      const size_t room = event->count > 1 ? 4u * static_cast<size_t>(event->count - 1) : 0;
      // The ring name is bounded by the payload.
      std::memcpy(name, r.data() + (room ? 4 : 0), room < sizeof name - 1 ? room : sizeof name - 1);
      syslog(LOG_INFO, "%s: Ring[%s] play status: %d\n", "eventHandler", name, w0);
      HandleRingerEvent(name, w0);
      break;
    }
    default:
      break;
  }
  if (!promptId || !phrase) return;
  refresh();
  char text[160] = {0};
  GUI_lookupPhraseByIndex(phrase, text);
  syslog(LOG_INFO, "%s: Id=%d, Phrase=%d, Str='%s', Init=%d\n", "eventHandler",
         static_cast<int>(promptId), phrase, text, initial);
  if (text[0] && initial == 0) {
    if (GUI_LcdState() != 0) GUI_SetLcdState(0);
    SendStatusPromptMsgToGui(5, promptId, 1, 3, 0, text);
  }
}

}  // extern "C"
