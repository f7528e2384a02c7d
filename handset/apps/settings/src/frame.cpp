// The settings application's frame: registration, dispatch, the event table,
// the life-cycle events, the main menu and the generic INPUT (BACK is
// back.cpp).
#include <syslog.h>
#include <unistd.h>

#include <cstring>

#include "apps/barcode.h"
#include "hs/path.h"
#include "lib5347/callstate.h"
#include "lib5347/gui.h"
#include "lib5347/init.h"
#include "lib5347/phrase_ids.h"
#include "lib5347/signalling.h"
#include "libwlan/wlan_api.h"
#include "settings_app.h"
#include "ui/app_events.h"
#include "wlanctl/wlanctl.h"
#include "xmlservices/dxxml.h"

namespace hs::settings {

namespace {
State* gState = nullptr;

bool fileExists(const char* devicePath) {
  return access(hs::resolvePath(devicePath).c_str(), F_OK) == 0;
}

int lastPage(int screen) {
  const int lines = 7;  // list lines per page of the display layout
  return (screen == kNetStat ? 30 : 20) / lines;
}
}  // namespace

WL_HANDLE wlanAdapter() {
  // Made once and kept for the life of the process.
  static WL_HANDLE adapter = nullptr;
  if (adapter == nullptr) adapter = WL_AdapterCreate("wlan0");
  return adapter;
}

State& state() {
  if (gState == nullptr) gState = new State();
  return *gState;
}

void resetSettingsForTests() {
  delete gState;
  gState = nullptr;
  btResetForTests();
}

// The events in their order, each with its handler.
#define SETTINGS_ENTRY(event, handler) {#event, on_##handler},
const EventEntry kEventTable[] = {SETTINGS_EVENTS(SETTINGS_ENTRY){nullptr, nullptr}};
#undef SETTINGS_ENTRY

namespace {
Handler findHandler(const char* event) {
  const EventEntry* e = findEventEntry(kEventTable, event);
  return e != nullptr ? e->handler : nullptr;
}
}  // namespace

int runEvent(State& st, const char* event, Dict* extra) {
  Handler h = findHandler(event);
  return h != nullptr ? h(st, extra) : 0;
}

// The drawing handler of each screen, for APP_RESUME.
int drawScreen(State& st, const char* event) {
  return runEvent(st, event, nullptr);
}

int dispatch(Dict* d) {
  const char* href = param(d, "href");
  const char* event = param(d, "event");
  if (href == nullptr || std::strcmp(href, "settings") != 0 || event == nullptr) return 0;
  State& st = state();
  if (st.screen == kNetStat || st.screen == kCallStat) {
    const bool up = std::strcmp(event, "PAGE_UP") == 0;
    const bool down = std::strcmp(event, "PAGE_DOWN") == 0;
    if (up && st.listPage > 0) --st.listPage;
    if (down && st.listPage < lastPage(st.screen)) ++st.listPage;
    // The statistics cards hold no list of their own: the page is shown again.
    if (up || down) {
      Dict* rep = Dict_CreateStrings();
      Dict_SetString(rep, "rep", "1");
      if (st.screen == kNetStat)
        on_NETSTAT(st, rep);
      else
        on_CALLSTAT(st, rep);
      Dict_Destroy(rep);
      return 1;
    }
  }
  if (std::strcmp(event, "HILITE_VAL") == 0) {
    const char* keys = param(d, "keys");
    Answer a("card=");
    a.data(keys != nullptr ? keys : "");
    const char* num = param(d, "num");
    if (st.shift && num != nullptr) a.val("shift", num);
    post(a);
    return 1;
  }
  if (std::strcmp(event, "TOGGLE") == 0) {
    const char* shift = param(d, "shift");
    const char* alpha = param(d, "alpha");
    const char* num = param(d, "num");
    const bool differ = std::strcmp(shift ? shift : "", alpha ? alpha : "") != 0;
    postEvent(differ ? "KEY_NUM" : "KEY_ALPHANUM");
    const char* keys = param(d, "keys");
    Answer a("card=");
    a.data(keys != nullptr ? keys : "");
    a.val("shift", differ ? (num ? num : "") : (alpha ? alpha : ""));
    post(a);
    return 1;
  }
  if (std::strcmp(event, "KEY_OFFHOOK") == 0) {
    postAppRelease();
    return SK_handleEvent("KEY_OFFHOOK", nullptr);
  }
  if (std::strcmp(event, "KEY_HEADHOOK") == 0) return SK_handleEvent("KEY_HEADHOOK", nullptr);
  if (st.screen == kKeyDiag && std::strncmp(event, "DIAGKEY_", 8) == 0) {
    keyDiag(st, event);
    return 1;
  }
  Handler h = findHandler(event);
  if (h == nullptr) return 0;
  h(st, d);
  return 1;
}

// ---- life cycle ----

SETTINGS_HANDLER(APP_INIT) {
  const bool login = hasParam(d, "login");
  st.automation = fileExists("/etc/auto.txt") || fileExists("/root/auto.txt");
  wlanAdapter();
  takeSettingsSnapshot();
  if (l5347::get(snap().misc, l5347::misc::settingsLock) == 0) st.unlocked = true;
  GUI_LoadRingList();
  st.open = true;
  if (st.micStatus.empty()) st.micStatus = phrase(PH_SELECT_SECURITY_SETTING);
  if (st.lscStatus.empty()) st.lscStatus = phrase(PH_SELECT_SECURITY_SETTING);
  st.volType = 255;
  st.listState = 0;
  // The handle first: the main menu is posted to it.
  if (capture() == nullptr) st.app = GUI_CurrentApp();
  on_SETTINGS(st, d);
  st.suspended = false;
  st.active = true;
  if (!login) GUI_PostMenuPos(1);
  return 1;
}

SETTINGS_HANDLER(APP_SUSPEND) {
  (void)d;
  st.suspended = true;
  st.active = false;
  GUI_ClearDelayedRequest();
  xmlPageHoldMark = 0;
  st.keep = false;
  menuPosPush();
  return 1;
}

SETTINGS_HANDLER(APP_RESUME) {
  (void)d;
  if (st.releasePending) {
    st.releasePending = false;
    postAppRelease();
    return 1;
  }
  st.keep = true;
  st.active = true;
  static const struct {
    uint8_t screen;
    const char* event;
  } kDraw[] = {
      {kMainMenu, "SETTINGS"},
      {kRings, "RINGS"},
      {kVolumeMenu, "VOLUMES"},
      {kBrightness, "BRIGHTNESS"},
      {kHomePage, "HOMEPAGE"},
      {kBackImage, "SEL_BACKIMG"},
      {kRingStatus, "CUR_RINGTONE"},
      {kRingType, "SEL_RINGTONE"},
      {kAutoLock, "AUTO_LOCK"},
      {kNetCfg, "NETCFG"},
      {kWlanCfg, "WLANCFG"},
      {kStatus, "STATUS"},
      {kStatusMsg, "STATUSMSG"},
      {kNetStat, "NETSTAT"},
      {kCallStat, "CALLSTAT"},
      {kModelInfo, "MODELINFO"},
      {kFirmVer, "FIRMVER"},
      {kDebugs, "DEBUGS"},
      {kProfileMenu, "NWKPROCONFIG"},
      {kDevConfig, "DEVCONFIG"},
      {26, "DEV_DVXINFO"},
      {27, "DEV_NETINFO"},
      {28, "DEV_WLANINFO"},
      {29, "DEV_HTTPINFO"},
      {30, "DEV_LOCALEINFO"},
      {31, "DEV_SECINFO"},
      {32, "DEV_QOSINFO"},
      {33, "DEV_UIINFO"},
      {kSecConfig, "SECCONFIG"},
      {kTrustList, "TRUSTLIST"},
      {kCtlFile, "CTLFILE"},
      {kUsbConfig, "USBCONFIG"},
      {kSystemMenu, "SYSTEMCFG"},
      {kWavelink, "WVLNKCFG"},
      {kPhoneSet, "PHONESET"},
      {kSoundSet, "SOUND_SET"},
      {kDisplaySet, "DISPLAY_SET"},
      {kKeypadSet, "KEYPAD_SET"},
      {kBluetooth, "BT_SET"},
      {kDevList, "BT_DEVLIST"},
      {kScan, "BT_SCAN"},
      {kSurvey, "SURVEY"},
      {kSurveyDetail, "SURVEYDETAIL"},
      {kRoam, "ROAM"},
      {kDiag, "DIAG"},
      {kKeyDiag, "KEY_DIAG"},
      {kAudioDiag, "AUDIO_DIAG"},
      {kScanDiag, "SCAN_DIAG"},
      {kListSelect, "LISTSELECT"},
  };
  switch (st.screen) {
    case kRingApply:
      return redrawRingApply(st);
    case kRingVol:
      return redrawRingVolume(st);
    case kNetInput:
      menuPosPop();
      return on_NETCFG(st, nullptr);
    case kWlanInput:
    case kWepInput:
    case kNameInput:
      menuPosPop();
      return on_WLANCFG(st, nullptr);
    case kUsbInput:
      menuPosPop();
      getUSBSettings(&snap().usb);
      return on_USBCONFIG(st, nullptr);
    case kWavelinkInput:
      menuPosPop();
      getWavelinkSettings(&snap().wavelink);
      return on_WVLNKCFG(st, nullptr);
    default:
      break;
  }
  for (const auto& e : kDraw) {
    if (e.screen == st.screen) return drawScreen(st, e.event);
  }
  return 1;
}

namespace {
bool wavelinkChanged(const State& st) {
  using namespace l5347::wavelink;
  const WavelinkSettings& w = snap().wavelink;
  const WavelinkSettings& b = st.wavelinkBase;
  if (l5347::get(w, enabled) != l5347::get(b, enabled)) return true;
  if (l5347::get(w, useAlternate) != l5347::get(b, useAlternate)) return true;
  for (size_t i = 0; i < 8; ++i)
    if (l5347::get(w, infoText(i)) != l5347::get(b, infoText(i))) return true;
  if (l5347::get(w, useAlternate) != 0 &&
      l5347::get(w, alternateServer) != l5347::get(b, alternateServer))
    return true;
  return false;
}
}  // namespace

bool wavelinkDiffers(const State& st) {
  return wavelinkChanged(st);
}

SETTINGS_HANDLER(APP_EXIT) {
  (void)d;
  btAppExit(st);
  getGlobalModeSettings(&snap().gmode);
  st.open = false;
  st.screen = 0;
  st.keep = false;
  if (st.savedBrightness >= 0) {
    setLcdBrightness(st.savedBrightness);
    st.savedBrightness = -1;
  }
  st.unlocked = false;
  GUI_ClearDelayedRequest();
  xmlPageHoldMark = 0;
  st.app = nullptr;
  st.active = false;
  st.suspended = false;
  st.releasePending = false;
  st.volumeScreen = false;
  st.ringTypeFlag = false;
  wlanAPI_SS_Stop();
  st.surveyRunning = false;
  menuPosReset();
  GUI_RequestSkRefresh();
  const bool wvEnabled = l5347::get(snap().wavelink, l5347::wavelink::enabled) != 0;
  const bool enabledChanged = l5347::get(snap().wavelink, l5347::wavelink::enabled) !=
                              l5347::get(st.wavelinkBase, l5347::wavelink::enabled);
  if ((wvEnabled || enabledChanged) && wavelinkChanged(st)) SendResetEventToInit();
  st.authFailMark = false;
  st.directStats = false;
  GUI_Basic()->clearDirectStats();
  if (st.diagMode == 2) StopStreaming(0);
  releaseScanner(st);
  st.diagMode = 0;
  // Secrets of the working copies do not outlive the screens.
  wipeProfiles(st);
  return 1;
}

// ---- main menu ----

SETTINGS_HANDLER(SETTINGS) {
  if (hasParam(d, "login")) {
    WlanProfile p{};
    char name[PROFILE_NAME_SIZE + 1] = {0};
    getWlanProfileNew(&p, name, 0);
    char users[256] = {0};
    getUserList(users, nullptr);
    users[255] = '\0';
    Answer a(deck::login);
    a.val("profile", name[0] ? utf8(name) : phraseFmtInt(PH_PROFILE_N, 1));
    a.val("userv", users);
    post(a);
    if (users[0] != '\0') postEvent("MENU_POS_2");
    std::memset(&p, 0, sizeof p);
    return 1;
  }
  if (hasParam(d, "scan")) {
    Answer a(deck::scanresult);
    a.val("barc", hs::barcode::lastBarcode());
    post(a);
    return 1;
  }
  if (hasParam(d, "profile")) {
    int index = 0;
    if (!parseIndex(param(d, "profile"), kProfiles, &index)) return 1;
    st.editIndex = index;
    snap().shownProfile = index;
    readProfiles(st);
    loadEditCopy(st);
    Answer a(deck::authfail);
    a.val("title",
          st.names[index][0] ? utf8(st.names[index]) : phraseFmtInt(PH_PROFILE_N, index + 1));
    post(a);
    st.authFailMark = true;
    return 1;
  }
  int active = l5347::get(snap().status, l5347::status::selectedProfile);
  if (active < 0 || active >= kProfiles) active = 0;
  st.editIndex = active;
  st.activeAtMenu = active;
  snap().shownProfile = active;
  readProfiles(st);
  for (int i = 0; i < kProfiles; ++i)
    st.enabledAtMenu[i] = l5347::get(st.profiles[i], l5347::wlan::enabled);
  getUSBSettings(&snap().usb);
  getUISettings(&snap().ui);
  getWavelinkSettings(&snap().wavelink);
  st.wavelinkBase = snap().wavelink;
  getBluetoothSettings(&snap().bt);
  st.australia =
      l5347::get(snap().ui, l5347::ui::userLocale).find("Australia") != std::string::npos;
  st.ecfg = 0;
  st.screen = kMainMenu;
  if (st.directStats) return on_CALLSTAT(st, nullptr);
  postCard(deck::SETTINGS_MENU, uiAccess() == 1 ? "" : "&amp;color=DARKGRAY");
  st.dhcpReleaseAtMenu = st.dhcpRelease;
  if (FieldRow* r = findRow(st.netRows, "DHCP_REL")) r->value.clear();
  st.reload = true;
  menuPosStep();
  return 1;
}

SETTINGS_HANDLER(INPUT) {
  if (!hasParam(d, "var") || !hasParam(d, "val")) return 1;
  switch (st.screen) {
    case kMainMenu:
      st.keep = true;
      return on_SETTINGS(st, nullptr);
    case kNetCfg:
      st.keep = true;
      return on_NETCFG(st, nullptr);
    case kWlanCfg:
      st.keep = true;
      return on_WLANCFG(st, nullptr);
    case kSecConfig:
      st.keep = true;
      return on_SECCONFIG(st, nullptr);
    default:
      return 1;
  }
}

SETTINGS_HANDLER(LDK_UNLOCK) {
  (void)d;
  const uint8_t s = st.screen;
  const bool listScreen = s == kListSelect && (st.listState == 1 || st.listState > 14);
  const bool acts = s == kNetCfg || s == kWlanCfg || s == kProfileMenu || s == kSecConfig ||
                    s == kCtlFile || s == kUsbConfig || s == kWavelink || listScreen;
  if (!acts) return 1;
  menuPosPush();
  const bool profileScreen =
      s == kNetCfg || s == kWlanCfg || s == kProfileMenu || (s == kListSelect && st.listState > 14);
  if (profileScreen && profileLock(st.editIndex) == 1) {
    refuse(PH_PROFILE_BLOCKED);
    return 1;
  }
  st.unlocked = !st.unlocked;
  statusText(3, 0x20001, phrase(st.unlocked ? PH_SETTINGS_UNLOCKED : PH_SETTINGS_LOCKED));
  st.keep = true;
  switch (s) {
    case kNetCfg:
      return on_NETCFG(st, nullptr);
    case kWlanCfg:
      return on_WLANCFG(st, nullptr);
    case kProfileMenu:
      return on_NWKPROCONFIG(st, nullptr);
    case kSecConfig:
      return on_SECCONFIG(st, nullptr);
    case kCtlFile:
      return on_CTLFILE(st, nullptr);
    case kUsbConfig:
      return on_USBCONFIG(st, nullptr);
    case kWavelink:
      return on_WVLNKCFG(st, nullptr);
    default:
      if (st.listState == 1) return on_LISTSELECT(st, nullptr);
      st.keep = false;
      return 1;
  }
}

SETTINGS_HANDLER(KEY_ONHOOK) {
  (void)st;
  (void)d;
  postAppRelease();
  return 1;
}
SETTINGS_HANDLER(MESSAGES) {
  (void)st;
  (void)d;
  postAppRelease();
  SK_handleEvent("CALLVM", nullptr);
  return 1;
}
SETTINGS_HANDLER(NVSAVE) {
  (void)d;
  saveGlobalModeSettings();
  st.keep = true;
  return on_SETTINGS(st, nullptr);
}
SETTINGS_HANDLER(LDK_REBOOT) {
  (void)st;
  (void)d;
  menuPosPush();
  // The question is the basic deck's.
  post(hs::ui::cards::basic::reboot.href);
  return 1;
}
SETTINGS_HANDLER(LDK_FACTRESET) {
  (void)st;
  (void)d;
  menuPosPush();
  postCard(deck::factreset);
  return 1;
}
SETTINGS_HANDLER(FACTRESET) {
  (void)st;
  (void)d;
  doFactoryReset();
  return 1;
}

}  // namespace hs::settings

using namespace hs::settings;

extern "C" {

int settingsHandleEvent(Dict* params) {
  return dispatch(params);
}

void settingsAppInit(void) {
  State& st = state();
  st.dhcpRelease = 0;
  st.screen = 0;
  GUI_RegisterApp(settingsHandleEvent);
  initFieldTables(st);
  menuPosReset();
}

int settingsPageState(void) {
  State& st = state();
  if (!st.active || (st.screen != kNetStat && st.screen != kCallStat)) return -1;
  if (st.listPage == 0) return 0;
  return st.listPage >= lastPage(st.screen) ? 1 : 2;
}
int settingsInPhoneSetMenu(void) {
  return state().screen == kPhoneSet ? 1 : 0;
}
int settingsIsOpen(void) {
  return state().active ? 1 : 0;
}
int settingsInStatusMenu(void) {
  return state().screen == kStatus ? 1 : 0;
}
int GUI_SettingsMenuScreen(void) {
  if (settingsInPhoneSetMenu()) return 1;
  return settingsInStatusMenu() ? 2 : 0;
}
int settingsKeyToneScreen(void) {
  const State& st = state();
  if (!st.active) return 0;
  if (st.screen == kRingType) return 1;
  return st.screen == kRingVol && (st.volType == 13 || st.volType == 16) ? 2 : 0;
}
void settingsSetDirectStatistics(int on) {
  state().directStats = on != 0;
}

}  // extern "C"
