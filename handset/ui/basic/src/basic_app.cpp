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
#include "ui/card_elements.h"
#include "ui/deck_cards.h"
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

namespace hs::ui::basic {
namespace {
// Set when the barcode client started; without a scanner the display never
// waits on its pipes.
bool gScannerReady = false;

void scannerMode(int mode) {
  if (GUI_ScannerUpgrade() == 0) bcSetScannerMode(mode);
}
}  // namespace

State gState;
std::atomic<bool> gKeyLockIcon{false};
std::atomic<int> gUnlockState{0};

bool gHandOver = false;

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

void showDiagnostics() {
  char text[GUI_STATUS_PROMPT_TEXT] = {0};
  GUI_lookupPhraseByIndex(PH_DIAGNOSTICS_ENABLED, text);
  SendStatusPromptMsgToGui(5, 0x60000, 1, 3, 9, text[0] ? text : "Diagnostics enabled");
}

namespace {

constexpr size_t kCardFileMax = 8191;
bool gBtStarted = false;
// Seconds to the next Bluetooth client start after a failed one.
int gBtRetry = 0;
// Seconds of the one-second work until the headset jack is read again.
int gHeadsetCheck = 0;
// The user's default path waiting to be saved (255 none) and its countdown.
// Monotonic start, for dimming before the first key.
int64_t gStartMs = 0;
// The longest screen-saver time-out that dims, and the time-out otherwise.
constexpr int kIdleDimSeconds = 120;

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
  sendQueueWord(GUI_Queue(), GUIMSG_REFRESH, 0);
}

int idleHook() {
  return phoneIdle() ? 1 : 0;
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

}  // namespace

bool ownScreen() {
  return gOwnScreen;
}

namespace {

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
  sendEventToEvMgr(EVMGR_CLASS_POWER, 2, words, 1);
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

int Basic_HandleRequest(const char* request) {
  if (!request) return 0;
  if (!std::strcmp(request, "event=LDK_UNLOCK") || !std::strcmp(request, "event=KEYPAD_CONFIRM")) {
    GUI_LockKeypad(0);
    SK_handleEvent("SK_GUIREFRESH", nullptr);
    return 1;
  }
  // The screens below are the basic application's own painting again.
  if (!std::strcmp(request, hs::ui::cards::basic::keyunlockconfirm.request)) {
    gOwnScreen = true;
    gUnlockState = 2;
    showScreen(BASIC_KEYUNLOCK_CONFIRM);
    return 1;
  }
  if (!std::strcmp(request, hs::ui::cards::basic::keyunlock.request)) {
    gOwnScreen = true;
    gUnlockState = 0;
    showScreen(BASIC_KEYUNLOCK);
    return 1;
  }
  const char* idle = hs::ui::cards::basic::idle.request;
  const char* init = hs::ui::cards::basic::init.request;
  if (!std::strncmp(request, idle, std::strlen(idle)) ||
      !std::strncmp(request, init, std::strlen(init))) {
    gOwnScreen = true;
    updateicon();
    return 1;
  }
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
  const int timeout =
      registered && saver >= 1 && saver <= kIdleDimSeconds ? saver : kIdleDimSeconds;
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  const int64_t nowMs = static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
  const int64_t lastKey = Keypad_LastKeyMs() > 0 ? Keypad_LastKeyMs() : gStartMs;
  if (!vibrating && saver <= kIdleDimSeconds && GUI_LcdState() == 0 &&
      nowMs - lastKey > timeout * 1000LL && !(registered && getCurrentCallState() == 4))
    GUI_SetLcdState(1);
  outOfRangeAlert();
  if (GUI_PowerDownPending()) GUI_PowerDownOnCharger();
  if (saver <= kIdleDimSeconds) idleUrl(nowMs, lastKey);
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
    case GUIMSG_KEY_RELEASE:
    case GUIMSG_KEY_PRESS:
    case GUIMSG_KEY_REPEAT:
      GUI_TaskKeyPath(code, static_cast<int>(reinterpret_cast<uintptr_t>(payload)));
      break;
    case GUIMSG_TICK_SECOND:
      // The engine's layers count their card timers and animate on it too.
      GUI_HandleMessage(code, payload);
      GUI_OneSecondWork();
      break;
    case GUIMSG_PARAMS:
      GUI_HandleMessage(code, payload);
      break;
    case GUIMSG_REDRAW: {
      // The idle screen is painted past the engine: when the engine has
      // drawn the background or list layers of its own idle cards over it,
      // it is painted again (the overlay redraw this asks for leaves it).
      const bool over = GUI_RedrawMarked(0) || GUI_RedrawMarked(3);
      GUI_HandleMessage(code, payload);
      if (over && Basic_InFront() && gState.screen == BASIC_IDLE) paint(gState);
      break;
    }
    case GUIMSG_DISPLAY_ON:
      GUI_SetLcdState(0);
      break;
    case GUIMSG_STATUS_TEXT:
      if (text[0]) Basic_ShowPrompt(text, 3);
      break;
    case GUIMSG_LANGUAGE_CHANGED:
      loadLanguage();
      loadFont();
      SK_handleEvent("SK_GUIREFRESH", nullptr);
      updateicon();
      break;
    case GUIMSG_BLUETOOTH_SETTINGS:
      GUI_BluetoothSettingsChanged();
      updateicon();
      break;
    case GUIMSG_STATUS_PROMPT:
      if (named) statusPrompt(named);
      break;
    case GUIMSG_DHCP_RELEASED:
      Basic_ShowPrompt(phrase(PH_DHCP_ADDRESS_RELEASED, "DHCP Address Released").c_str(), 3);
      break;
    case GUIMSG_REFRESH:
      updateicon();
      break;
    case GUIMSG_CARD_FILE:
      handleCardFile(text);
      break;
    case GUIMSG_BATTERY_LEVEL:
      batteryReading(text);
      break;
    case GUIMSG_MINIMIZE_MIDLET:
      minimizeMidletApp();
      break;
    case GUIMSG_PTT_HELD:
      GUI_HandleMessage(GUIMSG_KEY_PRESS, payload);
      break;
    case GUIMSG_CHARGING_MODE:
      // The rest of the batch is freed unhandled; charging mode takes over.
      if (GUI_BluetoothState() == 1) {
        bt_client_terminate();
        gBtStarted = false;
      }
      gHandOver = true;
      return 1;
    default:
      // The engine's own messages (those that carry a word of this process:
      // a finished picture or icon download goes to the XML services, a
      // pushed object to the push handler's hook); every other code is the
      // basic application's.
      if (GUI_MessagePayload(code) == GUIMSG_PAYLOAD_POINTER)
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
  GUI_ClearCardTimerRequests();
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
    if (loginFirst) sendQueueWord(GUI_Queue(), GUIMSG_LOGIN, 0);
    syslog(LOG_ERR, "GUI_Task start listening ..");
    gHandOver = false;
    while (!gHandOver) GUI_RunBatch(GUI_TaskHandle);
    GUI_SetQueueOwner(GUI_OWNER_CHARGING);
  }
  return nullptr;
}

}  // extern "C"
