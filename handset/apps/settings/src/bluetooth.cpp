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

#include "bluetooth_link.h"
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

namespace bt {

// A status prompt as the harness records it.
void statusTextForTests(int id) {
  if (capture() == nullptr) return;
  std::lock_guard<std::mutex> lock(captureMutex());
  capture()->statuses.push_back(phrase(id));
}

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
  sendEventToEvMgr(EVMGR_CLASS_HEADSET, 3, words, 1);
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

}  // namespace bt

using namespace bt;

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

}  // extern "C"
