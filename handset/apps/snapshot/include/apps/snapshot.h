// The settings snapshot: handsetui's own copies of the settings groups that
// its screens show and edit, the routines around it (start-up push of the
// WLAN profiles, headset check, factory reset, volumes, brightness, custom
// ring repair, URLs) and the value-to-text service by tag that every
// information and edit screen uses.
//
// Everything here runs on the GUI task.
#pragma once

#include <stdint.h>

#include "lib5347/profiles.h"
#include "lib5347/settings.h"
#include "lib5347/status.h"

// Bytes a configValueText buffer holds (text and NUL).
#define CONFIG_VALUE_TEXT_SIZE 400
// Volume ids of applyVolumeSetting that are kept in the global-mode group.
enum {
  SETTINGS_VOLUME_HANDSET = 11,
  SETTINGS_VOLUME_HEADSET = 12,
  SETTINGS_VOLUME_RING = 13,
  SETTINGS_VOLUME_SPEAKER = 15,
  SETTINGS_VOLUME_DOCK_RING = 16,
  SETTINGS_VOLUME_DOCK_SPEAKER = 17
};
#define SETTINGS_FACTORY_MARKER "/tmp/do_facrst"
// The user interface's table of eight texts that tag 1088 shows.
#define SETTINGS_UI_TEXTS 8
#define SETTINGS_UI_TEXT_SIZE 64

#ifdef __cplusplus
extern "C" {
#endif

void takeSettingsSnapshot(void);
// Once at start: snapshot, ring list, brightness, WLAN profiles to libwlan.
void settingsStartupInit(void);
// The result of AUD_setInitValues with apply set, else 0.
int checkHeadsetState(int apply);
void doFactoryReset(void);
void applyVolumeSetting(int id, int value);
int getLcdBrightness(void);
// Level -1 dims the display without changing the stored level. Returns 0
// once the backlight took the value, else the last failure.
int setLcdBrightness(int level);
void saveGlobalModeSettings(void);
void resetMissingCustomRings(void);
// The snapshot's URLs; an empty text when unset.
const char* getDirectoryUrl(void);
const char* getAuthenticationUrl(void);
// Writes the value of tag into text (CONFIG_VALUE_TEXT_SIZE bytes). 0 for a
// known tag, 1 for any other. extra, when given, is set to an empty text.
int configValueText(int tag, char* text, char* extra);
// Characters of a WEP key: 40 bits 5, 128 bits 13, else 0; doubled for
// hexadecimal entry (key style bit 0 clear).
int wepKeyChars(int bits, int keyStyle);

// Shows a phrase on the status line.
void postStatusPhrase(int id);

// The settings application's state as others read it: automation mode (an
// "/etc/auto.txt" or "/root/auto.txt" at its start), shown, suspended. The
// application sets them.
int settingsAutomationMode(void);
int settingsAppActive(void);
int settingsAppSuspended(void);
// Checks the automation files and sets the flag from them.
void settingsCheckAutomation(void);
void settingsSetActive(int active);
void settingsSetSuspended(int suspended);

#ifdef __cplusplus
}

#include <string>

namespace hs::apps {

struct SettingsSnapshot {
  NetworkSettings network;
  VRTQSettings callControl;
  UISettings ui;
  URLSettings url;
  GlobalModeSettings globalMode;
  USBSettings usb;
  MiscSettings misc;
  BluetoothSettings bluetooth;
  ServicesSettings services;
  MfgInfo mfg;
  StatusInfo status;
  // The network profile of the status record's selected index.
  NetworkProfile profile;
};

// What the settings application keeps beside the snapshot and the tag table
// reads: the edit copy of one WLAN profile and its name, the Wavelink working
// copy, the index of the network profile being shown.
struct SettingsWorkingCopies {
  WlanProfile editProfile;
  char editName[PROFILE_NAME_SIZE + 1];  // a name of all 64 bytes, terminated
  WavelinkSettings wavelink;
  int shownProfile = 0;
};

struct UiTextTable {
  char text[SETTINGS_UI_TEXTS][SETTINGS_UI_TEXT_SIZE];
  int counter = 0;
};

SettingsSnapshot& settingsSnapshot();
SettingsWorkingCopies& settingsWorkingCopies();
UiTextTable& settingsUiTexts();
// Zeroes the edit copy (it holds credentials) in a way the compiler keeps.
void clearSettingsEditProfile();
// The shown network profile is the active one.
bool shownProfileActive();
// Tag 1079's text for an up time in seconds.
std::string upTimeText(long seconds);

}  // namespace hs::apps
#endif
