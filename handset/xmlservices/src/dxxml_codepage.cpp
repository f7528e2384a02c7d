// Text a page sent in UTF-8 turned into the display code page, for the
// values an input field edits character by character.
#include <cstring>
#include <string>
#include <unordered_map>

#include "lib5347/codepage.h"
#include "lib5347/gui.h"
#include "xmlservices/dxxml.h"

namespace {

// The code of each character of a language, from the UTF-8 form that the
// forward conversion gives it; built the first time a language is asked for.
struct Reverse {
  int language = -1;
  std::unordered_map<std::string, unsigned> codes;
};

const Reverse& reverseOf(int language) {
  static Reverse r;
  if (r.language == language) return r;
  r.language = language;
  r.codes.clear();
  char out[8];
  auto note = [&](unsigned code) {
    ConvertChar2UTF8(language, code, out);
    // The first code wins where two give the same character.
    if (out[0] != '\0') r.codes.emplace(out, code);
  };
  for (unsigned b = 0x80; b <= 0xFF; ++b) note(b);
  if (hs::codepage::isDoubleByte(language)) {
    for (unsigned lead = 0x81; lead <= 0xFE; ++lead)
      for (unsigned trail = 0x40; trail <= 0xFE; ++trail) note(lead * 256 + trail);
  }
  return r;
}

}  // namespace

extern "C" size_t DxXml_Utf8ToCodePage(const char* text, char* out, size_t size) {
  if (out == nullptr || size == 0) return 0;
  size_t used = 0;
  out[0] = '\0';
  if (text == nullptr) return 0;
  const Reverse& rev = reverseOf(GUI_getLanguage());
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  while (*p != 0) {
    unsigned short value = 0;
    const int n = GUI_decodeUTF8(&value, reinterpret_cast<const char*>(p));
    unsigned code = '?';
    if (*p < 0x80) {
      code = *p;
    } else {
      auto it = rev.codes.find(std::string(reinterpret_cast<const char*>(p), n));
      if (it != rev.codes.end()) code = it->second;
    }
    const size_t need = code > 0xFF ? 2 : 1;
    // A character that does not fit is left out whole, with what follows.
    if (used + need >= size) break;
    if (need == 2) out[used++] = static_cast<char>(code >> 8);
    out[used++] = static_cast<char>(code & 0xFF);
    p += n > 0 ? n : 1;
  }
  out[used] = '\0';
  return used;
}
