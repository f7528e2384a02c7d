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

#include "basic_state.h"
#include "hs/bytes.h"
#include "hs/path.h"
#include "lib5347/audio.h"
#include "lib5347/callstate.h"
#include "lib5347/evmgr.h"
#include "lib5347/gui.h"
#include "lib5347/gui_msg.h"
#include "lib5347/init.h"
#include "lib5347/settings.h"
#include "lib5347/shrec.h"
#include "lib5347/signalling.h"
#include "lib5347/status.h"
#include "libbtapi/bt_api.h"
#include "libwlan/wlan_api.h"
#include "ui/battery.h"
#include "ui/engine_standin.h"
#include "ui/fontdrv.h"
#include "ui/keypad.h"
#include "ui/keypad_charts.h"
#include "ui/runtime.h"
#include "ui/surface.h"

namespace hs::ui::basic {
namespace {

State gState;
std::atomic<bool> gKeyLockIcon{false};
std::atomic<int> gUnlockState{0};
constexpr size_t kCardFileMax = 8191;
bool gHandOver = false;
bool gBtStarted = false;
// Seconds to the next Bluetooth client start after a failed one.
int gBtRetry = 0;
// The user's default path waiting to be saved (255 none) and its countdown.
int gPendingPath = 255;
int gSaveCountdown = 0;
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
  char* copy = static_cast<char*>(GUI_malloc(std::strlen(text) + 1));
  if (!copy) return;
  std::memcpy(copy, text, std::strlen(text) + 1);
  if (sendQueueMsg(GUI_Queue(), 44, copy) != 0) GUI_free(copy);
}

int lockedHook() {
  return GUI_getKeypadLockStatus() > 0 ? 1 : 0;
}
int iconHook() {
  return gKeyLockIcon ? 1 : 0;
}

void showScreen(int screen) {
  gState.screen = screen;
  paint(gState);
}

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

// Readings are asked for at the level's check interval (every second while
// the filter starts up).
void batteryTimer() {
  static int countdown = 0;
  if (--countdown > 0) return;
  const int level = GUI_CurrentBatteryLevel();
  if (GUI_BatteryFilterState() == BAT_INIT)
    countdown = 1;
  else if (level < 0 || level > 5)
    countdown = 60;
  else
    countdown = level <= 1 ? 60 : 300;
  AUD_MT_GetBatteryLevel();
}

// The power key held for three seconds.
void powerOff() {
  const int32_t words[2] = {4, 0};
  sendEventToEvMgr(1, 2, words, 1);
  GUI_DrawImage("shutdown.png", 0, 0, 0);
  GUI_SetDisplayFrozen(1);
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
  GUI_LoadDictionary("ISO-8859-1");
  GUI_LoadKeypadCharts();
}

// The speaker key acts when held (its first repeat) or on a release; a
// quick tap only shows the hint.
void speakerKey(int type) {
  static int repeats = 0;
  if (type != GUIMSG_KEY_REPEAT) {
    const bool held = repeats > 0;
    repeats = 0;
    if (type != GUIMSG_KEY_UP || held) return;
    Basic_ShowPrompt(GUI_IsSpeakerOn() ? phrase(6133, "Press and Hold to Deactivate").c_str()
                                       : phrase(6134, "Press and Hold to Activate").c_str(),
                     3);
    updateicon();
    return;
  }
  if (++repeats != 1) return;
  UISettings ui{};
  const bool disabled =
      getUISettings(&ui) == 1 && hs::ByteReader(reinterpret_cast<const uint8_t*>(&ui), sizeof ui)
                                         .i32leAt(l5347::ui::speakerDisabled.offset) != 0;
  if (GUI_HeadsetPlugged()) {
    // The audio-path selection card belongs to the deck engine.
    GUI_HandleMessage(GUIMSG_KEY_REPEAT,
                      reinterpret_cast<void*>(static_cast<uintptr_t>(KEY_SPEAKER)));
    return;
  }
  if (disabled) {
    Basic_ShowPrompt(phrase(145, "Key Is Not Active").c_str(), 3);
    return;
  }
  if (getCurrentCallState() == 4) return;
  if (AUD_getAudioPath() != 2) {
    AUD_setAudioPath(2);
    GUI_SetAudioIcon(2);
    gState.prompt[0] = 0;
    Basic_ShowPrompt(phrase(6012, "Speaker Enabled").c_str(), 3);
    if (phoneIdle()) AUD_FullBattery_Start();
  } else {
    GUI_AudioPathToHandset();
    GUI_SetAudioIcon(0);
    Basic_ShowPrompt(phrase(6011, "Speaker Disabled").c_str(), 3);
  }
  updateicon();
}

void statusPrompt(const FifoMsg* m) {
  hs::ByteReader r(reinterpret_cast<const uint8_t*>(m->words), 4u * m->count);
  if (!r.has(0, GUI_STATUS_PROMPT_SIZE)) return;
  const int duration = r.u16leAt(2);
  char text[GUI_STATUS_PROMPT_TEXT + 1] = {0};
  std::memcpy(text, r.data() + 12, GUI_STATUS_PROMPT_TEXT);
  Basic_ShowPrompt(text, duration ? duration : 3);
}

}  // namespace
}  // namespace hs::ui::basic

using namespace hs::ui::basic;

extern "C" {

void Basic_ShowPhrase(int id) {
  Basic_ShowPrompt(phrase(id, "").c_str(), 3);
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

int GUI_IsSpeakerOn(void) {
  const int path = AUD_getAudioPath();
  return path == 2 || path == 6;
}

void GUI_AudioPathToHandset(void) {
  AUD_setAudioPath(GUI_HeadsetPlugged() ? 1 : 0);
}

void GUI_SetAudioIcon(int path) {
  if (path == 0 || path == 2) {
    gPendingPath = path;
    gSaveCountdown = 5;
  }
}

void GUI_SaveAudioSetting(int force) {
  if (gSaveCountdown <= 0) return;
  if (!force && !(phoneIdle() && Basic_Screen() == BASIC_IDLE)) {
    gSaveCountdown = 5;
    return;
  }
  if (!force && --gSaveCountdown > 0) return;
  gSaveCountdown = 0;
  GlobalModeSettings gm{};
  if (gPendingPath != 255 && getGlobalModeSettings(&gm) == 1) {
    hs::ByteWriter w(&gm, sizeof gm);
    hs::ByteReader r(reinterpret_cast<const uint8_t*>(&gm), sizeof gm);
    if (r.u8At(l5347::gmode::startupAudioPath.offset) != gPendingPath) {
      w.u8At(l5347::gmode::startupAudioPath.offset, static_cast<uint8_t>(gPendingPath));
      setGlobalModeSettings(&gm);
    }
  }
  gPendingPath = 255;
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
int Basic_UnlockState(void) {
  return gUnlockState;
}
const char* Basic_PromptText(void) {
  return gState.prompt;
}

void Basic_ShowPrompt(const char* text, int duration) {
  setText(gState.prompt, sizeof gState.prompt, text ? text : "");
  gState.promptSeconds = duration;
  paint(gState);
}

void updateicon(void) {
  State& st = gState;
  const int level = GUI_CurrentBatteryLevel();
  const int charger = GUI_ExternalPower() || IsBatteryChargerConeccted() > 0;
  int frames = 1;
  GUI_BatteryIconName(charger, charger ? getChargingStatus() : 0, level, st.batteryIcon,
                      sizeof st.batteryIcon, &frames);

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
  if (GUI_getMuteStatus() > 0) setText(st.audioIcon, sizeof st.audioIcon, "icon_mute.png");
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
  const bool lockIcon =
      GUI_getKeypadLockStatus() > 0 && (phoneIdle() || !st.registered) && (view == 0 || view == 2);
  gKeyLockIcon = lockIcon;
  setText(st.lockIcon, sizeof st.lockIcon, lockIcon ? "icon_key_lock.png" : "");
  setText(st.background, sizeof st.background, st.registered ? "homepage.png" : "home_pre_reg.png");
  if (lockIcon) {
    if (st.screen == BASIC_IDLE) st.screen = BASIC_KEYUNLOCK;
    if (gUnlockState != 2) gUnlockState = 0;
  } else {
    st.screen = BASIC_IDLE;
    gUnlockState = 0;
  }
  paint(st);
}

int GUI_LockKeypad(int lock) {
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
  if (!std::strcmp(request, "card=keyunlockconfirm")) {
    gUnlockState = 2;
    showScreen(BASIC_KEYUNLOCK_CONFIRM);
    return 1;
  }
  if (!std::strcmp(request, "card=keyunlock")) {
    gUnlockState = 0;
    showScreen(BASIC_KEYUNLOCK);
    return 1;
  }
  if (!std::strncmp(request, "card=idle", 9) || !std::strncmp(request, "card=init", 9)) {
    updateicon();
    return 1;
  }
  return 0;
}

int GUI_TaskKeyPath(int type, int key) {
  const bool press = type == GUIMSG_KEY_DOWN, release = type == GUIMSG_KEY_UP;
  if (key == KEY_SPEAKER && (GUI_getKeypadLockStatus() <= 0 || !phoneIdle())) {
    speakerKey(type);
    return 1;
  }
  const int state = gUnlockState;
  if (state == 1 || state == 2) {
    if (release) {
      if (state == 1 && key == KEY_SOFT2) {
        Basic_HandleRequest("card=keyunlockconfirm");
      } else if (state == 1) {
        gUnlockState = 0;
        Basic_ShowPrompt(phrase(5687, "Press Unlock").c_str(), 3);
      } else if (key == KEY_SOFT1) {
        gUnlockState = 0;
        Basic_HandleRequest("event=KEYPAD_CONFIRM");
      } else {
        Basic_HandleRequest("card=keyunlock");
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
  // Dimming after a quiet spell (the screen-saver timeout when registered and
  // 1 to 120 seconds, else 120; above 120 never); a dimmed display goes off
  // after 10 seconds.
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
  if (saver <= 120 && GUI_LcdState() == 0 && nowMs - lastKey > timeout * 1000LL &&
      !(registered && getCurrentCallState() == 4))
    GUI_SetLcdState(1);
  // Auto keypad lock while idle on the basic screen.
  const int autoLock = haveGm ? g.u16leAt(l5347::gmode::keypadLockTimeout.offset) : 0;
  static int lockCount = 0;
  static int64_t lockKey = 0;
  if (autoLock > 0 && GUI_getKeypadLockStatus() <= 0 && getBasicView() != 1 && phoneIdle() &&
      registered && lockKey == Keypad_LastKeyMs()) {
    if (++lockCount >= autoLock) {
      lockCount = 0;
      GUI_LockKeypad(1);
    }
  } else {
    lockCount = 0;
    lockKey = Keypad_LastKeyMs();
  }
  if (gBtRetry > 0 && --gBtRetry == 0 && !GUI_BluetoothInit()) gBtRetry = 5;
  batteryTimer();
  bool repaint = false;
  switch (GUI_LongPressTimer(0, 0)) {
    case 1:
      powerOff();
      break;
    case 2:
      if ((phoneIdle() || SIG3_getRegisterOk() <= 0) && GUI_getKeypadLockStatus() <= 0) {
        SK_handleEvent("TIMEOUT", nullptr);
        GUI_LockKeypad(1);
      }
      break;
    default:
      break;
  }
  if (gState.promptSeconds > 0 && --gState.promptSeconds == 0) {
    gState.prompt[0] = 0;
    repaint = true;
  }
  // The clock turns over each minute.
  time_t now = time(nullptr);
  static time_t lastMinute = 0;
  if (now / 60 != lastMinute) {
    lastMinute = now / 60;
    repaint = true;
  }
  if (repaint) paint(gState);
  GUI_SaveAudioSetting(0);
  GUI_TraceMark(2, 2);
}

int GUI_TaskHandle(int code, void* payload, const FifoMsg* named) {
  const char* text = named && named->count > 0 ? reinterpret_cast<const char*>(named->words) : "";
  switch (code) {
    case 34:
    case 35:
    case 36:
      GUI_TaskKeyPath(code, static_cast<int>(reinterpret_cast<uintptr_t>(payload)));
      break;
    case 37:
      GUI_OneSecondWork();
      break;
    case 44:
      if (payload) {
        Basic_HandleRequest(static_cast<const char*>(payload));
        GUI_free(payload);
      }
      break;
    case 52:
      Basic_HandleRequest(text);
      break;
    case 55:
      GUI_SetLcdState(0);
      break;
    case 59:
      if (text[0]) Basic_ShowPrompt(text, 3);
      break;
    case 62:
      loadLanguage();
      if (FNT_LoadFonts(FNT_INSTALLED_FONT, 0) != 0) FNT_LoadFonts(FNT_DEFAULT_FONT, 0);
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
      Basic_ShowPrompt(phrase(500, "DHCP Address Released").c_str(), 3);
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
    case 70:
      // The rest of the batch is freed unhandled; charging mode takes over.
      if (GUI_BluetoothState() == 1) {
        bt_client_terminate();
        gBtStarted = false;
      }
      gHandOver = true;
      return 1;
    default:
      // 69: a finished picture or icon download, for the XML services.
      if (code <= 50 || code == 69) GUI_HandleMessage(code, payload);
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
  if (init_shstruct(3, 2112, 3, 1, 0) != 1) {
    syslog(LOG_ERR, "Reinit AUDIO shm\n");
    rm_shstruct(3, 2112, 3, 1, 0);
    init_shstruct(3, 2112, 3, 1, 0);
  }
  initGVRTQVarStruct();
  GUI_Init();
  loadLanguage();
  GUI_SetEngineReady(1);
  KeypadHooks hooks{postKey, postRequestFromThread, iconHook, lockedHook, nullptr};
  Keypad_SetHooks(&hooks);
  GUI_AddStatusMessage(481, nullptr);
}

void* GUI_Task(void*) {
  GUI_RegisterThread("GUI");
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
    GUI_CreateMarkerFile(GUI_STAT_PATH);
    GUI_RemoveFile(GUI_CHGSTAT_PATH);
    GUI_ResetLongPressTimers();
    GUI_StartNamedQueue();
    if (fromCharging) {
      // Charging mode was left with the power key.
      fromCharging = false;
      SendPowerOnKeyEventToInit();
      GUI_DrawImage("startup.png", 0, 0, 0);
      sleep(1);
    }
    updateicon();
    SK_handleEvent("SK_GUIREFRESH", nullptr);
    if (!gBtStarted) {
      gBtStarted = true;
      if (!GUI_BluetoothInit() && GUI_BluetoothState() != 3) gBtRetry = 5;
    }
    GUI_StartTickTasks();
    GUI_StartTicker('%');
    syslog(LOG_ERR, "GUI_Task start listening ..");
    gHandOver = false;
    while (!gHandOver) GUI_RunBatch(GUI_TaskHandle);
    GUI_SetQueueOwner(GUI_OWNER_CHARGING);
  }
  return nullptr;
}

}  // extern "C"
