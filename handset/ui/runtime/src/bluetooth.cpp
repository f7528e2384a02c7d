// Start and stop of the Bluetooth manager. A client start that never returns
// leaves its marker file behind, so the next GUI start runs without
// Bluetooth.
#include <syslog.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>

#include "hs/bytes.h"
#include "lib5347/gui_msg.h"
#include "lib5347/phrase_ids.h"
#include "lib5347/settings.h"
#include "libbtapi/bt_api.h"
#include "ui/runtime.h"
#include "ui/services.h"

namespace {

constexpr const char* kMarker = "/var/tmp/gui-no-bt";
constexpr const char* kModel = "HQ-5368T";
std::atomic<int> gState{0};
std::atomic<bool> gBusy{false};
std::atomic<bool> gAudio{false};
std::atomic<int32_t> gCachedEnable{0};

int32_t readEnableWord() {
  BluetoothSettings bt{};
  if (getBluetoothSettings(&bt) != 1) return 0;
  return hs::ByteReader(reinterpret_cast<const uint8_t*>(&bt), sizeof bt)
      .i32leAt(l5347::bluetooth::mode.offset);
}

void writeEnableWord(int32_t word) {
  BluetoothSettings bt{};
  if (getBluetoothSettings(&bt) != 1) return;
  hs::ByteWriter w(&bt, sizeof bt);
  w.u32leAt(l5347::bluetooth::mode.offset, static_cast<uint32_t>(word));
  setBluetoothSettings(&bt);
}

// The manager's reports. The paired-device and link screens that use the
// rest belong to the settings application.
BtEventCallback gForward = nullptr;
std::atomic<void (*)()> gLoadDevices{nullptr};

void onEvent(const BtEvent* e) {
  if (gForward != nullptr) gForward(e);
  if (!e) return;
  switch (e->code) {
    case BT_EV_STARTED:
    case BT_EV_STOPPED:
      gBusy = false;
      break;
    case BT_EV_AUDIO_UP:
      gAudio = true;
      break;
    case BT_EV_AUDIO_DOWN:
    case BT_EV_LINK_DISCONNECTED:
      gAudio = false;
      break;
    default:
      break;
  }
}

}  // namespace

extern "C" {

void GUI_SetBluetoothEventForward(BtEventCallback callback) {
  gForward = callback;
}

int GUI_BluetoothState(void) {
  return gState;
}
int GUI_BluetoothBusy(void) {
  return gBusy ? 1 : 0;
}
int GUI_BluetoothAudioUp(void) {
  return gAudio ? 1 : 0;
}
int GUI_BluetoothEnabled(void) {
  return (gCachedEnable & 1) != 0;
}

void GUI_SetBluetoothDeviceListLoader(void (*load)(void)) {
  gLoadDevices = load;
}

int GUI_BluetoothStart(void) {
  if (auto load = gLoadDevices.load()) load();
  int32_t state = 0;
  if (bt_get_btman_state(&state) != 0 || state == 0) {
    int32_t result = 0;
    // Busy from before the call: the manager may report before it returns.
    gBusy = true;
    const int rc = bt_start(kModel, 0x400200, 2, &result);
    if (rc != 0) gBusy = false;
    syslog(LOG_INFO, "bt_start: %d\n", rc);
    return rc == 0 ? 1 : 0;
  }
  syslog(LOG_INFO, "bt_start: running\n");
  bt_start_service(BT_SERVICE_HANDSFREE_AG, "Handsfree AG", "Voice Gateway", 1);
  return 1;
}

int GUI_BtFindActiveLink(uint8_t* record) {
  int r = bt_get_first_service_link_info(record);
  // A manager that lists a link twice would keep the walk going for ever.
  for (int n = 0; r == 0 && n < 16; ++n) {
    const hs::ByteReader in(record, BT_LINK_RECORD_SIZE);
    if (in.u32leAt(BT_LINK_STATE_OFFSET) != 0) return 0;
    r = bt_get_next_service_link_info(in.u32leAt(BT_LINK_ID_OFFSET), record);
  }
  return r == 0 ? 1 : r;
}

int GUI_BluetoothStop(void) {
  // Stopping blocks the GUI task for seconds.
  GUI_SetWatchdogLimit(20);
  syslog(LOG_INFO, "BT: Stop\n");
  int32_t state = 0;
  if (bt_get_btman_state(&state) == 0 && state == 0) {
    syslog(LOG_INFO, "bt_stop: not running\n");
    GUI_KickWatchdog();
    return 1;
  }
  uint8_t record[BT_LINK_RECORD_SIZE] = {};
  if (GUI_BtFindActiveLink(record) == 0) {
    const uint32_t link = hs::ByteReader(record, sizeof record).u32leAt(BT_LINK_ID_OFFSET);
    const int rc = bt_disconnect_service_link(link);
    syslog(LOG_INFO, "BT: disconnect %d\n", rc);
    usleep(500000);
  }
  for (int tries = 0; tries < 10; ++tries) {
    const int rc = bt_stop_service(BT_SERVICE_HANDSFREE_AG);
    syslog(LOG_INFO, "BT: stop service %d\n", rc);
    if (rc == 0) break;
    usleep(500000);
  }
  gBusy = true;
  const int rc = bt_stop();
  if (rc != 0) gBusy = false;
  syslog(LOG_INFO, "BT: Stop %d\n", rc);
  GUI_KickWatchdog();
  return rc == 0 ? 1 : 0;
}

int GUI_BluetoothInit(void) {
  gAudio = false;
  gBusy = false;
  gState = 0;
  if (GUI_FileExists(kMarker)) {
    syslog(LOG_ERR, "BT client_init: prev. failure \n");
    gState = 3;
    return 1;
  }
  GUI_CreateMarkerFile(kMarker);
  const int rc = bt_client_init(kModel);
  GUI_RemoveFile(kMarker);
  syslog(LOG_INFO, "BT client_init %d\n", rc);
  if (rc != 0) {
    syslog(LOG_ERR, "BT client_init failed %d\n", rc);
    gState = 2;
    return 0;
  }
  gState = 1;
  const uint8_t mask[4] = {0xFF, 0xFF, 0xEF, 0xFF};
  syslog(LOG_INFO, "BT Reg_event:%d\n", bt_register_event_callback(onEvent, mask));
  gCachedEnable = readEnableWord();
  if ((gCachedEnable & 1) && !GUI_BluetoothStart()) Basic_ShowPhrase(PH_ERROR);
  return 1;
}

void GUI_BluetoothSettingsChanged(void) {
  const int32_t word = readEnableWord();
  if (gBusy) {
    Basic_ShowPhrase(PH_BLUETOOTH_NOT_READY);
    return;
  }
  gCachedEnable = word;
  if (word & 1) {
    if (!GUI_BluetoothStart()) {
      gCachedEnable = 0;
      writeEnableWord(0);
      Basic_ShowPhrase(PH_OPERATION_FAILED);
    }
  } else if (!GUI_BluetoothStop()) {
    gCachedEnable = gCachedEnable & 1;
    writeEnableWord(gCachedEnable);
    Basic_ShowPhrase(PH_OPERATION_FAILED);
  }
}

}  // extern "C"
