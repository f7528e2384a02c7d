// BACK: where it leads from each screen, and what leaving a screen by saving
// keeps.
#include <syslog.h>

#include <cstring>
#include <string>

#include "lib5347/gui.h"
#include "lib5347/init.h"
#include "lib5347/phrase_ids.h"
#include "lib5347/signalling.h"
#include "libwlan/wlan_api.h"
#include "settings_app.h"

namespace hs::settings {

namespace {

// Where BACK leads from a screen; save is set when the card was left by
// saving or selecting.
struct BackRow {
  int code;
  int (*back)(State& st, bool save);
};

int backToSettings(State& st, bool) {
  return on_SETTINGS(st, nullptr);
}
int backToSound(State& st, bool) {
  return on_SOUND_SET(st, nullptr);
}
int backToPhoneSet(State& st, bool) {
  return on_PHONESET(st, nullptr);
}
int backToDevConfig(State& st, bool) {
  return on_DEVCONFIG(st, nullptr);
}
int backToSecConfig(State& st, bool) {
  return on_SECCONFIG(st, nullptr);
}
int backToSystemCfg(State& st, bool) {
  return on_SYSTEMCFG(st, nullptr);
}
int backToProfiles(State& st, bool) {
  return on_NWKPROCONFIG(st, nullptr);
}
int backToDiag(State& st, bool) {
  return on_DIAG(st, nullptr);
}

int backFromBrightness(State& st, bool save) {
  GlobalModeSettings& g = snap().gmode;
  if (save) {
    st.savedBrightness = getLcdBrightness();
    l5347::set(g, l5347::gmode::brightness, static_cast<uint16_t>(st.savedBrightness));
    saveGlobalModeSettings();
  } else if (st.savedBrightness >= 0) {
    setLcdBrightness(st.savedBrightness);
  }
  st.savedBrightness = -1;
  return on_DISPLAY_SET(st, nullptr);
}

int backFromBackImage(State& st, bool save) {
  GlobalModeSettings& g = snap().gmode;
  if (save) {
    l5347::set(g, l5347::gmode::backgroundImage, static_cast<uint8_t>(st.backChoice));
    saveGlobalModeSettings();
    notifyRefresh();
  }
  return on_HOMEPAGE(st, nullptr);
}

int backFromRingStatus(State& st, bool) {
  st.volType = 255;
  return on_RINGS(st, nullptr);
}

int backFromRingType(State& st, bool save) {
  GlobalModeSettings& g = snap().gmode;
  if (save)
    saveGlobalModeSettings();
  else
    getGlobalModeSettings(&g);
  st.volType = 255;
  return st.perLine ? on_CUR_RINGTONE(st, nullptr) : on_RINGS(st, nullptr);
}

int backFromRingApply(State& st, bool save) {
  GlobalModeSettings& g = snap().gmode;
  if (save) {
    std::string file;
    if (st.selTone > 0 && st.selTone <= GUI_RingListCount())
      file = GUI_RingListEntry(st.selTone - 1)->file;
    if (file.size() > 31) file.resize(31);
    for (int line = 1; line <= 6; ++line)
      if (st.apply[line]) l5347::set(g, l5347::gmode::ringFile(static_cast<size_t>(line)), file);
    saveGlobalModeSettings();
  } else {
    getGlobalModeSettings(&g);
  }
  return on_SEL_RINGTONE(st, nullptr);
}

int backFromRingVol(State& st, bool save) {
  if (save) {
    applyVolume(st.volType, st.volAdjusted);
    saveGlobalModeSettings();
    if (st.volType == 16) notifyRefresh();
  } else {
    applyVolume(st.volType, st.volAtEntry);
  }
  st.volumeScreen = false;
  return on_VOLUMES(st, nullptr);
}

int backFromAutoLock(State& st, bool save) {
  GlobalModeSettings& g = snap().gmode;
  if (save && st.autoLockSel >= 0) {
    l5347::set(g, l5347::gmode::keypadLockTimeout, static_cast<uint16_t>(st.autoLockSel));
    saveGlobalModeSettings();
  }
  st.autoLockSel = -1;
  return on_KEYPAD_SET(st, nullptr);
}

int backFromProfile(State& st, bool) {
  st.reload = true;
  st.unsaved = false;
  return on_NWKPROCONFIG(st, nullptr);
}

int backFromStatusPage(State& st, bool) {
  if (st.surveyRunning) {
    wlanAPI_SS_Stop();
    st.surveyRunning = false;
  }
  if (st.diagMode != 0 && st.screen == kSurvey) return on_DIAG(st, nullptr);
  return on_STATUS(st, nullptr);
}

int backFromStatistics(State& st, bool save) {
  if (st.directStats) return on_KEY_ONHOOK(st, nullptr);
  return backFromStatusPage(st, save);
}

int backFromUsbConfig(State& st, bool save) {
  if (save) {
    if (uiAccess() == 1)
      setUSBSettings(&snap().usb);
    else
      refuse(PH_THAT_KEY_IS_NOT_ACTIVE_HERE);
  }
  return on_SYSTEMCFG(st, nullptr);
}

int backFromWavelink(State& st, bool) {
  if (wavelinkDiffers(st)) SendResetEventToInit();
  return on_SYSTEMCFG(st, nullptr);
}

int backFromWepInput(State& st, bool) {
  post(Answer("event=LISTSELECT&amp;src=wepkeylen").num("no", st.wepKeyIndex));
  return 1;
}

int backFromUsbInput(State& st, bool save) {
  if (!save) getUSBSettings(&snap().usb);
  return on_USBCONFIG(st, nullptr);
}

int backFromWavelinkInput(State& st, bool save) {
  if (!save) getWavelinkSettings(&snap().wavelink);
  return on_WVLNKCFG(st, nullptr);
}

int backFromAudioDiag(State& st, bool) {
  StopStreaming(0);
  return on_DIAG(st, nullptr);
}

int backFromListSelect(State& st, bool save) {
  backFromList(st, save);
  return 1;
}

// clang-format off
const BackRow kBackRows[] = {
    {kMainMenu,      backToSettings},
    {kStatus,        backToSettings},
    {kModelInfo,     backToSettings},
    {kDevConfig,     backToSettings},
    {kSystemMenu,    backToSettings},
    {kPhoneSet,      backToSettings},
    {kRings,         backToSound},
    {kVolumeMenu,    backToSound},
    {kBrightness,    backFromBrightness},
    {kHomePage,      backToPhoneSet},
    {kSoundSet,      backToPhoneSet},
    {kDisplaySet,    backToPhoneSet},
    {kKeypadSet,     backToPhoneSet},
    {kBluetooth,     backToPhoneSet},
    {kDiag,          backToPhoneSet},
    {kBackImage,     backFromBackImage},
    {kRingStatus,    backFromRingStatus},
    {kRingType,      backFromRingType},
    {kRingApply,     backFromRingApply},
    {kRingVol,       backFromRingVol},
    {kAutoLock,      backFromAutoLock},
    {kNetCfg,        backFromProfile},
    {kWlanCfg,       backFromProfile},
    {kNameInput,     backToProfiles},
    {kStatusMsg,     backFromStatistics},
    {kNetStat,       backFromStatistics},
    {kCallStat,      backFromStatistics},
    {kFirmVer,       backFromStatusPage},
    {kDebugs,        backFromStatusPage},
    {kSurvey,        backFromStatusPage},
    {kRoam,          backFromStatusPage},
    {kProfileMenu,   [](State& st, bool) { return on_LISTSELECT(st, nullptr); }},
    {26,             backToDevConfig},
    {27,             backToDevConfig},
    {28,             backToDevConfig},
    {29,             backToDevConfig},
    {30,             backToDevConfig},
    {31,             backToDevConfig},
    {32,             backToDevConfig},
    {33,             backToDevConfig},
    {kSecConfig,     backToSystemCfg},
    {35,             backToSecConfig},
    {kLscUpdate,     backToSecConfig},
    {kTrustList,     backToSecConfig},
    {kCtlFile,       backToSecConfig},
    {kUsbConfig,     backFromUsbConfig},
    {kWavelink,      backFromWavelink},
    {kDevList,       [](State& st, bool) { return on_BT_SET(st, nullptr); }},
    {kScan,          [](State& st, bool) { return on_BT_DEVLIST(st, nullptr); }},
    {kNetInput,      [](State& st, bool) { return on_NETCFG(st, nullptr); }},
    {kWlanInput,     [](State& st, bool) { return on_WLANCFG(st, nullptr); }},
    {kWepInput,      backFromWepInput},
    {kUsbInput,      backFromUsbInput},
    {kWavelinkInput, backFromWavelinkInput},
    {kSurveyDetail,  [](State& st, bool) { return on_SURVEY(st, nullptr); }},
    {kKeyDiag,       backToDiag},
    {kAudioDiag,     backFromAudioDiag},
    {kScanDiag,      backToDiag},
    {kListSelect,    backFromListSelect},
};
// clang-format on

}  // namespace

SETTINGS_HANDLER(BACK) {
  if (hasParam(d, "stopscan")) {
    logLine(LOG_INFO, "BT: cancel scan %d\n", bt_cancel_inquiry());
    btInquiryStopped();
  }
  const char* reason = param(d, "reason");
  const bool save =
      reason != nullptr && (std::strcmp(reason, "save") == 0 || std::strcmp(reason, "select") == 0);
  st.keep = true;
  const BackRow* row = findEventEntry(kBackRows, st.screen);
  if (row != nullptr) return row->back(st, save);
  st.keep = false;
  return 1;
}

}  // namespace hs::settings
