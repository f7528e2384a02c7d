// GuiString and the bounded text copies.
#include "ui/guistring.h"

#include <cstring>

#include "lib5347/gui_msg.h"

namespace {

// Block sizes have their low four bits set; a need past 65,535 is refused.
bool roundCapacity(size_t need, uint16_t* out) {
  size_t raised = need | 0xF;
  if (raised > 0xFFFF) return false;
  *out = static_cast<uint16_t>(raised);
  return true;
}

}  // namespace

bool GuiString::assign(const char* text) {
  if (text == nullptr) text = "";
  size_t n = std::strlen(text);
  uint16_t cap;
  if (!roundCapacity(n + 1, &cap)) return false;
  char* block = static_cast<char*>(GUI_malloc(cap));
  if (block == nullptr) return false;
  std::memcpy(block, text, n + 1);
  if (isValid()) GUI_free(str);
  str = block;
  capacity = cap;
  tag = kTag;
  return true;
}

bool GuiString::append(const char* text) {
  return appendMax(text, SIZE_MAX);
}

bool GuiString::appendMax(const char* text, size_t limit) {
  if (text == nullptr || limit == 0) return false;
  size_t max = limit - 1;
  size_t add = std::strlen(text);
  if (!isValid()) {
    size_t n = add < max ? add : max;
    uint16_t cap;
    if (!roundCapacity(n + 1, &cap)) return false;
    char* block = static_cast<char*>(GUI_malloc(cap));
    if (block == nullptr) return false;
    std::memcpy(block, text, n);
    block[n] = '\0';
    str = block;
    capacity = cap;
    tag = kTag;
    return true;
  }
  size_t len = std::strlen(str);
  size_t total = len + add;
  if (total > max) total = max < len ? len : max;
  size_t copy = total - len;
  if (total + 1 <= capacity) {
    std::memcpy(str + len, text, copy);
    str[total] = '\0';
    return true;
  }
  uint16_t cap;
  if (!roundCapacity(total + 1, &cap)) return false;
  char* block = static_cast<char*>(GUI_malloc(cap));
  if (block == nullptr) return false;
  std::memcpy(block, str, len);
  std::memcpy(block + len, text, copy);
  block[total] = '\0';
  GUI_free(str);
  str = block;
  capacity = cap;
  return true;
}

uint16_t GuiString::length() const {
  return isValid() ? static_cast<uint16_t>(std::strlen(str)) : 0;
}

void GuiString::clear() {
  if (isValid()) GUI_free(str);
  str = nullptr;
  tag = 0;
  capacity = 0;
}

void GuiString::setChar(size_t position, char c) {
  if (!isValid()) return;
  size_t len = std::strlen(str);
  if (position > len) return;
  if (position == len && c != '\0') return;
  str[position] = c;
}

bool GuiString::insertChar(size_t position, char c) {
  if (!isValid()) return false;
  size_t len = std::strlen(str);
  if (position > len) return false;
  uint16_t cap;
  if (!roundCapacity(len + 2, &cap)) return false;
  char* block = static_cast<char*>(GUI_malloc(cap));
  if (block == nullptr) return false;
  std::memcpy(block, str, position);
  block[position] = c;
  std::memcpy(block + position + 1, str + position, len - position + 1);
  GUI_free(str);
  str = block;
  capacity = cap;
  return true;
}

void GuiString::deleteChar(size_t position) {
  if (!isValid()) return;
  size_t len = std::strlen(str);
  if (position >= len) return;
  std::memmove(str + position, str + position + 1, len - position);
}

extern "C" {

char* copyBounded(char* destination, const char* source, size_t size) {
  if (destination == nullptr || source == nullptr || size < 1) return destination;
  size_t n = strnlen(source, size - 1);
  std::memcpy(destination, source, n);
  destination[n] = '\0';
  return destination;
}

size_t GUI_Utf8Length(const char* text) {
  auto b = static_cast<unsigned char>(text[0]);
  size_t need = b >= 0xF0 && b <= 0xF4 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 && b < 0xE0 ? 2 : 1;
  if (b >= 0xF5) need = 1;
  for (size_t i = 1; i < need; ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) return 1;
  }
  return need;
}

char* GUI_CopyUtf8Bounded(char* destination, const char* source, size_t size) {
  if (destination == nullptr || size < 1) return destination;
  destination[0] = '\0';
  if (source == nullptr) return destination;
  size_t limit = strnlen(source, size - 1 + 4);
  if (limit > size - 1) limit = size - 1;
  size_t at = 0;
  while (source[at] != '\0') {
    size_t n = GUI_Utf8Length(source + at);
    if (at + n > limit) break;
    at += n;
  }
  std::memcpy(destination, source, at);
  destination[at] = '\0';
  return destination;
}

char* GUI_StrUpper(char* text) {
  if (text == nullptr) return text;
  for (char* p = text; *p != '\0'; ++p) {
    if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
  }
  return text;
}

int GUI_StrNCaseCmp(const char* a, const char* b, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    int x = static_cast<unsigned char>(a[i]);
    int y = static_cast<unsigned char>(b[i]);
    if (x >= 'a' && x <= 'z') x -= 32;
    if (y >= 'a' && y <= 'z') y -= 32;
    if (x != y) return x - y;
    if (x == 0) return 0;
  }
  return 0;
}

}  // extern "C"

bool startsNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         GUI_StrNCaseCmp(text.data(), prefix.data(), prefix.size()) == 0;
}
