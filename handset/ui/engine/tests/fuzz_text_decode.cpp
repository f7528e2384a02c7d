// Decodes arbitrary text in both modes, with every mode flag, into small and
// large buffers; the buffers' guards must stay untouched.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ui/dict.h"
#include "ui/markup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  uint8_t flags = data[0];
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  XML_SetKeepWhitespace(flags & 1);
  XML_SetKeepNewlines(flags & 2);
  XML_SetRaw(flags & 4);
  Dict* d = Dict_CreateStrings();
  Dict_SetString(d, "x", "\xC3\xA9\xC3\xA9\xC3\xA9");
  for (size_t room : {size_t{1}, size_t{5}, size_t{64}, size_t{8705}}) {
    std::string buf(room + 1, '\x5A');
    const char* p = text.c_str();
    XML_DecodeText(&p, buf.data(), room, (flags & 8) != 0, d);
    if (buf[room] != '\x5A') abort();
    if (p < text.c_str() || p > text.c_str() + text.size()) abort();
    p = text.c_str();
    while (XML_NextToken(&p, buf.data(), room, 0, d) > 1) {
    }
    if (buf[room] != '\x5A') abort();
  }
  Dict_Destroy(d);
  return 0;
}
