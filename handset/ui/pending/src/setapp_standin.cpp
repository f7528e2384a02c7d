// STAND-IN (settings application): see setapp_standin.h. Inert answers, a
// log line once per call; the snapshot is plain copies read from the store.
#include "ui/setapp_standin.h"

#include <syslog.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <string>

#include "lib5347/audio.h"
#include "lib5347/init.h"

namespace {
void once(const char* name) {
  static std::mutex m;
  static std::set<std::string> seen;
  std::lock_guard<std::mutex> lock(m);
  if (seen.insert(name).second) syslog(LOG_INFO, "pending: %s is a stand-in\n", name);
}
SettingsSnapshot gSnap;
GuiRingEntry gRings[GUI_RING_LIST_MAX];
int gRingCount = 0;

std::string dotted(uint32_t stored) {
  if (stored == 0) return "";
  const uint32_t a = __builtin_bswap32(stored);
  char b[20];
  std::snprintf(b, sizeof b, "%u.%u.%u.%u", a >> 24, a >> 16 & 255, a >> 8 & 255, a & 255);
  return b;
}
}  // namespace

extern "C" {

SettingsSnapshot* settingsSnapshot(void) {
  return &gSnap;
}
void takeSettingsSnapshot(void) {
  once("takeSettingsSnapshot");
  getVRTQSettings(&gSnap.vrtq);
  getUISettings(&gSnap.ui);
  getURLSettings(&gSnap.url);
  getGlobalModeSettings(&gSnap.gmode);
  getUSBSettings(&gSnap.usb);
  getMiscSettings(&gSnap.misc);
  getStatusInfo(&gSnap.status);
  int sel = l5347::get(gSnap.status, l5347::status::selectedProfile);
  getNetworkProfile(&gSnap.netProfile, sel < 0 || sel > 3 ? 0 : sel);
  getBluetoothSettings(&gSnap.bt);
}

int configValueText(int tag, char* out, char* extra) {
  once("configValueText");
  if (extra) extra[0] = '\0';
  out[0] = '\0';
  using namespace l5347;
  std::string v;
  const NetworkProfile& n = gSnap.netProfile;
  const WlanProfile& w = gSnap.editProfile;
  switch (tag) {
    case 15:
      v = get(n, netprofile::staticAddress) ? "0" : "1";
      break;
    case 1048:
      v = get(n, netprofile::ownTftp) ? "1" : "0";
      break;
    case 1049:
    case 1050:
    case 1100:
    case 1089:
    case 1098:
    case 1132:
      v = "0";
      break;
    case 1025:
      v = dotted(get(n, netprofile::address));
      break;
    case 1026:
      v = dotted(get(n, netprofile::gateway(0)));
      break;
    case 1027:
      v = dotted(get(n, netprofile::subnetMask));
      break;
    case 1033:
      v = dotted(get(n, netprofile::tftp(0)));
      break;
    case 1034:
      v = dotted(get(n, netprofile::tftp(1)));
      break;
    case 1028:
      v = dotted(get(n, netprofile::dns(0)));
      break;
    case 1029:
      v = dotted(get(n, netprofile::dns(1)));
      break;
    case 1091:
      v = get(n, netprofile::domainName);
      break;
    case 1030:
    case 1:
    case 1046:
    case 1090:
    case 1036:
    case 1095:
    case 1039:
    case 1040:
    case 1079:
      break;
    case 1052:
      v = gSnap.editProfileName;
      break;
    case 1053:
      v = get(w, wlan::ssid);
      break;
    case 1058:
      v = get(w, wlan::userName);
      break;
    case 1054:
    case 1055:
    case 1056:
    case 1057:
    case 1059:
    case 1060:
      break;
    case 1061:
      v = get(gSnap.usb, usb::staticAddress) ? "0" : "1";
      break;
    case 1062:
      v = dotted(get(gSnap.usb, usb::address));
      break;
    case 1063:
      v = dotted(get(gSnap.usb, usb::subnetMask));
      break;
    case 1066:
      v = get(gSnap.wavelink, wavelink::alternateServer);
      break;
    case 1067:
    case 1068:
    case 1069:
    case 1070:
      v = get(gSnap.wavelink, wavelink::infoText(static_cast<size_t>(2 * (tag - 1067))));
      break;
    case 1071:
    case 1072:
    case 1073:
    case 1074:
      v = get(gSnap.wavelink, wavelink::infoText(static_cast<size_t>(2 * (tag - 1071) + 1)));
      break;
    default:
      return 1;
  }
  std::snprintf(out, 400, "%s", v.c_str());
  return 0;
}

int getLcdBrightness(void) {
  return l5347::get(gSnap.gmode, l5347::gmode::brightness);
}
int setLcdBrightness(int level) {
  once("setLcdBrightness");
  if (level >= 0) l5347::set(gSnap.gmode, l5347::gmode::brightness, static_cast<uint16_t>(level));
  return 0;
}
void saveGlobalModeSettings(void) {
  setGlobalModeSettings(&gSnap.gmode);
}
void applyVolumeSetting(int id, int value) {
  once("applyVolumeSetting");
  AUD_setVolume(id, value);
}
void doFactoryReset(void) {
  once("doFactoryReset");
  syslog(LOG_WARNING, "Factory reset\n");
}
void postStatusPhrase(int id) {
  once("postStatusPhrase");
  (void)id;
}

int Sec_GetSummary(SecuritySummary* summary) {
  once("Sec_GetSummary");
  if (summary == nullptr) return 22;
  std::memset(summary, 0, sizeof *summary);
  return 11;
}
int Sec_StartMicUpdate(void) {
  once("Sec_StartMicUpdate");
  return 1;
}
int Sec_StartLscUpdate(const char*) {
  once("Sec_StartLscUpdate");
  return 1;
}
int Sec_CancelLsc(void) {
  once("Sec_CancelLsc");
  return 0;
}
int Sec_EraseCtl(void) {
  once("Sec_EraseCtl");
  return 0;
}
int isServerInCTL(const char*) {
  once("isServerInCTL");
  return 0;
}
int pDhcpCmd(void) {
  once("pDhcpCmd");
  return 0;
}
int acquierIp(void) {
  once("acquierIp");
  return 0;
}

int GUI_GetUISetting(void) {
  UISettings ui;
  if (!getUISettings(&ui)) return 0;
  return l5347::get(ui, l5347::ui::settingsAccess);
}
int GUI_LoadRingList(void) {
  once("GUI_LoadRingList");
  return gRingCount;
}
int GUI_RingListCount(void) {
  return gRingCount;
}
const GuiRingEntry* GUI_RingListEntry(int index) {
  return index >= 0 && index < gRingCount ? &gRings[index] : nullptr;
}
void postStatusText(int, int, const char*) {
  once("postStatusText");
}
void GUI_SelectAudioPath(int) {
  once("GUI_SelectAudioPath");
}
void showSelectApCard(void) {
  once("showSelectApCard");
}
const char* GUI_DscpText(int value) {
  static thread_local char b[16];
  std::snprintf(b, sizeof b, "%d", value);
  return b;
}
void showStatusPrompt(int) {
  once("showStatusPrompt");
}
void GUI_RequestSkRefresh(void) {}
void xmlPageHoldMarkClear(void) {}
void GUI_ClearDelayedRequest(void) {}
int DoStreamingEx(int, const char*, int) {
  once("DoStreamingEx");
  return 0;
}
void StopStreaming(int) {}
void GUI_SetAudioIconPath(int) {}

int bt_cancel_inquiry(void) {
  return 0;
}
int bt_perform_inquiry(int, int) {
  once("bt_perform_inquiry");
  return 0;
}
int bt_request_device_name(uint32_t) {
  return 0;
}
int bt_get_next_device_info(uint32_t, int, uint8_t*) {
  return 1;
}
int bt_get_next_service_link_info(uint32_t, uint32_t*) {
  return 1;
}
int bt_get_last_connected_device_info(uint32_t*) {
  return 1;
}
int bt_pair(uint32_t) {
  once("bt_pair");
  return 0;
}
int bt_unpair(uint32_t) {
  return 0;
}
int bt_pin_code_req_reply(uint32_t, const char*, int) {
  return 0;
}
int bt_create_service_link(uint32_t, uint32_t, int32_t*) {
  return 0;
}
int bt_create_audio_link(uint32_t, int32_t*) {
  return 0;
}
int bt_disconnect_audio_link(uint32_t) {
  return 0;
}
int bt_set_auto_reconnect_params(uint32_t, int, int) {
  return 0;
}
int bt_sniff_enable(uint32_t, int, int, int, int) {
  return 0;
}
int bt_set_speaker_volume(uint32_t, int) {
  return 0;
}
int bt_set_friendly_name(uint32_t, const char*) {
  return 0;
}
int bt_save_device_database(void) {
  return 0;
}
int bt_link_state(uint32_t, uint32_t* device, int* connected) {
  if (device) *device = 0;
  if (connected) *connected = 0;
  return 1;
}

}  // extern "C"
