// What every settings screen shares: posting answers, phrases, parameters,
// the option tables and the address checks.
#include <syslog.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "apps/barcode.h"
#include "lib5347/gui.h"
#include "settings_app.h"
#include "ui/guiqueue.h"
#include "ui/request.h"

namespace hs::settings {
namespace {
Capture* gCapture = nullptr;
}

Capture* capture() {
  return gCapture;
}
std::mutex& captureMutex() {
  static std::mutex m;
  return m;
}
void setCapture(Capture* c) {
  gCapture = c;
}

SnapRefs& snap() {
  static SnapRefs refs{hs::apps::settingsSnapshot().callControl,
                       hs::apps::settingsSnapshot().ui,
                       hs::apps::settingsSnapshot().url,
                       hs::apps::settingsSnapshot().globalMode,
                       hs::apps::settingsSnapshot().usb,
                       hs::apps::settingsSnapshot().misc,
                       hs::apps::settingsSnapshot().bluetooth,
                       hs::apps::settingsSnapshot().status,
                       hs::apps::settingsSnapshot().profile,
                       hs::apps::settingsWorkingCopies().editProfile,
                       hs::apps::settingsWorkingCopies().editName,
                       hs::apps::settingsWorkingCopies().wavelink,
                       hs::apps::settingsWorkingCopies().shownProfile};
  return refs;
}

Answer& Answer::val(const char* name, std::string_view value) {
  text_.append("&amp;").append(name).append("=").append(hs::ui::requestValue(value));
  return *this;
}
Answer& Answer::num(const char* name, long value) {
  text_.append("&amp;").append(name).append("=").append(std::to_string(value));
  return *this;
}
Answer& Answer::fmt(const char* format, ...) {
  char buf[512];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(buf, sizeof buf, format, ap);
  va_end(ap);
  text_.append("&amp;").append(buf);
  return *this;
}
Answer& Answer::data(std::string_view value) {
  text_.append(hs::ui::requestValue(value));
  return *this;
}

void padRows(Answer& a, int from, int to, std::initializer_list<const char*> names,
             const char* hide) {
  for (int i = from; i < to; ++i) {
    for (const char* n : names) a.fmt("%s%d=", n, i);
    if (hide != nullptr) a.fmt("%s%d=1", hide, i);
  }
}

void post(const std::string& text) {
  if (text.size() >= kAnswerMax) {
    logLine(LOG_ERR, "settings: answer of %zu bytes not posted\n", text.size());
    return;
  }
  if (gCapture != nullptr) {
    std::lock_guard<std::mutex> lock(captureMutex());
    gCapture->posts.push_back(text);
    return;
  }
  GUI_PostRequest(state().app, text.c_str(), nullptr, nullptr, nullptr);
}
void post(const Answer& a) {
  post(a.str());
}
void postCard(const hs::ui::cards::CardRef& card, const char* rest) {
  post(std::string(card.request) + rest);
}
void postEvent(const char* pairs) {
  post(std::string("event=") + pairs);
}
void postAppRelease() {
  postEvent(hs::ui::APP_RELEASE.name);
}

void releaseScanner(State& st) {
  if (st.diagMode == 4 && st.scannerHeld) bcTriggerStop();
  st.scannerHeld = false;
}

// The level of a settings text is how many seconds it stays on the prompt
// line; the kind is its id in the status queue. The queue is the prompt
// line's own, so a capture sees the texts and the queue holds them too.
void statusText(int level, int kind, const std::string& text) {
  if (gCapture != nullptr) {
    std::lock_guard<std::mutex> lock(captureMutex());
    gCapture->statuses.push_back(text);
  }
  postStatusText(kind, level, text.c_str());
}
void statusItemText(int kind, const std::string& text) {
  if (gCapture != nullptr) {
    std::lock_guard<std::mutex> lock(captureMutex());
    gCapture->statuses.push_back(text);
  }
  postStatusItem(kind, 0x60001, -1, 3, 0, text.c_str());
}
void refuse(int id) {
  if (gCapture != nullptr) {
    std::lock_guard<std::mutex> lock(captureMutex());
    gCapture->statuses.push_back(phrase(id));
    return;
  }
  postStatusPhrase(id);
}

void logLine(int priority, const char* format, ...) {
  char buf[512];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(buf, sizeof buf, format, ap);
  va_end(ap);
  if (gCapture != nullptr) {
    std::lock_guard<std::mutex> lock(captureMutex());
    gCapture->logs.push_back(buf);
  }
  syslog(priority, "%s", buf);
}

void notifyRefresh() {
  if (gCapture != nullptr) {
    std::lock_guard<std::mutex> lock(captureMutex());
    gCapture->logs.push_back("GUI message 65\n");
    return;
  }
  sendQueueWord(GUI_Queue(), GUIMSG_REFRESH, 0);
}

std::string phrase(int id) {
  char out[GUI_PHRASE_MAX + 4] = {0};
  GUI_lookupPhraseByIndex(id, out);
  return out;
}

// Phrase formats come from phrase files: only a format whose one conversion
// is the expected one is used as a format.
namespace {
bool oneConversion(const std::string& f, char want) {
  int count = 0;
  for (size_t i = 0; i < f.size(); ++i) {
    if (f[i] != '%') continue;
    if (i + 1 < f.size() && f[i + 1] == '%') {
      ++i;
      continue;
    }
    if (i + 1 >= f.size() || f[i + 1] != want) return false;
    ++count;
  }
  return count == 1;
}
}  // namespace

std::string phraseFmt(int id, const char* arg) {
  std::string f = phrase(id);
  if (!oneConversion(f, 's')) return f + " " + arg;
  char buf[64];
  std::snprintf(buf, sizeof buf, f.c_str(), arg);
  return buf;
}
std::string phraseFmtInt(int id, long value) {
  std::string f = phrase(id);
  if (!oneConversion(f, 'd')) return f + " " + std::to_string(value);
  char buf[64];
  std::snprintf(buf, sizeof buf, f.c_str(), static_cast<int>(value));
  return buf;
}
std::string phrasePair(int outer, int inner) {
  return phraseFmt(outer, phrase(inner).c_str());
}

std::string lockIcon() {
  if (l5347::get(snap().misc, l5347::misc::settingsLock) == 0) return "";
  return state().unlocked ? "setting_unlocked.png" : "setting_locked.png";
}

std::string utf8(const char* text, size_t max) {
  char out[300] = {0};
  ConvertString2UTF8(text, out, sizeof out);
  std::string s(out);
  if (s.size() > max) {
    size_t n = max;
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
    s.resize(n);
  }
  return s;
}

std::string cutUtf8(std::string_view s, size_t max) {
  if (s.size() <= max) return std::string(s);
  size_t n = max;
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  return std::string(s.substr(0, n));
}

bool hasParam(Dict* d, const char* name) {
  return param(d, name) != nullptr;
}
bool parseIndex(const char* text, int limit, int* out) {
  if (text == nullptr || *text == '\0') return false;
  char* end = nullptr;
  long v = std::strtol(text, &end, 10);
  if (*end != '\0' || v < 0 || v >= limit) return false;
  *out = static_cast<int>(v);
  return true;
}

void menuPosStep() {
  State& st = state();
  if (!st.keep) {
    menuPosPush();
  } else {
    st.keep = false;
    menuPosPop();
  }
}

int uiAccess() {
  return GUI_GetUISetting();
}

int profileLock(int index) {
  if (index < 0 || index >= kProfiles) return 0;
  return l5347::get(snap().ui, l5347::ui::profileLock(static_cast<size_t>(index)));
}

// Option tables.
namespace {
const Option kNetpro[] = {{0, nullptr}};
const Option kTimeout[] = {{10, "10 __Seconds;"},
                           {30, "30 __Seconds;"},
                           {60, "1 __Minute;"},
                           {120, "2 __Minutes;"},
                           {0, nullptr}};
const Option kIndicator[] = {{0, "__Enable;"}, {1, "__Disable;"}, {0, nullptr}};
const Option kFontSize[] = {{0, "__Default;"}, {1, "__Increased;"}, {0, nullptr}};
const Option kLeftKey[] = {{0, "__Message;"}, {1, "__Phone Book;"}, {0, nullptr}};
const Option kEnable10[] = {{1, "__Enable;"}, {0, "__Disable;"}, {0, nullptr}};
const Option kKeyTone[] = {{0, "__Disable;"}, {1, "__Normal;"}, {2, "__Loud;"}, {0, nullptr}};
const Option kAlert[] = {{0, "__Ring Only;"},          {1, "__Vibrate Only;"},     {3, "__Silent;"},
                         {2, "__Vibrate, Then Ring;"}, {4, "__Vibrate and Ring;"}, {0, nullptr}};
const Option kAlertMin[] = {
    {0, "__Ring Only;"}, {2, "__Vibrate, Then Ring;"}, {4, "__Vibrate and Ring;"}, {0, nullptr}};
const Option kRingOut[] = {
    {0, "__Speaker;"}, {1, "__Headset;"}, {2, "__Speaker and Headset;"}, {0, nullptr}};
const Option kRingOutAu[] = {{0, "__Speaker;"}, {0, nullptr}};
const Option kEnable01[] = {{0, "__Disable;"}, {1, "__Enable;"}, {0, nullptr}};
const Option kYesNoList[] = {{1, "__Yes;"}, {0, "__No;"}, {0, nullptr}};
const Option kWlanMode[] = {{0, "__802.11b/g;"}, {1, "__802.11a;"},   {2, "__Auto-b/g;"},
                            {3, "__Auto-a;"},    {4, "__Auto-RSSI;"}, {0, nullptr}};
const Option kSecMode[] = {{0, "__Open;"}, {1, "__Open+WEP;"},   {2, "__Shared+WEP;"},
                           {3, "__LEAP;"}, {4, "__EAP-FAST;"},   {6, "__EAP-TLS;"},
                           {7, "__PEAP;"}, {5, "__Auto (AKM);"}, {0, nullptr}};
const Option kEapCert[] = {{0, "__User Installed;"}, {1, "__Manufacturing Issued;"}, {0, nullptr}};
const Option kVoicePsp[] = {{0, "__U-APSD/PS-Poll;"}, {3, "__None;"}, {0, nullptr}};
const Option kWepLen[] = {{40, "__40 Bits;"}, {128, "__128 Bits;"}, {0, nullptr}};
const Option kKeyStyle[] = {{0, "__HEX;"}, {1, "__ASCII;"}, {0, nullptr}};
const Option kScanMode[] = {
    {0, "__Auto;"}, {1, "__Single Access Point;"}, {2, "__Continuous;"}, {0, nullptr}};
const Option kEncrypt[] = {{0, "__None;"}, {1, "WEP"}, {2, "TKIP"}, {3, "AES"}, {0, nullptr}};
const Option kKeyMgmt[] = {{0, "__Open;"}, {1, "__Shared;"}, {2, "__Auto Switch;"},
                           {3, "WPA"},     {4, "WPA-PSK"},   {5, "__None;"},
                           {6, "WPA2"},    {7, "WPA2-PSK"},  {0, nullptr}};
}  // namespace

const Option* optionTable(const char* name) {
  struct Named {
    const char* name;
    const Option* table;
  };
  static const Named tables[] = {
      {"netpro", kNetpro},     {"timeout", kTimeout},      {"indicator", kIndicator},
      {"fontsize", kFontSize}, {"leftkey", kLeftKey},      {"keyanswer", kEnable10},
      {"keytone", kKeyTone},   {"alertpt", kAlert},        {"alertmin", kAlertMin},
      {"ringout", kRingOut},   {"ringoutau", kRingOutAu},  {"usbdhcp", kEnable10},
      {"wavelink", kEnable01}, {"altwvsvren", kYesNoList}, {"bt", kEnable10},
      {"wlanmode", kWlanMode}, {"secmode", kSecMode},      {"eapcert", kEapCert},
      {"voicepsp", kVoicePsp}, {"promptmode", kEnable10},  {"wepkeylen", kWepLen},
      {"keystyle", kKeyStyle}, {"scanmode", kScanMode},    {"encrypt", kEncrypt},
      {"keym", kKeyMgmt},
  };
  for (const auto& n : tables)
    if (std::strcmp(n.name, name) == 0) return n.table;
  return nullptr;
}

int optionIndex(const Option* t, int32_t value) {
  int best = -1;
  int32_t bestValue = 0;
  for (int i = 0; t[i].label != nullptr; ++i) {
    if (t[i].value == value) return i;
    if (t[i].value <= value && t[i].value > 0 && (best < 0 || t[i].value > bestValue)) {
      best = i;
      bestValue = t[i].value;
    }
  }
  return best < 0 ? 0 : best;
}

const char* optionLabel(const Option* t, int32_t value) {
  if (t[0].label == nullptr) return "";
  int best = -1;
  for (int i = 0; t[i].label != nullptr; ++i) {
    if (t[i].value == value) return t[i].label;
    if (t[i].value <= value && (best < 0 || t[i].value > t[best].value)) best = i;
  }
  return t[best < 0 ? 0 : best].label;
}

// Digits and points only: four parts of one to three digits, each at most
// 255; the single text "0" is no address.
bool isDottedQuad(const char* text) {
  if (text == nullptr || std::strcmp(text, "0") == 0) return false;
  int parts = 0;
  const char* p = text;
  for (;;) {
    int digits = 0, value = 0;
    while (*p >= '0' && *p <= '9') {
      value = value * 10 + (*p - '0');
      ++digits;
      ++p;
      if (digits > 3) return false;
    }
    if (digits == 0 || value > 255) return false;
    ++parts;
    if (*p == '\0') break;
    if (*p != '.' || parts == 4) return false;
    ++p;
  }
  return parts == 4;
}

bool isContiguousMask(uint32_t m) {
  if (m == 0 || m == 0xFFFFFFFFu) return false;
  uint32_t low = m & (~m + 1);  // lowest set bit
  uint32_t above = ~(low - 1);  // that bit and every bit above it
  return (m & above) == above;
}

uint32_t dottedToHost(const char* text) {
  if (!isDottedQuad(text)) return 0;
  uint32_t out = 0;
  const char* p = text;
  for (int i = 0; i < 4; ++i) {
    uint32_t v = 0;
    while (*p >= '0' && *p <= '9') v = v * 10 + static_cast<uint32_t>(*p++ - '0');
    out = out << 8 | v;
    if (*p == '.') ++p;
  }
  return out;
}

}  // namespace hs::settings
