// Bluetooth device management: the Bluetooth menu, paired devices, inquiry
// results, pairing with default and user PINs, links, and the manager's
// events (on the Bluetooth library's thread: they only post).
#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "hs/bytes.h"
#include "hs/path.h"
#include "lib5347/audio.h"
#include "lib5347/callstate.h"
#include "lib5347/evmgr.h"
#include "lib5347/gui_msg.h"
#include "lib5347/phrase_ids.h"
#include "lib5347/signalling.h"
#include "settings_app.h"
#include "ui/request.h"
#include "ui/runtime.h"
#include "ui/services.h"

namespace hs::settings {

namespace {

// A status prompt as the harness records it.
void statusTextForTests(int id) {
  if (capture() == nullptr) return;
  std::lock_guard<std::mutex> lock(captureMutex());
  capture()->statuses.push_back(phrase(id));
}

constexpr int kMaxFound = 20;
constexpr int kMaxPaired = 10;
constexpr size_t kVolumeFileSize = 120;

// Shared with the library's thread under the scan mutex.
std::mutex gScanMutex;
std::vector<BtDevice> gFound;
std::vector<uint32_t> gNames;
size_t gNamePos = 0;
std::atomic<bool> gInquiry{false};

std::atomic<uint32_t> gTarget{0};
// Written by the GUI task under the lock; the callback thread reads it under
// the lock too.
std::string gTargetName;
std::mutex gTargetNameMutex;
void setTargetName(const char* name) {
  std::lock_guard<std::mutex> lock(gTargetNameMutex);
  gTargetName = std::string(name ? name : "").substr(0, 31);
}

std::string targetNameCopy() {
  std::lock_guard<std::mutex> lock(gTargetNameMutex);
  return gTargetName;
}
std::atomic<uint32_t> gPairing{0};
std::atomic<int> gStage{0};
std::atomic<int> gRetry{0};
std::atomic<bool> gRetryPair{false};
std::atomic<uint32_t> gConnected{0};
std::atomic<bool> gConnectedFlag{false};
std::atomic<uint32_t> gLink{0};
std::atomic<int> gSpeakerVolume{4};
std::atomic<uint32_t> gUserTarget{0};
std::atomic<bool> gAudioLink{false};
std::atomic<int64_t> gConnectTime{0};

int64_t nowSeconds() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec;
}

void writeSecondWord(int value) {
  BluetoothSettings& b = snap().bt;
  if (l5347::get(b, l5347::bluetooth::secondWord) == value) return;
  l5347::set(b, l5347::bluetooth::secondWord, value);
  setBluetoothSettings(&b);
}

// Back from the Bluetooth path to the default one.
void leaveAudioPath() {
  if (!GUI_HeadsetPlugged() && AUD_getAudioPath() == 7) {
    const int path = l5347::get(snap().gmode, l5347::gmode::startupAudioPath);
    AUD_setAudioPath(path);
    GUI_SetAudioIcon(path);
  }
}
std::mutex gNameMutex;
std::string gConnectedName;

uint8_t gVolumes[kVolumeFileSize];

// PINs, settings with their defaults.
struct Pins {
  std::string first = "8093", second = "3591", cancel = "58106947";
};
Pins readPins() {
  Pins p;
  const int fd =
      open(hs::resolvePath("/etc/5347-btpins.cfg").c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return p;
  char buf[256] = {0};
  const ssize_t n = read(fd, buf, sizeof buf - 1);
  close(fd);
  if (n <= 0) return p;
  std::string text(buf, static_cast<size_t>(n));
  size_t at = 0;
  while (at < text.size()) {
    size_t nl = text.find('\n', at);
    std::string line = text.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
    at = nl == std::string::npos ? text.size() : nl + 1;
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string k = line.substr(0, eq), v = line.substr(eq + 1);
    bool digits = !v.empty() && v.size() <= 16;
    for (char c : v) digits = digits && c >= '0' && c <= '9';
    if (!digits) continue;
    if (k == "pin1") p.first = v;
    if (k == "pin2") p.second = v;
    if (k == "cancelpin") p.cancel = v;
  }
  return p;
}

void sendPin(uint32_t device, const std::string& pin) {
  bt_pin_code_req_reply(device, pin.c_str(), static_cast<int>(pin.size()));
}

std::string hexId(uint32_t id) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%08x", id);
  return b;
}

BtDevice fromRecord(const uint8_t* rec) {
  hs::ByteReader r(rec, BT_DEVICE_RECORD_SIZE);
  BtDevice d;
  d.id = r.u32leAt(0);
  std::memcpy(d.addr, rec + 4, 8);
  d.name = r.fixedStringAt(12, 96);
  d.cod = r.u32leAt(108);
  d.friendly = r.fixedStringAt(112, 100);
  return d;
}
std::string displayName(const BtDevice& d) {
  return d.friendly.empty() ? d.name : d.friendly;
}

bool findPaired(uint32_t id, BtDevice* out) {
  uint8_t rec[BT_DEVICE_RECORD_SIZE];
  uint32_t prev = 0;
  for (int busy = 0, n = 0; n < 64;) {
    const int r = bt_get_next_device_info(prev, 1, rec);
    if (r == 11) {
      if (++busy > 20) return false;
      logLine(LOG_INFO, "BT find paired: again\n");
      std::this_thread::sleep_for(std::chrono::milliseconds(capture() ? 1 : 250));
      continue;
    }
    if (r != 0) {
      logLine(LOG_INFO, "BT: no paired dev id=0x%08x\n", id);
      return false;
    }
    BtDevice d = fromRecord(rec);
    if (d.id == id) {
      if (out) *out = d;
      return true;
    }
    prev = d.id;
    ++n;
  }
  return false;
}

std::vector<BtDevice> pairedDevices() {
  std::vector<BtDevice> out;
  uint8_t rec[BT_DEVICE_RECORD_SIZE];
  uint32_t prev = 0;
  int busy = 0;
  while (out.size() < static_cast<size_t>(kMaxPaired)) {
    const int r = bt_get_next_device_info(prev, 1, rec);
    if (r == 11) {
      if (++busy > 20) break;
      logLine(LOG_INFO, "BT find paired: again\n");
      std::this_thread::sleep_for(std::chrono::milliseconds(capture() ? 1 : 250));
      continue;
    }
    if (r != 0) break;
    out.push_back(fromRecord(rec));
    prev = out.back().id;
  }
  return out;
}

// The first connected service link: 0 and the link, or the library's error.
int findActiveLink(uint32_t* link, uint32_t* device) {
  uint8_t rec[BT_LINK_RECORD_SIZE] = {0};
  const int r = GUI_BtFindActiveLink(rec);
  if (r != 0) return r;
  const hs::ByteReader in(rec, sizeof rec);
  *link = in.u32leAt(BT_LINK_ID_OFFSET);
  *device = in.u32leAt(BT_LINK_DEVICE_OFFSET);
  return 0;
}

void notifyLinkState(bool connected) {
  const int32_t words[3] = {1, connected ? 1 : 0, 0};
  sendEventToEvMgr(32, 3, words, 1);
}

// Requests from the library's thread go through the application manager.
void postFromThread(const char* text) {
  if (capture() != nullptr) {
    post(text);
    return;
  }
  GUI_PostRequest(nullptr, text, nullptr, nullptr, nullptr);
}

int recordOf(const uint8_t* addr8) {
  for (int i = 0; i < kMaxPaired; ++i)
    if (std::memcmp(gVolumes + 12 * i, addr8, 8) == 0) return i;
  return -1;
}

void writeVolumeFile() {
  const std::string path = hs::resolvePath("/voice/btdevices");
  const std::string tmp = path + ".tmp";
  const int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return;
  const bool ok = write(fd, gVolumes, kVolumeFileSize) == static_cast<ssize_t>(kVolumeFileSize);
  close(fd);
  if (ok)
    rename(tmp.c_str(), path.c_str());
  else
    unlink(tmp.c_str());
}

}  // namespace

int btSpeakerVolume() {
  return gSpeakerVolume;
}
void btSetSpeakerVolume(int v) {
  gSpeakerVolume = v < 0 ? 0 : v > 7 ? 7 : v;
}
uint32_t btConnectedLink() {
  return gLink;
}
std::string btConnectedName() {
  std::lock_guard<std::mutex> lock(gNameMutex);
  return gConnectedName;
}
void btStoreVolume() {
  btSaveDeviceList(1);
}

void btResetForTests() {
  std::lock_guard<std::mutex> lock(gScanMutex);
  gFound.clear();
  gNames.clear();
  gNamePos = 0;
  gInquiry = false;
  gTarget = 0;
  gPairing = 0;
  gStage = 0;
  gRetry = 0;
  gRetryPair = false;
  gConnected = 0;
  gConnectedFlag = false;
  gLink = 0;
  gSpeakerVolume = 4;
  std::memset(gVolumes, 0, sizeof gVolumes);
}

void btAppExit(State& st) {
  (void)st;
  gRetryPair = false;
  if (gInquiry.exchange(false)) {
    bt_cancel_inquiry();
    logLine(LOG_INFO, "BT: exit inquiry %d\n", 0);
  }
  if (gStage == 3 && gPairing != 0) sendPin(gPairing, readPins().cancel);
  gPairing = 0;
  gStage = 0;
}

SETTINGS_HANDLER(BT_SET) {
  (void)d;
  const int mode = l5347::get(snap().bt, l5347::bluetooth::mode);
  if (uiAccess() == 0 || mode == 2) {
    refuse(PH_THAT_KEY_IS_NOT_ACTIVE_HERE);
    return 1;
  }
  Answer a(deck::BLUETOOTH_MENU);
  a.val("bt", phrase(mode & 1 ? PH_ENABLED : PH_DISABLED)).num("hd", mode & 1 ? 0 : 1);
  st.screen = kBluetooth;
  post(a);
  menuPosStep();
  return 1;
}

SETTINGS_HANDLER(BT_DEVLIST) {
  (void)d;
  if (uiAccess() == 0) {
    refuse(PH_THAT_KEY_IS_NOT_ACTIVE_HERE);
    return 1;
  }
  gRetryPair = false;
  gRetry = 0;
  gStage = 0;
  uint32_t link = 0, linkDev = 0;
  const bool haveLink = findActiveLink(&link, &linkDev) == 0;
  std::vector<BtDevice> devs = pairedDevices();
  Answer a(deck::DEVLIST_MENU);
  bool connected = false;
  for (size_t i = 0; i < devs.size(); ++i) {
    a.fmt("h%zu=0", i).fmt("id%zu=%s", i, hexId(devs[i].id).c_str());
    a.val(("n" + std::to_string(i)).c_str(), displayName(devs[i]));
    a.val(("dev" + std::to_string(i)).c_str(), displayName(devs[i]));
    if (!(haveLink && devs[i].id == linkDev)) a.fmt("ic%zu=", i);
    if (haveLink && devs[i].id == linkDev) {
      a.fmt("ic%zu=icon_primary.png", i);
      gConnected = linkDev;
      gLink = link;
      connected = true;
    }
  }
  padRows(a, static_cast<int>(devs.size()), kMaxPaired, {"id", "n", "dev", "ic"}, "h");
  gConnectedFlag = connected;
  bool cleared = false;
  for (int r = 0; r < kMaxPaired; ++r) {
    uint8_t* rec = gVolumes + 12 * r;
    static const uint8_t zero[6] = {};
    if (std::memcmp(rec, zero, 6) == 0) continue;
    bool found = false;
    for (const auto& dv : devs) found = found || std::memcmp(rec, dv.addr, 8) == 0;
    if (!found) {
      std::memset(rec, 0, 12);
      cleared = true;
    }
  }
  if (cleared) writeVolumeFile();
  notifyLinkState(connected);
  st.screen = kDevList;
  post(a);
  const int mode = l5347::get(snap().bt, l5347::bluetooth::mode);
  postCard(!(mode & 1)    ? deck::devlistkeys
           : devs.empty() ? deck::devemptykeys
                          : deck::devscankeys,
           (mode & 1) && !devs.empty() ? "&amp;hc=0&amp;hd=0" : "");
  menuPosStep();
  return 1;
}

SETTINGS_HANDLER(SEL_DEV) {
  (void)st;
  const char* dev = param(d, "dev");
  const uint32_t id = dev != nullptr ? static_cast<uint32_t>(std::strtoul(dev, nullptr, 0)) : 0;
  if (!gConnectedFlag)
    postCard(deck::devscankeys, "&amp;hc=0&amp;hd=1");
  else if (id == gConnected)
    postCard(deck::devscankeys, "&amp;hc=1&amp;hd=0");
  else
    postCard(deck::devscankeys, "&amp;hc=1&amp;hd=1");
  return 1;
}

SETTINGS_HANDLER(UNPAIR) {
  (void)st;
  const char* dev = param(d, "dev");
  const char* name = param(d, "name");
  if (dev == nullptr) return 1;
  gTarget = static_cast<uint32_t>(std::strtoul(dev, nullptr, 0));
  setTargetName(name);
  const char* conn = param(d, "conn");
  if (conn != nullptr && std::strcmp(conn, "1") == 0) {
    int32_t result = 0;
    const int r = bt_create_service_link(gTarget, 0x111E, &result);
    if (capture() == nullptr) SendStatusPromptIdToGui(0, 0x60001, 0, 5, 0, PH_CONNECTING);
    logLine(LOG_INFO, "BT: connect to %d dev=0x%08x\n", r, gTarget.load());
  } else if (conn != nullptr) {
    uint32_t link = 0, linkDev = 0;
    if (findActiveLink(&link, &linkDev) == 0) {
      const int r = bt_disconnect_service_link(link);
      gUserTarget = linkDev;
      logLine(LOG_INFO, "BT: disconnect %d sl=0x%08x dev=0x%08x\n", r, link, linkDev);
    } else {
      logLine(LOG_INFO, "BT: can not disconnect %d %d sl=0x%08x\n", 0, 0, 0u);
    }
  }
  const char* action = param(d, "action");
  if (action != nullptr && std::strcmp(action, "unpair") == 0)
    post(Answer(deck::unpairConf).val("pro", phraseFmt(PH_UNPAIR_S, gTargetName.c_str())));
  else if (action != nullptr)
    postCard(deck::rename);
  return 1;
}

SETTINGS_HANDLER(SUBMIT_NAME) {
  const char* name = param(d, "newname");
  if (name != nullptr && !hasParam(d, "cancel")) {
    bt_set_friendly_name(gTarget, name);
    logLine(LOG_INFO, "BT: rename %s\n", name);
  }
  return on_BT_DEVLIST(st, nullptr);
}

SETTINGS_HANDLER(CONF_UNPAIR) {
  const char* ans = param(d, "ans");
  if (ans == nullptr || std::strcmp(ans, "YES") != 0) return on_BT_DEVLIST(st, nullptr);
  const auto pause = [](int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(capture() ? 1 : ms));
  };
  if (gConnectedFlag && gTarget == gConnected) {
    bool disconnected = false;
    for (int i = 0; i < 10; ++i) {
      uint32_t link = 0, dev = 0;
      const bool up = findActiveLink(&link, &dev) == 0 && dev == gTarget;
      if (!up && disconnected) {
        gConnected = 0;
        gConnectedFlag = false;
        leaveAudioPath();
        notifyLinkState(false);
        notifyRefresh();
        break;
      }
      if (!disconnected && up) {
        const int r = bt_disconnect_service_link(link);
        logLine(LOG_INFO, "BT: disconnect dev=0x%08x sl=0x%08x st=%d\n", dev, link, r);
        disconnected = r == 0;
      }
      pause(300);
    }
  }
  for (int i = 0; i < 3; ++i) {
    const int r = bt_unpair(gTarget);
    logLine(LOG_INFO, "BT: unpair dev=0x%08x st=%d\n", gTarget.load(), r);
    if (r == 0) return 1;
    pause(250);
  }
  showStatusPrompt(PH_FAILED);
  statusTextForTests(PH_FAILED);
  return on_BT_DEVLIST(st, nullptr);
}

namespace {
void drawScan(State& st, bool start) {
  Answer a(deck::SCAN_MENU);
  a.raw(gInquiry ? "&amp;ic=icon_progress.png" : "&amp;ic=");
  int count = 0;
  if (!start) {
    std::lock_guard<std::mutex> lock(gScanMutex);
    for (const auto& f : gFound) {
      BtDevice paired;
      std::string name;
      if (findPaired(f.id, &paired) && !paired.friendly.empty())
        name = paired.friendly;
      else if (!f.name.empty())
        name = f.name;
      else {
        char b[20];
        std::snprintf(b, sizeof b, "%02x:%02x:%02x:%02x:%02x:%02x", f.addr[0], f.addr[1], f.addr[2],
                      f.addr[3], f.addr[4], f.addr[5]);
        name = b;
      }
      a.fmt("id%d=%s", count, hexId(f.id).c_str());
      a.val(("n" + std::to_string(count)).c_str(), name);
      a.val(("dev" + std::to_string(count)).c_str(), name);
      a.fmt("h%d=0", count);
      ++count;
    }
  }
  padRows(a, count, kMaxFound, {"id", "n", "dev"}, "h");
  a.val("pro", phraseFmtInt(PH_DEVICES_FOUND_N, count));
  st.screen = kScan;
  post(a);
  postCard(gInquiry ? deck::stopscankeys : count > 0 ? deck::pairkeys : deck::rescankeys);
  if (start) menuPosStep();
}
}  // namespace

SETTINGS_HANDLER(BT_SCAN) {
  if (uiAccess() == 0) {
    refuse(PH_THAT_KEY_IS_NOT_ACTIVE_HERE);
    return 1;
  }
  const bool start = hasParam(d, "start");
  if (start) {
    {
      std::lock_guard<std::mutex> lock(gScanMutex);
      gInquiry = true;
      gFound.clear();
      gNames.clear();
      gNamePos = 0;
    }
    const int r = bt_perform_inquiry(10, 0);
    logLine(LOG_INFO, "BT: start inquiry%d\n", r);
    if (r != 0) {
      gInquiry = false;
      showStatusPrompt(PH_BLUETOOTH_NOT_READY);
      statusTextForTests(PH_BLUETOOTH_NOT_READY);
      return 1;
    }
  } else if (gStage == 3) {
    sendPin(gPairing, readPins().cancel);
    logLine(LOG_INFO, "BT: dummy pin %d\n", 0);
    gStage = 0;
  }
  drawScan(st, start);
  return 1;
}

void btInquiryStopped() {
  gInquiry = false;
}

SETTINGS_HANDLER(STOPSCAN) {
  gInquiry = false;
  if (!hasParam(d, "done")) {
    bt_cancel_inquiry();
    logLine(LOG_INFO, "BT: stop scan %d\n", 0);
  }
  drawScan(st, false);
  return 1;
}

SETTINGS_HANDLER(PAIR) {
  if (pairedDevices().size() >= static_cast<size_t>(kMaxPaired)) {
    showStatusPrompt(PH_EXCEED_MAXIMUM_DEVICES);
    statusTextForTests(PH_EXCEED_MAXIMUM_DEVICES);
    return 1;
  }
  const char* dev = param(d, "dev");
  if (dev == nullptr) return 1;
  const uint32_t id = static_cast<uint32_t>(std::strtoul(dev, nullptr, 0));
  if (gPairing != 0 && gPairing != id) {
    statusText(3, 0x60001, phrase(PH_PAIRING) + " " + gTargetName);
    return 1;
  }
  if (gPairing != 0 && gStage == 3) {
    post(Answer(deck::PASSKEY).val("name", gTargetName));
    return 1;
  }
  const char* name = param(d, "name");
  gTarget = id;
  setTargetName(name);
  // The device may ask for a PIN before bt_pair returns: the pairing state
  // and screen are in place first.
  const uint8_t before = st.screen;
  gPairing = id;
  gRetry = 4;
  gStage = 0;
  st.screen = kPairing;
  const int r = bt_pair(id);
  if (r != 0) gPairing = 0;
  if (r == 17) {
    st.screen = before;
    showStatusPrompt(PH_THIS_IS_A_PAIRED_DEVICE);
    statusTextForTests(PH_THIS_IS_A_PAIRED_DEVICE);
    return 1;
  }
  logLine(LOG_INFO, "BT: Pair dev=0x%08x %d\n", id, r);
  if (r != 0) gRetryPair = true;
  postCard(deck::pairingkeys);
  st.screen = kPairing;
  return 1;
}

SETTINGS_HANDLER(SUBMIT_KEY) {
  const char* key = param(d, "key");
  if (key == nullptr) return 1;
  std::string pin(key);
  bool digits = pin.size() <= 16;
  for (char c : pin) digits = digits && c >= '0' && c <= '9';
  if (pin.empty() || !digits) pin = readPins().cancel;
  sendPin(gPairing, pin);
  std::fill(pin.begin(), pin.end(), '\0');
  logLine(LOG_INFO, "BT: pin reply; %d\n", 0);
  gStage = 4;
  drawScan(st, false);
  postCard(deck::pairingkeys);
  st.screen = kPairing;
  return 1;
}

SETTINGS_HANDLER(PAIR_DONE) {
  (void)d;
  if (st.screen != kPairing) return 1;
  on_BT_DEVLIST(st, nullptr);
  statusText(3, 0x60001, phraseFmt(PH_S_PAIRED, gTargetName.c_str()));
  if (!gConnectedFlag && gPairing != 0) {
    if (capture() == nullptr) std::this_thread::sleep_for(std::chrono::milliseconds(500));
    int32_t result = 0;
    bt_create_service_link(gPairing, 0x111E, &result);
    logLine(LOG_INFO, "BT: auto connect dev=0x%08x\n", gPairing.load());
  }
  gPairing = 0;
  return 1;
}

SETTINGS_HANDLER(PAIR_FAIL) {
  (void)d;
  if (st.screen != kPairing) return 1;
  post(Answer(deck::PAIRFAIL).val("name", gTargetName));
  return 1;
}

}  // namespace hs::settings

using namespace hs::settings;

extern "C" {

int btConnectedIsDock(void) {
  // The name compared with its terminator: a longer name is not the dock.
  return btConnectedName() == "Zorva Dock 5315" ? 1 : 0;
}

void btLoadDeviceList(void) {
  std::memset(gVolumes, 0, sizeof gVolumes);
  const std::string path = hs::resolvePath("/voice/btdevices");
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  struct stat sb {};
  uint8_t buf[kVolumeFileSize];
  const bool ok = fstat(fd, &sb) == 0 && S_ISREG(sb.st_mode) &&
                  sb.st_size == static_cast<off_t>(kVolumeFileSize) &&
                  read(fd, buf, sizeof buf) == static_cast<ssize_t>(sizeof buf);
  close(fd);
  if (ok)
    std::memcpy(gVolumes, buf, sizeof buf);
  else
    writeVolumeFile();  // a file of the wrong size counts as missing
}

void btSaveDeviceList(int updateVolume) {
  if (updateVolume && gConnectedFlag) {
    BtDevice d;
    if (findPaired(gConnected, &d)) {
      int r = recordOf(d.addr);
      if (r >= 0) gVolumes[12 * r + 8] = static_cast<uint8_t>(gSpeakerVolume.load());
    }
  }
  writeVolumeFile();
}

void btStartHandsfree(void) {
  const bool au =
      l5347::get(snap().ui, l5347::ui::userLocale).find("Australia") != std::string::npos;
  for (int i = 0; i < 8; ++i) {
    const int r = bt_start_service(0x111F, "Handsfree AG", "Zorva HQ-5368T Handsfree Audio Gateway",
                                   au ? 0 : 1);
    logLine(LOG_INFO, "BT: Start service:%d\n", r);
    if (r == 0 || r == 114) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(capture() ? 1 : 1000));
  }
  // The WLAN signal bars for the headset's display; no report yet reads as none.
  int signal = GUI_SignalByte();
  if (signal >= 255) signal = 0;
  bt_hfg_notify_signal(signal & 15);
  uint32_t link = 0, dev = 0;
  if (findActiveLink(&link, &dev) == 0) {
    gConnected = dev;
    gLink = link;
    gConnectedFlag = true;
    if (!GUI_HeadsetPlugged()) {
      AUD_setAudioPath(7);
      GUI_SetAudioIcon(7);
    }
  } else if (l5347::get(snap().bt, l5347::bluetooth::secondWord) != 0) {
    logLine(LOG_INFO, "BT: no auto connect\n");
    return;
  } else {
    gConnected = 0;
    gConnectedFlag = false;
    uint32_t last = 0;
    if (bt_get_last_connected_device_info(&last) == 0 && findPaired(last, nullptr)) {
      int32_t result = 0;
      const int r = bt_create_service_link(last, 0x111E, &result);
      logLine(LOG_INFO, "BT: connect last: 0x%08x %d\n", last, r);
    }
  }
  notifyLinkState(gConnectedFlag);
}

void btEventCallback(const BtEvent* ev) {
  if (ev == nullptr) {
    logLine(LOG_INFO, "BT connection closed\n");
    return;
  }
  int32_t managerState = 1;
  if (bt_get_btman_state(&managerState) == 0 && managerState == 0 && ev->code != 1 &&
      ev->code != 2) {
    logLine(LOG_ERR, "BT idle: ev=%d\n", ev->code);
    return;
  }
  const uint32_t dev = ev->deviceWord;
  switch (ev->code) {
    case 3:
    case 5: {
      BtDevice d = fromRecord(ev->device);
      logLine(LOG_INFO,
              "BT ev: inquiry result %s dev=0x%08x cod=0x%x MAC=%02x%02x%02x%02x%02x%02x\n",
              d.name.c_str(), d.id, d.cod, d.addr[0], d.addr[1], d.addr[2], d.addr[3], d.addr[4],
              d.addr[5]);
      if (!gInquiry) break;
      bool resolveNext = false, done = false;
      uint32_t next = 0;
      {
        std::lock_guard<std::mutex> lock(gScanMutex);
        const int major = (d.cod >> 8) & 0x1F, minor = (d.cod >> 2) & 0x3F;
        if (gFound.size() >= static_cast<size_t>(kMaxFound)) {
          logLine(LOG_INFO, "BT: too many devices\n");
        } else if (major != 4 || (minor != 1 && minor != 2)) {
          logLine(LOG_INFO, "BT: not supported\n");
        } else if (!d.name.empty()) {
          gFound.push_back(d);
          postFromThread("href=settings&amp;event=BT_SCAN");
        } else if (ev->code == 3 && gNames.size() < 64) {
          gNames.push_back(d.id);
        }
        if (ev->code == 5) {
          ++gNamePos;
          if (gFound.size() >= static_cast<size_t>(kMaxFound) || gNamePos >= gNames.size()) {
            done = true;
          } else {
            resolveNext = true;
            next = gNames[gNamePos];
          }
        }
      }
      if (done) {
        logLine(LOG_INFO, "BT: all names resolved\n");
        postFromThread("href=settings&amp;event=STOPSCAN&amp;done=1");
      } else if (resolveNext) {
        logLine(LOG_INFO, "BT: resolve name %x\n", next);
        bt_request_device_name(next);
      }
      break;
    }
    case 4: {
      logLine(LOG_INFO, "BT: inquiry done(%d)\n", ev->status);
      uint32_t first = 0;
      bool names = false;
      {
        std::lock_guard<std::mutex> lock(gScanMutex);
        names = !gNames.empty();
        if (names) first = gNames[0];
      }
      if (names)
        bt_request_device_name(first);
      else if (gInquiry)
        postFromThread("href=settings&amp;event=STOPSCAN&amp;done=1");
      if (gRetryPair) {
        const int r = bt_pair(gTarget);
        logLine(LOG_INFO, "BT: retry pair dev=0x%08x %d\n", gTarget.load(), r);
      }
      break;
    }
    case 8: {
      logLine(LOG_INFO, "BT ev: PIN req dev=0x%08x\n", dev);
      gTarget = dev;
      if (state().screen != kPairing) break;
      const Pins pins = readPins();
      const int stage = gStage;
      if (stage == 0) {
        sendPin(dev, pins.first);
        logLine(LOG_INFO, "BT: send def. PIN1:%d\n", 0);
        gStage = 1;
      } else if (stage == 1) {
        sendPin(dev, pins.second);
        logLine(LOG_INFO, "BT: send def. PIN2:%d\n", 0);
        gStage = 2;
      } else {
        std::string name;
        {
          std::lock_guard<std::mutex> lock(gTargetNameMutex);
          name = gTargetName;
        }
        {
          std::lock_guard<std::mutex> lock(gScanMutex);
          for (const BtDevice& f : gFound)
            if (f.id == dev && !f.name.empty()) name = f.name;
        }
        postFromThread(Answer(deck::PASSKEY.href).val("name", name).str().c_str());
        gStage = 3;
      }
      break;
    }
    case 9:
      if (ev->status == 0) {
        logLine(LOG_INFO, "BT ev: paired: dev=0x%08x\n", dev);
        postFromThread("href=settings&amp;event=PAIR_DONE");
        bt_save_device_database();
        gStage = 0;
        gRetry = 0;
      } else {
        logLine(LOG_INFO, "BT ev: pair failed: dev=0x%08x(%d)\n", dev, ev->status);
        const int stage = gStage;
        bool failed = stage == 4;
        if (stage >= 1 && stage <= 3) {
          if (stage == 2)
            gStage = 3;
          else
            std::this_thread::sleep_for(std::chrono::milliseconds(capture() ? 1 : 500));
          const int r = bt_pair(dev);
          logLine(LOG_INFO, "BT: pair again %d\n", r);
          failed = r != 0;
        } else if (stage == 0) {
          const int left = gRetry--;
          if (left > 1) {
            std::this_thread::sleep_for(std::chrono::milliseconds(capture() ? 1 : 500));
            const int r = bt_pair(dev);
            logLine(LOG_INFO, "BT: pair retry(%d) %d\n", left - 1, r);
            failed = r != 0;
          } else {
            failed = true;
          }
        }
        if (failed) {
          char t[64];
          std::snprintf(t, sizeof t, "href=settings&amp;event=PAIR_FAIL&amp;dev=0x%x", dev);
          postFromThread(t);
          gStage = 0;
          gPairing = 0;
        }
      }
      break;
    case 11:
      if (ev->status != 0) {
        statusText(3, 0x60001, phrase(PH_BLUETOOTH_CONNECTION_FAILED));
        logLine(LOG_ERR, "BT ev: failed to connect to dev=0x%08x", dev);
        break;
      }
      {
        BtDevice d;
        if (!findPaired(dev, &d)) {
          logLine(LOG_ERR, "BT: connect from unknown device dev=0x%08x\n", dev);
          break;
        }
        bt_set_auto_reconnect_params(ev->link, 5, 0);
        if (capture() == nullptr) GUI_SetLcdState(0);
        statusText(3, 0x60001, phraseFmt(PH_S_CONNECTED, displayName(d).c_str()));
        logLine(LOG_INFO, "BT ev: dev=0x%08x sl=0x%08x connected\n", dev, ev->link);
        logLine(LOG_INFO, "BT: enable Sniff on device connect: %d\n",
                bt_sniff_enable(dev, 6, 800, 8, 1));
        bt_save_device_database();
        gConnectTime = nowSeconds();
        gConnected = dev;
        gLink = ev->link;
        gConnectedFlag = true;
        {
          std::lock_guard<std::mutex> lock(gNameMutex);
          gConnectedName = displayName(d);
        }
        notifyLinkState(true);
        int r = recordOf(d.addr);
        if (r >= 0) {
          gSpeakerVolume = gVolumes[12 * r + 8] > 7 ? 4 : gVolumes[12 * r + 8];
        } else {
          gSpeakerVolume = 4;
          int free = 0;
          static const uint8_t zero[6] = {};
          for (int i = 0; i < kMaxPaired; ++i)
            if (std::memcmp(gVolumes + 12 * i, zero, 6) == 0) {
              free = i;
              break;
            }
          std::memset(gVolumes + 12 * free, 0, 12);
          std::memcpy(gVolumes + 12 * free, d.addr, 8);
          gVolumes[12 * free + 8] = 4;
          writeVolumeFile();
        }
        logLine(LOG_DEBUG, "## BT saved Vol:%d\n", gSpeakerVolume.load());
        bt_set_speaker_volume(ev->link, gSpeakerVolume * 2);
        writeSecondWord(0);
        if (!GUI_HeadsetPlugged()) {
          AUD_setAudioPath(7);
          GUI_SetAudioIcon(7);
        }
        notifyRefresh();
        if (state().screen == kDevList) postFromThread("href=settings&amp;event=BT_DEVLIST");
        StatusInfo status;
        if (getStatusInfo(&status) && (l5347::get(status, l5347::status::activity) & 6) != 0) {
          int32_t result = 0;
          bt_create_audio_link(ev->link, &result);
        }
      }
      break;
    case 13:
      if (ev->status != 0) {
        logLine(LOG_WARNING, "BT ev: fail to disconnect dev=0x%08x\n", dev);
        break;
      }
      {
        BtDevice d;
        if (!findPaired(dev, &d)) {
          logLine(LOG_ERR, "BT: disconnect from unknown device dev=0x%08x\n", dev);
          break;
        }
        const bool user = gUserTarget == dev;
        logLine(LOG_INFO, "BT ev: dev=0x%08x disconnected, user %d\n", dev, user ? 1 : 0);
        statusText(3, 0x60001, phraseFmt(PH_S_DISCONNECTED, displayName(d).c_str()));
        bt_save_device_database();
        if (dev == gConnected) {
          gConnected = 0;
          gConnectedFlag = false;
          gAudioLink = false;
          gLink = 0;
          gUserTarget = 0;
          notifyLinkState(false);
          writeSecondWord(user ? 1 : 0);
        }
      }
      leaveAudioPath();
      {
        std::lock_guard<std::mutex> lock(gNameMutex);
        gConnectedName.clear();
      }
      notifyRefresh();
      if (state().screen == kDevList) postFromThread("href=settings&amp;event=BT_DEVLIST");
      break;
    case 15: {
      int v = ev->volume / 2;
      gSpeakerVolume = v < 0 ? 0 : v > 7 ? 7 : v;
      logLine(LOG_INFO, "BT ev: Speaker Vol dev=0x%08x %d\n", dev, ev->volume);
      if (getCurrentCallState() != CALLSTATE_IDLE && gAudioLink)
        postFromThread(hs::ui::Request(hs::ui::APP_REQUEST, "&amp;target=volume").c_str());
      break;
    }
    case 17: {
      logLine(LOG_INFO, "BT ev: button press sl=0x%08x\n", ev->link);
      if (capture() == nullptr) usleep(500000);
      logLine(LOG_INFO, "BT: enable Sniff mode on button press: %d\n",
              bt_sniff_enable(dev, 6, 800, 8, 1));
      if (nowSeconds() - gConnectTime < 2) {
        logLine(LOG_INFO, "BT: ignore button\n");
        break;
      }
      if (capture() == nullptr) GUI_SetLcdState(0);
      if (AUD_getAudioPath() == 7) SK_handleEvent("KEY_HEADHOOK", nullptr);
      break;
    }
    case 18:
      logLine(LOG_INFO, "BT: audio connected sl=0x%08x\n", ev->link);
      if (GUI_HeadsetPlugged()) {
        bt_disconnect_audio_link(ev->link);
        logLine(LOG_INFO, "BT: discon audio(headset in)\n");
      } else {
        if (AUD_getAudioPath() != 7) AUD_setAudioPath(7);
        GUI_SetAudioIcon(7);
        notifyRefresh();
      }
      gAudioLink = true;
      break;
    case 19:
      logLine(LOG_INFO, "BT: audio disconnected sl=0x%08x\n", ev->link);
      logLine(LOG_INFO, "BT: enable Sniff mode on audio disconnect: %d\n",
              bt_sniff_enable(dev, 6, 800, 8, 1));
      gAudioLink = false;
      break;
    case 14:
      if (ev->status != 0)
        logLine(LOG_WARNING, "BT ev: auto reconnect failed 0x%08x\n", dev);
      else
        logLine(LOG_INFO, "BT ev: auto reconnected dev=0x%08x\n", dev);
      break;
    case 16:
      logLine(LOG_INFO, "BT ev: MIC Vol dev=0x%08x %d\n", dev, ev->volume);
      break;
    case 10:
      if (ev->status == 0) {
        logLine(LOG_INFO, "BT ev: unpaired: dev=0x%08x\n", dev);
        postFromThread("href=settings&amp;event=BT_DEVLIST");
        statusText(3, 0x60001, phraseFmt(PH_S_UNPAIRED, targetNameCopy().c_str()));
        bt_save_device_database();
      } else {
        logLine(LOG_INFO, "BT ev: unpair failed: dev=0x%08x(%d)\n", dev, ev->status);
        statusText(3, 0x60001, phrase(PH_FAILED));
      }
      break;
    case 1:
    case 2: {
      const bool start = ev->code == 1;
      logLine(LOG_INFO, start ? "BT ev: start %d\n" : "BT ev: stop %d\n", ev->status);
      if (ev->status != 0) {
        // The settings show what the manager really does.
        BluetoothSettings& b = snap().bt;
        getBluetoothSettings(&b);
        l5347::set(b, l5347::bluetooth::mode, start ? 0 : 1);
        setBluetoothSettings(&b);
        notifyRefresh();
      } else if (start) {
        btStartHandsfree();
      } else {
        leaveAudioPath();
      }
      break;
    }
    default:
      logLine(LOG_INFO, "BT unknown event %d\n", ev->code);
      break;
  }
}

}  // extern "C"
