// The status bar's icons: the battery picture and the refresh of every
// icon from the phone's state.
#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>

#include "apps/barcode.h"
#include "apps/settings.h"
#include "apps/skclog.h"
#include "apps/snapshot.h"
#include "basic_shared.h"
#include "basic_state.h"
#include "hs/bytes.h"
#include "hs/path.h"
#include "lib5347/audio.h"
#include "lib5347/callstate.h"
#include "lib5347/cfgstore.h"
#include "lib5347/evmgr.h"
#include "lib5347/gui.h"
#include "lib5347/gui_msg.h"
#include "lib5347/phrase_ids.h"
#include "lib5347/init.h"
#include "lib5347/jvm.h"
#include "lib5347/perdir.h"
#include "lib5347/profiles.h"
#include "lib5347/settings.h"
#include "lib5347/shrec.h"
#include "lib5347/signalling.h"
#include "lib5347/status.h"
#include "libbtapi/bt_api.h"
#include "libwlan/wlan_api.h"
#include "secd/sec_req.h"
#include "ui/appmgr.h"
#include "ui/battery.h"
#include "ui/engine_state.h"
#include "ui/fontdrv.h"
#include "ui/guiqueue.h"
#include "ui/image.h"
#include "ui/keypad.h"
#include "ui/keypad_charts.h"
#include "ui/listview.h"
#include "ui/request.h"
#include "ui/runtime.h"
#include "ui/skin.h"
#include "ui/softkeys.h"
#include "ui/surface.h"
#include "ui/text.h"
#include "xmlservices/dxxml.h"
#include "xmlservices/http.h"
#include "xmlservices/push.h"
#include "xmlservices/uri.h"

using namespace hs::ui::basic;

namespace {

// The width of one frame of a status-line picture; 0 for none.
int pictureWidth(const char* name, int frames) {
  if (name == nullptr || name[0] == 0) return 0;
  PixelMap* m = BMP_GetImageMapByURL(name);
  return m != nullptr ? m->width / (frames > 0 ? frames : 1) : 0;
}

// Work other threads left for the GUI task.
void runDeferredWork() {
  const unsigned deferred = GUI_TakeDeferredWork();
  if (deferred & GUI_DEFER_TZ) GUI_ReloadTimeZone();
  if (deferred & GUI_DEFER_RINGLIST) GUI_LoadRingList();
  if (deferred & GUI_DEFER_SCANNER) bcStartSetup(0, 1);
  if (deferred & GUI_DEFER_SYSLOG) {
    if (GUI_SyslogDiagnostics() == 1) showDiagnostics();
    GUI_ApplySyslogSettings();
  }
  if (deferred & GUI_DEFER_REDRAW) GUI_FlushEngineScreen();
}

// The battery picture and its report to a hands-free peer; false when USB
// power alone sent the handset to charging mode.
bool refreshBattery(State& st, int* frames) {
  const int level = GUI_CurrentBatteryLevel();
  const int charger = GUI_ExternalPower() || IsBatteryChargerConeccted() > 0;
  const int chargingStatus = charger ? getChargingStatus() : 0;
  GUI_BatteryIconName(charger, chargingStatus, level, st.batteryIcon, sizeof st.batteryIcon,
                      frames);
  static int reportedLevel = -1;
  if (level != reportedLevel) {
    reportedLevel = level;
    bt_hfg_notify_battery(level);
  }
  // USB power alone cannot run the handset: charging mode.
  if (charger && chargingStatus != 7 && chargingStatus != 2 && chargingStatus != 9 &&
      getGPIOStat(1) == 3 && !gHandOver) {
    GUI_SaveAudioSetting(1);
    GUI_DrawImage("shutdown.png", 0, 0, 0);
    GUI_SetDisplayFrozen(1);
    syslog(LOG_ERR, "USB power only, go to charging\n");
    if (GUI_BluetoothEnabled()) GUI_BluetoothStop();
    SendPowerDownKeyEventToInit();
    sleep(1);
    sendQueueWord(GUI_Queue(), GUIMSG_CHARGING_MODE, 0);
    return false;
  }
  if (GUI_LcdState() == 0) {
    const time_t now = time(nullptr);
    struct tm t {};
    localtime_r(&now, &t);
    syslog(LOG_DEBUG, "<-|updateicon cbl:%d BatteryChecking at %d/%d/%d %d:%d:%d \n", level,
           t.tm_mon + 1, t.tm_mday, t.tm_year % 100, t.tm_hour, t.tm_min, t.tm_sec);
    AUD_MT_GetBatteryLevel();
  }
  return true;
}

void refreshSignal(State& st) {
  static int reportedBars = -1;
  // The driver library's last report; before one, the status record's.
  int signal = GUI_SignalByte();
  StatusInfo info{};
  if (signal > 255) {
    signal = 255;
    if (getStatusInfo(&info) == 1)
      signal = hs::ByteReader(reinterpret_cast<const uint8_t*>(&info), sizeof info)
                   .i32leAt(l5347::status::signalStrength.offset);
  }
  GUI_SignalIconName(signal, st.signalIcon, sizeof st.signalIcon);
  if (signal != 255 && (signal & 0x0F) != reportedBars) {
    reportedBars = signal & 0x0F;
    bt_hfg_notify_signal(reportedBars);
  }
}

void refreshLineLabel(State& st) {
  st.registered = SIG3_getRegisterOk() > 0;
  st.lineLabel[0] = 0;
  if (st.registered) {
    char number[CALLSTATE_LINE_NUMBER_SIZE + 1] = {0};
    char label[CALLSTATE_LINE_LABEL_SIZE + 1] = {0};
    getPrimaryLineNumber(number, label);
    setText(st.lineLabel, sizeof st.lineLabel, label[0] ? label : number);
  }
}

// The audio path's picture; true when the microphone is muted. audioOnly
// keeps the path's picture while the mute one shows instead.
bool refreshAudioIcon(State& st, std::string& audioOnly) {
  GlobalModeSettings gm{};
  const bool haveGm = getGlobalModeSettings(&gm) == 1;
  hs::ByteReader g(reinterpret_cast<const uint8_t*>(&gm), haveGm ? sizeof gm : 0);
  switch (AUD_getAudioPath()) {
    case 1:
      setText(st.audioIcon, sizeof st.audioIcon, "icon_headset.png");
      break;
    case 2:
      setText(st.audioIcon, sizeof st.audioIcon, "icon_speaker.png");
      break;
    case 6:
      setText(st.audioIcon, sizeof st.audioIcon,
              g.u16leAt(l5347::gmode::dockRingVolume.offset) ? "icon_docked.png" : "");
      break;
    case 7:
      setText(st.audioIcon, sizeof st.audioIcon,
              btConnectedIsDock() ? "icon_docked.png" : "icon_headset.png");
      break;
    default:
      st.audioIcon[0] = 0;
      break;
  }
  const int rxOnly = GUI_StreamFlags() & (STREAM_RX_UNICAST | STREAM_RX_MULTICAST) &&
                     !(GUI_StreamFlags() & (STREAM_TX_UNICAST | STREAM_TX_MULTICAST));
  const int cs = getCurrentCallState();
  const bool mute = GUI_getMuteStatus() > 0 || (rxOnly && (cs == CALLSTATE_IDLE || cs == 8));
  audioOnly = st.audioIcon;
  if (mute) setText(st.audioIcon, sizeof st.audioIcon, "icon_mute.png");
  return mute;
}

void refreshRingerAndBluetoothIcons(State& st) {
  const GlobalModeSettings& ringer = ringerWords();
  const bool vibrateOnly = l5347::get(ringer, l5347::gmode::vibrateOnly) != 0;
  const int pattern = l5347::get(ringer, l5347::gmode::alertPattern);
  if (l5347::get(ringer, l5347::gmode::silentMode) != 0)
    setText(st.ringerIcon, sizeof st.ringerIcon, "icon_no_ringer.png");
  else if (vibrateOnly || pattern == 2 || pattern == 4)
    setText(st.ringerIcon, sizeof st.ringerIcon,
            vibrateOnly ? "icon_vibrate.png" : "icon_vibring.png");
  else
    st.ringerIcon[0] = 0;
  if (GUI_BluetoothState() == 1 && GUI_BluetoothEnabled())
    setText(st.btIcon, sizeof st.btIcon,
            GUI_BluetoothAudioUp() ? "icon_bt_connected.png" : "icon_bluetooth.png");
  else
    st.btIcon[0] = 0;
}

// The key-lock picture and the screen it selects; true while it shows.
bool refreshLockIcon(State& st) {
  const int view = getBasicView();
  uint8_t idlePage = 0;
  getGGuiVarVal(1, 1, &idlePage);
  if (!DxXml_IsActive()) GUI_SetPttHoldMark(0);
  const bool front = Basic_InFront() || idlePage != 0 || (DxXml_IsActive() && !GUI_PttHoldMark());
  const bool lockIcon = GUI_getKeypadLockStatus() > 0 && front && (phoneIdle() || !st.registered) &&
                        (view == 0 || view == 2);
  gKeyLockIcon = lockIcon;
  setText(st.lockIcon, sizeof st.lockIcon, lockIcon ? "icon_key_lock.png" : "");
  setText(st.background, sizeof st.background,
          GUI_CustomBackgroundOn() ? "customback.png"
          : st.registered          ? "homepage.png"
                                   : "home_pre_reg.png");
  if (lockIcon) {
    if (st.screen == BASIC_IDLE) st.screen = BASIC_KEYUNLOCK;
    if (gUnlockState != 2) gUnlockState = 0;
  } else {
    st.screen = BASIC_IDLE;
    gUnlockState = 0;
  }
  return lockIcon;
}

void postBackgroundRequest(State& st, int frames, const std::string& audioOnly, bool mute,
                           bool lockIcon) {
  // The background card's request, for the engine's layers.
  const char* forwarded = getCFwdAll() > 0 ? "icon_forwarded.png" : "";
  const char* ptt = GUI_PttCallActive() ? "icon_ptt.png" : "";
  const char* java = GUI_JavaDisplayMode() == 3 || anyMIDletOpen() > 0 ? "icon_java.png" : "";
  const char* mutedIcon = mute ? "icon_mute.png" : "";
  // The line label shares the icons' row width.
  {
    int room = 175 - pictureWidth(st.batteryIcon, frames) - pictureWidth(forwarded, 6);
    for (const char* icon :
         {static_cast<const char*>(st.signalIcon), audioOnly.c_str(), mutedIcon,
          static_cast<const char*>(st.ringerIcon), static_cast<const char*>(st.lockIcon), ptt, java,
          static_cast<const char*>(st.btIcon)})
      room -= pictureWidth(icon, 1);
    const int saved = FNT_CurrentSize();
    FNT_SelectSize(2);
    if (st.btIcon[0]) room -= GUI_TextWidth(kBluetoothSpace, 0);
    GUI_TruncateText(st.lineLabel, static_cast<int16_t>(room < 0 ? 0 : room));
    FNT_SelectSize(saved);
  }
  Basic_SetCallMediaActive(GUI_CallMediaActive());
  char tformText[80];
  Basic_TimeFormat(st.registered, tformText, sizeof tformText);
  const std::string tform = tformText;
  const BasicBackIcons icons{st.signalIcon,
                             st.batteryIcon,
                             frames,
                             audioOnly.c_str(),
                             mutedIcon,
                             st.ringerIcon,
                             st.lockIcon,
                             ptt,
                             java,
                             st.lineLabel,
                             forwarded,
                             forwarded[0] ? 6 : 1,
                             forwarded[0] ? 2 : 0,
                             st.background,
                             st.btIcon,
                             tform.c_str(),
                             lockIcon};
  Basic_PostBackRequest(&icons);
}

}  // namespace

extern "C" {

void GUI_BatteryIconName(int charger, int status, int level, char* out, int size, int* frames) {
  if (frames) *frames = 1;
  if (charger && status == 7) {
    const int n = level < 2 || level > 5 ? 0 : level - 2;
    std::snprintf(out, size, "charging_%d.png", n);
    if (frames) *frames = 5 - n;
  } else if (charger && status == 2) {
    std::snprintf(out, size, "icon_acplug_fullbat.png");
  } else if (charger && status != 9) {
    std::snprintf(out, size, "icon_acplug_nobat.png");
  } else if (level > 5 || level < 0) {
    out[0] = 0;
  } else if (level == 0) {
    std::snprintf(out, size, "icon_battery0.png");
  } else {
    std::snprintf(out, size, "icon_battery%d.png", level - 1);
  }
}

void updateicon(void) {
  State& st = gState;
  runDeferredWork();
  int frames = 1;
  if (!refreshBattery(st, &frames)) return;
  refreshSignal(st);
  refreshLineLabel(st);
  std::string audioOnly;
  const bool mute = refreshAudioIcon(st, audioOnly);
  refreshRingerAndBluetoothIcons(st);
  const bool lockIcon = refreshLockIcon(st);
  if (Basic_InFront()) paint(st);
  postBackgroundRequest(st, frames, audioOnly, mute, lockIcon);
}

}  // extern "C"
