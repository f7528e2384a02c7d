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

// The device information record: identifier, address and the two bytes that
// travel with it, device name, class of device, friendly name. Words are
// little-endian; texts NUL-terminated within their fields.
#define BT_DEV_ID_OFFSET 0
#define BT_DEV_ADDR_OFFSET 4
#define BT_DEV_ADDR_EXTRA_OFFSET 10
#define BT_DEV_NAME_OFFSET 12
#define BT_DEV_NAME_SIZE 96
#define BT_DEV_CLASS_OFFSET 108
#define BT_DEV_FRIENDLY_OFFSET 112
#define BT_DEV_FRIENDLY_SIZE 100
// The service-link information record: link, device, state (not 0 while
// the link is connected).
#define BT_LINK_RECORD_SIZE 12
#define BT_LINK_ID_OFFSET 0
#define BT_LINK_DEVICE_OFFSET 4
#define BT_LINK_STATE_OFFSET 8

// Results besides 0.
#define BT_ERR_FAILED 1
#define BT_ERR_BUSY 11
#define BT_ERR_ALREADY_PAIRED 17
#define BT_ERR_SERVICE_RUNNING 114

#ifdef __cplusplus
extern "C" {
#endif

// The manager's events: name and code, the one list the enumeration and any
// table of handlers are made from.
#define BT_EVENT_LIST(X)         \
  X(BT_EV_STARTED, 1)            \
  X(BT_EV_STOPPED, 2)            \
  X(BT_EV_INQUIRY_RESULT, 3)     \
  X(BT_EV_INQUIRY_COMPLETE, 4)   \
  X(BT_EV_NAME_RESOLVED, 5)      \
  X(BT_EV_PIN_REQUEST, 8)        \
  X(BT_EV_PAIRING_RESULT, 9)     \
  X(BT_EV_UNPAIR_RESULT, 10)     \
  X(BT_EV_LINK_CONNECTED, 11)    \
  X(BT_EV_LINK_DISCONNECTED, 13) \
  X(BT_EV_AUTO_RECONNECT, 14)    \
  X(BT_EV_SPEAKER_VOLUME, 15)    \
  X(BT_EV_MIC_VOLUME, 16)        \
  X(BT_EV_HEADSET_BUTTON, 17)    \
  X(BT_EV_AUDIO_UP, 18)          \
  X(BT_EV_AUDIO_DOWN, 19)

#define BT_EVENT_ENUM_ROW(name, code) name = code,
enum BtEventCode { BT_EVENT_LIST(BT_EVENT_ENUM_ROW) };
#undef BT_EVENT_ENUM_ROW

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
// Inquiry: results arrive as events 3 (a device without its name when the
// name comes late), then 4; a name asked for arrives as event 5.
int bt_perform_inquiry(int seconds, int maxResults);
int bt_cancel_inquiry(void);
int bt_request_device_name(uint32_t device);
// The paired device after `previous` (0: the first) into a device record: 0,
// 11 while the manager is busy (ask again), another result after the last.
int bt_get_next_device_info(uint32_t previous, int kind, uint8_t* record);
// Service links as link records: the first, and the one after `previous`.
int bt_get_first_service_link_info(uint8_t* record);
int bt_get_next_service_link_info(uint32_t previous, uint8_t* record);
int bt_get_last_connected_device_info(uint32_t* device);
// 0: pairing started, its result comes as event 9 (a device that asks for a
// PIN sends event 8 first); 17: already paired.
int bt_pair(uint32_t device);
int bt_unpair(uint32_t device);
int bt_pin_code_req_reply(uint32_t device, const char* pin, int length);
int bt_create_service_link(uint32_t device, uint32_t service, int32_t* result);
int bt_disconnect_service_link(uint32_t link);
int bt_create_audio_link(uint32_t link, int32_t* result);
int bt_disconnect_audio_link(uint32_t link);
int bt_set_auto_reconnect_params(uint32_t link, int tries, int interval);
int bt_sniff_enable(uint32_t device, int a, int b, int c, int d);
// Volume 0 to 14.
int bt_set_speaker_volume(uint32_t link, int volume);
int bt_set_friendly_name(uint32_t device, const char* name);
int bt_save_device_database(void);

// ---- Control interface of the simulation ----
enum { BTSIM_SUCCEED = 0, BTSIM_FAIL = 1, BTSIM_HANG = 2 };
enum { BTSIM_CLIENT_INIT = 0, BTSIM_START = 1, BTSIM_STOP = 2, BTSIM_STOP_SERVICE = 3 };
void btSim_reset(void);
// How a call answers: succeed, fail (a nonzero result) or hang (never
// returns until btSim_release).
void btSim_setMode(int call, int mode);
void btSim_release(void);
// Adds a connected link to a device of no record (the manager's own).
void btSim_addLink(uint32_t link);
// Adds a link that is not connected (its state word 0).
void btSim_addIdleLink(uint32_t link);
int btSim_callCount(int call);
int btSim_managerRunning(void);
// 1 while a service is registered, with its class, description and in-band
// ring option; 0 when none is.
int btSim_service(uint32_t* serviceClass, char* description, int size, int* option);

// Devices in range, besides those of the world file (read at client start):
// address, name, class of device, the PIN it asks for (null: none), and
// whether its name only comes when asked for. Returns the identifier.
uint32_t btSim_addDevice(const uint8_t* addr6, const char* name, uint32_t classOfDevice,
                         const char* pin, int lateName);
// Makes a device paired (as from an earlier session).
int btSim_setPaired(uint32_t device, int paired);
int btSim_pairedCount(void);
// The next `count` device-list reads answer busy (11).
void btSim_setBusy(int count);
int btSim_busyAnswers(void);
// The last speaker volume set on a link (-1: none); saves of the database.
int btSim_lastSpeakerVolume(void);
int btSim_databaseSaves(void);
// The last PIN a device was answered with ("" when none).
const char* btSim_lastPin(void);
// Raises an event as the manager would (device, volume, link words).
void btSim_raise(int code, int status, uint32_t device, int volume, uint32_t link);
// Waits until every event was delivered; 0, or -1 on time-out.
int btSim_drain(int timeoutMs);

#ifdef __cplusplus
}
#endif
