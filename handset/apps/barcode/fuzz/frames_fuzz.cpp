// Reply/event headers and the scanner command string, from arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "apps/barcode.h"


extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int code = 0, length = 0;
  if (hs::barcode::parseHeader(data, size, &code, &length)) {
    if (length < 0 || length > 0xFFFF) __builtin_trap();
    (void)hs::barcode::statusToResult(code);
  }
  auto parsed = hs::barcode::parseScannerCommands(
      std::string_view(reinterpret_cast<const char*>(data), size));
  for (const auto& command : parsed.commands) {
    if (command.size() < 3 || command.size() > 20) __builtin_trap();
  }
  return 0;
}
