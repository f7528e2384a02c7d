// The simulated Bluetooth manager: the devices in range (the world file's and
// those tests add), the paired list, inquiries with late names, pairing with
// PIN requests, service and audio links, the speaker volume.
#include <syslog.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "hs/bytes.h"
#include "libbtapi/bt_api.h"
#include "simworld/simworld.h"

namespace {

struct Device {
  uint32_t id = 0;
  uint8_t addr[6] = {};
  std::string name;
  uint32_t cod = 0;
  bool hasPin = false;
  std::string pin;
  bool lateName = false;
  bool paired = false;
  std::string friendly;
};

struct Link {
  uint32_t id = 0;
  uint32_t device = 0;
  bool audio = false;
  bool connected = true;
};

constexpr uint32_t kFirstDevice = 0x1001;
constexpr uint32_t kFirstLink = 0x2001;

// The event thread runs for the life of the process: its lock and condition
// are never destroyed under it at exit.
std::mutex& gLock = *new std::mutex;
std::condition_variable& gChanged = *new std::condition_variable;
int gModes[4] = {BTSIM_SUCCEED, BTSIM_SUCCEED, BTSIM_SUCCEED, BTSIM_SUCCEED};
int gCounts[4] = {0, 0, 0, 0};
bool gReleased = false;
bool gRunning = false;
bool gClient = false;
bool gService = false;
// The registered service: its class, description and in-band ring option.
uint32_t gServiceClass = 0;
std::string gServiceText;
int gServiceOption = -1;
bool gWorldRead = false;
BtEventCallback gCallback = nullptr;
std::vector<Device>& gDevices = *new std::vector<Device>;
std::vector<uint32_t>& gPairedOrder = *new std::vector<uint32_t>;
std::vector<Link>& gLinks = *new std::vector<Link>;
std::deque<BtEvent>& gEvents = *new std::deque<BtEvent>;
std::string& gLastPin = *new std::string;
uint32_t gNextDevice = kFirstDevice;
uint32_t gNextLink = kFirstLink;
uint32_t gLastConnected = 0;
uint32_t gPinWaiting = 0;
bool gInquiry = false;
int gBusy = 0;
int gBusyAnswers = 0;
int gLastVolume = -1;
int gSaves = 0;
int gDelivering = 0;
bool gThread = false;

void eventLoop() {
  std::unique_lock<std::mutex> l(gLock);
  for (;;) {
    gChanged.wait(l, [] { return !gEvents.empty(); });
    BtEvent e = gEvents.front();
    gEvents.pop_front();
    BtEventCallback cb = gCallback;
    ++gDelivering;
    l.unlock();
    if (cb) cb(&e);
    l.lock();
    --gDelivering;
    gChanged.notify_all();
  }
}

void queue(const BtEvent& e) {
  gEvents.push_back(e);
  if (!gThread) {
    gThread = true;
    std::thread(eventLoop).detach();
  }
  gChanged.notify_all();
}

void raise(int code, int status, uint32_t device = 0, int volume = 0, uint32_t link = 0) {
  BtEvent e{};
  e.code = code;
  e.status = status;
  e.deviceWord = device;
  e.volume = volume;
  e.link = link;
  queue(e);
}

Device* findDevice(uint32_t id) {
  for (Device& d : gDevices)
    if (d.id == id) return &d;
  return nullptr;
}

Link* findLink(uint32_t id) {
  for (Link& k : gLinks)
    if (k.id == id) return &k;
  return nullptr;
}

void fillRecord(const Device& d, bool withName, uint8_t* out) {
  std::memset(out, 0, BT_DEVICE_RECORD_SIZE);
  hs::ByteWriter w(out, BT_DEVICE_RECORD_SIZE);
  w.u32leAt(BT_DEV_ID_OFFSET, d.id);
  w.seek(BT_DEV_ADDR_OFFSET);
  w.bytes(d.addr, sizeof d.addr);
  w.seek(BT_DEV_NAME_OFFSET);
  w.fixedString(withName ? d.name : std::string(), BT_DEV_NAME_SIZE);
  w.u32leAt(BT_DEV_CLASS_OFFSET, d.cod);
  w.seek(BT_DEV_FRIENDLY_OFFSET);
  w.fixedString(d.friendly, BT_DEV_FRIENDLY_SIZE);
}

void raiseDevice(int code, const Device& d, bool withName) {
  BtEvent e{};
  e.code = code;
  e.deviceWord = d.id;
  fillRecord(d, withName, e.device);
  queue(e);
}

uint32_t addDeviceLocked(const uint8_t* addr, const std::string& name, uint32_t cod,
                         const char* pin, bool lateName) {
  Device d;
  d.id = gNextDevice++;
  if (addr) std::memcpy(d.addr, addr, sizeof d.addr);
  d.name = name;
  d.cod = cod;
  d.hasPin = pin != nullptr;
  d.pin = pin ? pin : "";
  d.lateName = lateName;
  gDevices.push_back(d);
  return d.id;
}

// The world file's devices join those already known, once per reset.
void readWorldLocked() {
  if (gWorldRead) return;
  gWorldRead = true;
  SimWorld world;
  if (!simworld_load(kSimWorldPath, world)) return;
  for (const SimBtDevice& b : world.btDevices)
    addDeviceLocked(b.addr.data(), b.name, b.deviceClass, b.hasPin ? b.pin.c_str() : nullptr,
                    b.lateName);
}

// Applies a call's mode with the lock held: 0 to go on, nonzero to fail. A
// hanging call waits for btSim_release.
int answer(std::unique_lock<std::mutex>& l, int call) {
  ++gCounts[call];
  if (gModes[call] == BTSIM_HANG) {
    gChanged.wait(l, [] { return gReleased; });
    return 1;
  }
  return gModes[call] == BTSIM_FAIL ? 1 : 0;
}

void setPairedLocked(Device& d, bool paired) {
  d.paired = paired;
  gPairedOrder.erase(std::remove(gPairedOrder.begin(), gPairedOrder.end(), d.id),
                     gPairedOrder.end());
  if (paired) gPairedOrder.push_back(d.id);
}

void fillLink(const Link& k, uint8_t* out) {
  std::memset(out, 0, BT_LINK_RECORD_SIZE);
  hs::ByteWriter w(out, BT_LINK_RECORD_SIZE);
  w.u32leAt(BT_LINK_ID_OFFSET, k.id);
  w.u32leAt(BT_LINK_DEVICE_OFFSET, k.device);
  w.u32leAt(BT_LINK_STATE_OFFSET, k.connected ? 1 : 0);
}

}  // namespace

extern "C" {

int bt_client_init(const char*) {
  std::unique_lock<std::mutex> l(gLock);
  if (answer(l, BTSIM_CLIENT_INIT)) return 1;
  gClient = true;
  readWorldLocked();
  return 0;
}

int bt_client_terminate(void) {
  std::lock_guard<std::mutex> g(gLock);
  gClient = false;
  return 0;
}

int bt_register_event_callback(BtEventCallback callback, const uint8_t*) {
  std::lock_guard<std::mutex> g(gLock);
  if (!gClient) return 1;
  gCallback = callback;
  return 0;
}

int bt_start(const char*, uint32_t, int, int32_t* result) {
  std::unique_lock<std::mutex> l(gLock);
  if (!gClient || answer(l, BTSIM_START)) return 1;
  if (result) *result = 0;
  gRunning = true;
  raise(BT_EV_STARTED, 0);
  return 0;
}

int bt_stop(void) {
  std::unique_lock<std::mutex> l(gLock);
  if (!gClient || answer(l, BTSIM_STOP)) return 1;
  gRunning = false;
  gService = false;
  gInquiry = false;
  gLinks.clear();
  raise(BT_EV_STOPPED, 0);
  return 0;
}

int bt_get_btman_state(int32_t* state) {
  std::lock_guard<std::mutex> g(gLock);
  if (!gClient || !state) return 1;
  *state = gRunning ? 1 : 0;
  return 0;
}

int bt_start_service(uint32_t service, const char*, const char* description, int option) {
  std::lock_guard<std::mutex> g(gLock);
  if (!gRunning) return BT_ERR_FAILED;
  if (gService) return BT_ERR_SERVICE_RUNNING;
  gService = true;
  gServiceClass = service;
  gServiceText = description != nullptr ? description : "";
  gServiceOption = option;
  return 0;
}

int bt_stop_service(uint32_t) {
  std::unique_lock<std::mutex> l(gLock);
  const int rc = answer(l, BTSIM_STOP_SERVICE);
  if (rc == 0) gService = false;
  return rc;
}

int bt_hfg_notify_signal(int level) {
  return level >= 0 && level <= 15 ? 0 : BT_ERR_FAILED;
}
int bt_hfg_notify_battery(int) {
  return 0;
}
int bt_hfg_set_inband_ringtone(int on) {
  return on == 0 || on == 1 ? 0 : BT_ERR_FAILED;
}

int bt_perform_inquiry(int, int) {
  std::lock_guard<std::mutex> g(gLock);
  if (!gRunning) return BT_ERR_FAILED;
  if (gInquiry) return BT_ERR_BUSY;
  gInquiry = true;
  for (const Device& d : gDevices) raiseDevice(BT_EV_INQUIRY_RESULT, d, !d.lateName);
  gInquiry = false;
  raise(BT_EV_INQUIRY_COMPLETE, 0);
  return 0;
}

int bt_cancel_inquiry(void) {
  std::lock_guard<std::mutex> g(gLock);
  return gRunning ? 0 : BT_ERR_FAILED;
}

int bt_request_device_name(uint32_t device) {
  std::lock_guard<std::mutex> g(gLock);
  const Device* d = findDevice(device);
  if (!gRunning || !d) return BT_ERR_FAILED;
  raiseDevice(BT_EV_NAME_RESOLVED, *d, true);
  return 0;
}

int bt_get_next_device_info(uint32_t previous, int, uint8_t* record) {
  std::lock_guard<std::mutex> g(gLock);
  if (!record || !gRunning) return BT_ERR_FAILED;
  if (gBusy > 0) {
    --gBusy;
    ++gBusyAnswers;
    return BT_ERR_BUSY;
  }
  auto it = gPairedOrder.begin();
  if (previous != 0) {
    it = std::find(gPairedOrder.begin(), gPairedOrder.end(), previous);
    if (it == gPairedOrder.end()) return BT_ERR_FAILED;
    ++it;
  }
  if (it == gPairedOrder.end()) return BT_ERR_FAILED;
  fillRecord(*findDevice(*it), true, record);
  return 0;
}

int bt_get_first_service_link_info(uint8_t* record) {
  std::lock_guard<std::mutex> g(gLock);
  if (gLinks.empty() || !record) return BT_ERR_FAILED;
  fillLink(gLinks.front(), record);
  return 0;
}

int bt_get_next_service_link_info(uint32_t previous, uint8_t* record) {
  std::lock_guard<std::mutex> g(gLock);
  if (!record) return BT_ERR_FAILED;
  for (size_t i = 0; i + 1 < gLinks.size(); ++i)
    if (gLinks[i].id == previous) {
      fillLink(gLinks[i + 1], record);
      return 0;
    }
  return BT_ERR_FAILED;
}

int bt_get_last_connected_device_info(uint32_t* device) {
  std::lock_guard<std::mutex> g(gLock);
  const Device* d = findDevice(gLastConnected);
  if (!device || !d || !d->paired) return BT_ERR_FAILED;
  *device = d->id;
  return 0;
}

int bt_pair(uint32_t device) {
  std::lock_guard<std::mutex> g(gLock);
  Device* d = findDevice(device);
  if (!gRunning || !d) return BT_ERR_FAILED;
  if (d->paired) return BT_ERR_ALREADY_PAIRED;
  if (d->hasPin) {
    gPinWaiting = device;
    raise(BT_EV_PIN_REQUEST, 0, device);
  } else {
    setPairedLocked(*d, true);
    raise(BT_EV_PAIRING_RESULT, 0, device);
  }
  return 0;
}

int bt_pin_code_req_reply(uint32_t device, const char* pin, int length) {
  std::lock_guard<std::mutex> g(gLock);
  Device* d = findDevice(device);
  if (!d || !pin || length < 0 || device != gPinWaiting) return BT_ERR_FAILED;
  gPinWaiting = 0;
  gLastPin.assign(pin, strnlen(pin, static_cast<size_t>(length)));
  const bool right = gLastPin == d->pin;
  if (right) setPairedLocked(*d, true);
  raise(BT_EV_PAIRING_RESULT, right ? 0 : BT_ERR_FAILED, device);
  return 0;
}

int bt_unpair(uint32_t device) {
  std::lock_guard<std::mutex> g(gLock);
  Device* d = findDevice(device);
  if (!gRunning || !d) return BT_ERR_FAILED;
  const bool was = d->paired;
  if (was) setPairedLocked(*d, false);
  raise(BT_EV_UNPAIR_RESULT, was ? 0 : BT_ERR_FAILED, device);
  return 0;
}

int bt_create_service_link(uint32_t device, uint32_t, int32_t* result) {
  std::lock_guard<std::mutex> g(gLock);
  Device* d = findDevice(device);
  if (!gRunning) return BT_ERR_FAILED;
  // Headsets talk to the hands-free audio gateway: without it the manager
  // has nothing to link them to.
  if (!gService || gServiceClass != BT_SERVICE_HANDSFREE_AG) return BT_ERR_FAILED;
  if (result) *result = 0;
  if (!d || !d->paired) {
    raise(BT_EV_LINK_CONNECTED, BT_ERR_FAILED, device);
    return 0;
  }
  Link k{gNextLink++, device, false};
  gLinks.push_back(k);
  gLastConnected = device;
  raise(BT_EV_LINK_CONNECTED, 0, device, 0, k.id);
  return 0;
}

int bt_disconnect_service_link(uint32_t link) {
  std::lock_guard<std::mutex> g(gLock);
  for (auto it = gLinks.begin(); it != gLinks.end(); ++it)
    if (it->id == link) {
      const uint32_t device = it->device;
      gLinks.erase(it);
      raise(BT_EV_LINK_DISCONNECTED, 0, device, 0, link);
      return 0;
    }
  return BT_ERR_FAILED;
}

int bt_create_audio_link(uint32_t link, int32_t* result) {
  std::lock_guard<std::mutex> g(gLock);
  Link* k = findLink(link);
  if (!k) return BT_ERR_FAILED;
  if (result) *result = 0;
  k->audio = true;
  raise(BT_EV_AUDIO_UP, 0, k->device, 0, link);
  return 0;
}

int bt_disconnect_audio_link(uint32_t link) {
  std::lock_guard<std::mutex> g(gLock);
  Link* k = findLink(link);
  if (!k || !k->audio) return BT_ERR_FAILED;
  k->audio = false;
  raise(BT_EV_AUDIO_DOWN, 0, k->device, 0, link);
  return 0;
}

int bt_set_auto_reconnect_params(uint32_t link, int, int) {
  std::lock_guard<std::mutex> g(gLock);
  return findLink(link) ? 0 : BT_ERR_FAILED;
}

int bt_sniff_enable(uint32_t device, int, int, int, int) {
  std::lock_guard<std::mutex> g(gLock);
  return findDevice(device) ? 0 : BT_ERR_FAILED;
}

int bt_set_speaker_volume(uint32_t link, int volume) {
  std::lock_guard<std::mutex> g(gLock);
  if (!findLink(link) || volume < 0 || volume > 14) return BT_ERR_FAILED;
  gLastVolume = volume;
  return 0;
}

int bt_set_friendly_name(uint32_t device, const char* name) {
  std::lock_guard<std::mutex> g(gLock);
  Device* d = findDevice(device);
  if (!d || !d->paired || !name) return BT_ERR_FAILED;
  d->friendly.assign(name, strnlen(name, BT_DEV_FRIENDLY_SIZE - 1));
  return 0;
}

int bt_save_device_database(void) {
  std::lock_guard<std::mutex> g(gLock);
  ++gSaves;
  return 0;
}

void btSim_reset(void) {
  std::lock_guard<std::mutex> g(gLock);
  for (int i = 0; i < 4; ++i) gModes[i] = BTSIM_SUCCEED, gCounts[i] = 0;
  gReleased = false;
  gRunning = gClient = gService = gInquiry = false;
  gServiceClass = 0;
  gServiceText.clear();
  gServiceOption = -1;
  gWorldRead = false;
  gCallback = nullptr;
  gLinks.clear();
  gDevices.clear();
  gPairedOrder.clear();
  gLastPin.clear();
  gNextDevice = kFirstDevice;
  gNextLink = kFirstLink;
  gLastConnected = gPinWaiting = 0;
  gBusy = gBusyAnswers = gSaves = 0;
  gLastVolume = -1;
}

int btSim_service(uint32_t* serviceClass, char* description, int size, int* option) {
  std::lock_guard<std::mutex> g(gLock);
  if (!gService) return 0;
  if (serviceClass != nullptr) *serviceClass = gServiceClass;
  if (description != nullptr && size > 0) {
    std::snprintf(description, static_cast<size_t>(size), "%s", gServiceText.c_str());
  }
  if (option != nullptr) *option = gServiceOption;
  return 1;
}

void btSim_setMode(int call, int mode) {
  std::lock_guard<std::mutex> g(gLock);
  if (call >= 0 && call < 4) gModes[call] = mode;
}

void btSim_release(void) {
  std::lock_guard<std::mutex> g(gLock);
  gReleased = true;
  gChanged.notify_all();
}

void btSim_addLink(uint32_t link) {
  std::lock_guard<std::mutex> g(gLock);
  gLinks.push_back(Link{link, 0, false});
  raise(BT_EV_LINK_CONNECTED, 0, 0, 0, link);
}

void btSim_addIdleLink(uint32_t link) {
  std::lock_guard<std::mutex> g(gLock);
  gLinks.push_back(Link{link, 0, false, false});
}

int btSim_callCount(int call) {
  std::lock_guard<std::mutex> g(gLock);
  return call >= 0 && call < 4 ? gCounts[call] : 0;
}

int btSim_managerRunning(void) {
  std::lock_guard<std::mutex> g(gLock);
  return gRunning ? 1 : 0;
}

uint32_t btSim_addDevice(const uint8_t* addr6, const char* name, uint32_t classOfDevice,
                         const char* pin, int lateName) {
  std::lock_guard<std::mutex> g(gLock);
  return addDeviceLocked(addr6, name ? name : "", classOfDevice, pin, lateName != 0);
}

int btSim_setPaired(uint32_t device, int paired) {
  std::lock_guard<std::mutex> g(gLock);
  Device* d = findDevice(device);
  if (!d) return BT_ERR_FAILED;
  setPairedLocked(*d, paired != 0);
  return 0;
}

int btSim_pairedCount(void) {
  std::lock_guard<std::mutex> g(gLock);
  return static_cast<int>(gPairedOrder.size());
}

void btSim_setBusy(int count) {
  std::lock_guard<std::mutex> g(gLock);
  gBusy = count;
}

int btSim_busyAnswers(void) {
  std::lock_guard<std::mutex> g(gLock);
  return gBusyAnswers;
}

int btSim_lastSpeakerVolume(void) {
  std::lock_guard<std::mutex> g(gLock);
  return gLastVolume;
}

int btSim_databaseSaves(void) {
  std::lock_guard<std::mutex> g(gLock);
  return gSaves;
}

const char* btSim_lastPin(void) {
  std::lock_guard<std::mutex> g(gLock);
  return gLastPin.c_str();
}

void btSim_raise(int code, int status, uint32_t device, int volume, uint32_t link) {
  std::lock_guard<std::mutex> g(gLock);
  raise(code, status, device, volume, link);
}

int btSim_drain(int timeoutMs) {
  std::unique_lock<std::mutex> l(gLock);
  return gChanged.wait_for(l, std::chrono::milliseconds(timeoutMs),
                           [] { return gEvents.empty() && gDelivering == 0; })
             ? 0
             : -1;
}

}  // extern "C"
