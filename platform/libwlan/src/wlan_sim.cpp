// A simulated WLAN driver library: it keeps what it is told, answers from
// state the tests set, and delivers events on a thread of its own.
#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "hs/bytes.h"
#include "libwlan/wlan_api.h"
#include "simworld/simworld.h"

namespace {

struct State {
  std::string name;
  uint16_t levels[2] = {};
  WlanEventSubscription subscription{};
  bool subscribed = false;
  std::map<uint32_t, std::vector<uint8_t>> profiles;
  int profileUpdates = 0;
  int disabled = 0;
  int powerMode = 0;
  int active = 0;
  bool surveyRunning = false;
  bool haveDeadline = false;
  timespec deadline{};
  uint8_t mac[6] = {0x00, 0x90, 0x7A, 0x01, 0x02, 0x03};
  uint8_t version[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  uint32_t txPower = 14;
  std::array<uint8_t, WLAN_STATISTICS_SIZE> statistics{};
  std::string surveySsid;
  bool surveySet = false;
  std::vector<WlanSurveyEntry> survey;
  std::vector<WlanSurveyEntry> surveyView;
  int callStatus[3][4] = {};
  std::map<int, int> classifiers;
  bool failMac = false;
  bool failActive = false;
  uint8_t regulatory[2] = {};
  // Counts every switch on and off: attempts of an earlier join are dropped.
  uint64_t join = 0;
  int authIntervalMs = 1000;
};

std::mutex g_mutex;
State g_state;

// The world's access points of one SSID, strongest first, as survey entries.
// Called with g_mutex held.
void surveyFromWorld() {
  SimWorld world;
  simworld_load(kSimWorldPath, world);
  std::string ssid;
  for (const auto& [index, p] : g_state.profiles) {
    if (p.size() < WLAN_PROFILE_SSID_OFFSET + WLAN_PROFILE_SSID_SIZE) continue;
    hs::ByteReader r(p.data(), p.size());
    if (r.u8At(WLAN_PROFILE_ENABLED_OFFSET) == 0) continue;
    ssid = r.fixedStringAt(WLAN_PROFILE_SSID_OFFSET, WLAN_PROFILE_SSID_SIZE);
    break;
  }
  if (ssid.empty()) {
    int best = -1000;
    for (const SimAp& ap : world.aps)
      if (ap.rssi > best) best = ap.rssi, ssid = ap.ssid;
  }
  std::vector<WlanSurveyEntry> entries;
  for (const SimAp& ap : world.aps) {
    if (ap.ssid != ssid) continue;
    WlanSurveyEntry e{};
    std::snprintf(e.apName, sizeof e.apName, "%s", ap.ssid.c_str());
    std::memcpy(e.bssid, ap.bssid.data(), sizeof e.bssid);
    e.channel = ap.channel;
    e.rssi = e.rssi2 = e.rssi3 = ap.rssi;
    e.beaconInterval = 100;
    e.dtimPeriod = 1;
    std::snprintf(e.country, sizeof e.country, "US");
    e.basicRates = 0x000f;
    e.optionalRates = 0x0ff0;
    e.wmm = 1;
    e.security = static_cast<uint32_t>(ap.security);
    entries.push_back(e);
  }
  std::stable_sort(
      entries.begin(), entries.end(),
      [](const WlanSurveyEntry& a, const WlanSurveyEntry& b) { return a.rssi > b.rssi; });
  g_state.surveySsid = entries.empty() ? std::string() : ssid;
  g_state.survey = entries;
}

// Event delivery.
using Clock = std::chrono::steady_clock;
using EventFn = std::function<void(const WlanEventSubscription&)>;
struct Event {
  Clock::time_point due;
  EventFn fn;
};
std::mutex g_eventMutex;
std::condition_variable g_eventCv;
// Ordered by when each is due; events due together keep the order raised.
std::deque<Event> g_events;
bool g_delivering = false;
bool g_stop = false;
std::thread g_thread;

void eventLoop() {
  std::unique_lock<std::mutex> lock(g_eventMutex);
  for (;;) {
    g_eventCv.wait(lock, [] { return g_stop || !g_events.empty(); });
    if (g_stop) return;
    if (Clock::now() < g_events.front().due) {
      g_eventCv.wait_until(lock, g_events.front().due);
      continue;
    }
    EventFn event = std::move(g_events.front().fn);
    g_events.pop_front();
    g_delivering = true;
    WlanEventSubscription subscription;
    {
      std::lock_guard<std::mutex> s(g_mutex);
      subscription = g_state.subscription;
    }
    lock.unlock();
    event(subscription);
    lock.lock();
    g_delivering = false;
    g_eventCv.notify_all();
  }
}

void raiseAt(Clock::time_point due, EventFn event) {
  std::lock_guard<std::mutex> lock(g_eventMutex);
  auto at =
      std::find_if(g_events.begin(), g_events.end(), [due](const Event& e) { return e.due > due; });
  g_events.insert(at, Event{due, std::move(event)});
  g_eventCv.notify_all();
}

void raise(EventFn event) {
  raiseAt(Clock::now(), std::move(event));
}

// What a join reports, each after its delay; raised once g_mutex is released
// (the event thread takes g_eventMutex before g_mutex).
struct Planned {
  int delayMs;
  EventFn fn;
};

// Joins the lowest enabled profile handed over: judges its credentials when
// the world's strongest access point of its SSID has an 802.1X account.
// Called with g_mutex held, after the join count moved on.
std::vector<Planned> planJoin() {
  const std::vector<uint8_t>* profile = nullptr;
  int index = 0;
  for (const auto& [i, p] : g_state.profiles) {
    if (p[WLAN_PROFILE_ENABLED_OFFSET] == 0) continue;
    profile = &p;
    index = static_cast<int>(i);
    break;
  }
  if (!profile) return {};
  hs::ByteReader r(profile->data(), profile->size());
  const std::string ssid = r.fixedStringAt(WLAN_PROFILE_SSID_OFFSET, WLAN_PROFILE_SSID_SIZE);
  SimWorld world;
  simworld_load(kSimWorldPath, world);
  const SimAp* ap = nullptr;
  for (const SimAp& a : world.aps)
    if (a.ssid == ssid && (!ap || a.rssi > ap->rssi)) ap = &a;
  if (!ap || ap->user.empty() ||
      (ap->security != SimSecurity::wpaEap && ap->security != SimSecurity::wpa2Eap))
    return {};
  const int32_t mode = r.i32leAt(WLAN_PROFILE_SECURITY_OFFSET);
  if (mode != 3 && mode != 4 && mode != 5 && mode != 7) return {};
  const bool accepted =
      r.fixedStringAt(WLAN_PROFILE_USER_OFFSET, WLAN_PROFILE_CREDENTIAL_SIZE) == ap->user &&
      r.fixedStringAt(WLAN_PROFILE_PASSWORD_OFFSET, WLAN_PROFILE_CREDENTIAL_SIZE) == ap->password;
  const uint64_t join = g_state.join;
  const int interval = g_state.authIntervalMs;
  // Nothing of a join that was ended or replaced is reported.
  auto current = [join] {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_state.join == join;
  };
  std::vector<Planned> plan;
  if (accepted) {
    plan.push_back({interval, [current](const WlanEventSubscription& s) {
                      if (current() && s.state) s.state(WLAN_STATE_CONNECTED);
                    }});
    return plan;
  }
  for (int attempt = 1; attempt <= WLAN_AUTH_ATTEMPTS; ++attempt) {
    const int repeated = attempt == WLAN_AUTH_ATTEMPTS ? 1 : 0;
    plan.push_back({interval * attempt, [current, index, repeated](const WlanEventSubscription& s) {
                      if (current() && s.authFailed) s.authFailed(0, 5, index, repeated);
                    }});
  }
  return plan;
}

void stopThread() {
  {
    std::lock_guard<std::mutex> lock(g_eventMutex);
    g_stop = true;
    g_eventCv.notify_all();
  }
  if (g_thread.joinable() && g_thread.get_id() != std::this_thread::get_id()) g_thread.join();
  std::lock_guard<std::mutex> lock(g_eventMutex);
  g_events.clear();
  g_stop = false;
}

uint32_t firstWord(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace

extern "C" {

int wlanAPI_init(const char* name) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_state.name = name ? name : "";
  return 0;
}

int wlanAPI_set_syslog_level(uint16_t level1, uint16_t level2) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_state.levels[0] = level1;
  g_state.levels[1] = level2;
  return 0;
}

int wlanAPI_SubscribeEvents(const WlanEventSubscription* callbacks, int) {
  if (!callbacks) return -1;
  std::lock_guard<std::mutex> lock(g_mutex);
  g_state.subscription = *callbacks;
  g_state.subscribed = true;
  return 0;
}

int wlanAPI_StartEventThread(void) {
  std::lock_guard<std::mutex> lock(g_eventMutex);
  if (!g_thread.joinable()) g_thread = std::thread(eventLoop);
  return 0;
}

int wlanAPI_update_profile(const void* profile) {
  if (!profile) return -1;
  auto p = static_cast<const uint8_t*>(profile);
  std::lock_guard<std::mutex> lock(g_mutex);
  g_state.profiles[firstWord(p)] = std::vector<uint8_t>(p, p + WLAN_PROFILE_RECORD_SIZE);
  ++g_state.profileUpdates;
  return 0;
}

int wlanAPI_global_wlan_disable(int off) {
  std::vector<Planned> plan;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_state.disabled = off ? 1 : 0;
    ++g_state.join;
    if (!off) plan = planJoin();
  }
  const auto now = Clock::now();
  for (Planned& p : plan) raiseAt(now + std::chrono::milliseconds(p.delayMs), std::move(p.fn));
  return 0;
}

int wlanAPI_set_regulatory_domain(uint8_t high, uint8_t low) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_state.regulatory[0] = high;
  g_state.regulatory[1] = low;
  return 0;
}

int wlanAPI_set_wlan_power_mode(int mode) {
  if (mode != 2 && mode != 4) return -1;
  std::lock_guard<std::mutex> lock(g_mutex);
  g_state.powerMode = mode;
  return 0;
}

int wlanAPI_make_wlan_active(void) {
  std::lock_guard<std::mutex> lock(g_mutex);
  ++g_state.active;
  return 0;
}

int wlanAPI_make_wlan_not_active(void) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_state.active > 0) --g_state.active;
  return 0;
}

int wlanAPI_make_wlan_active_nsec(const struct timespec* deadline) {
  if (!deadline || deadline->tv_nsec < 0 || deadline->tv_nsec >= 1000000000L) return -1;
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_state.failActive) return -1;
  g_state.deadline = *deadline;
  g_state.haveDeadline = true;
  return 0;
}

int wlanAPI_get_wlan_statistics(void* buffer360) {
  if (!buffer360) return -1;
  std::lock_guard<std::mutex> lock(g_mutex);
  std::memcpy(buffer360, g_state.statistics.data(), WLAN_STATISTICS_SIZE);
  return 0;
}

int wlanAPI_get_tx_power(uint32_t* power) {
  if (!power) return -1;
  std::lock_guard<std::mutex> lock(g_mutex);
  *power = g_state.txPower;
  return 0;
}

int wlanAPI_get_version(uint8_t* version8) {
  if (!version8) return -1;
  std::lock_guard<std::mutex> lock(g_mutex);
  std::memcpy(version8, g_state.version, 8);
  return 0;
}

int wlanAPI_get_macAddr(uint8_t* mac6) {
  if (!mac6) return -1;
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_state.failMac) return -1;
  std::memcpy(mac6, g_state.mac, 6);
  return 0;
}

int wlanAPI_SS_Start(void) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (!g_state.surveySet) surveyFromWorld();
  g_state.surveyRunning = true;
  return 0;
}

int wlanAPI_SS_Stop(void) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_state.surveyRunning = false;
  return 0;
}

int wlanAPI_SS_BeginUpdate(void) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_state.surveyView = g_state.survey;
  return 0;
}

int wlanAPI_SS_EndUpdate(void) {
  return 0;
}

const WlanSurveyEntry* wlanAPI_SS_GetBSSID(int index) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (!g_state.surveyRunning || index < 0 ||
      static_cast<size_t>(index) >= g_state.surveyView.size())
    return nullptr;
  return &g_state.surveyView[static_cast<size_t>(index)];
}

const char* wlanAPI_SS_GetSSID(void) {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_state.surveyRunning ? g_state.surveySsid.c_str() : "";
}

int wlanAPI_add_rx_classifier(uint32_t, uint32_t, uint16_t, uint16_t, int, int, int id) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_state.classifiers[id] |= 1;
  return 0;
}

int wlanAPI_add_tx_classifier(uint32_t, uint16_t, int, int id) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_state.classifiers[id] |= 2;
  return 0;
}

int wlanAPI_remove_rx_classifier(int id) {
  std::lock_guard<std::mutex> lock(g_mutex);
  auto it = g_state.classifiers.find(id);
  if (it == g_state.classifiers.end()) return -1;
  if ((it->second &= ~1) == 0) g_state.classifiers.erase(it);
  return 0;
}

int wlanAPI_remove_tx_classifier(int id) {
  std::lock_guard<std::mutex> lock(g_mutex);
  auto it = g_state.classifiers.find(id);
  if (it == g_state.classifiers.end()) return -1;
  if ((it->second &= ~2) == 0) g_state.classifiers.erase(it);
  return 0;
}

static int callStatus(int which, int v, int a, int b, int c) {
  std::lock_guard<std::mutex> lock(g_mutex);
  int* s = g_state.callStatus[which];
  s[0] = v, s[1] = a, s[2] = b, s[3] = c;
  return 0;
}

int wlanAPI_set_user_interface(int value, int a, int b, int c) {
  return callStatus(0, value, a, b, c);
}
int wlanAPI_update_call_status_callActive(int active, int a, int b, int c) {
  return callStatus(1, active, a, b, c);
}
int wlanAPI_update_call_status_vad(int on, int a, int b, int c) {
  return callStatus(2, on, a, b, c);
}

// ---- control ----

void wlanSim_reset(void) {
  stopThread();
  std::lock_guard<std::mutex> lock(g_mutex);
  g_state = State{};
}

void wlanSim_setAuthInterval(int intervalMs) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_state.authIntervalMs = intervalMs > 0 ? intervalMs : 0;
}

void wlanSim_setMacAddr(const uint8_t* mac6) {
  std::lock_guard<std::mutex> lock(g_mutex);
  std::memcpy(g_state.mac, mac6, 6);
}

void wlanSim_setFailure(int what, int fail) {
  std::lock_guard<std::mutex> lock(g_mutex);
  (what == 1 ? g_state.failActive : g_state.failMac) = fail != 0;
}

void wlanSim_setVersion(const uint8_t* version8) {
  std::lock_guard<std::mutex> lock(g_mutex);
  std::memcpy(g_state.version, version8, 8);
}

void wlanSim_setTxPower(uint32_t power) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_state.txPower = power;
}

void wlanSim_setStatistics(const void* buffer360) {
  std::lock_guard<std::mutex> lock(g_mutex);
  std::memcpy(g_state.statistics.data(), buffer360, WLAN_STATISTICS_SIZE);
}

void wlanSim_setSurvey(const char* ssid, const WlanSurveyEntry* entries, int count) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_state.surveySsid = ssid ? ssid : "";
  g_state.surveySet = true;
  g_state.survey.assign(entries, entries + (count > 0 ? count : 0));
}

int wlanSim_profileUpdates(void) {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_state.profileUpdates;
}

int wlanSim_lastProfile(int index, uint8_t* out1184) {
  std::lock_guard<std::mutex> lock(g_mutex);
  auto it = g_state.profiles.find(static_cast<uint32_t>(index));
  if (it == g_state.profiles.end()) return 0;
  if (out1184) std::memcpy(out1184, it->second.data(), WLAN_PROFILE_RECORD_SIZE);
  return 1;
}

int wlanSim_wlanDisabled(void) {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_state.disabled;
}

int wlanSim_powerMode(void) {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_state.powerMode;
}

int wlanSim_activeCount(void) {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_state.active;
}

int wlanSim_surveyRunning(void) {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_state.surveyRunning ? 1 : 0;
}

int wlanSim_lastDeadline(struct timespec* out) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (!g_state.haveDeadline) return 0;
  if (out) *out = g_state.deadline;
  return 1;
}

int wlanSim_lastCallStatus(int which, int* out4) {
  if (which < 0 || which > 2 || !out4) return -1;
  std::lock_guard<std::mutex> lock(g_mutex);
  std::memcpy(out4, g_state.callStatus[which], sizeof g_state.callStatus[which]);
  return 0;
}

int wlanSim_classifierCount(void) {
  std::lock_guard<std::mutex> lock(g_mutex);
  return static_cast<int>(g_state.classifiers.size());
}

int wlanSim_classifierKinds(int id) {
  std::lock_guard<std::mutex> lock(g_mutex);
  auto it = g_state.classifiers.find(id);
  return it == g_state.classifiers.end() ? 0 : it->second;
}

void wlanSim_raiseProfileSelected(int index, const uint8_t* record16) {
  std::array<uint8_t, WLAN_SELECTED_RECORD_SIZE> rec{};
  if (record16) std::memcpy(rec.data(), record16, rec.size());
  raise([index, rec](const WlanEventSubscription& s) {
    if (s.profileSelected) s.profileSelected(index, rec.data());
  });
}

void wlanSim_raiseSignal(int level, int colour) {
  raise([=](const WlanEventSubscription& s) {
    if (s.signal) s.signal(level, colour);
  });
}

void wlanSim_raiseState(int state) {
  raise([=](const WlanEventSubscription& s) {
    if (s.state) s.state(state);
  });
}

void wlanSim_raiseAuthFailed(int argument, int reason, int profileContext, int repeated) {
  raise([=](const WlanEventSubscription& s) {
    if (s.authFailed) s.authFailed(argument, reason, profileContext, repeated);
  });
}

void wlanSim_raiseRoam(const char* apName, uint8_t dtim) {
  std::array<uint8_t, WLAN_ROAM_RECORD_SIZE> rec{};
  rec[WLAN_ROAM_DTIM_OFFSET] = dtim;
  if (apName)
    std::memcpy(rec.data() + WLAN_ROAM_APNAME_OFFSET, apName,
                strnlen(apName, WLAN_ROAM_APNAME_SIZE - 1));
  raise([rec](const WlanEventSubscription& s) {
    if (s.roam) s.roam(rec.data());
  });
}

int wlanSim_drain(int timeoutMs) {
  std::unique_lock<std::mutex> lock(g_eventMutex);
  bool done = g_eventCv.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                 [] { return g_events.empty() && !g_delivering; });
  return done ? 0 : -1;
}

}  // extern "C"
