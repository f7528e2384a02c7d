// Stand-ins (see the header): inert or plain, each logs once.
#include "ui/skclog_standin.h"

#include <stdio.h>
#include <string.h>
#include <syslog.h>

#include <atomic>
#include <string>

#include "lib5347/callstate.h"
#include "lib5347/settings.h"

// The engine's menu-position stack and the device name.
extern "C" void menuPosPush(void);
extern "C" void menuPosPop(void);
extern "C" const char* GUI_GetDeviceName(void);

namespace {
void once(std::atomic<bool>& flag, const char* what) {
  if (!flag.exchange(true)) syslog(LOG_INFO, "pending: %s is not built yet\n", what);
}
#define PENDING(name)                     \
  static std::atomic<bool> logged{false}; \
  once(logged, name)

std::string gDialString;
std::string gDirectoryUrl;
char gStoreName[64];
char gStoreNumber[64];
ServicesSettings gServices;

void copyBounded(char* out, size_t size, const char* text) {
  if (size == 0) return;
  snprintf(out, size, "%s", text != nullptr ? text : "");
}
}  // namespace

extern "C" {

void menuPosSave(void) {
  menuPosPush();
}
void menuPosRestore(void) {
  menuPosPop();
}
void postStatusPhrase(int) {
  PENDING("postStatusPhrase");
}
void showStatusPrompt(int) {
  PENDING("showStatusPrompt");
}

const char* GUI_CallLogTitleText(int, const char* name, const char* number, int) {
  PENDING("GUI_CallLogTitleText");
  return name != nullptr && *name != '\0' ? name : (number != nullptr ? number : "");
}
const char* GUI_CallLogDetailText(int, const char*, const char* number, int) {
  PENDING("GUI_CallLogDetailText");
  return number != nullptr ? number : "";
}
void GUI_FormatTime(const char* pattern, char* out, int size, const struct tm*) {
  PENDING("GUI_FormatTime");
  if (size > 0) copyBounded(out, static_cast<size_t>(size), pattern);
}
int GUI_IsCallIdle(void) {
  PENDING("GUI_IsCallIdle");
  return getCurrentCallState() == CALLSTATE_IDLE;
}
void GUI_GetUserLocale(char* out, int size) {
  PENDING("GUI_GetUserLocale");
  if (out != nullptr && size > 0) out[0] = '\0';
}
void GUI_NotifyRefresh(void) {
  PENDING("GUI_NotifyRefresh");
}
void showSelectApCard(void) {
  PENDING("showSelectApCard");
}
void GUI_ToggleAudioPath(int) {
  PENDING("GUI_ToggleAudioPath");
}
void GUI_SetJavaDisplayMode(int) {
  PENDING("GUI_SetJavaDisplayMode");
}
void GUI_SetJavaAnswerFlag(int) {
  PENDING("GUI_SetJavaAnswerFlag");
}

const char* Basic_DialString(void) {
  return gDialString.c_str();
}
void Basic_SetDialString(const char* text) {
  PENDING("Basic_SetDialString");
  gDialString = text != nullptr ? text : "";
}
void Basic_SetDialPending(int) {
  PENDING("Basic_SetDialPending");
}

const char* getDirectoryUrl(void) {
  PENDING("getDirectoryUrl");
  return gDirectoryUrl.c_str();
}
int configValueText(int tag, char* text, char* extra) {
  PENDING("configValueText");
  if (extra != nullptr) extra[0] = '\0';
  if (text == nullptr) return 1;
  text[0] = '\0';
  if (tag != 1046) return 1;
  copyBounded(text, 64, GUI_GetDeviceName());
  return 0;
}
void* GUI_ServicesSettingsCopy(void) {
  PENDING("the settings snapshot");
  return &gServices;
}

const char* DxXml_EntryLabel(const void* services, int index) {
  PENDING("DxXml_EntryLabel");
  static std::string label;
  const auto& s = *static_cast<const ServicesSettings*>(services);
  label = l5347::get(s, l5347::services::displayName(static_cast<size_t>(index)));
  if (label.empty()) label = l5347::get(s, l5347::services::name(static_cast<size_t>(index)));
  return label.c_str();
}
void DxXml_ExpandDeviceName(char* text, int escape) {
  PENDING("DxXml_ExpandDeviceName");
  static const char kMark[] = "#DEVICENAME#";
  char* at = strstr(text, kMark);
  if (at == nullptr) return;
  std::string rest(at + sizeof kMark - 1);
  if (rest.size() > 259) rest.resize(259);
  std::string grown = std::string(text, at) + GUI_GetDeviceName() + rest;
  if (escape) {
    std::string e;
    for (char c : grown) {
      e += c;
      if (c == '&') e += "amp;";
    }
    grown = e;
  }
  memcpy(text, grown.c_str(), grown.size() + 1);
}
int DxXml_HandleJavaUri(const char* uri, Dict*) {
  PENDING("DxXml_HandleJavaUri");
  if (uri == nullptr) return 0;
  for (const char* p : {"JAVAINFO:", "JAVADESTROY:", "JAVAPAUSE:", "JAVARESUME:", "JAVA:"}) {
    if (strncmp(uri, p, strlen(p)) == 0) return 1;
  }
  return 0;
}
int HTTP_ParseHostPort(const char* text, char* host, size_t size, uint16_t* port) {
  PENDING("HTTP_ParseHostPort");
  size_t room = size < 64 ? size : 64;
  const char* p = text;
  size_t n = 0;
  while ((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9') ||
         *p == '-' || *p == '.' || *p == '_') {
    if (n + 1 < room) host[n++] = *p;
    ++p;
  }
  if (room > 0) host[n] = '\0';
  if (*p == ':') {
    ++p;
    unsigned v = 0;
    while (*p >= '0' && *p <= '9') v = (v * 10 + static_cast<unsigned>(*p++ - '0')) & 0xFFFF;
    if (port != nullptr) *port = static_cast<uint16_t>(v);
  }
  return static_cast<int>(p - text);
}
int DxXml_GetPendingStore(char* name, char* number) {
  if (gStoreName[0] == '\0' && gStoreNumber[0] == '\0') return 0;
  copyBounded(name, 64, gStoreName);
  copyBounded(number, 64, gStoreNumber);
  return 1;
}
void DxXml_SetPendingStore(const char* name, const char* number) {
  snprintf(gStoreName, sizeof gStoreName, "%.62s", name != nullptr ? name : "");
  snprintf(gStoreNumber, sizeof gStoreNumber, "%.62s", number != nullptr ? number : "");
}
void DxXml_ClearPendingStore(void) {
  gStoreName[0] = '\0';
  gStoreNumber[0] = '\0';
}
void skclogStandinSetDirectoryUrl(const char* url) {
  gDirectoryUrl = url != nullptr ? url : "";
}

}  // extern "C"
