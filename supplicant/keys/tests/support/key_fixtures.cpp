#include "key_fixtures.h"

#include <cstdio>
#include <functional>

#include "ksLog.h"

namespace {
std::vector<LogLine> g_lines;

void Sink(int level, int, const char* text, const void* data, uint32_t length) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  g_lines.push_back({level, text, Bytes(p, p + length)});
}
}  // namespace

void RecordingObserver::RequestMasterKeys() {
  ++masterKeyRequests;
  if (onRequestMasterKeys) onRequestMasterKeys();
}

LogCapture::LogCapture(int level) {
  g_lines.clear();
  KSSTK_SetLogCallback(Sink);
  KSSTK_SetLogLevel(level);
}

LogCapture::~LogCapture() {
  KSSTK_SetLogCallback(nullptr);
  KSSTK_SetLogLevel(0);
}

const std::vector<LogLine>& LogCapture::lines() const {
  return g_lines;
}

bool LogCapture::Contains(const std::string& text) const {
  for (const auto& l : g_lines) {
    if (l.text == text) return true;
  }
  return false;
}

std::string LogCapture::All() const {
  std::string all;
  for (const auto& l : g_lines) {
    all += l.text;
    all.append(l.data.begin(), l.data.end());
  }
  return all;
}

Bytes HexBytes(const std::string& hex) {
  Bytes b;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    b.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return b;
}

std::string HexText(const Bytes& b, bool upper) {
  std::string s;
  char buf[3];
  for (uint8_t v : b) {
    snprintf(buf, sizeof(buf), upper ? "%02X" : "%02x", v);
    s += buf;
  }
  return s;
}
