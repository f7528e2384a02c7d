// Phrase texts come from files and from other processes: one is used as a
// printf format only when its conversions are exactly what the caller passes.
#include <cctype>
#include <cstring>
#include <string>
#include <string_view>

#include "lib5347/gui.h"

namespace hs::gui {

bool formatSignature(std::string_view f, std::string* signature) {
  std::string sig;
  for (size_t i = 0; i < f.size(); ++i) {
    if (f[i] != '%') continue;
    if (++i >= f.size()) return false;
    if (f[i] == '%') continue;
    while (i < f.size() && std::strchr("-+ #0'", f[i]) != nullptr) ++i;
    while (i < f.size() && std::isdigit(static_cast<unsigned char>(f[i]))) ++i;
    if (i < f.size() && f[i] == '.') {
      ++i;
      while (i < f.size() && std::isdigit(static_cast<unsigned char>(f[i]))) ++i;
    }
    int longs = 0;
    bool shortMod = false;
    while (i < f.size() && (f[i] == 'l' || f[i] == 'h')) {
      if (f[i] == 'l')
        ++longs;
      else
        shortMod = true;
      ++i;
    }
    if (i >= f.size() || longs > 2 || (longs && shortMod)) return false;
    char c = f[i];
    if (std::strchr("diouxXc", c) != nullptr) {
      if (c == 'c' && longs) return false;
      sig += longs == 0 ? 'i' : (longs == 1 ? 'l' : 'L');
    } else if (c == 's' && !longs && !shortMod) {
      sig += 's';
    } else if (std::strchr("fFeEgGaA", c) != nullptr && !shortMod && longs <= 1) {
      sig += 'f';
    } else if (c == 'p' && !longs && !shortMod) {
      sig += 'p';
    } else {
      return false;  // %n, '*', '$', wide texts and anything unknown
    }
  }
  if (signature != nullptr) *signature = sig;
  return true;
}

bool formatMatches(std::string_view text, std::string_view signature) {
  std::string sig;
  return formatSignature(text, &sig) && sig == signature;
}

}  // namespace hs::gui
