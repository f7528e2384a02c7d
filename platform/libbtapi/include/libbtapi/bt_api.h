// The Bluetooth manager's client library as handsetui calls it. This build's
// library simulates the manager: tests and the sandbox choose how each call
// answers (succeed, fail, hang) and which devices and links exist, through
// the control calls at the end (btSim_*). Reports arrive on the library's own
// thread through the one registered callback.
//
// Every call returns 0 for success unless it says otherwise.
#pragma once

#include <stdint.h>

#define BT_DEVICE_RECORD_SIZE 212
#define BT_SERVICE_HANDSFREE_AG 0x111F
#define BT_SERVICE_HEADSET 0x111E

#ifdef __cplusplus
extern "C" {
#endif

enum BtEventCode {
  BT_EV_STARTED = 1,
  BT_EV_STOPPED = 2,
  BT_EV_INQUIRY_RESULT = 3,
  BT_EV_INQUIRY_COMPLETE = 4,
  BT_EV_NAME_RESOLVED = 5,
  BT_EV_PIN_REQUEST = 8,
  BT_EV_PAIRING_RESULT = 9,
  BT_EV_UNPAIR_RESULT = 10,
  BT_EV_LINK_CONNECTED = 11,
  BT_EV_LINK_DISCONNECTED = 13,
  BT_EV_AUTO_RECONNECT = 14,
  BT_EV_SPEAKER_VOLUME = 15,
  BT_EV_MIC_VOLUME = 16,
  BT_EV_HEADSET_BUTTON = 17,
  BT_EV_AUDIO_UP = 18,
  BT_EV_AUDIO_DOWN = 19
};

typedef struct BtEvent {
  int32_t code;
  int32_t status;                         // 0 success
  uint8_t device[BT_DEVICE_RECORD_SIZE];  // events 3 and 5
  uint32_t deviceWord;
  int32_t volume;  // events 15 and 16
  uint32_t link;   // event 11
} BtEvent;
typedef void (*BtEventCallback)(const BtEvent* event);

int bt_client_init(const char* model);
int bt_client_terminate(void);
int bt_register_event_callback(BtEventCallback callback, const uint8_t mask[4]);
int bt_start(const char* name, uint32_t classOfDevice, int mode, int32_t* result);
int bt_stop(void);
// 0, and *state 0 while the manager is idle (stopped), 1 while it runs.
int bt_get_btman_state(int32_t* state);
// 0 or 114 (already running) means the service runs.
int bt_start_service(uint32_t service, const char* name, const char* serviceName, int inbandRing);
int bt_stop_service(uint32_t service);
int bt_hfg_notify_signal(int level);
int bt_hfg_notify_battery(int level);
int bt_hfg_set_inband_ringtone(int on);
// 0 and the first connected link in *link; nonzero when none.
int bt_get_first_service_link_info(uint32_t* link);
int bt_disconnect_service_link(uint32_t link);

// ---- Control interface of the simulation ----
enum { BTSIM_SUCCEED = 0, BTSIM_FAIL = 1, BTSIM_HANG = 2 };
enum { BTSIM_CLIENT_INIT = 0, BTSIM_START = 1, BTSIM_STOP = 2, BTSIM_STOP_SERVICE = 3 };
void btSim_reset(void);
// How a call answers: succeed, fail (a nonzero result) or hang (never
// returns until btSim_release).
void btSim_setMode(int call, int mode);
void btSim_release(void);
void btSim_addLink(uint32_t link);
int btSim_callCount(int call);
int btSim_managerRunning(void);
// Waits until every event was delivered; 0, or -1 on time-out.
int btSim_drain(int timeoutMs);

#ifdef __cplusplus
}
#endif
