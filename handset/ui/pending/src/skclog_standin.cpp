// Stand-ins (see the header): inert or plain, each logs once.
#include "ui/skclog_standin.h"

#include <stdio.h>
#include <string.h>
#include <syslog.h>

#include <atomic>
#include <string>

#include "lib5347/callstate.h"
#include "lib5347/settings.h"

extern "C" const char* GUI_GetDeviceName(void);

namespace {
void once(std::atomic<bool>& flag, const char* what) {
  if (!flag.exchange(true)) syslog(LOG_INFO, "pending: %s is not built yet\n", what);
}
#define PENDING(name)                     \
  static std::atomic<bool> logged{false}; \
  once(logged, name)

char gStoreName[64];
char gStoreNumber[64];

void copyBounded(char* out, size_t size, const char* text) {
  if (size == 0) return;
  snprintf(out, size, "%s", text != nullptr ? text : "");
}
}  // namespace

extern "C" {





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

}  // extern "C"
