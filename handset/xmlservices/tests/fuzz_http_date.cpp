// HTTP dates.
#include <cstddef>
#include <cstdint>
#include <string>

#include "xmlservices/http_message.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  int32_t seconds = 0;
  HTTP_ParseDate(&seconds, text.c_str());
  HTTP_MonthIndex(text.c_str());
  return 0;
}
