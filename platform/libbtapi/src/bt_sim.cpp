// The simulated Bluetooth manager.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "libbtapi/bt_api.h"

namespace {

// The event thread runs for the life of the process: its lock and condition
// are never destroyed under it at exit.
std::mutex& gLock = *new std::mutex;
std::condition_variable& gChanged = *new std::condition_variable;
int gModes[4] = {BTSIM_SUCCEED, BTSIM_SUCCEED, BTSIM_SUCCEED, BTSIM_SUCCEED};
int gCounts[4] = {0, 0, 0, 0};
bool gReleased = false;
bool gRunning = false;
bool gClient = false;
BtEventCallback gCallback = nullptr;
std::vector<uint32_t> gLinks;
std::deque<BtEvent> gEvents;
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

void raise(int code, int status) {
  BtEvent e{};
  e.code = code;
  e.status = status;
  gEvents.push_back(e);
  if (!gThread) {
    gThread = true;
    std::thread(eventLoop).detach();
  }
  gChanged.notify_all();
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

}  // namespace

extern "C" {

int bt_client_init(const char*) {
  std::unique_lock<std::mutex> l(gLock);
  if (answer(l, BTSIM_CLIENT_INIT)) return 1;
  gClient = true;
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

int bt_start_service(uint32_t, const char*, const char*, int) {
  std::lock_guard<std::mutex> g(gLock);
  return gRunning ? 0 : 1;
}

int bt_stop_service(uint32_t) {
  std::unique_lock<std::mutex> l(gLock);
  return answer(l, BTSIM_STOP_SERVICE);
}

int bt_hfg_notify_signal(int) {
  return 0;
}
int bt_hfg_notify_battery(int) {
  return 0;
}
int bt_hfg_set_inband_ringtone(int) {
  return 0;
}

int bt_get_first_service_link_info(uint32_t* link) {
  std::lock_guard<std::mutex> g(gLock);
  if (gLinks.empty() || !link) return 1;
  *link = gLinks.front();
  return 0;
}

int bt_disconnect_service_link(uint32_t link) {
  std::lock_guard<std::mutex> g(gLock);
  for (auto it = gLinks.begin(); it != gLinks.end(); ++it)
    if (*it == link) {
      gLinks.erase(it);
      raise(BT_EV_LINK_DISCONNECTED, 0);
      return 0;
    }
  return 1;
}

void btSim_reset(void) {
  std::lock_guard<std::mutex> g(gLock);
  for (int i = 0; i < 4; ++i) gModes[i] = BTSIM_SUCCEED, gCounts[i] = 0;
  gReleased = false;
  gRunning = gClient = false;
  gCallback = nullptr;
  gLinks.clear();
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
  gLinks.push_back(link);
  raise(BT_EV_LINK_CONNECTED, 0);
}

int btSim_callCount(int call) {
  std::lock_guard<std::mutex> g(gLock);
  return call >= 0 && call < 4 ? gCounts[call] : 0;
}

int btSim_managerRunning(void) {
  std::lock_guard<std::mutex> g(gLock);
  return gRunning ? 1 : 0;
}

int btSim_drain(int timeoutMs) {
  std::unique_lock<std::mutex> l(gLock);
  return gChanged.wait_for(l, std::chrono::milliseconds(timeoutMs),
                           [] { return gEvents.empty() && gDelivering == 0; })
             ? 0
             : -1;
}

}  // extern "C"
