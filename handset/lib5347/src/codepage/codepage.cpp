#include "lib5347/codepage.h"

#include <fcntl.h>
#include <strings.h>
#include <syslog.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "hs/path.h"

namespace hs::codepage {
namespace {

struct TableInfo {
  const char* path;
  size_t size;
};

constexpr TableInfo kTables[8] = {
    {"", 0},
    {"/usr/share/graphics/shiftjis.enc", 31920},
    {"/usr/share/graphics/8859-2.enc", 512},
    {"/usr/share/graphics/win1251.enc", 512},
    {"/usr/share/graphics/win1253.enc", 512},
    {"/usr/share/graphics/gb2312.enc", 32712},
    {"/usr/share/graphics/big5.enc", 59032},
    {"/usr/share/graphics/ksc5601.enc", 34968},
};

// The table in force, with the language it was loaded for: a conversion for
// another language never indexes it with that language's layout.
struct Table {
  int language;
  std::vector<unsigned char> bytes;
};

std::shared_ptr<const Table> gTable;  // pEncTbl

std::shared_ptr<const Table> currentTable(int language) {
  std::shared_ptr<const Table> t = std::atomic_load(&gTable);
  if (t && t->language == language) return t;
  return nullptr;
}

// Entry number of a code in the language's table, or -1 outside its range.
long entryIndex(int language, unsigned int code) {
  unsigned c = code >> 8, b = code & 0xFF;
  switch (language) {
    case 2:
    case 3:
    case 4:
      return (code >= 0x80 && code <= 0xFF) ? long(code - 0x80) : -1;
    case 1:
      if (b < 0x40 || b > 0xFD) return -1;
      if (c >= 0x81 && c <= 0x9F) return long(c - 0x81) * 190 + (b - 0x40);
      if (c >= 0xE0 && c <= 0xEA) return long(31 + c - 0xE0) * 190 + (b - 0x40);
      return -1;
    case 5:
      if (c < 0xA1 || c > 0xF7 || b < 0xA1 || b > 0xFE) return -1;
      return 94L * (c - 0xA1) + (b - 0xA1);
    case 7:
      if (c < 0xA1 || c > 0xFD || b < 0xA1 || b > 0xFE) return -1;
      return 94L * (c - 0xA1) + (b - 0xA1);
    case 6:
      if (c < 0xA1 || c > 0xFE) return -1;
      if (b >= 0x40 && b <= 0x7E) return 157L * (c - 0xA1) + (b - 0x40);
      if (b >= 0xA1 && b <= 0xFE) return 157L * (c - 0xA1) + 63 + (b - 0xA1);
      return -1;
    default:
      return -1;
  }
}

// Copies the entry's UTF-8 bytes; false when the entry lies outside the table.
bool copyEntry(const Table& t, long index, char*& out) {
  if (index < 0 || static_cast<size_t>(index) * 4 + 4 > t.bytes.size()) return false;
  const unsigned char* e = t.bytes.data() + index * 4;
  for (int i = 0; i < 3 && e[i] != 0; ++i) *out++ = static_cast<char>(e[i]);
  return true;
}

}  // namespace

std::string_view tablePath(int language) {
  return (language >= 0 && language <= 7) ? kTables[language].path : "";
}

size_t tableSize(int language) {
  return (language >= 0 && language <= 7) ? kTables[language].size : 0;
}

unsigned int nextCodePageChar(int language, const unsigned char* p, size_t* length) {
  unsigned int c = p[0];
  *length = 1;
  if (c < 0x80 || !isDoubleByte(language) || p[1] == 0) return c;
  if (language == 1 && c >= 0xA1 && c <= 0xDF) return c;  // half-width katakana
  *length = 2;
  return c * 256 + p[1];
}

char* convertString(int language, const char* text, char* out, size_t size) {
  if (out == nullptr || size == 0) return out;
  size_t pos = 0;
  const auto* p = reinterpret_cast<const unsigned char*>(text ? text : "");
  while (*p != 0) {
    size_t used = 0;
    unsigned int code = nextCodePageChar(language, p, &used);
    char piece[5];
    size_t n = static_cast<size_t>(ConvertChar2UTF8(language, code, piece) - piece);
    if (pos + n > size - 1) break;
    std::memcpy(out + pos, piece, n);
    pos += n;
    p += used;
  }
  out[pos] = '\0';
  return out;
}

}  // namespace hs::codepage

using hs::codepage::Table;

L5347_API int GUI_InitEncodingTbl(int code) {
  using namespace hs::codepage;
  if (std::atomic_exchange(&gTable, std::shared_ptr<const Table>()) != nullptr) {
    syslog(LOG_DEBUG, "old encoding table freed\n");
  }
  size_t size = tableSize(code);
  if (size == 0) return 1;
  std::string path = hs::resolvePath(tablePath(code));
  auto table = std::make_shared<Table>();
  table->language = code;
  try {
    table->bytes.assign(size, 0);
  } catch (const std::bad_alloc&) {
    syslog(LOG_ERR, "malloc failed for encoding table!\n");
    return 0;
  }
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    syslog(LOG_ERR, "%s open error!\n", std::string(tablePath(code)).c_str());
    return 0;
  }
  // A short file leaves the rest of the table unmapped (zero entries).
  size_t got = 0;
  while (got < size) {
    ssize_t n = read(fd, table->bytes.data() + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  close(fd);
  std::atomic_store(&gTable, std::shared_ptr<const Table>(std::move(table)));
  return 1;
}

L5347_API int GUI_LanguageFromCharset(const char* charset) {
  if (charset == nullptr) return 0;
  if (strcasecmp(charset, "Shift_JIS") == 0) return 1;
  if (strcasecmp(charset, "ISO-8859-2") == 0) return 2;
  if (strcasecmp(charset, "Windows-1251") == 0) return 3;
  if (strcasecmp(charset, "Windows-1253") == 0) return 4;
  if (strcasecmp(charset, "GB2312") == 0) return 5;
  if (strcasecmp(charset, "BIG5") == 0) return 6;
  if (strncasecmp(charset, "KSC5", 4) == 0) return 7;
  return 0;
}

L5347_API char* ConvertChar2UTF8(int code, unsigned int character, char* out) {
  using namespace hs::codepage;
  char* p = out;
  if (character < 0x80) {
    *p++ = static_cast<char>(character);
    *p = '\0';
    return p;
  }
  auto put = [&p](unsigned v) { *p++ = static_cast<char>(v); };
  switch (code) {
    case 0:
      if (character >= 0xA1 && character <= 0xBF) {
        put(0xC2);
        put(character);
      } else if (character >= 0xC0 && character <= 0xFF) {
        put(0xC3);
        put(character - 0x40);
      } else if (character <= 0xA0) {
        put(character);
      }
      break;
    case 1:
      if (character >= 0xA1 && character <= 0xBF) {
        put(0xEF);
        put(0xBD);
        put(character);
      } else if (character >= 0xC0 && character <= 0xDF) {
        put(0xEF);
        put(0xBE);
        put(character - 0x40);
      } else if (auto t = currentTable(code)) {
        copyEntry(*t, entryIndex(code, character), p);
      } else {
        put(character & 0xFF);
      }
      break;
    case 2:
    case 3:
    case 4:
      if (auto t = currentTable(code)) copyEntry(*t, entryIndex(code, character), p);
      break;
    case 5:
    case 6:
    case 7:
      if (auto t = currentTable(code)) {
        bool badTrail = code != 6 && (character & 0xFF) == 0xFF;
        if (badTrail || !copyEntry(*t, entryIndex(code, character), p)) put(' ');
      }
      break;
    default:
      break;
  }
  *p = '\0';
  return p;
}

L5347_API int GUI_decodeUTF8(unsigned short* value, const char* text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text);
  unsigned v = s[0];
  int len = 1;
  if (v >= 0xC0 && v <= 0xDF && s[1] != 0) {
    v = (v & 0x1F) * 64 + (s[1] & 0x3F);
    len = 2;
  } else if (v >= 0xE0 && v <= 0xEF && s[1] != 0 && s[2] != 0) {
    v = (v & 0x0F) * 4096 + (s[1] & 0x3F) * 64 + (s[2] & 0x3F);
    len = 3;
  }
  if (value != nullptr) *value = static_cast<unsigned short>(v);
  return len;
}

L5347_API void truncatenameinfo(char* name, int n) {
  if (name == nullptr || n < 0) return;
  size_t len = strnlen(name, 256);
  if (len <= static_cast<size_t>(n)) return;
  if (n < 2) {
    name[0] = '\0';  // no room even for ".."
    return;
  }
  // The last character that starts at most n - 2 bytes in.
  size_t cut = 0;
  for (size_t pos = 0; pos < len && pos <= static_cast<size_t>(n - 2);) {
    cut = pos;
    unsigned char c = static_cast<unsigned char>(name[pos]);
    pos += c > 0x80 ? static_cast<size_t>(GUI_decodeUTF8(nullptr, name + pos)) : 1;
  }
  std::memcpy(name + cut, "..", 3);
}

L5347_API const char* truncatephonenumber(const char* number, char* buffer, int n) {
  if (number == nullptr || buffer == nullptr || n < 0) return number;
  size_t len = std::strlen(number);
  if (len <= static_cast<size_t>(n)) return number;
  std::memcpy(buffer, "..", 2);
  std::memcpy(buffer + 2, number + len - n, static_cast<size_t>(n) + 1);
  return buffer;
}
