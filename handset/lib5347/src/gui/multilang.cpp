// Texts of the call server's language: conversion to UTF-8 and inline phrase
// references.
#include <cstring>
#include <string>

#include "lib5347/codepage.h"
#include "lib5347/gui.h"

L5347_API char* ConvertString2UTF8(const char* text, char* out, int size) {
  if (out == nullptr || size <= 0) return out;
  return hs::codepage::convertString(GUI_getLanguage(), text, out, static_cast<size_t>(size));
}

L5347_API void resolveMultiLangName(int utf8, char* name, int size) {
  if (name == nullptr || size <= 0) return;
  if (size > 256) size = 256;
  const size_t limit = static_cast<size_t>(size) - 1;  // room for the NUL
  const auto* in = reinterpret_cast<const unsigned char*>(name);
  const size_t len = strnlen(name, limit);
  const int language = utf8 ? 0 : GUI_getLanguage();
  std::string work;
  size_t i = 0;
  auto fits = [&](size_t n) { return work.size() + n <= limit; };
  while (i < len) {
    unsigned char b = in[i];
    if (b == 0x1E || b == 0x80) {
      if (i + 1 >= len) break;  // the reference has no number: the name ends here
      unsigned int n = in[i + 1];
      if (n >= 100) {
        size_t take = len - i < 4 ? len - i : 4;
        if (!fits(take)) break;
        work.append(name + i, take);
        i += take;
        continue;
      }
      char phrase[GUI_PHRASE_MAX];
      GUI_lookupPhraseByIndex(static_cast<int>(n + (b == 0x80 ? 100 : 0)), phrase);
      bool full = false;
      for (size_t p = 0; phrase[p] != '\0';) {
        size_t clen = static_cast<unsigned char>(phrase[p]) > 0x80
                          ? static_cast<size_t>(GUI_decodeUTF8(nullptr, phrase + p))
                          : 1;
        if (!fits(clen)) {
          full = true;
          break;
        }
        work.append(phrase + p, clen);
        p += clen;
      }
      if (full) break;
      i += 2;
    } else if (b < 0x80) {
      if (!fits(1)) break;
      work.push_back(static_cast<char>(b));
      ++i;
    } else if (utf8) {
      size_t clen = static_cast<size_t>(GUI_decodeUTF8(nullptr, name + i));
      if (i + clen > len) clen = len - i;
      if (!fits(clen)) break;
      work.append(name + i, clen);
      i += clen;
    } else {
      size_t used = 0;
      unsigned int code = hs::codepage::nextCodePageChar(language, in + i, &used);
      if (i + used > len) used = len - i;
      char piece[5];
      size_t plen = static_cast<size_t>(ConvertChar2UTF8(language, code, piece) - piece);
      if (!fits(plen)) break;
      work.append(piece, plen);
      i += used;
    }
  }
  std::memcpy(name, work.c_str(), work.size() + 1);
}
