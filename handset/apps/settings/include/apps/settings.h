// The settings application (the "settings" deck) and the volume application
// (the "volume" deck): registration, the questions other parts of the user
// interface ask them, and the library callbacks they serve.
#pragma once

#include <stdint.h>

#include "libbtapi/bt_api.h"

#ifdef __cplusplus
extern "C" {
#endif

// Registers the settings application with the application manager; once, at
// start of the GUI task.
void settingsAppInit(void);
void volumeAppInit(void);
// The event handlers (1 when the request was theirs).
int settingsHandleEvent(struct DictNode* params);
int volumeHandleEvent(struct DictNode* params);

// -1 unless a statistics list is shown; else 0 first page, 1 last, 2 between.
int settingsPageState(void);
int settingsInPhoneSetMenu(void);
// 1 while the settings application runs (in front or suspended).
int settingsIsOpen(void);
int settingsInStatusMenu(void);
// The menu the key-sequence checks ask about: 1 the phone settings, 2 the
// status menu, else 0.
int GUI_SettingsMenuScreen(void);
// The screen the key-tone rule asks about: 1 the ring-tone list, 2 the ring or
// dock-ring volume slider, else 0.
int settingsKeyToneScreen(void);
// The idle application opens the settings on the call statistics.
void settingsSetDirectStatistics(int on);

// WLAN authentication failure of a profile (the WLAN library's thread).
void wlanAuthFailed(int profileIndex);
// Bluetooth manager events (the Bluetooth library's thread).
void btEventCallback(const BtEvent* event);
void btStartHandsfree(void);
void btLoadDeviceList(void);
void btSaveDeviceList(int updateVolume);
// 1 while the connected Bluetooth device calls itself "Zorva Dock 5315".
int btConnectedIsDock(void);
// Certificate enrolment results (queue codes 60 and 61, the GUI task): the
// manufacturing certificate's (60) or the locally significant certificate's
// (61) result text becomes the status text the security screen shows, and the
// update's running flag or the enrolment state follows it. This is the one
// store of those values.
void settingsCertResult(int code, const char* text);
const char* settingsCertStatusText(int code);
// 60: the manufacturing certificate's update is running (1) or not; 61: the enrolment state.
int settingsCertState(int code);
// The manufacturing certificate's update starts (1) or ends (0).
void settingsSetMfgCertUpdating(int running);
// The vibrate key of the idle screen.
void setGlobalModeValue(int on);

#ifdef __cplusplus
}
#endif
