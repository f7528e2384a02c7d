// Posts arbitrary request text, and arbitrary data through the request
// builder, and runs the GUI task on the result. A value built by the builder
// must arrive as exactly one pair.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ui/appmgr.h"
#include "ui/request.h"

namespace {

int pairs = 0;
const char* lastValue = nullptr;
std::string captured;
int capture(Dict* d) {
  const char* href = static_cast<const char*>(Dict_Get(d, "href"));
  if (href == nullptr || std::strcmp(href, "fz") != 0) return 0;
  pairs = Dict_Count(d);
  lastValue = static_cast<const char*>(Dict_Get(d, "v"));
  captured = lastValue != nullptr ? lastValue : "";
  return 1;
}

GuiApp* app() {
  static GuiApp* a = [] {
    GUI_Init();
    GUI_RegisterApp(capture);
    GUI_PostRequest(nullptr, "event=APP_REQUEST&amp;target=fz", nullptr, nullptr, nullptr);
    GUI_RunPendingMessages();
    GUI_RunPendingMessages();
    return GUI_FindApp("fz");
  }();
  return a;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  GuiApp* a = app();
  if (a == nullptr) abort();
  std::string text(reinterpret_cast<const char*>(data), size);
  // Raw text (up to the first NUL) as a request of the application.
  std::string raw = "event=R&amp;" + std::string(text.c_str());
  if (raw.find("<card") == std::string::npos && raw.find("APP_") == std::string::npos &&
      raw.find("CALLVM") == std::string::npos) {
    GUI_PostRequest(a, raw.c_str(), nullptr, nullptr, nullptr);
    GUI_RunPendingMessages();
  }
  // The same bytes as one data value.
  pairs = -1;
  std::string built = hs::ui::Request("event=D").add("v", text).str();
  if (GUI_PostRequest(a, built.c_str(), nullptr, nullptr, nullptr) == 0) {
    GUI_RunPendingMessages();
    if (pairs != 3) abort();  // event, v and href
  }
  return 0;
}
