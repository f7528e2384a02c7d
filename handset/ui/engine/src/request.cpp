// Request strings and markup text built from data.
#include "ui/request.h"

namespace hs::ui {

namespace {

// Length of a valid UTF-8 multi-byte sequence at i, or 0.
size_t utf8Sequence(std::string_view s, size_t i) {
  auto b = static_cast<unsigned char>(s[i]);
  size_t need = b >= 0xC2 && b <= 0xDF   ? 2
                : b >= 0xE0 && b <= 0xEF ? 3
                : b >= 0xF0 && b <= 0xF4 ? 4
                                         : 0;
  if (need == 0 || i + need > s.size()) return 0;
  for (size_t k = 1; k < need; ++k) {
    if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 0;
  }
  return need;
}

}  // namespace

std::string requestValue(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (size_t i = 0; i < value.size(); ++i) {
    char c = value[i];
    size_t seq = utf8Sequence(value, i);
    if (seq > 0) {
      out.append(value.substr(i, seq));
      i += seq - 1;
      continue;
    }
    switch (c) {
      case '\0':
        break;
      case '&':
        out += '\x1F';
        break;
      case '<':
        out += '\x1E';
        break;
      case '>':
        out += '\x1D';
        break;
      case '_':
        // Against what was written, not what was read: a dropped NUL between
        // two underscores must not let them meet.
        out += !out.empty() && out.back() == '_' ? "&#95;" : "_";
        break;
      case '\x80':
        out += '?';
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string markupText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) continue;
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

void Request::separate() {
  if (!text_.empty()) text_ += "&amp;";
}

Request& Request::add(const char* name, std::string_view value) {
  separate();
  text_ += name;
  text_ += '=';
  text_ += requestValue(value);
  return *this;
}

Request& Request::add(const char* name, long value) {
  return add(name, std::to_string(value));
}

Request& Request::constant(const char* pair) {
  separate();
  text_ += pair;
  return *this;
}

Request& Request::appendValue(std::string_view value) {
  std::string v = requestValue(value);
  if (!v.empty() && v[0] == '_' && !text_.empty() && text_.back() == '_') v.replace(0, 1, "&#95;");
  text_ += v;
  return *this;
}

}  // namespace hs::ui
