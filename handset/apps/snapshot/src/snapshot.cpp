// Taking the settings snapshot and the routines that act on it.
#include "apps/snapshot.h"

#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>

#include "hs/path.h"
#include "lib5347/audio.h"
#include "lib5347/audio_transport.h"
#include "lib5347/callstate.h"
#include "lib5347/evmgr.h"
#include "lib5347/init.h"
#include "libwlan/wlan_api.h"
#include "ui/runtime.h"
#include "ui/services.h"

namespace hs::apps {
namespace {

constexpr char kDefaultRing[] = "ring.raw";
constexpr char kCustomRing[] = "customring.raw";
constexpr int kBrightnessTries = 10;
constexpr int kDimmedBacklight = 20;

std::atomic<bool> gAutomation{false};
std::atomic<bool> gActive{false};
std::atomic<bool> gSuspended{false};

// Copies that stay empty are read as zeros, so a failed read shows nothing.
template <class Rec>
void readOrZero(Rec& r, int (*get)(Rec*), const char* what) {
  if (get(&r) != 1) {
    std::memset(&r, 0, sizeof r);
    syslog(LOG_WARNING, "settings snapshot: %s not read\n", what);
  }
}

// A profile 0 that prompts for its credentials is pushed by the login prompt.
bool promptedProfileZero(const WlanProfile& p0, const MiscSettings& misc) {
  if (l5347::get(p0, l5347::wlan::enabled) == 0) return false;
  if (l5347::get(misc, l5347::misc::promptMode) == 0) return false;
  const int mode = l5347::get(p0, l5347::wlan::securityMode);
  return mode == 3 || mode == 4 || mode == 5 || mode == 7;
}

}  // namespace

SettingsSnapshot& settingsSnapshot() {
  // ServicesSettings alone is 41868 bytes: the snapshot lives in static storage.
  static SettingsSnapshot* s = new SettingsSnapshot{};
  return *s;
}

SettingsWorkingCopies& settingsWorkingCopies() {
  static SettingsWorkingCopies* w = new SettingsWorkingCopies{};
  return *w;
}

UiTextTable& settingsUiTexts() {
  static UiTextTable t{};
  return t;
}

void clearSettingsEditProfile() {
  SettingsWorkingCopies& w = settingsWorkingCopies();
  volatile uint8_t* p = w.editProfile.bytes;
  for (size_t i = 0; i < sizeof w.editProfile.bytes; ++i) p[i] = 0;
  volatile char* n = w.editName;
  for (size_t i = 0; i < sizeof w.editName; ++i) n[i] = 0;
}

bool shownProfileActive() {
  return settingsWorkingCopies().shownProfile ==
         l5347::get(settingsSnapshot().status, l5347::status::selectedProfile);
}

}  // namespace hs::apps

using hs::apps::settingsSnapshot;
using namespace hs::apps;
using namespace hs::apps;

extern "C" {

void takeSettingsSnapshot(void) {
  hs::apps::SettingsSnapshot& s = settingsSnapshot();
  using hs::apps::readOrZero;
  readOrZero(s.network, getNetworkSettings, "network file");
  readOrZero(s.callControl, getVRTQSettings, "call control");
  readOrZero(s.ui, getUISettings, "user interface");
  readOrZero(s.url, getURLSettings, "URLs");
  readOrZero(s.globalMode, getGlobalModeSettings, "global mode");
  // Without the USB network file the group is still copied, only its
  // learned address is missing.
  if (getUSBSettings(&s.usb) != 1) syslog(LOG_INFO, "settings snapshot: no USB network file\n");
  readOrZero(s.misc, getMiscSettings, "misc");
  readOrZero(s.bluetooth, getBluetoothSettings, "Bluetooth");
  readOrZero(s.services, getServicesSettings, "services");
  if (getMfgInfo(s.mfg.bytes) != 1) std::memset(&s.mfg, 0, sizeof s.mfg);
  readOrZero(s.status, getStatusInfo, "status");
  if (getNetworkProfile(&s.profile, l5347::get(s.status, l5347::status::selectedProfile)) != 1)
    std::memset(&s.profile, 0, sizeof s.profile);
  resetMissingCustomRings();
  readOrZero(s.bluetooth, getBluetoothSettings, "Bluetooth");
  readOrZero(s.services, getServicesSettings, "services");
}

void settingsStartupInit(void) {
  takeSettingsSnapshot();
  GUI_LoadRingList();
  setLcdBrightness(getLcdBrightness());
  WlanProfile profile{};
  for (int i = 0; i < 4; ++i) {
    if (getWlanProfileNew(&profile, nullptr, i) != 1) continue;
    if (i == 0 && hs::apps::promptedProfileZero(profile, settingsSnapshot().misc)) break;
    wlanAPI_update_profile(profile.bytes);
  }
  // Profiles carry credentials: the stack copy does not outlive the push.
  volatile uint8_t* p = profile.bytes;
  for (size_t i = 0; i < sizeof profile.bytes; ++i) p[i] = 0;
}

int checkHeadsetState(int apply) {
  const int state = getGPIOStat(3);
  if (apply) {
    const int path = l5347::get(settingsSnapshot().globalMode, l5347::gmode::startupAudioPath);
    AUD_setAudioPath(path);
    GUI_SetAudioIcon(path);
  }
  GUI_SetCurrentAudioPath(AUD_getAudioPath());
  if (state == 1) {
    GUI_SetHeadsetFlag(1);
    GUI_AudioPathToHeadset();
    syslog(LOG_NOTICE, "Headset Connected\n");
  } else if (state == 0) {
    GUI_SetHeadsetFlag(0);
    GUI_AudioPathLeaveHeadset();
    syslog(LOG_NOTICE, "Headset state: Disconnected\n");
  } else {
    GUI_SetHeadsetFlag(0);
    syslog(LOG_ERR, "Headset Wrong State\n");
  }
  return apply ? AUD_setInitValues() : 0;
}

void doFactoryReset(void) {
  syslog(LOG_WARNING, "Factory reset\n");
  setFactoryDefaults();
  // The marker is only ever created: never through a link a user left there.
  const std::string path = hs::resolvePath(SETTINGS_FACTORY_MARKER);
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd >= 0)
    close(fd);
  else
    syslog(LOG_ERR, "Factory reset: %s not created: %m\n", SETTINGS_FACTORY_MARKER);
  SendRestartEventToInit();
}

void applyVolumeSetting(int id, int value) {
  GlobalModeSettings& g = settingsSnapshot().globalMode;
  namespace gm = l5347::gmode;
  const uint16_t v = static_cast<uint16_t>(value);
  switch (id) {
    case SETTINGS_VOLUME_HANDSET:
      l5347::set(g, gm::handsetVolume, v);
      break;
    case SETTINGS_VOLUME_HEADSET:
      l5347::set(g, gm::headsetVolume, v);
      break;
    case SETTINGS_VOLUME_RING:
      l5347::set(g, gm::ringVolume, v);
      break;
    case SETTINGS_VOLUME_SPEAKER:
      l5347::set(g, gm::speakerVolume, v);
      break;
    case SETTINGS_VOLUME_DOCK_RING:
      l5347::set(g, gm::dockRingVolume, v);
      break;
    case SETTINGS_VOLUME_DOCK_SPEAKER:
      l5347::set(g, gm::dockSpeakerVolume, v);
      break;
    default:
      break;
  }
  AUD_setVolume(id, value);
  if (id == SETTINGS_VOLUME_DOCK_RING && getCurrentCallState() == 4)
    AUD_handleEvent("AUD_SET_DOCRING_VOLUME", value, 0, 0);
}

int getLcdBrightness(void) {
  return l5347::get(settingsSnapshot().globalMode, l5347::gmode::brightness);
}

int setLcdBrightness(int level) {
  int backlight = kDimmedBacklight;
  if (level != -1) {
    l5347::set(settingsSnapshot().globalMode, l5347::gmode::brightness,
               static_cast<uint16_t>(level));
    backlight = level * 12 + 60;
  }
  int result = 0;
  for (int left = kBrightnessTries - 1; left >= 0; --left) {
    result = lcmPowerCtrl(LCM_CMD_BACKLIGHT, backlight);
    if (result == 0) {
      syslog(LOG_INFO, "set LCD %d\n", level);
      return 0;
    }
    syslog(LOG_ERR, " %d set LCD failed(%d/%d)\n", left, level, result);
    if (left > 0) usleep(100 * 1000);
  }
  return result;
}

void saveGlobalModeSettings(void) {
  setGlobalModeSettings(&settingsSnapshot().globalMode);
}

void resetMissingCustomRings(void) {
  hs::apps::SettingsSnapshot& s = settingsSnapshot();
  if (l5347::get(s.callControl, l5347::vrtq::customRingWord) != 0) return;
  bool changed = false;
  if (l5347::get(s.globalMode, l5347::gmode::customRing) != 0) {
    l5347::set(s.globalMode, l5347::gmode::customRing, uint8_t{0});
    GUI_NotifyRefresh();
    changed = true;
  }
  for (int i = 0; i < 7; ++i) {
    if (l5347::get(s.globalMode, l5347::gmode::ringFile(i)) == kCustomRing) {
      l5347::set(s.globalMode, l5347::gmode::ringFile(i), kDefaultRing);
      changed = true;
    }
  }
  if (changed) setGlobalModeSettings(&s.globalMode);
}

const char* getDirectoryUrl(void) {
  // The field's own bytes: a text always terminated within the group.
  static std::string text;
  text = l5347::get(settingsSnapshot().url, l5347::url::directories);
  return text.c_str();
}

const char* getAuthenticationUrl(void) {
  static std::string text;
  text = l5347::get(settingsSnapshot().url, l5347::url::authentication);
  return text.c_str();
}

void postStatusPhrase(int id) {
  Basic_ShowPhrase(id);
}

int settingsAutomationMode(void) {
  return hs::apps::gAutomation ? 1 : 0;
}
int settingsAppActive(void) {
  return hs::apps::gActive ? 1 : 0;
}
int settingsAppSuspended(void) {
  return hs::apps::gSuspended ? 1 : 0;
}
void settingsCheckAutomation(void) {
  hs::apps::gAutomation = GUI_FileExists("/etc/auto.txt") || GUI_FileExists("/root/auto.txt");
}
void settingsSetActive(int active) {
  hs::apps::gActive = active != 0;
}
void settingsSetSuspended(int suspended) {
  hs::apps::gSuspended = suspended != 0;
}

}  // extern "C"
