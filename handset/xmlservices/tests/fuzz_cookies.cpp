// Set-Cookie texts into the jar and the Cookie line built back from it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "xmlservices/http_message.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool init = [] {
    Cookie_InitJar();
    return true;
  }();
  (void)init;
  std::string text(reinterpret_cast<const char*>(data), size);
  size_t cut = text.find('\n');
  std::string path = cut == std::string::npos ? "" : text.substr(cut + 1);
  text = text.substr(0, cut);
  HttpCookie c{};
  if (Cookie_Parse(&c, text.c_str()) == 0) {
    std::snprintf(c.host, sizeof c.host, "h.test");
    Cookie_Store(&c);
  }
  char line[COOKIE_HEADER_SIZE];
  Cookie_BuildHeader("h.test", path.c_str(), line, sizeof line);
  if (size % 17 == 0) Cookie_ClearAll();
  return 0;
}
