#include "ksSuppText.h"

std::string ksUtf8Prefix(const char* text) {
  if (text == nullptr) return {};
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  size_t i = 0;
  while (p[i] != 0) {
    const unsigned char c = p[i];
    size_t n = c < 0x80             ? 1
               : (c & 0xE0) == 0xC0 ? 2
               : (c & 0xF0) == 0xE0 ? 3
               : (c & 0xF8) == 0xF0 ? 4
               : (c & 0xFC) == 0xF8 ? 5
               : (c & 0xFE) == 0xFC ? 6
                                    : 0;
    if (n == 0) break;
    size_t k = 1;
    while (k < n && (p[i + k] & 0xC0) == 0x80) ++k;
    if (k < n) break;
    i += n;
  }
  return std::string(text, i);
}
