// Code-page tables of the call server's languages and conversion of their
// texts to UTF-8.
//
// Language codes (GUI record byte 2): 0 Western (Latin-1 rules, no table),
// 1 Shift_JIS, 2 ISO-8859-2, 3 Windows-1251, 4 Windows-1253, 5 GB2312,
// 6 BIG5, 7 KS C 5601. Each process loads its own copy of the table of the
// language in force; only the language code is shared.
//
// Table files under /usr/share/graphics/ are arrays of 4-byte entries, each the
// UTF-8 form of one character (1 to 3 bytes) padded with NUL bytes.
#pragma once

#include "lib5347/export.h"

#define GUI_LANG_WESTERN 0
#define GUI_LANG_SHIFT_JIS 1
#define GUI_LANG_8859_2 2
#define GUI_LANG_WIN1251 3
#define GUI_LANG_WIN1253 4
#define GUI_LANG_GB2312 5
#define GUI_LANG_BIG5 6
#define GUI_LANG_KSC5601 7

// Frees the table in force, then loads the table of the language. Returns 1
// on success and for languages without a table (0 and above 7), 0 when memory
// runs out or the file cannot be opened (no table is in force then).
L5347_API int GUI_InitEncodingTbl(int code);

// The language code of a configured character-set name (compared without
// case): "Shift_JIS" 1, "ISO-8859-2" 2, "Windows-1251" 3, "Windows-1253" 4,
// "GB2312" 5, "BIG5" 6, a name beginning "KSC5" 7, anything else 0.
L5347_API int GUI_LanguageFromCharset(const char* charset);

// Writes the UTF-8 form of one character of the language (a byte value, or
// lead * 256 + trail) and a NUL into out (at least 5 bytes); returns a pointer
// to that NUL. A character the language or its table cannot convert gives
// empty output (or, where the language says so, the raw byte or a blank).
L5347_API char* ConvertChar2UTF8(int code, unsigned int character, char* out);

// Decodes the UTF-8 character at text into *value and returns its length (1
// to 3). A byte that starts no well-formed sequence counts as one byte with its
// own value, so a decoder never steps over the text's terminating NUL.
L5347_API int GUI_decodeUTF8(unsigned short* value, const char* text);

// Shortens a UTF-8 name in place to at most n bytes, ending it with "..";
// a name of at most n bytes is left alone.
L5347_API void truncatenameinfo(char* name, int n);

// number itself when it has at most n characters, else ".." and the last n
// characters written into buffer (at least n + 3 bytes).
L5347_API const char* truncatephonenumber(const char* number, char* buffer, int n);

#ifdef __cplusplus
#include <cstddef>
#include <string_view>

namespace hs::codepage {

// True for the languages whose texts carry two-byte codes. Inline: callers that reach lib5347
// through its shared library, which exports only C names, use it too.
inline bool isDoubleByte(int language) {
  return language == 1 || language == 5 || language == 6 || language == 7;
}

// Converts a NUL-terminated text of the language into out, writing at most
// size bytes including the NUL; stops before a character that would not fit.
char* convertString(int language, const char* text, char* out, size_t size);

// The next character of a code-page text at p: its code (lead * 256 + trail
// for a double-byte code) and the bytes it takes.
unsigned int nextCodePageChar(int language, const unsigned char* p, size_t* length);

// The device path of a language's table file and its size in bytes (empty and
// 0 for languages without a table).
std::string_view tablePath(int language);
size_t tableSize(int language);

}  // namespace hs::codepage
#endif
