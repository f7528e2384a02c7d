// Requests of any shape to the settings and volume applications: lines of
// "name=value", the first line's name choosing the application. Every answer
// stays in the request buffer's bound and no parameter is read past its end.
#include <cstddef>
#include <cstdint>
#include <string>

#include "settings_app.h"
#include "ui/dict.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static hs::settings::Capture capture;
  static bool once = [] {
    hs::settings::setCapture(&capture);
    hs::settings::initFieldTables(hs::settings::state());
    return true;
  }();
  (void)once;
  capture.posts.clear();
  capture.statuses.clear();
  capture.logs.clear();
  std::string text(reinterpret_cast<const char*>(data), size);
  Dict* d = Dict_CreateStrings();
  bool volume = false;
  size_t at = 0;
  for (int line = 0; at < text.size() && line < 16; ++line) {
    size_t nl = text.find('\n', at);
    std::string one = text.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
    at = nl == std::string::npos ? text.size() : nl + 1;
    size_t eq = one.find('=');
    std::string key = eq == std::string::npos ? "event" : one.substr(0, eq);
    std::string value = eq == std::string::npos ? one : one.substr(eq + 1);
    if (line == 0) volume = !key.empty() && key[0] == 'v';
    Dict_SetString(d, key.c_str(), value.c_str());
  }
  Dict_SetString(d, "href", volume ? "volume" : "settings");
  if (volume)
    volumeHandleEvent(d);
  else
    settingsHandleEvent(d);
  Dict_Destroy(d);
  for (const auto& p : capture.posts)
    if (p.size() >= hs::settings::kAnswerMax) __builtin_trap();
  return 0;
}
