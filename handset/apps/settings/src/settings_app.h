// Inside the settings application: its state record, the answer builder and
// the operations every screen shares.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "apps/netd.h"
#include "apps/secglue.h"
#include "apps/settings.h"
#include "apps/snapshot.h"
#include "lib5347/profiles.h"
#include "lib5347/settings.h"
#include "lib5347/status.h"
#include "ui/appmgr.h"
#include "ui/card_elements.h"
#include "ui/deck_cards.h"
#include "ui/dict.h"
#include "ui/listview.h"
#include "ui/services.h"
#include "wlanctl/wlanctl.h"

namespace hs::settings {

// Cards are named through the decks' generated references.
namespace deck = hs::ui::cards::settings;

constexpr size_t kAnswerMax = 8000;
constexpr size_t kValueText = 400;
constexpr int kProfiles = 4;

// Screens (the screen field).
enum Screen : uint8_t {
  kMainMenu = 2,
  kRings = 3,
  kVolumeMenu = 4,
  kBrightness = 5,
  kHomePage = 6,
  kBackImage = 7,
  kRingStatus = 8,
  kRingType = 9,
  kRingApply = 10,
  kRingVol = 11,
  kAutoLock = 12,
  kNetCfg = 13,
  kWlanCfg = 14,
  kStatus = 15,
  kStatusMsg = 16,
  kNetStat = 17,
  kCallStat = 18,
  kModelInfo = 19,
  kFirmVer = 20,
  kDebugs = 21,
  kProfileMenu = 23,
  kDevConfig = 25,
  kDevDvx = 26,
  kDevUi = 33,
  kSecConfig = 34,
  kLscUpdate = 36,
  kTrustList = 37,
  kCtlFile = 38,
  kUsbConfig = 39,
  kSystemMenu = 40,
  kWavelink = 41,
  kPhoneSet = 42,
  kSoundSet = 43,
  kDisplaySet = 44,
  kKeypadSet = 45,
  kBluetooth = 46,
  kDevList = 47,
  kScan = 48,
  kPairing = 49,
  kNetInput = 50,
  kWlanInput = 51,
  kWepInput = 53,
  kNameInput = 54,
  kUsbInput = 55,
  kWavelinkInput = 56,
  kSurvey = 57,
  kSurveyDetail = 58,
  kRoam = 59,
  kDiag = 60,
  kKeyDiag = 61,
  kAudioDiag = 62,
  kScanDiag = 63,
  kListSelect = 64
};

// One editable field of a screen's table.
struct FieldRow {
  uint16_t tag;
  const char* name;
  const char* keys;  // key-set name, or null
  uint32_t flags;
  int max;
  std::string value;  // at most 63 bytes
};
enum FieldFlag : uint32_t {
  kYesNo = 0x1,
  kReadOnly = 0x2,
  kDhcpAddr = 0x4,
  kLetters = 0x8,
  kLetters2 = 0x10,
  kTftpAddr = 0x20,
  kDnsAddr = 0x40,
  kHexEntry = 0x80,
  kMasked = 0x100
};

struct BtDevice {
  uint32_t id = 0;
  uint8_t addr[8] = {};
  std::string name;
  uint32_t cod = 0;
  std::string friendly;
};

struct State {
  uint8_t screen = 0;
  bool keep = false;
  GuiApp* app = nullptr;
  bool open = false;  // the request buffer is held (between APP_INIT and APP_EXIT)
  bool unlocked = false;
  bool active = false;
  bool suspended = false;
  bool releasePending = false;
  bool australia = false;
  bool automation = false;
  int listPage = 0;
  int listState = 0;
  int selRow = 0;
  int diagMode = 0;
  bool scannerHeld = false;  // the scanner test triggered a scan
  int savedBrightness = -1;
  int volType = 255;
  bool directStats = false;
  bool authFailMark = false;

  // WLAN profiles.
  WlanProfile profiles[kProfiles] = {};
  char names[kProfiles][PROFILE_NAME_SIZE + 1] = {};  // 64 bytes, terminated
  uint8_t enabledAtMenu[kProfiles] = {};
  int editIndex = 0;
  int activeAtMenu = 0;
  int wepKeyIndex = 0;
  bool akm = false;
  std::atomic<bool> promptCredentials{false};
  std::atomic<bool> wlanReenable{false};

  // Wavelink copies.
  WavelinkSettings wavelinkBase = {};

  // Network screens.
  std::vector<FieldRow> netRows, usbRows, wvRows, wlanRows;
  bool reload = true;
  bool unsaved = false;
  bool shift = false;
  int ecfg = 0;
  int dhcpRelease = 0;
  int dhcpReleaseAtMenu = 0;

  // Security.
  std::string micStatus, lscStatus;
  bool micRunning = false;
  int lscState = 0;

  // Sound.
  int curLine = 0;
  int selTone = 0;
  bool apply[7] = {};
  bool perLine = false;
  int volAtEntry = 0;
  int volAdjusted = 0;
  bool volumeScreen = false;
  bool ringTypeFlag = false;
  int autoLockSel = -1;
  int backChoice = 0;

  // Statistics.
  uint32_t netCounters[44] = {};
  uint32_t netBase[44] = {};
  std::string netPairs[14];
  std::string netPairBase[14];
  uint32_t pairA[14] = {}, pairB[14] = {}, pairBaseA[14] = {}, pairBaseB[14] = {};
  // Transmit-power reads to make before the one the WLAN information shows.
  std::atomic<int> txPowerReads{0};

  // Survey.
  int surveyMode = 1;
  bool surveyRunning = false;
  int surveySel = 0;
  char lastDiagKey = 0;
};

State& state();
// The WLAN adapter of "wlan0" the survey screens ask (made on first use).
WL_HANDLE wlanAdapter();
// The snapshot's copies and the working copies, by the names the screens use.
struct SnapRefs {
  VRTQSettings& vrtq;
  UISettings& ui;
  URLSettings& url;
  GlobalModeSettings& gmode;
  USBSettings& usb;
  MiscSettings& misc;
  BluetoothSettings& bt;
  StatusInfo& status;
  NetworkProfile& netProfile;
  WlanProfile& editProfile;
  char (&editProfileName)[PROFILE_NAME_SIZE + 1];
  WavelinkSettings& wavelink;
  int& shownProfile;
};
SnapRefs& snap();

// Harness hooks: what the application posts and shows, in order.
struct Capture {
  std::vector<std::string> posts;     // request strings
  std::vector<std::string> statuses;  // status-line texts (refusals, notices)
  std::vector<std::string> logs;      // log lines of the application
};
Capture* capture();
// Held while a capture is written or read (callbacks post from their threads).
std::mutex& captureMutex();
void setCapture(Capture* c);

// The answer builder: constant parts as they are, data through the request
// protection. An answer past kAnswerMax is not posted.
class Answer {
 public:
  explicit Answer(const char* head) : text_(head) {}
  // A request for card, then the constant pairs rest ("&amp;name=value...").
  explicit Answer(const hs::ui::cards::CardRef& card, const char* rest = "") : text_(card.request) {
    text_.append(rest);
  }
  Answer& raw(std::string_view s) {
    text_.append(s);
    return *this;
  }
  // "&amp;name=" and the value protected.
  Answer& val(const char* name, std::string_view value);
  Answer& num(const char* name, long value);
  // "&amp;" + printf of a constant format with numbers and constant texts only.
  Answer& fmt(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // Appends a protected value to the text (no separator).
  Answer& data(std::string_view value);
  const std::string& str() const { return text_; }
  size_t size() const { return text_.size(); }

 private:
  std::string text_;
};

// Rows a card always has but a screen did not fill: empty values, and the
// row hidden when hide names the card's hide parameter.
void padRows(Answer& a, int from, int to, std::initializer_list<const char*> names,
             const char* hide = nullptr);

// Posting.
void post(const std::string& text);
void post(const Answer& a);
void postCard(const hs::ui::cards::CardRef& card, const char* rest = "");  // "card=<card><rest>"
void postEvent(const char* pairs);
void postAppRelease();
void refuse(int phrase);  // status-line phrase (level 3, kind 0x60001)
void statusText(int level, int kind, const std::string& text);
// The Bluetooth inquiry no longer runs (its flag cleared).
void btInquiryStopped();
// The ring-tone lines (screen 10) and the volume slider (11) drawn again.
int redrawRingApply(State& st);
int redrawRingVolume(State& st);
// A status item of its own kind (its precedence on the prompt line), for 3 s.
void statusItemText(int kind, const std::string& text);
// Stops a scan the scanner test started, when it holds the scanner.
void releaseScanner(State& st);
void logLine(int priority, const char* format, ...) __attribute__((format(printf, 2, 3)));
void notifyRefresh();  // GUI message 65

std::string phrase(int id);
std::string phraseFmt(int id, const char* arg);  // formatPhrase
std::string phraseFmtInt(int id, long value);    // a format with one number
std::string phrasePair(int outer, int inner);    // formatPhrasePair
std::string lockIcon();                          // settingsLockIcon
std::string utf8(const char* text, size_t max = 256);
// Cuts a UTF-8 text to at most max bytes at a character boundary.
std::string cutUtf8(std::string_view s, size_t max);
// The SSID of the status record's active profile, or "".
std::string activeProfileSsid();

// Parameters.
bool hasParam(Dict* d, const char* name);
bool parseIndex(const char* text, int limit, int* out);  // 0..limit-1, decimal

void menuPosStep();
int uiAccess();  // GUI_GetUISetting
int profileLock(int index);

// Screens by handler name (called from other screens and APP_RESUME).
using Handler = int (*)(State&, Dict*);
int drawScreen(State& st, const char* event);
int runEvent(State& st, const char* event, Dict* extra = nullptr);

// Option tables.
struct Option {
  int32_t value;
  const char* label;
};
const Option* optionTable(const char* name);
int optionIndex(const Option* t, int32_t value);
const char* optionLabel(const Option* t, int32_t value);

// Profile helpers.
void readProfiles(State& st);
void loadEditCopy(State& st);
void storeEditCopy(State& st);
void saveWlanProfile(State& st, int index, bool fromList);
std::string profileTitle(State& st, int index);
void wipeProfiles(State& st);

// Field tables.
void initFieldTables(State& st);
FieldRow* findRow(std::vector<FieldRow>& rows, const char* name);
void fillRow(FieldRow& row);
void refillNetRows(State& st);

// A host-order address as the store's address fields hold it (network order).
inline uint32_t htonlish(uint32_t h) {
  return __builtin_bswap32(h);
}

bool isDottedQuad(const char* text);
bool isContiguousMask(uint32_t hostOrderMask);
uint32_t dottedToHost(const char* text);  // 0 for an invalid text

// Volume helpers shared by the two applications.
int volumeMax(int type);
const char* volumeBackImage(int type);
int volumeNamePhrase(int type);
int readVolume(const GlobalModeSettings& g, int type);
void writeVolume(GlobalModeSettings& g, int type, int v);
void applyVolume(int type, int volume);
std::string levelText(int type, int volume);
int minRingVolume();

// Bluetooth state for the volume application.
int btSpeakerVolume();
void btSetSpeakerVolume(int v);
uint32_t btConnectedLink();
std::string btConnectedName();
void btStoreVolume();
void btAppExit(State& st);
void btResetForTests();

// The event table.
struct EventEntry {
  const char* name;
  Handler handler;
};
extern const EventEntry kEventTable[];

// Handlers (one per table name).
#define SETTINGS_HANDLER(n) int on_##n(State& st, Dict* d)
// The settings events in the order the event table keeps, each with its
// handler (two events share the scan's).
// clang-format off
#define SETTINGS_EVENTS(X) \
  X(APP_EXIT, APP_EXIT) \
  X(APP_INIT, APP_INIT) \
  X(APP_SUSPEND, APP_SUSPEND) \
  X(APP_RESUME, APP_RESUME) \
  X(SETTINGS, SETTINGS) \
  X(NWKPROCONFIG, NWKPROCONFIG) \
  X(LISTSELECT, LISTSELECT) \
  X(DEVCONFIG, DEVCONFIG) \
  X(DEV_DVXINFO, DEV_DVXINFO) \
  X(DEV_NETINFO, DEV_NETINFO) \
  X(DEV_WLANINFO, DEV_WLANINFO) \
  X(DEV_HTTPINFO, DEV_HTTPINFO) \
  X(DEV_LOCALEINFO, DEV_LOCALEINFO) \
  X(DEV_SECINFO, DEV_SECINFO) \
  X(DEV_QOSINFO, DEV_QOSINFO) \
  X(DEV_UIINFO, DEV_UIINFO) \
  X(SECCONFIG, SECCONFIG) \
  X(CTLFILE, CTLFILE) \
  X(CTLERASE, CTLERASE) \
  X(TRUSTLIST, TRUSTLIST) \
  X(MIC_UPDATE, MIC_UPDATE) \
  X(LSC_UPDATE, LSC_UPDATE) \
  X(LSC_CANCEL, LSC_CANCEL) \
  X(LSC_SUBMIT, LSC_SUBMIT) \
  X(USBCONFIG, USBCONFIG) \
  X(SYSTEMCFG, SYSTEMCFG) \
  X(WVLNKCFG, WVLNKCFG) \
  X(PHONESET, PHONESET) \
  X(SOUND_SET, SOUND_SET) \
  X(DISPLAY_SET, DISPLAY_SET) \
  X(KEYPAD_SET, KEYPAD_SET) \
  X(BT_SET, BT_SET) \
  X(BT_DEVLIST, BT_DEVLIST) \
  X(BT_SCAN, BT_SCAN) \
  X(STOPSCAN, STOPSCAN) \
  X(PAIR, PAIR) \
  X(UNPAIR, UNPAIR) \
  X(SEL_DEV, SEL_DEV) \
  X(CANCEL_KEY, BT_SCAN) \
  X(SUBMIT_KEY, SUBMIT_KEY) \
  X(SUBMIT_NAME, SUBMIT_NAME) \
  X(CANCEL_PAIR, BT_SCAN) \
  X(PAIR_FAIL, PAIR_FAIL) \
  X(PAIR_DONE, PAIR_DONE) \
  X(CONF_UNPAIR, CONF_UNPAIR) \
  X(SELECT_AP, SELECT_AP) \
  X(UPDATE_AP, UPDATE_AP) \
  X(RINGS, RINGS) \
  X(VOLUMES, VOLUMES) \
  X(DEFAULT_RING, DEFAULT_RING) \
  X(SET_RINGLINE, SET_RINGLINE) \
  X(SETCURSEL, SETCURSEL) \
  X(BRIGHTNESS, BRIGHTNESS) \
  X(HOMEPAGE, HOMEPAGE) \
  X(CUR_RINGTONE, CUR_RINGTONE) \
  X(SEL_RINGTONE, SEL_RINGTONE) \
  X(RINGVOL, RINGVOL) \
  X(NETCFG, NETCFG) \
  X(WLANCFG, WLANCFG) \
  X(STATUS, STATUS) \
  X(STATUSMSG, STATUSMSG) \
  X(NETSTAT, NETSTAT) \
  X(CALLSTAT, CALLSTAT) \
  X(FIRMVER, FIRMVER) \
  X(DEBUGS, DEBUGS) \
  X(SURVEY, SURVEY) \
  X(SURVEYDETAIL, SURVEYDETAIL) \
  X(ROAM, ROAM) \
  X(BRI_UP, BRI_UP) \
  X(BRI_DOWN, BRI_DOWN) \
  X(VOL_UP, VOL_UP) \
  X(VOL_DOWN, VOL_DOWN) \
  X(AUTO_LOCK, AUTO_LOCK) \
  X(INPUT, INPUT) \
  X(BACK, BACK) \
  X(KEY_ONHOOK, KEY_ONHOOK) \
  X(CLEAR_NETSTAT, CLEAR_NETSTAT) \
  X(CLEARSTATUS, CLEARSTATUS) \
  X(MESSAGES, MESSAGES) \
  X(NCEDIT, NCEDIT) \
  X(WLANEDIT, WLANEDIT) \
  X(USBEDIT, USBEDIT) \
  X(WVLNKEDIT, WVLNKEDIT) \
  X(CFGSAVE, CFGSAVE) \
  X(NCVALIDATE, NCVALIDATE) \
  X(WLANVALIDATE, WLANVALIDATE) \
  X(USBVALIDATE, USBVALIDATE) \
  X(WVLNKVALIDATE, WVLNKVALIDATE) \
  X(RING_SELECT, RING_SELECT) \
  X(AUTOLOCK_SELECT, AUTOLOCK_SELECT) \
  X(LIST_SELECT, LIST_SELECT) \
  X(LDK_UNLOCK, LDK_UNLOCK) \
  X(MODELINFO, MODELINFO) \
  X(LDK_DBGLOGS, LDK_DBGLOGS) \
  X(CLEAR_DBGLOGS, CLEAR_DBGLOGS) \
  X(LDK_REBOOT, LDK_REBOOT) \
  X(NVSAVE, NVSAVE) \
  X(LDK_FACTRESET, LDK_FACTRESET) \
  X(FACTRESET, FACTRESET) \
  X(ENTERPIN, ENTERPIN) \
  X(NOPIN, NOPIN) \
  X(CANCEL_PIN, CANCEL_PIN) \
  X(SUBMIT_PIN, SUBMIT_PIN) \
  X(SUBMIT_PROMPT_PIN, SUBMIT_PROMPT_PIN) \
  X(DISMISS_PROMPT_PIN, DISMISS_PROMPT_PIN) \
  X(SEL_BACKIMG, SEL_BACKIMG) \
  X(DIAG, DIAG) \
  X(KEY_DIAG, KEY_DIAG) \
  X(AUDIO_DIAG, AUDIO_DIAG) \
  X(SCAN_DIAG, SCAN_DIAG) \
  X(TRIGGER, TRIGGER) \
  X(RESETSCAN, RESETSCAN)
// clang-format on
#define SETTINGS_DECLARE(event, handler) SETTINGS_HANDLER(handler);
SETTINGS_EVENTS(SETTINGS_DECLARE)
#undef SETTINGS_DECLARE

// Pieces of BACK that other modules own.
void backFromList(State& st, bool save);
std::string ctlHashText(const SecuritySummary& summary);
void listSetValue(State& st, int list, int32_t value);
void cfgSaveWlan(State& st, Dict* d);
bool wavelinkDiffers(const State& st);
void keyDiag(State& st, const char* event);
void resetSettingsForTests();

}  // namespace hs::settings
