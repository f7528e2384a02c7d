// The deck engine's dynamic text: a tagged, capacity-rounded text in GUI
// memory, embedded in zero-filled records, plus the bounded copies the user
// interface uses everywhere.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
// Zero-filled means unset; unset reads as "". Never wraps: a text that would
// need a block over 65,535 bytes is refused and the string stays as it was.
struct GuiString {
  static constexpr uint16_t kTag = 63;

  uint16_t tag;
  uint16_t capacity;
  char* str;

  bool isValid() const { return tag == kTag && str != nullptr; }
  // Each returns false when the text was refused (too long, out of memory).
  bool assign(const char* text);
  bool append(const char* text);
  bool appendMax(const char* text, size_t limit);
  bool isEmpty() const { return !isValid() || str[0] == '\0'; }
  const char* text() const { return isValid() ? str : ""; }
  uint16_t length() const;
  void clear();
  void setChar(size_t position, char c);
  bool insertChar(size_t position, char c);
  void deleteChar(size_t position);
};
#endif

#ifdef __cplusplus
extern "C" {
#endif

// At most size - 1 characters and a terminator; nothing for null pointers or
// a size below 1. Returns the destination.
char* copyBounded(char* destination, const char* source, size_t size);
// Whole UTF-8 characters only, within size - 1 bytes.
char* GUI_CopyUtf8Bounded(char* destination, const char* source, size_t size);
// a to z become A to Z in place.
char* GUI_StrUpper(char* text);
// Compares at most n characters, folding a to z to upper case.
int GUI_StrNCaseCmp(const char* a, const char* b, size_t n);
// The byte count of the UTF-8 character at text (1 for a byte that starts no
// character), never past a terminator.
size_t GUI_Utf8Length(const char* text);

#ifdef __cplusplus
}

#include <string_view>

// Whether text begins with prefix, a to z matching A to Z.
bool startsNoCase(std::string_view text, std::string_view prefix);
#endif
