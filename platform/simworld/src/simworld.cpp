#include "simworld/simworld.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <utility>

#include "hs/path.h"

namespace {

struct Word {
  std::string key;
  std::string value;
  bool hasValue = false;
};

// Splits one line (comment already cut) into words. False for an unterminated
// quote or a stray character after a closing quote.
bool splitWords(std::string_view line, std::vector<Word>& words) {
  size_t i = 0;
  const size_t n = line.size();
  while (i < n) {
    while (i < n && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
    if (i >= n) break;
    Word w;
    while (i < n && line[i] != '=' && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') {
      w.key.push_back(line[i++]);
    }
    if (i < n && line[i] == '=') {
      ++i;
      w.hasValue = true;
      if (i < n && line[i] == '"') {
        ++i;
        bool closed = false;
        while (i < n) {
          char c = line[i++];
          if (c == '"') {
            closed = true;
            break;
          }
          if (c == '\\') {
            if (i >= n || (line[i] != '"' && line[i] != '\\')) return false;
            c = line[i++];
          }
          w.value.push_back(c);
        }
        if (!closed) return false;
        if (i < n && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') return false;
      } else {
        while (i < n && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') {
          if (line[i] == '"') return false;
          w.value.push_back(line[i++]);
        }
      }
    }
    if (w.key.empty()) return false;
    words.push_back(std::move(w));
  }
  return true;
}

// Cuts a '#' comment that is not inside a quoted value.
std::string_view cutComment(std::string_view line) {
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (quoted && c == '\\' && i + 1 < line.size()) {
      ++i;
    } else if (c == '"') {
      quoted = !quoted;
    } else if (c == '#' && !quoted) {
      return line.substr(0, i);
    }
  }
  return line;
}

bool parseInt(const std::string& s, long min, long max, long& out) {
  if (s.empty() || s.size() > 12) return false;
  errno = 0;
  char* end = nullptr;
  long v = std::strtol(s.c_str(), &end, 0);
  if (errno != 0 || end == nullptr || *end != '\0' || v < min || v > max) return false;
  out = v;
  return true;
}

bool parseSecurity(const std::string& s, SimSecurity& out) {
  static const std::pair<const char*, SimSecurity> kNames[] = {
      {"open", SimSecurity::open},      {"wep", SimSecurity::wep},
      {"wpa-psk", SimSecurity::wpaPsk}, {"wpa2-psk", SimSecurity::wpa2Psk},
      {"wpa-eap", SimSecurity::wpaEap}, {"wpa2-eap", SimSecurity::wpa2Eap},
  };
  for (const auto& [name, value] : kNames) {
    if (s == name) {
      out = value;
      return true;
    }
  }
  return false;
}

SimCipher defaultCipher(SimSecurity s) {
  switch (s) {
    case SimSecurity::open:
      return SimCipher::none;
    case SimSecurity::wep:
      return SimCipher::wep;
    case SimSecurity::wpaPsk:
    case SimSecurity::wpaEap:
      return SimCipher::tkip;
    case SimSecurity::wpa2Psk:
    case SimSecurity::wpa2Eap:
      return SimCipher::ccmp;
  }
  return SimCipher::none;
}

// Each returns the reason a line is refused, or nullptr.
const char* parseAp(const std::vector<Word>& words, SimAp& ap) {
  bool haveSsid = false, haveBssid = false, haveCipher = false;
  for (size_t i = 1; i < words.size(); ++i) {
    const Word& w = words[i];
    long v = 0;
    if (w.key == "ssid") {
      if (w.value.empty() || w.value.size() > 32) return "ssid must be 1-32 bytes";
      ap.ssid = w.value;
      haveSsid = true;
    } else if (w.key == "bssid") {
      if (!simworld_parse_mac(w.value, ap.bssid)) return "bad bssid";
      haveBssid = true;
    } else if (w.key == "channel") {
      if (!parseInt(w.value, 1, 196, v)) return "bad channel";
      ap.channel = static_cast<int>(v);
    } else if (w.key == "rssi") {
      if (!parseInt(w.value, -120, 0, v)) return "bad rssi";
      ap.rssi = static_cast<int>(v);
    } else if (w.key == "security") {
      if (!parseSecurity(w.value, ap.security)) return "bad security";
    } else if (w.key == "cipher") {
      if (w.value == "ccmp") {
        ap.cipher = SimCipher::ccmp;
      } else if (w.value == "tkip") {
        ap.cipher = SimCipher::tkip;
      } else {
        return "bad cipher";
      }
      haveCipher = true;
    } else if (w.key == "psk") {
      ap.psk = w.value;
    } else if (w.key == "user" || w.key == "password") {
      // They must fit a profile's 64-byte fields with their terminator.
      if (w.value.empty() || w.value.size() > 63) return "user and password must be 1-63 bytes";
      (w.key == "user" ? ap.user : ap.password) = w.value;
    } else if (w.key == "radius") {
      if (w.value == "hostapd") {
        ap.radius = SimRadius::hostapd;
      } else if (w.value == "freeradius") {
        ap.radius = SimRadius::freeradius;
      } else if (w.value == "none") {
        ap.radius = SimRadius::none;
      } else {
        return "bad radius";
      }
    }
  }
  if (!haveSsid) return "no ssid";
  if (!haveBssid) return "no bssid";
  const bool wpa = ap.security != SimSecurity::open && ap.security != SimSecurity::wep;
  if (!haveCipher || !wpa) ap.cipher = defaultCipher(ap.security);
  return nullptr;
}

const char* parseBt(const std::vector<Word>& words, SimBtDevice& dev) {
  bool haveAddr = false;
  for (size_t i = 1; i < words.size(); ++i) {
    const Word& w = words[i];
    long v = 0;
    if (w.key == "addr") {
      if (!simworld_parse_mac(w.value, dev.addr)) return "bad addr";
      haveAddr = true;
    } else if (w.key == "name") {
      if (w.value.size() > 248) return "name too long";
      dev.name = w.value;
    } else if (w.key == "class") {
      if (!parseInt(w.value, 0, 0xFFFFFF, v)) return "bad class";
      dev.deviceClass = static_cast<uint32_t>(v);
    } else if (w.key == "pin") {
      if (w.value.empty() || w.value.size() > 16) return "pin must be 1-16 bytes";
      dev.pin = w.value;
      dev.hasPin = true;
    } else if (w.key == "latename") {
      if (!parseInt(w.value, 0, 1, v)) return "bad latename";
      dev.lateName = v != 0;
    }
  }
  if (!haveAddr) return "no addr";
  return nullptr;
}

void logSkipped(unsigned lineNo, const char* why) {
  std::fprintf(stderr, "simworld: line %u skipped: %s\n", lineNo, why);
}

}  // namespace

bool simworld_parse_mac(std::string_view text, std::array<uint8_t, 6>& out) {
  if (text.size() != 17) return false;
  std::array<uint8_t, 6> mac{};
  for (size_t i = 0; i < 6; ++i) {
    uint8_t b = 0;
    for (size_t j = 0; j < 2; ++j) {
      char c = text[i * 3 + j];
      uint8_t d;
      if (c >= '0' && c <= '9') {
        d = static_cast<uint8_t>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        d = static_cast<uint8_t>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        d = static_cast<uint8_t>(c - 'A' + 10);
      } else {
        return false;
      }
      b = static_cast<uint8_t>(b << 4 | d);
    }
    if (i < 5 && text[i * 3 + 2] != ':') return false;
    mac[i] = b;
  }
  out = mac;
  return true;
}

std::string simworld_format_mac(const std::array<uint8_t, 6>& mac) {
  char buf[18];
  std::snprintf(buf, sizeof buf, "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2], mac[3],
                mac[4], mac[5]);
  return buf;
}

const char* simworld_security_name(SimSecurity s) {
  switch (s) {
    case SimSecurity::open:
      return "open";
    case SimSecurity::wep:
      return "wep";
    case SimSecurity::wpaPsk:
      return "wpa-psk";
    case SimSecurity::wpa2Psk:
      return "wpa2-psk";
    case SimSecurity::wpaEap:
      return "wpa-eap";
    case SimSecurity::wpa2Eap:
      return "wpa2-eap";
  }
  return "?";
}

void simworld_parse(std::string_view text, SimWorld& out) {
  out = SimWorld{};
  unsigned lineNo = 0;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = cutComment(text.substr(start, end - start));
    ++lineNo;
    start = end + 1;
    std::vector<Word> words;
    if (!splitWords(line, words)) {
      logSkipped(lineNo, "bad quoting");
      ++out.skippedLines;
      continue;
    }
    if (words.empty()) continue;
    const Word& kind = words[0];
    const char* why = nullptr;
    if (kind.hasValue) {
      why = "no kind word";
    } else if (kind.key == "ap") {
      SimAp ap;
      why = parseAp(words, ap);
      if (!why) out.aps.push_back(std::move(ap));
    } else if (kind.key == "bt") {
      SimBtDevice dev;
      why = parseBt(words, dev);
      if (!why) out.btDevices.push_back(std::move(dev));
    } else {
      why = "unknown kind";
    }
    if (why) {
      logSkipped(lineNo, why);
      ++out.skippedLines;
    }
  }
}

bool simworld_load(const std::string& path, SimWorld& out) {
  out = SimWorld{};
  std::ifstream in(hs::resolvePath(path), std::ios::binary);
  if (!in) return false;
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return false;
  simworld_parse(text.str(), out);
  return true;
}
