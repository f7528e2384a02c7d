// The basic application and the GUI task's handling of the queue codes.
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
#include "basic_state.h"
#include "hs/bytes.h"
#include "hs/path.h"
#include "lib5347/audio.h"
#include "lib5347/callstate.h"
#include "lib5347/cfgstore.h"
#include "lib5347/evmgr.h"
#include "lib5347/gui.h"
#include "lib5347/gui_msg.h"
#include "lib5347/init.h"
#include "lib5347/jvm.h"
#include "lib5347/perdir.h"
#include "lib5347/phrase_ids.h"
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
#include "ui/deck_cards.h"
#include "ui/fontdrv.h"
#include "ui/guiqueue.h"
#include "ui/keypad.h"
#include "ui/keypad_charts.h"
#include "ui/listview.h"
#include "ui/request.h"
#include "ui/runtime.h"
#include "ui/skin.h"
#include "ui/softkeys.h"
#include "ui/surface.h"
#include "xmlservices/dxxml.h"
#include "xmlservices/http.h"
#include "xmlservices/push.h"
#include "xmlservices/uri.h"

namespace hs::ui::basic {
namespace {
// Set when the barcode client started; without a scanner the display never
// waits on its pipes.
bool gScannerReady = false;

void scannerMode(int mode) {
  if (GUI_ScannerUpgrade() == 0) bcSetScannerMode(mode);
}
}  // namespace

namespace {

State gState;
std::atomic<bool> gKeyLockIcon{false};
std::atomic<int> gUnlockState{0};
constexpr size_t kCardFileMax = 8191;
bool gHandOver = false;
bool gBtStarted = false;
// Seconds to the next Bluetooth client start after a failed one.
int gBtRetry = 0;
// Seconds of the one-second work until the headset jack is read again.
int gHeadsetCheck = 0;
// The user's default path waiting to be saved (255 none) and its countdown.
// Monotonic start, for dimming before the first key.
int64_t gStartMs = 0;
constexpr int kIdleDimSeconds = 120;

std::string phrase(int id, const char* fallback) {
  char out[160] = {0};
  GUI_lookupPhraseByIndex(id, out);
  return out[0] ? std::string(out) : std::string(fallback);
}

bool phoneIdle() {
  return getCurrentCallState() == CALLSTATE_IDLE;
}

void setText(char* dst, size_t size, const char* text) {
  std::snprintf(dst, size, "%s", text);
}

void postKey(int type, int key) {
  sendQueueWord(GUI_Queue(), static_cast<uint16_t>(type), static_cast<uint32_t>(key));
}

// Requests from other threads reach the basic application on the GUI task.
void postRequestFromThread(const char* text) {
  GUI_PostRequest(GUI_CurrentApp(), text, nullptr, nullptr, nullptr);
}

int lockedHook() {
  return GUI_getKeypadLockStatus() > 0 ? 1 : 0;
}
int iconHook() {
  return gKeyLockIcon ? 1 : 0;
}

bool gRegDomainDone = false;
bool gAutoTest = false;  // the GUI task's own, set at each activation

void showDiagnostics() {
  char text[GUI_STATUS_PROMPT_TEXT] = {0};
  GUI_lookupPhraseByIndex(PH_DIAGNOSTICS_ENABLED, text);
  SendStatusPromptMsgToGui(5, 0x60000, 1, 3, 9, text[0] ? text : "Diagnostics enabled");
}

void setRegulatoryDomain() {
  // The domain word is element 2 of the manufacturing variables; nothing is
  // set when the element is absent.
  uint8_t word[4] = {0};
  if (getMfgInfoElem(2, word) != 1) return;
  const uint32_t domain = hs::ByteReader(word, sizeof word).u32leAt(0);
  wlanAPI_set_regulatory_domain(static_cast<uint8_t>((domain >> 8) & 0xFF),
                                static_cast<uint8_t>(domain & 0xFF));
}

// Prompt mode with an enabled profile 0 of a credential type: the login
// screen asks for the credentials before the radio is switched on.
bool promptLoginNeeded() {
  MiscSettings misc{};
  WlanProfile prof{};
  char name[64] = {0};
  if (getMiscSettings(&misc) != 1 || getWlanProfileNew(&prof, name, 0) != 1) return false;
  const int auth = l5347::get(prof, l5347::wlan::securityMode);
  return l5347::get(misc, l5347::misc::promptMode) != 0 && l5347::get(prof, l5347::wlan::enabled) &&
         (auth == 3 || auth == 4 || auth == 5 || auth == 7);
}

void postStartupCard() {
  const int level = GUI_CurrentBatteryLevel();
  char bat[40] = "";
  if (level == 0)
    std::snprintf(bat, sizeof bat, "icon_battery0.png");
  else if (level > 0 && level <= 5)
    std::snprintf(bat, sizeof bat, "icon_battery%d.png", level - 1);
  StatusInfo info{};
  int bars = 5;
  if (getStatusInfo(&info) == 1) bars = l5347::get(info, l5347::status::signalStrength);
  syslog(LOG_INFO, "Bar Number from cfgmgr: %d\n", bars);
  char sig[40];
  if (bars >= 0 && bars <= 4)
    std::snprintf(sig, sizeof sig, "icon_signal_%d.png", bars);
  else
    std::snprintf(sig, sizeof sig, "icon_nosignal.png");
  Basic_PostStartupCard(sig, bat);
  sendQueueWord(GUI_Queue(), 65, 0);
}

int idleHook() {
  return phoneIdle() ? 1 : 0;
}

// Digit echo in a call: not over an open More list of a full soft-key row.
int echoAllowed() {
  GuiLayer* l = GUI_Layer(1);
  const auto* v = l ? static_cast<const SoftKeyView*>(l->view) : nullptr;
  return !v || v->count < 3 || v->more == 0 ? 1 : 0;
}

int keyToneAllowed(int code) {
  GlobalModeSettings gm{};
  if (getGlobalModeSettings(&gm) != 1) return 0;
  if (l5347::get(gm, l5347::gmode::silentMode) || l5347::get(gm, l5347::gmode::vibrateMode))
    return 0;
  if (l5347::get(gm, l5347::gmode::keypadToneVolume) == 0) return 0;
  if (GUI_InChargingMode() || GUI_JavaDisplayMode() == 3) return 0;
  if (code == KEY_MUTE) return 0;
  if (code == KEY_ONHOOK && DxXml_HasQvrRingList()) return 0;
  return 1;
}

int keyScreen() {
  GuiApp* cur = GUI_CurrentApp();
  if (cur && std::strcmp(cur->name.text(), "basic") == 0) return 3;
  return cur && std::strcmp(cur->name.text(), "settings") == 0 ? GUI_SettingsMenuScreen() : 0;
}

// Keys while a call rings: the ringer keys silence it; with any-key answer
// a key on the basic screen answers.
bool ringingKey(int type, int key) {
  if (getCurrentCallState() != 4 || Keypad_IndexOfCode(key) == 0) return false;
  const bool press = type == GUIMSG_KEY_DOWN;
  if (press && (key == KEY_VOL_UP || key == KEY_VOL_DOWN || key == KEY_ONHOOK)) {
    AUD_MT_StopRinger();
    char text[96] = {0};
    GUI_lookupPhraseByIndex(PH_RINGER_OFF, text);
    Basic_ShowPrompt(text[0] ? text : "Ringer Off!", 2);
  }
  GlobalModeSettings gm{};
  const bool anyKey =
      getGlobalModeSettings(&gm) == 1 && l5347::get(gm, l5347::gmode::anyKeyAnswer) != 0;
  if (anyKey) {
    if (Basic_Active() && key != KEY_SOFT1 && key != KEY_SOFT2 && key != KEY_ONHOOK) {
      if (press) SK_handleEvent("ANYKEY", nullptr);
      return true;
    }
    return false;
  }
  return key == KEY_VOL_UP || key == KEY_VOL_DOWN;
}

// Push-to-talk with the keypad unlocked: a press while idle starts the
// talk, the release after it ends it. A push-to-talk call takes the key.
// A service that asks to be held gets the key as a press once it was held
// for the hold count (a count of 0 acts on the release).
bool pttKey(int type) {
  static bool sent = false;
  static bool holdRequired = false;
  static int hold = 0, repeats = 0;
  if (type == GUIMSG_KEY_DOWN) {
    holdRequired = GUI_PttHoldRequired() != 0;
    if (holdRequired) hold = GUI_PttHoldCount();
  }
  if (GUI_PttCallActive()) return false;
  // A services page with a push-to-talk item takes the key.
  if (DxXml_PttKey(type == GUIMSG_KEY_DOWN ? 1 : type == GUIMSG_KEY_UP ? 0 : 2)) return true;
  if (holdRequired) {
    if (type == GUIMSG_KEY_REPEAT) {
      if (++repeats == hold && hold > 0) {
        GUI_HandleMessage(GUIMSG_KEY_DOWN,
                          reinterpret_cast<void*>(static_cast<uintptr_t>(KEY_PTT)));
        ++repeats;
      }
      return true;
    }
    const int was = repeats;
    repeats = 0;
    if (type == GUIMSG_KEY_UP) {
      if (hold == 0)
        GUI_HandleMessage(GUIMSG_KEY_DOWN,
                          reinterpret_cast<void*>(static_cast<uintptr_t>(KEY_PTT)));
      else if (was < hold)
        Basic_ShowPhrase(PH_PRESS_AND_HOLD_TO_ACTIVATE);
    }
    return true;
  }
  if (type == GUIMSG_KEY_DOWN && phoneIdle()) {
    SK_handleEvent("PTT_DOWN", nullptr);
    sent = true;
  } else if (type == GUIMSG_KEY_UP && sent) {
    SK_handleEvent("PTT_UP", nullptr);
    sent = false;
  }
  return true;
}

// Star held: vibrate mode toggles on the idle basic screen.
void toggleVibrate() {
  VRTQSettings v{};
  if (!Basic_Active() || GUI_GetUISetting() == 0 || !phoneIdle() || getVRTQSettings(&v) != 1 ||
      l5347::get(v, l5347::vrtq::minimumRingVolume) != 0)
    return;
  GlobalModeSettings gm{};
  if (getGlobalModeSettings(&gm) != 1) return;
  const bool on = l5347::get(gm, l5347::gmode::vibrateMode) != 0;
  l5347::set(gm, l5347::gmode::vibrateMode, static_cast<uint16_t>(on ? 0 : 1));
  setGlobalModeSettings(&gm);
  Basic_ShowPhrase(on ? PH_VIBRATE_OFF : PH_VIBRATE_ON);
  if (!on) {
    devicePowerCtrl(21, 1);
    usleep(250000);
    devicePowerCtrl(21, 0);
  }
  SK_handleEvent("TIMEOUT", nullptr);
  updateicon();
}

void showScreen(int screen) {
  gState.screen = screen;
  if (Basic_InFront()) paint(gState);
}

// The card held back until the phone is idle.
char* gExternalCard = nullptr;
// The idle screen is the basic application's own painting (not a card the
// engine shows for it, such as the audio-path choice or a pushed card).
std::atomic<bool> gOwnScreen{true};

void handleCardFile(const char* devicePath) {
  char* text = static_cast<char*>(GUI_malloc(kCardFileMax + 1));
  if (!text) return;
  if (GUI_ReadCardFile(devicePath, text) >= 0) DxXml_HandleExecute(text, 1);
  GUI_free(text);
}

// Message 67: a battery voltage in millivolts, decimal.
void batteryReading(const char* text) {
  char* end = nullptr;
  errno = 0;
  const long mv = std::strtol(text, &end, 10);
  if (errno || end == text || mv < 0 || mv > 100000) return;
  int v = static_cast<int>(mv);
  if (GUI_BatteryFilter(&v) != 0) return;
  const int before = GUI_CurrentBatteryLevel();
  if (GUI_BatteryFilterState() != BAT_INIT && GUI_BatteryLevel(v) != before) updateicon();
}

// Out of service, the alert sounds after 4 seconds and again at the
// setting's interval (2: 10 s, 3: 30 s, 4: 60 s; other: once; 0: never).
void outOfRangeAlert() {
  static int countdown = 4;
  if (!GUI_OutOfService()) {
    countdown = 4;
    return;
  }
  VRTQSettings v{};
  const int setting = getVRTQSettings(&v) == 1 ? l5347::get(v, l5347::vrtq::outOfRangeAlert) : 0;
  if (setting == 0 || countdown < 0 || --countdown > 0) return;
  AUD_Play_Tone_File("/audio/OutOfRange.raw", 255);
  countdown = setting == 2 ? 10 : setting == 3 ? 30 : setting == 4 ? 60 : -1;
  syslog(LOG_DEBUG, "OOR Alert=%d, TimeOut=%d\n", setting, countdown);
}

// The idle URL: a page of the services client after a quiet spell on the
// idle basic screen, or a MIDlet descriptor shown minimised.
void idleUrl(int64_t nowMs, int64_t lastKey) {
  if (GUI_JavaDisplayMode() == 3 || SIG3_getRegisterOk() <= 0 || !phoneIdle() || !Basic_Active() ||
      GUI_JavaIdlePending())
    return;
  URLSettings u{};
  if (getURLSettings(&u) != 1) return;
  std::string url = l5347::get(u, l5347::url::idle);
  const int wait = l5347::get(u, l5347::url::idleTimeout);
  const size_t jad = url.find(".jad");
  const bool minimised =
      jad != std::string::npos && url.compare(jad + 4, std::string::npos, " -minimize") == 0;
  const int view = getBasicView();
  if (!minimised &&
      !((view == 0 || view == 2) && wait > 0 && nowMs - lastKey >= wait * 1000LL && !url.empty()))
    return;
  Keypad_StampLastKey();
  if (url.rfind("http://", 0) != 0) {
    syslog(LOG_ERR, "Invalid IdleURL:%s\n", url.c_str());
    return;
  }
  std::string target = "dxxml://" + url.substr(7);
  if (minimised) {
    GUI_SetJavaIdlePending(1);
    target = "dxxml://" + url.substr(7, jad + 4 - 7);
  } else if (jad == std::string::npos) {
    char locale[64];
    GUI_GetUserLocale(locale, sizeof locale);
    target += url.find('?') != std::string::npos ? ";locale=" : "?locale=";
    target += locale;
    target += ";name=";
    target += GUI_GetDeviceName();
  }
  hs::ui::Request r(hs::ui::APP_REQUEST, "&amp;simple=true");
  r.add("target", target);
  GUI_PostRequest(GUI_CurrentApp(), r.c_str(), nullptr, nullptr, nullptr);
  const uint8_t one = 1;
  setGGuiVarVal(1, 1, &one);
  syslog(LOG_INFO, "Load IdleURL:%s\n", url.c_str());
}

// The power key held for three seconds.
void powerOff() {
  const int32_t words[2] = {4, 0};
  sendEventToEvMgr(1, 2, words, 1);
  GUI_SaveAudioSetting(1);
  GUI_SetDisplayFrozen(0);
  GUI_DrawImage("shutdown.png", 0, 0, 0);
  GUI_SetDisplayFrozen(1);
  if (GUI_BluetoothEnabled()) GUI_BluetoothStop();
  usleep(300000);
  if (GUI_ExternalPower()) {
    wlanAPI_global_wlan_disable(1);
    setSignalStrengthStatus(255);
    syslog(LOG_INFO, "Power Down to charging\n");
    SendPowerDownKeyEventToInit();
    sleep(1);
    gHandOver = true;
    return;
  }
  syslog(LOG_INFO, "Phone shut down\n");
  if (SendShutdownEventToInit() == 0) {
    // Power goes; nothing else is drawn meanwhile.
    for (;;) sleep(5);
  }
  syslog(LOG_ERR, "Failed to shut down\n");
  GUI_SetDisplayFrozen(0);
  updateicon();
}

// Built-in phrases, the phrase file, the dictionary of the locale's
// character set, the key-pad charts (at start and on a language change).
void loadLanguage() {
  GUI_LoadBuiltinPhrases();
  GUI_LoadEnglishPhrases();
  char charset[64];
  GUI_GetLocaleCharset(charset, sizeof charset);
  GUI_LoadDictionary(charset);
  // A locale without its dictionary falls back to the built-in phrases, and
  // so to no code page.
  GUI_SelectCodePage(GUI_getLanguage() != 0 ? charset : "");
  GUI_LoadKeypadCharts();
}

int largeFont() {
  GlobalModeSettings gm{};
  if (getGlobalModeSettings(&gm) != 1) return 0;
  return l5347::get(gm, l5347::gmode::fontSize) == 1 ? 1 : 0;
}

// The language's font in the user's size, the default font when it fails.
void loadFont() {
  const int large = largeFont();
  if (FNT_LoadFonts(FNT_INSTALLED_FONT, large) != 0) FNT_LoadFonts(FNT_DEFAULT_FONT, large);
}

// The speaker key acts when held (its first repeat) or on a release; a
// quick tap only shows the hint.
void speakerKey(int type) {
  static int repeats = 0;
  if (type != GUIMSG_KEY_REPEAT) {
    const bool held = repeats > 0;
    repeats = 0;
    if (type != GUIMSG_KEY_UP || held) return;
    Basic_ShowPrompt(
        GUI_IsSpeakerOn()
            ? phrase(PH_PRESS_AND_HOLD_TO_DEACTIVATE, "Press and Hold to Deactivate").c_str()
            : phrase(PH_PRESS_AND_HOLD_TO_ACTIVATE, "Press and Hold to Activate").c_str(),
        3);
    updateicon();
    return;
  }
  if (++repeats != 1) return;
  UISettings ui{};
  const bool disabled =
      getUISettings(&ui) == 1 && hs::ByteReader(reinterpret_cast<const uint8_t*>(&ui), sizeof ui)
                                         .i32leAt(l5347::ui::speakerDisabled.offset) != 0;
  if (GUI_HeadsetPlugged() || GUI_BluetoothAudioUp()) {
    showSelectApCard();
    return;
  }
  if (disabled) {
    Basic_ShowPrompt(phrase(PH_KEY_IS_NOT_ACTIVE, "Key Is Not Active").c_str(), 3);
    return;
  }
  if (getCurrentCallState() == 4) return;
  if (AUD_getAudioPath() != 2) {
    AUD_setAudioPath(2);
    GUI_SetAudioIcon(2);
    Basic_ShowPrompt(phrase(PH_SPEAKER_ENABLED, "Speaker Enabled").c_str(), 3);
    if (phoneIdle()) AUD_FullBattery_Start();
  } else {
    GUI_AudioPathToHandset();
    GUI_SetAudioIcon(0);
    Basic_ShowPrompt(phrase(PH_SPEAKER_DISABLED, "Speaker Disabled").c_str(), 3);
  }
  updateicon();
}

// A status prompt becomes a status item with the same fields; the front
// application's prompt line shows it.
void statusPrompt(const FifoMsg* m) {
  hs::ByteReader r(reinterpret_cast<const uint8_t*>(m->words), 4u * m->count);
  if (!r.has(0, GUI_STATUS_PROMPT_SIZE)) return;
  char text[GUI_STATUS_PROMPT_TEXT + 1] = {0};
  std::memcpy(text, r.data() + 12, GUI_STATUS_PROMPT_TEXT);
  postStatusItem(r.u8At(0), r.i32leAt(4), r.i32leAt(8), r.u16leAt(2), r.u8At(1), text);
  if (Basic_InFront()) paint(gState);
}

}  // namespace
}  // namespace hs::ui::basic

using namespace hs::ui::basic;

extern "C" {

int Basic_LargeFont(void) {
  return largeFont();
}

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

int GUI_CustomBackgroundOn(void) {
  VRTQSettings v{};
  GlobalModeSettings gm{};
  return getVRTQSettings(&v) == 1 && l5347::get(v, l5347::vrtq::customRingWord) != 0 &&
                 getGlobalModeSettings(&gm) == 1 &&
                 l5347::get(gm, l5347::gmode::backgroundImage) != 0 &&
                 GUI_FileExists("/usr/share/graphics/customback.png") &&
                 GUI_FileExists("/usr/share/graphics/custombackicon.png")
             ? 1
             : 0;
}

int GUI_IsSpeakerOn(void) {
  const int path = AUD_getAudioPath();
  return path == 2 || path == 6;
}

int GUI_ReadCardFile(const char* devicePath, char* out) {
  const char* base = "/var/tmp/xmlfile.";
  const size_t n = std::strlen(base);
  if (!devicePath || std::strncmp(devicePath, base, n) != 0 || !devicePath[n]) return -1;
  for (const char* p = devicePath + n; *p; ++p)
    if (!std::isdigit(static_cast<unsigned char>(*p))) return -1;
  const std::string path = hs::resolvePath(devicePath);
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return -1;
  }
  std::memset(out, 0, kCardFileMax + 1);
  size_t have = 0;
  while (have < kCardFileMax) {
    ssize_t r = read(fd, out + have, kCardFileMax - have);
    if (r <= 0) break;
    have += static_cast<size_t>(r);
  }
  close(fd);
  unlink(path.c_str());
  return static_cast<int>(have);
}

int Basic_Screen(void) {
  return gState.screen;
}
int Basic_KeyLockIcon(void) {
  return gKeyLockIcon ? 1 : 0;
}
void Basic_ResetUnlock(void) {
  gUnlockState = 0;
}
int Basic_UnlockState(void) {
  return gUnlockState;
}
const char* Basic_PromptText(void) {
  const StatusItem* top = Status_Top();
  return top ? top->text : "";
}

void Basic_SetOwnScreen(int own) {
  gOwnScreen = own != 0;
}

int Basic_InFront(void) {
  GuiApp* cur = GUI_CurrentApp();
  return cur == nullptr || std::strcmp(cur->name.text(), "basic") == 0 ? 1 : 0;
}

void Basic_ShowPrompt(const char* text, int duration) {
  postStatusItem(5, BASIC_PROMPT_ID, -1, duration, 0, text ? text : "");
  if (Basic_InFront()) paint(gState);
}

void GUI_HoldExternalCard(const char* text) {
  if (!text) return;
  GUI_FreeExternalCard();
  const size_t n = std::strlen(text);
  gExternalCard = static_cast<char*>(GUI_malloc(n + 1));
  if (gExternalCard) std::memcpy(gExternalCard, text, n + 1);
}
int GUI_ExternalCardPending(void) {
  return gExternalCard ? 1 : 0;
}
void GUI_FreeExternalCard(void) {
  if (gExternalCard) GUI_free(gExternalCard);
  gExternalCard = nullptr;
}

int GUI_IsIdleState(void) {
  if (!phoneIdle()) return 0;
  GuiApp* cur = GUI_CurrentApp();
  if (cur && std::strcmp(cur->name.text(), "settings") == 0) return 0;
  GuiLayer* l = GUI_Layer(1);
  const auto* keys = l ? static_cast<const SoftKeyView*>(l->view) : nullptr;
  if (keys && keys->more != 0) return 0;
  return SoftKeys_PendingRequest() == nullptr && GUI_PendingXmlRequest() == 0 ? 1 : 0;
}

void updateicon(void) {
  State& st = gState;
  const unsigned deferred = GUI_TakeDeferredWork();
  if (deferred & GUI_DEFER_TZ) GUI_ReloadTimeZone();
  if (deferred & GUI_DEFER_RINGLIST) GUI_LoadRingList();
  if (deferred & GUI_DEFER_SCANNER) bcStartSetup(0, 1);
  if (deferred & GUI_DEFER_SYSLOG) {
    if (GUI_SyslogDiagnostics() == 1) showDiagnostics();
    GUI_ApplySyslogSettings();
  }
  if (deferred & GUI_DEFER_REDRAW) GUI_FlushEngineScreen();
  const int level = GUI_CurrentBatteryLevel();
  const int charger = GUI_ExternalPower() || IsBatteryChargerConeccted() > 0;
  int frames = 1;
  const int chargingStatus = charger ? getChargingStatus() : 0;
  GUI_BatteryIconName(charger, chargingStatus, level, st.batteryIcon, sizeof st.batteryIcon,
                      &frames);
  static int reportedLevel = -1, reportedBars = -1;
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
    sendQueueWord(GUI_Queue(), 70, 0);
    return;
  }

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

  st.registered = SIG3_getRegisterOk() > 0;
  st.lineLabel[0] = 0;
  if (st.registered) {
    char number[CALLSTATE_LINE_NUMBER_SIZE + 1] = {0};
    char label[CALLSTATE_LINE_LABEL_SIZE + 1] = {0};
    getPrimaryLineNumber(number, label);
    setText(st.lineLabel, sizeof st.lineLabel, label[0] ? label : number);
  }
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
    default:
      st.audioIcon[0] = 0;
      break;
  }
  const int rxOnly = GUI_StreamFlags() & (STREAM_RX_UNICAST | STREAM_RX_MULTICAST) &&
                     !(GUI_StreamFlags() & (STREAM_TX_UNICAST | STREAM_TX_MULTICAST));
  const int cs = getCurrentCallState();
  const bool mute = GUI_getMuteStatus() > 0 || (rxOnly && (cs == CALLSTATE_IDLE || cs == 8));
  std::string audioOnly = st.audioIcon;
  if (mute) setText(st.audioIcon, sizeof st.audioIcon, "icon_mute.png");
  if (haveGm && g.u16leAt(l5347::gmode::silentMode.offset))
    setText(st.ringerIcon, sizeof st.ringerIcon, "icon_no_ringer.png");
  else if (haveGm && g.u16leAt(l5347::gmode::vibrateMode.offset))
    setText(st.ringerIcon, sizeof st.ringerIcon, "icon_vibrate.png");
  else
    st.ringerIcon[0] = 0;
  if (GUI_BluetoothState() == 1 && GUI_BluetoothEnabled())
    setText(st.btIcon, sizeof st.btIcon,
            GUI_BluetoothAudioUp() ? "icon_bt_connected.png" : "icon_bluetooth.png");
  else
    st.btIcon[0] = 0;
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
  if (Basic_InFront()) paint(st);

  // The background card's request, for the engine's layers.
  const char* forwarded = getCFwdAll() > 0 ? "icon_forwarded.png" : "";
  Basic_SetCallMediaActive(GUI_CallMediaActive());
  char tformText[80];
  Basic_TimeFormat(st.registered, tformText, sizeof tformText);
  const std::string tform = tformText;
  const BasicBackIcons icons{
      st.signalIcon,
      st.batteryIcon,
      frames,
      audioOnly.c_str(),
      mute ? "icon_mute.png" : "",
      st.ringerIcon,
      st.lockIcon,
      GUI_PttCallActive() ? "icon_ptt.png" : "",
      GUI_JavaDisplayMode() == 3 || anyMIDletOpen() > 0 ? "icon_java.png" : "",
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

int GUI_LockKeypad(int lock) {
  if (!lock) GUI_SetPttHoldMark(0);
  // The XML services page under the lock prompt gets its soft keys and text
  // back when the keypad opens again.
  if (lock && DxXml_IsActive()) {
    GUI_SaveListItems();
    DxXml_SaveViewText();
  }
  int rc = GUI_setKeypadLock(lock ? 1 : 0);
  syslog(LOG_NOTICE, "keypad %s", lock ? "locked" : "unlocked");
  updateicon();
  return rc == 0 || rc == 1 ? 0 : rc;
}

int Basic_HandleRequest(const char* request) {
  if (!request) return 0;
  if (!std::strcmp(request, "event=LDK_UNLOCK") || !std::strcmp(request, "event=KEYPAD_CONFIRM")) {
    GUI_LockKeypad(0);
    SK_handleEvent("SK_GUIREFRESH", nullptr);
    return 1;
  }
  if (!std::strcmp(request, hs::ui::cards::basic::keyunlockconfirm.request)) {
    gUnlockState = 2;
    showScreen(BASIC_KEYUNLOCK_CONFIRM);
    return 1;
  }
  if (!std::strcmp(request, hs::ui::cards::basic::keyunlock.request)) {
    gUnlockState = 0;
    showScreen(BASIC_KEYUNLOCK);
    return 1;
  }
  const char* idle = hs::ui::cards::basic::idle.request;
  const char* init = hs::ui::cards::basic::init.request;
  if (!std::strncmp(request, idle, std::strlen(idle)) ||
      !std::strncmp(request, init, std::strlen(init))) {
    updateicon();
    return 1;
  }
  return 0;
}

int GUI_TaskKeyPath(int type, int key) {
  const bool press = type == GUIMSG_KEY_DOWN, release = type == GUIMSG_KEY_UP;
  if (ringingKey(type, key)) return 1;
  // What a ringing call leaves of its keys goes to the screen as it is.
  const bool ringing = getCurrentCallState() == 4 && Keypad_IndexOfCode(key) != 0;
  if (ringing) {
    GUI_LongPressTimer(type, key);
    GUI_HandleMessage(type, reinterpret_cast<void*>(static_cast<uintptr_t>(key)));
    return 0;
  }
  if (key == KEY_PTT && GUI_getKeypadLockStatus() <= 0 && pttKey(type)) return 1;
  if (key == KEY_SPEAKER && (GUI_getKeypadLockStatus() <= 0 || !phoneIdle())) {
    speakerKey(type);
    return 1;
  }
  const int state = gUnlockState;
  if (state == 1 || state == 2) {
    if (release) {
      if (state == 1 && key == KEY_SOFT2) {
        Basic_ShowUnlockCard(1);
      } else if (state == 1) {
        gUnlockState = 0;
        Basic_ShowPrompt(phrase(PH_PRESS_UNLOCK, "Press Unlock").c_str(), 3);
      } else if (key == KEY_SOFT1) {
        gUnlockState = 0;
        Basic_PostCard("event=KEYPAD_CONFIRM");
      } else {
        Basic_ShowUnlockCard(0);
      }
    }
    return 1;
  }
  if (press && gKeyLockIcon) {
    gUnlockState = 1;
    return 1;
  }
  if (type == GUIMSG_KEY_REPEAT && GUI_getKeypadLockStatus() > 0) return 1;
  GUI_LongPressTimer(type, key);
  GUI_HandleMessage(type, reinterpret_cast<void*>(static_cast<uintptr_t>(key)));
  return 0;
}

void GUI_OneSecondWork(void) {
  GUI_TraceMark(2, 1);
  GUI_KickWatchdog();
  GUI_NetStatsSecond();
  if (gBtRetry > 0 && --gBtRetry == 0 && !GUI_BluetoothInit()) gBtRetry = 5;
  // A headset plugged in before start: the jack is read again once the
  // audio driver has settled.
  if (gHeadsetCheck > 0 && --gHeadsetCheck == 0) {
    checkHeadsetState(0);
    updateicon();
  }
  // The number dialled on a locked keypad goes out when no further key came.
  if (Keypad_LockDialSecond()) SK_handleEvent("TIMEOUT", nullptr);
  // Dimming after a quiet spell (the screen-saver timeout when registered and
  // 1 to 120 seconds, else 120; above 120 never); a dimmed display goes off
  // after 10 seconds.
  // A vibrate request keeps the display as it is while the vibrator runs.
  const bool vibrating = DxXml_VibrateTicks() != 0;
  if (vibrating)
    Keypad_StampLastKey();
  else
    GUI_LcdSecond();
  GlobalModeSettings gm{};
  const bool haveGm = getGlobalModeSettings(&gm) == 1;
  hs::ByteReader g(reinterpret_cast<const uint8_t*>(&gm), haveGm ? sizeof gm : 0);
  const int saver = haveGm ? g.u16leAt(l5347::gmode::screenSaverTimeout.offset) : 0;
  const bool registered = SIG3_getRegisterOk() > 0;
  const int timeout = registered && saver >= 1 && saver <= 120 ? saver : 120;
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  const int64_t nowMs = static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
  const int64_t lastKey = Keypad_LastKeyMs() > 0 ? Keypad_LastKeyMs() : gStartMs;
  if (!vibrating && saver <= 120 && GUI_LcdState() == 0 && nowMs - lastKey > timeout * 1000LL &&
      !(registered && getCurrentCallState() == 4))
    GUI_SetLcdState(1);
  outOfRangeAlert();
  if (GUI_PowerDownPending()) GUI_PowerDownOnCharger();
  if (saver <= 120) idleUrl(nowMs, lastKey);
  // Auto keypad lock while idle on the basic screen.
  const int autoLock = haveGm ? g.u16leAt(l5347::gmode::keypadLockTimeout.offset) : 0;
  static int lockCount = 0;
  static int64_t lockKey = 0;
  uint8_t idlePage = 0;
  getGGuiVarVal(1, 1, &idlePage);
  if (autoLock > 0 && (Basic_Active() || idlePage != 0) && GUI_getKeypadLockStatus() <= 0 &&
      getBasicView() != 1 && phoneIdle() && registered && lockKey == Keypad_LastKeyMs()) {
    if (++lockCount >= autoLock) {
      lockCount = 0;
      GUI_LockKeypad(1);
    }
  } else {
    lockCount = 0;
    lockKey = Keypad_LastKeyMs();
  }
  GUI_BatteryTimer();
  bool repaint = false;
  const int fired = GUI_LongPressTimer(0, 0);
  switch (fired) {
    case 1:
      powerOff();
      break;
    case 3:
      toggleVibrate();
      break;
    case 4:
    case 5:
    case 6:
    case 7:
    case 8:
    case 9:
    case 10:
    case 11:
    case 12:
    case 13:
      if (Basic_Active() && SIG3_getRegisterOk() > 0 && phoneIdle()) {
        char name[16];
        std::snprintf(name, sizeof name, "SPDIAL%d", 100 + fired - 4);
        SK_handleEvent(name, nullptr);
      }
      break;
    case 2:
      if (Basic_Active() && (phoneIdle() || SIG3_getRegisterOk() <= 0) &&
          GUI_getKeypadLockStatus() <= 0) {
        SK_handleEvent("TIMEOUT", nullptr);
        GUI_LockKeypad(1);
      }
      break;
    default:
      break;
  }
  if (Status_CountDown()) repaint = true;
  if (gExternalCard && GUI_IsIdleState()) {
    char* card = gExternalCard;
    gExternalCard = nullptr;
    DxXml_HandleExecute(card, 0);
    GUI_free(card);
  }
  if (Keypad_RelockSecond()) GUI_LockKeypad(1);
  // The clock turns over each minute.
  time_t now = time(nullptr);
  static time_t lastMinute = 0;
  if (now / 60 != lastMinute) {
    lastMinute = now / 60;
    repaint = true;
  }
  if (repaint && Basic_InFront()) paint(gState);
  GUI_SaveAudioSetting(0);
  GUI_TraceMark(2, 2);
}

int GUI_TaskHandle(int code, void* payload, const FifoMsg* named) {
  Basic_SyncEngineState();
  if (Basic_VibrationFilter(code, payload)) return 0;
  const char* text = named && named->count > 0 ? reinterpret_cast<const char*>(named->words) : "";
  switch (code) {
    case 34:
    case 35:
    case 36:
      GUI_TaskKeyPath(code, static_cast<int>(reinterpret_cast<uintptr_t>(payload)));
      break;
    case 37:
      // The engine's layers count their card timers and animate on it too.
      GUI_HandleMessage(code, payload);
      GUI_OneSecondWork();
      break;
    case 44:
      GUI_HandleMessage(code, payload);
      break;
    case 50: {
      // The idle screen is painted past the engine: when the engine has
      // drawn the background or list layers of its own idle cards over it,
      // it is painted again (the overlay redraw this asks for leaves it).
      const bool over = GUI_RedrawMarked(0) || GUI_RedrawMarked(3);
      GUI_HandleMessage(code, payload);
      if (over && gOwnScreen && Basic_InFront() && gState.screen == BASIC_IDLE) paint(gState);
      break;
    }
    case 55:
      GUI_SetLcdState(0);
      break;
    case 59:
      if (text[0]) Basic_ShowPrompt(text, 3);
      break;
    case 62:
      loadLanguage();
      loadFont();
      SK_handleEvent("SK_GUIREFRESH", nullptr);
      updateicon();
      break;
    case 90:
      GUI_BluetoothSettingsChanged();
      updateicon();
      break;
    case 63:
      if (named) statusPrompt(named);
      break;
    case 64:
      Basic_ShowPrompt(phrase(PH_DHCP_ADDRESS_RELEASED, "DHCP Address Released").c_str(), 3);
      break;
    case 65:
      updateicon();
      break;
    case 66:
      handleCardFile(text);
      break;
    case 67:
      batteryReading(text);
      break;
    case GUI_MSG_MINIMIZE_MIDLET:
      minimizeMidletApp();
      break;
    case GUI_MSG_PTT_HELD:
      GUI_HandleMessage(GUIMSG_KEY_DOWN, payload);
      break;
    case 70:
      // The rest of the batch is freed unhandled; charging mode takes over.
      if (GUI_BluetoothState() == 1) {
        bt_client_terminate();
        gBtStarted = false;
      }
      gHandOver = true;
      return 1;
    default:
      // 69: a finished picture or icon download, for the XML services; a
      // pushed object goes to the push handler's hook.
      if (code <= 50 || code == 69 || code == XMLMSG_PUSHED_OBJECT)
        GUI_HandleMessage(code, payload);
      else
        Basic_HandleQueueCode(code, text, named);
      break;
  }
  return 0;
}

void Basic_Start(void) {
  if (init_shstruct(1, 271292, 1, 1, 0) != 1) {
    syslog(LOG_ERR, "Reinit GUI shm\n");
    rm_shstruct(1, 271292, 1, 1, 0);
    init_shstruct(1, 271292, 1, 1, 0);
  }
  GUI_initGGuiVarStruct();
  gDir_initVarStruct(1);
  if (init_shstruct(3, 2112, 3, 1, 0) != 1) {
    syslog(LOG_ERR, "Reinit AUDIO shm\n");
    rm_shstruct(3, 2112, 3, 1, 0);
    init_shstruct(3, 2112, 3, 1, 0);
  }
  initGVRTQVarStruct();
  gHeadsetCheck = 10;
  const uint8_t zero = 0;
  setGGuiVarVal(1, 1, &zero);
  // The status LED shows the charge state from the start.
  if (IsBatteryChargerConeccted() > 0) {
    const int status = getChargingStatus();
    if (status == 7) {
      LED_Set_Status_Color(2, 1, 0, 0);
      GUI_SetChargingMode(1);
    } else {
      LED_Set_Status_Color(2, status == 2 ? 1 : 0, status == 2 ? 1 : 2, 0);
    }
  }
  DxXml_RegisterHooks();
  GUI_SetTickThreadRegistrar(GUI_RegisterThread);
  GUI_Init();
  Basic_Create();
  callLogsAppInit();
  loadLanguage();
  loadFont();
  GUI_SetEngineReady(1);
  KeypadHooks hooks{};
  hooks.postKey = postKey;
  hooks.postRequest = postRequestFromThread;
  hooks.keyLockIcon = iconHook;
  hooks.keypadLocked = lockedHook;
  hooks.echoAllowed = echoAllowed;
  hooks.keyToneAllowed = keyToneAllowed;
  hooks.javaTakesKey = GUI_JavaKeyFilter;
  hooks.screen = keyScreen;
  hooks.phoneIdle = idleHook;
  hooks.unlockReset = Basic_ResetUnlock;
  hooks.pttCallActive = GUI_PttCallActive;
  hooks.pttLockedHoldCount = GUI_PttLockedHoldCount;
  hooks.pttLockedHeld = GUI_PttLockedHeld;
  hooks.pttHoldHint = GUI_PttHoldHint;
  Keypad_SetHooks(&hooks);
  GUI_SetMidletDisplayQuery([]() { return GUI_JavaDisplayMode() == 3 ? 1 : 0; });
  gScannerReady = bcGetTFS() == 1;
  if (gScannerReady) GUI_SetScannerModeHook(scannerMode);
  GUI_SetBrightnessHooks(setLcdBrightness, getLcdBrightness);
  GUI_AddStatusMessage(PH_INITIALIZED, nullptr);
}

void GUI_TaskActivationReset(void) {
  gAutoTest = GUI_FileExists("/etc/auto.txt") || GUI_FileExists("/root/auto.txt");
  GUI_CreateMarkerFile(GUI_STAT_PATH);
  GUI_RemoveFile(GUI_CHGSTAT_PATH);
  GUI_ResetLongPressTimers();
  GUI_FreeDigitBuffers();
  GUI_SetPttHoldMark(0);
  GUI_FreeExternalCard();
  DNS_CacheReset();
}

int GUI_AutoTestFlag(void) {
  return gAutoTest ? 1 : 0;
}

void* GUI_Task(void*) {
  GUI_RegisterThread("GUI");
  // The watchdog ends a GUI task that waits 10 s; security-daemon requests stop before.
  SecReqTimeLimit secdLimit(kSecReqGuiLimitMs);
  {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    gStartMs = static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
  }
  bool fromCharging = false;
  for (;;) {
    if (GUI_QueueOwner() != GUI_OWNER_GUI) {
      GUI_WaitQueueOwner(GUI_OWNER_GUI);
      fromCharging = true;
    }
    syslog(LOG_ERR, "GUI_Task running ..");
    GUI_TaskActivationReset();
    GUI_StartNamedQueue();
    if (fromCharging) {
      // Charging mode was left with the power key.
      fromCharging = false;
      SendPowerOnKeyEventToInit();
      GUI_DrawImage("startup.png", 0, 0, 0);
      sleep(1);
    }
    GUI_PostRequest(GUI_CurrentApp(),
                    hs::ui::Request(hs::ui::APP_REQUEST, "&amp;target=basic").c_str(), nullptr,
                    nullptr, nullptr);
    postStartupCard();
    updateicon();
    if (!gRegDomainDone) {
      gRegDomainDone = true;
      setRegulatoryDomain();
    }
    const bool loginFirst = promptLoginNeeded();
    if (!loginFirst) wlanAPI_global_wlan_disable(0);
    SK_handleEvent("SK_GUIREFRESH", nullptr);
    SK_handleEvent("STOP_RX", nullptr);
    SK_handleEvent("STOP_TX", nullptr);
    checkHeadsetState(1);
    if (!gBtStarted) {
      gBtStarted = true;
      if (!GUI_BluetoothInit() && GUI_BluetoothState() != 3) gBtRetry = 5;
    }
    GUI_StartTickTasks();
    GUI_StartTicker('%');
    if (GUI_SyslogDiagnostics() == 1) showDiagnostics();
    if (loginFirst) sendQueueWord(GUI_Queue(), 83, 0);
    syslog(LOG_ERR, "GUI_Task start listening ..");
    gHandOver = false;
    while (!gHandOver) GUI_RunBatch(GUI_TaskHandle);
    GUI_SetQueueOwner(GUI_OWNER_CHARGING);
  }
  return nullptr;
}

}  // extern "C"
