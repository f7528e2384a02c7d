// Escaping texts for the XML file and decoding its entities.
#include <cstdio>
#include <cstring>
#include <string>

#include "lib5347/perdir.h"
#include "perdir/impexp.h"

namespace l5347::perdir {

namespace {

const char* entityOf(char c) {
  switch (c) {
    case '&':
      return "&amp;";
    case '"':
      return "&quot;";
    case '<':
      return "&lt;";
    case '>':
      return "&gt;";
    default:
      return nullptr;
  }
}

// Appends unit when it fits into a destination of room bytes (NUL included).
bool appendUnit(std::string& out, std::string_view unit, size_t room) {
  if (room == 0 || out.size() + unit.size() > room - 1) return false;
  out += unit;
  return true;
}

void toCString(const std::string& s, char* destination) {
  std::memcpy(destination, s.data(), s.size());
  destination[s.size()] = 0;
}

// The byte an entity from "&" to ";" stands for: -1 when it stands for
// nothing, -2 when it is not an entity we know (kept as text).
int entityValue(std::string_view e) {
  if (e.size() >= 2 && e[1] == '#') {
    size_t i = 2;
    int base = 10;
    if (i < e.size() - 1 && (e[i] == 'x' || e[i] == 'X')) base = 16, ++i;
    long v = 0;
    bool digits = false;
    for (; i < e.size() - 1; ++i) {
      char c = e[i];
      int d;
      if (c == ' ') continue;
      if (c >= '0' && c <= '9')
        d = c - '0';
      else if (base == 16 && c >= 'a' && c <= 'f')
        d = c - 'a' + 10;
      else if (base == 16 && c >= 'A' && c <= 'F')
        d = c - 'A' + 10;
      else
        return -2;
      digits = true;
      if (v <= 0xFFFF) v = v * base + d;
    }
    if (!digits) return -2;
    return (v == 0 || v > 255) ? -1 : int(v);
  }
  std::string_view head = e.substr(0, 4);
  if (head == "&amp") return '&';
  if (head == "&quo") return '"';
  if (head == "&apo") return '\'';
  if (head == "&lt;") return '<';
  if (head == "&gt;") return '>';
  return -2;
}

}  // namespace

std::string xmlTextFormat(std::string_view text, size_t size) {
  std::string out;
  for (unsigned char c : text) {
    char buf[8];
    std::string_view unit;
    if (const char* e = entityOf(char(c))) {
      unit = e;
    } else if (c >= 0x20 && c <= 0x7F) {
      buf[0] = char(c);
      unit = std::string_view(buf, 1);
    } else {
      int n = std::snprintf(buf, sizeof buf, "&#%u;", unsigned(c));
      unit = std::string_view(buf, size_t(n));
    }
    if (!appendUnit(out, unit, size)) break;
  }
  return out;
}

std::string xmlDecode(std::string_view text) {
  std::string out;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t amp = text.find('&', pos);
    if (amp == std::string_view::npos) {
      out.append(text.substr(pos));
      break;
    }
    out.append(text.substr(pos, amp - pos));
    size_t semi = text.find(';', amp);
    if (semi == std::string_view::npos) {
      out.append(text.substr(amp));
      break;
    }
    std::string_view e = text.substr(amp, semi - amp + 1);
    int v = entityValue(e);
    if (v >= 0)
      out += char(v);
    else if (v == -2)
      out.append(e);
    pos = semi + 1;
  }
  return out;
}

namespace {

std::string escapedXmlStr(std::string_view text, size_t room, size_t used) {
  std::string out;
  for (char c : text) {
    const char* e = entityOf(c);
    std::string_view unit = e ? std::string_view(e) : std::string_view(&c, 1);
    if (used + out.size() + unit.size() > room - 1) break;
    out += unit;
  }
  return out;
}

}  // namespace

}  // namespace l5347::perdir

using namespace l5347::perdir;

L5347_API void perdir_strcpy_to_xml_text_format(char* destination, const char* text, int size) {
  if (!destination || size <= 0) return;
  toCString(xmlTextFormat(text ? text : "", size_t(size)), destination);
}

L5347_API void perdir_strcpy_to_xml_str(char* destination, const char* text, int room) {
  if (!destination || room <= 0) return;
  toCString(escapedXmlStr(text ? text : "", size_t(room), 0), destination);
}

L5347_API void perdir_strcat_to_xml_str(char* destination, const char* text, int room) {
  if (!destination || room <= 0) return;
  size_t used = strnlen(destination, size_t(room) - 1);
  destination[used] = 0;
  toCString(escapedXmlStr(text ? text : "", size_t(room), used), destination + used);
}

namespace {
void decodeInto(char* destination, size_t used, const char* text, int room) {
  std::string s = xmlDecode(text ? text : "");
  size_t n = s.size();
  if (used + n > size_t(room) - 1) n = size_t(room) - 1 - used;
  std::memcpy(destination + used, s.data(), n);
  destination[used + n] = 0;
}
}  // namespace

L5347_API void perdir_strcpy_from_xml_str(char* destination, const char* text, int room) {
  if (!destination || room <= 0) return;
  decodeInto(destination, 0, text, room);
}

L5347_API void perdir_strcat_from_xml_str(char* destination, const char* text, int room) {
  if (!destination || room <= 0) return;
  size_t used = strnlen(destination, size_t(room) - 1);
  decodeInto(destination, used, text, room);
}
