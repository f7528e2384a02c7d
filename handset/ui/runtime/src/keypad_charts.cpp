#include "ui/keypad_charts.h"

#include <fcntl.h>
#include <strings.h>
#include <syslog.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <string>

#include "hs/path.h"
#include "lib5347/perdir.h"
#include "ui/textentry.h"

namespace {

std::mutex gLock;
std::string gCharts[4][KEYPAD_CHART_KEYS];
char gLabels[KEYPAD_CHART_KEYS][KEYPAD_LABEL_SIZE];
const char* kNames[4] = {"Alpha", "Upper", "Lower", "Equation"};

// Cuts to at most max bytes without splitting a UTF-8 sequence.
std::string cutAtCharacter(const std::string& s, size_t max) {
  if (s.size() <= max) return s;
  size_t n = max;
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  return s.substr(0, n);
}

void buildLabels() {
  for (int k = 0; k < KEYPAD_CHART_KEYS; ++k) {
    std::string label = k >= 2 && k <= 9 ? gCharts[CHART_UPPER][k] + static_cast<char>('0' + k)
                                         : gCharts[CHART_ALPHA][k];
    label = cutAtCharacter(label, KEYPAD_LABEL_SIZE - 1);
    std::memset(gLabels[k], 0, sizeof gLabels[k]);
    std::memcpy(gLabels[k], label.data(), label.size());
  }
}

void builtin() {
  for (int c = 0; c < 4; ++c)
    for (int k = 0; k < KEYPAD_CHART_KEYS; ++k) gCharts[c][k] = TextEntry_BuiltinChart(c, k);
}

}  // namespace

extern "C" {

int GUI_LoadKeypadCharts(void) {
  std::lock_guard<std::mutex> g(gLock);
  const std::string path = hs::resolvePath(KEYPAD_CHART_PATH);
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  unsigned char data[KEYPAD_CHART_FILE_SIZE];
  size_t have = 0;
  if (fd >= 0) {
    while (have < sizeof data) {
      ssize_t n = read(fd, data + have, sizeof data - have);
      if (n <= 0) break;
      have += static_cast<size_t>(n);
    }
    close(fd);
  }
  builtin();
  if (fd < 0) syslog(LOG_WARNING, "Fail to open %s\n", KEYPAD_CHART_PATH);
  const bool whole = fd >= 0 && have == sizeof data;
  if (whole) {
    for (int b = 0; b < 5; ++b) {
      const unsigned char* block = data + b * KEYPAD_CHART_BLOCK;
      const std::string name(reinterpret_cast<const char*>(block),
                             strnlen(reinterpret_cast<const char*>(block), KEYPAD_CHART_KEYS_AT));
      for (int c = 0; c < 4; ++c) {
        if (strcasecmp(name.c_str(), kNames[c]) != 0) continue;
        for (int k = 0; k < KEYPAD_CHART_KEYS; ++k) {
          // A string never runs past its block.
          const size_t at = KEYPAD_CHART_KEYS_AT + KEYPAD_CHART_KEY_STEP * k;
          const char* s = reinterpret_cast<const char*>(block + at);
          gCharts[c][k].assign(s, strnlen(s, KEYPAD_CHART_BLOCK - at));
        }
      }
    }
  }
  // The directory search spells names with the same letters.
  const char* alpha[KEYPAD_CHART_KEYS];
  for (int k = 0; k < KEYPAD_CHART_KEYS; ++k) alpha[k] = gCharts[CHART_ALPHA][k].c_str();
  gDir_update_keypad_chart(alpha);
  buildLabels();
  // The text entry reads the loaded lists in place; they stay until the next load.
  const char* keys[KEYPAD_CHART_KEYS];
  if (whole) {
    for (int c = 0; c < 4; ++c) {
      for (int k = 0; k < KEYPAD_CHART_KEYS; ++k) keys[k] = gCharts[c][k].c_str();
      TextEntry_SetChart(c, keys);
    }
  } else {
    TextEntry_SetDefaultCharts();
  }
  for (int k = 0; k < KEYPAD_CHART_KEYS; ++k) keys[k] = gLabels[k];
  TextEntry_SetChart(TEXTENTRY_KEYLABELS, keys);
  return whole ? 0 : -1;
}

const char* GUI_KeypadChart(int chart, int key) {
  if (chart < 0 || chart > 3 || key < 0 || key >= KEYPAD_CHART_KEYS) return "";
  return gCharts[chart][key].c_str();
}

const char* GUI_KeyLabel(int key) {
  if (key < 0 || key >= KEYPAD_CHART_KEYS) return "";
  return gLabels[key];
}

}  // extern "C"
