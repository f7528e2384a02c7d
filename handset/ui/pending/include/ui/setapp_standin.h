// STAND-IN (settings application): calls into parts that neighbours are still
// writing: the settings snapshot and value texts, the security glue, the
// network-daemon commands, runtime services of the GUI and the Bluetooth
// calls the simulated library lacks. Each answers inertly and logs once.
// Nothing here is done; the lead removes it when the real ones are merged.
#pragma once

#include <stdint.h>

#include "lib5347/profiles.h"
#include "lib5347/settings.h"
#include "lib5347/status.h"

#ifdef __cplusplus
extern "C" {
#endif

// --- settings snapshot and value texts ---
typedef struct SettingsSnapshot {
  VRTQSettings vrtq;
  UISettings ui;
  URLSettings url;
  GlobalModeSettings gmode;
  USBSettings usb;
  MiscSettings misc;
  BluetoothSettings bt;
  StatusInfo status;
  NetworkProfile netProfile;
  // Kept by the settings application, read by the value texts.
  WlanProfile editProfile;
  char editProfileName[64];
  WavelinkSettings wavelink;
  int shownProfile;
} SettingsSnapshot;
SettingsSnapshot* settingsSnapshot(void);
void takeSettingsSnapshot(void);
// Text of one value by tag into out (400 bytes): 0 known tag, 1 unknown.
int configValueText(int tag, char* out, char* extra);
int getLcdBrightness(void);
int setLcdBrightness(int level);
void saveGlobalModeSettings(void);
void applyVolumeSetting(int id, int value);
void doFactoryReset(void);
void postStatusPhrase(int id);

// --- security glue ---
typedef struct SecuritySummary {
  int32_t securityMode;
  int32_t micPresent;
  int32_t lscPresent;
  int32_t ctlPresent;
  uint8_t ctlHash[20];
  int32_t ctlHashLength;
  int32_t lineCount;
  char lines[64][256];
  char types[64][32];
  char enrpServer[256];
} SecuritySummary;
int Sec_GetSummary(SecuritySummary* summary);
int Sec_StartMicUpdate(void);
int Sec_StartLscUpdate(const char* authString);
int Sec_CancelLsc(void);
int Sec_EraseCtl(void);
int isServerInCTL(const char* server);

// --- network daemon ---
int pDhcpCmd(void);
int acquierIp(void);

// --- GUI runtime services ---
int GUI_GetUISetting(void);
#define GUI_RING_LIST_MAX 50
typedef struct GuiRingEntry {
  char display[40];
  char file[40];
} GuiRingEntry;
int GUI_LoadRingList(void);
int GUI_RingListCount(void);
const GuiRingEntry* GUI_RingListEntry(int index);
void postStatusText(int level, int kind, const char* text);
void GUI_SelectAudioPath(int entry);
void showSelectApCard(void);
const char* GUI_DscpText(int value);
void showStatusPrompt(int id);
void GUI_RequestSkRefresh(void);
void xmlPageHoldMarkClear(void);
void GUI_ClearDelayedRequest(void);
int DoStreamingEx(int direction, const char* address, int port);
void StopStreaming(int which);
void GUI_SetAudioIconPath(int path);

// --- Bluetooth calls the simulated library does not have yet ---
int bt_cancel_inquiry(void);
int bt_perform_inquiry(int seconds, int flags);
int bt_request_device_name(uint32_t device);
int bt_get_next_device_info(uint32_t previous, int paired, uint8_t* record212);
int bt_get_next_service_link_info(uint32_t previous, uint32_t* link);
int bt_get_last_connected_device_info(uint32_t* device);
int bt_pair(uint32_t device);
int bt_unpair(uint32_t device);
int bt_pin_code_req_reply(uint32_t device, const char* pin, int length);
int bt_create_service_link(uint32_t device, uint32_t service, int32_t* result);
int bt_create_audio_link(uint32_t link, int32_t* result);
int bt_disconnect_audio_link(uint32_t link);
int bt_set_auto_reconnect_params(uint32_t link, int tries, int delay);
int bt_sniff_enable(uint32_t device, int a, int b, int c, int d);
int bt_set_speaker_volume(uint32_t link, int volume);
int bt_set_friendly_name(uint32_t device, const char* name);
int bt_save_device_database(void);
// The link's device and state (stand-in's own view of a link record).
int bt_link_state(uint32_t link, uint32_t* device, int* connected);

#ifdef __cplusplus
}
#endif
