// libFuzzer entry: the UTF-8 sanitiser never grows a text and leaves only
// well-formed UTF-8 (RFC 3629) behind.
#include <cstdlib>
#include <string>

#include "lib5347/perdir.h"

namespace {
bool wellFormed(const std::string& s) {
  size_t i = 0;
  while (i < s.size()) {
    unsigned char a = s[i];
    int len = a < 0x80                   ? 1
              : (a >= 0xC2 && a <= 0xDF) ? 2
              : (a >= 0xE0 && a <= 0xEF) ? 3
              : (a >= 0xF0 && a <= 0xF4) ? 4
                                         : 0;
    if (len == 0 || i + len > s.size()) return false;
    for (int k = 1; k < len; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    unsigned char b = len > 1 ? s[i + 1] : 0;
    if ((a == 0xE0 && b < 0xA0) || (a == 0xED && b > 0x9F) || (a == 0xF0 && b < 0x90) ||
        (a == 0xF4 && b > 0x8F))
      return false;
    i += len;
  }
  return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string s(reinterpret_cast<const char*>(data), size);
  s = s.c_str();
  size_t before = s.size();
  perdir_check_valid_utf_8(s.data());
  s.resize(std::char_traits<char>::length(s.c_str()));
  if (s.size() > before || !wellFormed(s)) std::abort();
  return 0;
}
