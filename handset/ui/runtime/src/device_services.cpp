// Device services the idle screen, the call history and the settings screens
// share: one-way RTP streams, the ring list, DSCP names, call-log row texts,
// user data to the signalling process, locale queries and the redirect
// callback.
#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <string>

#include "hs/bytes.h"
#include "hs/path.h"
#include "lib5347/audio.h"
#include "lib5347/calllog.h"
#include "lib5347/callstate.h"
#include "lib5347/gui.h"
#include "lib5347/gui_msg.h"
#include "lib5347/jvm.h"
#include "lib5347/nu.h"
#include "lib5347/phrase_ids.h"
#include "lib5347/settings.h"
#include "lib5347/signalling.h"
#include "lib5347/status.h"
#include "libwlan/wlan_api.h"
#include "ui/guiqueue.h"
#include "ui/runtime.h"
#include "ui/services.h"
#include "ui/surface.h"
#include "ui/text.h"

namespace {

int gFlags = 0;
uint32_t gTxAddr = 0, gRxAddr = 0;
int gTxPort = 0, gRxPort = 0;
bool gStopHold = false;
int gPushCounter = 0;

uint8_t* gRingList = nullptr;
uint8_t* gDistinctive = nullptr;

bool idleOr8() {
  const int s = getCurrentCallState();
  return s == CALLSTATE_IDLE || s == 8;
}

// Entry i of a ring list: name at 40 i, file at 2000 + 40 i, count at 4000.
int ringCount(const uint8_t* list) {
  return hs::ByteReader(list, RING_LIST_BYTES).i32leAt(RING_LIST_COUNT_OFFSET);
}
void setRingCount(uint8_t* list, int n) {
  hs::ByteWriter(list, RING_LIST_BYTES).u32leAt(RING_LIST_COUNT_OFFSET, static_cast<uint32_t>(n));
}
void putRing(uint8_t* list, const std::string& name, const std::string& file) {
  const int n = ringCount(list);
  if (n >= RING_LIST_MAX) return;
  char* nm = reinterpret_cast<char*>(list + n * RING_NAME_SIZE);
  char* fl = reinterpret_cast<char*>(list + RING_LIST_MAX * RING_NAME_SIZE + n * RING_NAME_SIZE);
  std::snprintf(nm, RING_NAME_SIZE, "%.39s", name.c_str());
  std::snprintf(fl, RING_NAME_SIZE, "%.39s", file.c_str());
  setRingCount(list, n + 1);
}

std::string readFile(const char* devicePath, size_t max) {
  const std::string path = hs::resolvePath(devicePath);
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return {};
  struct stat st;
  std::string out;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    char buf[4096];
    while (out.size() < max) {
      ssize_t r = read(fd, buf, sizeof buf);
      if (r <= 0) break;
      out.append(buf, static_cast<size_t>(r));
    }
  }
  close(fd);
  if (out.size() > max) out.resize(max);
  return out;
}

// A ring's file is a plain name in the audio directory.
bool plainFileName(const std::string& f) {
  return !f.empty() && f[0] != '-' && f.find('/') == std::string::npos &&
         f.find("..") == std::string::npos;
}

void parseRings(const std::string& text, uint8_t* list) {
  size_t pos = 0;
  while (ringCount(list) < RING_LIST_MAX) {
    const size_t ring = text.find("<Ring>", pos);
    if (ring == std::string::npos) return;
    const size_t dn = text.find("<DisplayName>", ring);
    const size_t fn = text.find("<FileName>", ring);
    if (dn == std::string::npos || fn == std::string::npos) return;
    const size_t dnAt = dn + 13, fnAt = fn + 10;
    const std::string name = text.substr(dnAt, text.find('<', dnAt) - dnAt);
    const std::string file = text.substr(fnAt, text.find('<', fnAt) - fnAt);
    if (plainFileName(file)) putRing(list, name, file);
    pos = std::max(dnAt, fnAt);
  }
}

void sendSk(const char* name) {
  SK_handleEvent(name, nullptr);
}

}  // namespace

extern "C" {

void GUI_ParseRingList(const char* text, size_t length, uint8_t* list) {
  if (!text || !list) return;
  parseRings(std::string(text, length), list);
}

int GUI_StreamFlags(void) {
  return gFlags;
}
void GUI_SetStopHold(int hold) {
  gStopHold = hold != 0;
}

int GUI_IsMulticast(uint32_t networkOrder) {
  const uint32_t a = ntohl(networkOrder);
  const uint32_t top = a >> 24;
  return top >= 225 && top <= 239 ? 1 : 0;
}

int GUI_ParseRtpAddress(const char* text, uint32_t* address, int* port, int* speaker) {
  if (address) *address = 0;
  if (port) *port = 0;
  if (speaker) *speaker = 0;
  if (!text) return 0;
  std::string t = text;
  if (t.rfind("//", 0) == 0) t.erase(0, 2);
  const size_t slash = t.find('/');
  if (slash != std::string::npos) t.resize(slash);
  const size_t colon = t.find(':');
  const std::string host = t.substr(0, colon);
  uint8_t bytes[4] = {0};
  if (!host.empty() && URL2Ip(host.c_str(), bytes) == 0) {
    // URL2Ip answers 0 on failure in some builds; the bytes stay zero then.
  }
  if (address) std::memcpy(address, bytes, 4);
  int fields[3] = {0, 0, 0};
  if (colon != std::string::npos) {
    std::string rest = t.substr(colon + 1);
    for (int i = 0; i < 3; ++i) {
      const size_t next = rest.find(':');
      const std::string f = rest.substr(0, next);
      fields[i] = f.empty() ? 0 : std::atoi(f.c_str());
      if (next == std::string::npos) break;
      rest.erase(0, next + 1);
    }
  }
  if (port) *port = fields[0];
  if (speaker) *speaker = fields[2];
  return fields[1];
}

void DoStreamingEx(int transmit, uint32_t address, int port, int speaker) {
  syslog(LOG_NOTICE, "DoStreamingEx: %d ip=0x%x port=%d speaker=%d\n", transmit, address, port,
         speaker);
  const int addrWord = static_cast<int>(address);
  if (transmit) {
    sendSk("RTPTX");
    AUD_setAudioPath(AUD_getAudioPath());
    if (GUI_IsMulticast(address)) {
      gFlags |= STREAM_TX_MULTICAST;
      wlanAPI_set_wlan_power_mode(2);
      AUD_MT_OpenHootNHollerIngressChannel(2, 0, 4, 20, addrWord, port, 0);
    } else {
      gFlags |= STREAM_TX_UNICAST;
      wlanAPI_set_wlan_power_mode(2);
      AUD_MT_OpenIngressChannel(0, 4, 20, 184, addrWord, port, 0, 0, 0, 0, 0, 0, nullptr, nullptr,
                                0, 0, 0);
    }
    setTOSValueStatus(46);
    gTxAddr = address;
    gTxPort = port;
  } else {
    if (port == 0) port = AUD_MT_RTPGetPortNumber();
    sendSk("RTPRX");
    if (idleOr8()) {
      if (speaker == 1) {
        if (AUD_getAudioPath() == 2 || AUD_getAudioPath() == 6) GUI_AudioPathToHandset();
      } else if (speaker != 2) {
        AUD_autoEnableSpeaker();
      }
    } else {
      AUD_setAudioPath(AUD_getAudioPath());
    }
    if (GUI_IsMulticast(address)) {
      gFlags |= STREAM_RX_MULTICAST;
      wlanAPI_set_wlan_power_mode(4);
      AUD_MT_OpenHootNHollerEgressChannel(2, 0, 4, 20, addrWord, port, 3);
    } else {
      gFlags |= STREAM_RX_UNICAST;
      wlanAPI_set_wlan_power_mode(2);
      uint16_t value = 0;
      AUD_MT_OpenEgressChannel(0, 4, 20, addrWord, port, &value, 0, 0, 0, 0, nullptr, nullptr, 0, 0,
                               0);
    }
    gRxAddr = address;
    gRxPort = port;
  }
  GUI_RequestRedraw(4);
}

void GUI_CloseStreams(int transmit) {
  if (transmit) {
    sendSk("STOP_TX");
    if (gFlags & STREAM_TX_UNICAST) AUD_MT_CloseIngressChannel(0, 0, 0);
    if (gFlags & STREAM_TX_MULTICAST) AUD_MT_CloseHootNHollerIngressChannel(2, 0);
    gFlags &= ~(STREAM_TX_UNICAST | STREAM_TX_MULTICAST);
    gTxAddr = 0;
    gTxPort = 0;
  } else {
    sendSk("STOP_RX");
    if (gFlags & STREAM_RX_UNICAST) AUD_MT_CloseEgressChannel(0, 0, 0);
    if (gFlags & STREAM_RX_MULTICAST) AUD_MT_CloseHootNHollerEgressChannel(2, 0);
    gFlags &= ~(STREAM_RX_UNICAST | STREAM_RX_MULTICAST);
    if (getCurrentCallState() == CALLSTATE_IDLE) {
      if (GUI_BluetoothAudioUp()) {
        AUD_setAudioPath(7);
        GUI_SetAudioIcon(7);
        GUI_NotifyRefresh();
      } else {
        AUD_resetAudioPath();
      }
    }
    gRxAddr = 0;
    gRxPort = 0;
  }
  wlanAPI_make_wlan_not_active();
  GUI_RequestRedraw(4);
}

void StopStreaming(int keep) {
  if (gStopHold) return;
  syslog(LOG_INFO, "StopStreaming: %d %d\n", keep, gFlags);
  if (gFlags == 0) return;
  const uint32_t tx = gTxAddr, rx = gRxAddr;
  const int txp = gTxPort, rxp = gRxPort;
  GUI_CloseStreams(0);
  GUI_CloseStreams(1);
  if (keep) {
    gTxAddr = tx;
    gRxAddr = rx;
    gTxPort = txp;
    gRxPort = rxp;
  }
}

void GUI_StreamEndpoints(uint32_t* tx, int* txPort, uint32_t* rx, int* rxPort) {
  if (tx) *tx = gTxAddr;
  if (txPort) *txPort = gTxPort;
  if (rx) *rx = gRxAddr;
  if (rxPort) *rxPort = gRxPort;
}

void GUI_LoadRingList(void) {
  if (!gRingList) gRingList = static_cast<uint8_t*>(GUI_malloc(RING_LIST_BYTES));
  if (!gDistinctive) gDistinctive = static_cast<uint8_t*>(GUI_malloc(RING_LIST_BYTES));
  if (!gRingList || !gDistinctive) return;
  std::memset(gRingList, 0, RING_LIST_BYTES);
  VRTQSettings v{};
  if (getVRTQSettings(&v) == 1 && l5347::get(v, l5347::vrtq::customRingWord) != 0 &&
      GUI_FileExists("/audio/customring.raw")) {
    std::string name = readFile("/audio/customring.name", 79);
    if (!name.empty() || GUI_FileExists("/audio/customring.name")) {
      name = name.substr(0, name.find_first_of("\r\n"));
      putRing(gRingList, name, "customring.raw");
    }
  }
  parseRings(readFile("/var/tmp/Ringlist.xml", 1 << 20), gRingList);
  std::memset(gDistinctive, 0, RING_LIST_BYTES);
  parseRings(readFile("/var/tmp/DistinctiveRingList.xml", 1 << 20), gDistinctive);
  const int n = ringCount(gDistinctive);
  for (int i = 0; i < n && ringCount(gRingList) < RING_LIST_MAX; ++i) {
    putRing(gRingList, reinterpret_cast<const char*>(gDistinctive + i * RING_NAME_SIZE),
            reinterpret_cast<const char*>(gDistinctive + RING_LIST_MAX * RING_NAME_SIZE +
                                          i * RING_NAME_SIZE));
  }
}

const uint8_t* GUI_RingList(int distinctive) {
  return distinctive ? gDistinctive : gRingList;
}

// The GUI's copy of the phone-services group, read again after a change.
namespace {
ServicesSettings gServicesCopy{};
std::atomic<bool> gServicesStale{true};
}  // namespace

void* GUI_ServicesSettingsCopy(void) {
  if (gServicesStale.exchange(false)) {
    ServicesSettings fresh{};
    if (getServicesSettings(&fresh) == 1) gServicesCopy = fresh;
  }
  return &gServicesCopy;
}

void GUI_ServicesSettingsChanged(void) {
  gServicesStale = true;
}

int GUI_RingListCount(void) {
  if (!gRingList) return 0;
  hs::ByteReader r(gRingList, RING_LIST_BYTES);
  const int32_t n = r.i32leAt(RING_LIST_COUNT_OFFSET);
  return n < 0 ? 0 : n > RING_LIST_MAX ? RING_LIST_MAX : n;
}

const GuiRingEntry* GUI_RingListEntry(int index) {
  // A copy per thread: callers keep it only until their next call. An index
  // outside the list reads as an empty entry, never as a stray pointer.
  static thread_local GuiRingEntry entry;
  entry = GuiRingEntry{};
  if (index < 0 || index >= GUI_RingListCount()) return &entry;
  hs::ByteReader r(gRingList, RING_LIST_BYTES);
  const std::string name =
      r.fixedStringAt(static_cast<size_t>(index) * RING_NAME_SIZE, RING_NAME_SIZE);
  const std::string file = r.fixedStringAt(
      RING_LIST_MAX * RING_NAME_SIZE + static_cast<size_t>(index) * RING_NAME_SIZE, RING_NAME_SIZE);
  std::snprintf(entry.display, sizeof entry.display, "%s", name.c_str());
  std::snprintf(entry.file, sizeof entry.file, "%s", file.c_str());
  return &entry;
}

void showStatusPrompt(int id) {
  char text[GUI_PHRASE_MAX];
  text[0] = '\0';
  GUI_lookupPhraseByIndex(id, text);
  SendStatusPromptMsgToGui(5, 0x60000, 1, 3, 9, text);
}

void GUI_DscpText(int tos, char* out, int size) {
  static const struct {
    int tos;
    const char* name;
  } kRows[] = {{0, "__Default;"}, {40, "AF11"},  {48, "AF12"},  {56, "AF13"},  {72, "AF21"},
               {80, "AF22"},      {88, "AF23"},  {104, "AF31"}, {112, "AF32"}, {120, "AF33"},
               {136, "AF41"},     {144, "AF42"}, {152, "AF43"}, {32, "CS1"},   {64, "CS2"},
               {96, "CS3"},       {128, "CS4"},  {160, "CS5"},  {192, "CS6"},  {224, "CS7"},
               {184, "EF"}};
  for (const auto& r : kRows)
    if (r.tos == tos) {
      std::snprintf(out, size, "%s", r.name);
      return;
    }
  std::snprintf(out, size, "%d", (tos >> 2) & 0x3F);
}

namespace {
const char* callLogText(char* buf, int kind, const char* shown, int width) {
  char fmt[160] = {0};
  if (kind == 2 || kind == 3) {
    GUI_lookupPhraseByIndex(kind == 2 ? PH_FROM_S : PH_TO_S, fmt);
    if (!fmt[0]) std::snprintf(fmt, sizeof fmt, "%s", kind == 2 ? "From %s" : "To %s");
    // The phrase is a format with one text conversion; anything else is
    // shown as it stands with the text behind it.
    const char* conv = std::strstr(fmt, "%s");
    if (conv && !std::strchr(conv + 2, '%') && std::strchr(fmt, '%') == conv)
      std::snprintf(buf, 256, fmt, shown);
    else
      std::snprintf(buf, 256, "%s %s", fmt, shown);
  } else {
    std::snprintf(buf, 256, "%s", shown);
  }
  if (width > 0) GUI_TruncateText(buf, static_cast<int16_t>(width));
  return buf;
}
}  // namespace

const char* GUI_CallLogTitleText(int kind, const char* name, const char* number, int width) {
  static char buf[256];
  buf[0] = 0;
  if (kind < 1 || kind > 3) return buf;
  const char* shown = name && name[0] ? name : (number ? number : "");
  return callLogText(buf, kind, shown, width);
}

const char* GUI_CallLogDetailText(int kind, const char* name, const char* number, int width) {
  static char buf[256];
  buf[0] = 0;
  if (kind < 1 || kind > 3 || !name || !name[0] || !number || !number[0]) return buf;
  return callLogText(buf, kind, kind == 1 ? number : name, width);
}

int GUI_SendUserData(const uint32_t ids[4], const uint8_t data[64]) {
  uint8_t record[80];
  hs::ByteWriter w(record, sizeof record);
  for (int i = 0; i < 4; ++i) w.u32leAt(4 * i, ids[i]);
  std::memcpy(record + 16, data, 64);
  return SK_handleEvent("SK_SENDUSERDATA", record);
}

int GUI_SendUserDataResponse(const char* text) {
  if (!text) return -1;
  char devicePath[SK_EVENT_DATA_SIZE] = {};  // the whole record is sent
  std::snprintf(devicePath, sizeof devicePath, "%s.%02d", "/var/tmp/push_rsp", gPushCounter);
  const std::string path = hs::resolvePath(devicePath);
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return -1;
  }
  const size_t n = std::strlen(text);
  const bool ok = write(fd, text, n) == static_cast<ssize_t>(n);
  close(fd);
  if (!ok) return -1;
  gPushCounter = gPushCounter >= 100 ? 0 : gPushCounter + 1;
  SK_handleEvent("SK_USERDATA_RESP", devicePath);
  return 0;
}

int GUI_IsCallIdle(void) {
  return getCurrentCallState() == CALLSTATE_IDLE ? 1 : 0;
}

int GUI_GetUISetting(void) {
  UISettings ui{};
  return getUISettings(&ui) == 1 ? l5347::get(ui, l5347::ui::settingsAccess) : 0;
}

int GUI_ClearCidList(int list, int line) {
  (void)line;
  return SIG3GUI_clearCidList(list);
}

void GUI_RequestSkRefresh(void) {
  sendSk("SK_GUIREFRESH");
}

const char* SIG3GUI_getDvxVersion(char* out) {
  syslog(LOG_INFO, "%s:TBD\n", "SIG3GUI_getDvxVersion");
  if (out) std::strcpy(out, "TBD");
  return "TBD";
}

void GUI_LocalTime(int out[6]) {
  const time_t now = time(nullptr);
  struct tm tm;
  localtime_r(&now, &tm);
  out[0] = tm.tm_sec;
  out[1] = tm.tm_min;
  out[2] = tm.tm_hour;
  out[3] = tm.tm_mday;
  out[4] = tm.tm_mon + 1;
  out[5] = tm.tm_year + 1900;
}

int GUI_ReadBE16(const uint8_t* bytes) {
  hs::ByteReader r(bytes, 2);
  return r.u16be();
}

void GUI_GetUserLocale(char* out, int size) {
  UISettings ui{};
  std::string locale;
  if (getUISettings(&ui) == 1) locale = l5347::get(ui, l5347::ui::userLocale);
  std::snprintf(out, size, "%s", locale.c_str());
}

void GUI_GetAcceptLanguage(char* out, int size) {
  char locale[64];
  GUI_GetUserLocale(locale, sizeof locale);
  for (char* p = locale; *p; ++p)
    if (*p == '_') *p = '-';
  std::snprintf(out, size, "%s", locale[0] ? locale : "en");
}

void GUI_GetLocaleCharset(char* out, int size) {
  UISettings ui{};
  std::string cs;
  if (getUISettings(&ui) == 1) cs = l5347::get(ui, l5347::ui::userLocaleCharset);
  std::snprintf(out, size, "%s", cs.c_str());
}

int GUI_GetWebAccessMode(void) {
  VRTQSettings v{};
  return getVRTQSettings(&v) == 1 ? l5347::get(v, l5347::vrtq::webAccess) : 0;
}

}  // extern "C"
