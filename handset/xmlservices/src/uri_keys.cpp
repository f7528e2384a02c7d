// The key names of "Key:" commands and of the key part of the "User" soft-key
// commands, and the device-name expansion of configured URLs.
#include <syslog.h>

#include <cstring>
#include <string>

#include "ui/runtime.h"
#include "ui/xml_device.h"
#include "xmlservices/uri.h"

namespace {

struct KeyName {
  char name[12];
  uint32_t code;
};

// Names are compared exactly; the empty row ends the table.
constexpr KeyName kKeys[] = {
    {"KeyPad0", 0},      {"KeyPad1", 1},   {"KeyPad2", 2},  {"KeyPad3", 3},    {"KeyPad4", 4},
    {"KeyPad5", 5},      {"KeyPad6", 6},   {"KeyPad7", 7},  {"KeyPad8", 8},    {"KeyPad9", 9},
    {"Soft1", 24},       {"Soft2", 25},    {"Soft3", 26},   {"Soft4", 27},     {"KeyPadStar", 10},
    {"KeyPadPound", 11}, {"VolDwn", 23},   {"VolUp", 22},   {"NavSelect", 29}, {"NavUp", 18},
    {"NavDwn", 19},      {"NavRight", 21}, {"NavLeft", 20}, {"OnHook", 40},    {"OffHook", 41},
    {"PTT", 49},         {"Mute", 32},     {"Speaker", 31}, {"", 0},
};

constexpr const char kMarker[] = "#DEVICENAME#";

}  // namespace

extern "C" {

int DxXml_KeyCode(const char* name) {
  if (name == nullptr) return -1;
  for (const KeyName* k = kKeys; k->name[0] != '\0'; k++) {
    if (std::strcmp(k->name, name) == 0) return static_cast<int>(k->code);
  }
  return -1;
}

void DxXml_PressSoftKey(const char* name) {
  int code = DxXml_KeyCode(name);
  if (code < 0) return;
  syslog(LOG_INFO, "URI SK:%s\n", name);
  GUI_SimulateKeyPress(code);
}

int DxXml_ExpandDeviceName(char* text, size_t capacity, int escape) {
  if (text == nullptr || capacity == 0) return 0;
  std::string s(text, strnlen(text, capacity));
  size_t at = s.find(kMarker);
  if (at != std::string::npos) {
    const char* device = GUI_GetDeviceName();
    s.replace(at, sizeof kMarker - 1, device != nullptr ? device : "");
  }
  if (escape) {
    for (size_t i = 0; (i = s.find('&', i)) != std::string::npos; i += 5) s.insert(i + 1, "amp;");
  }
  if (s.size() + 1 > capacity) return 0;
  std::memcpy(text, s.c_str(), s.size() + 1);
  return 1;
}

}  // extern "C"
