// Characters in the code page in force, and key names.
#include <cstring>
#include <vector>

#include "hs/bytes.h"
#include "lib5347/util.h"
#include "ui/text.h"

namespace {

struct Table {
  std::vector<uint8_t> slots;  // {u16 native, u16 Unicode} little-endian
  int count = 0, first = 1, second = 1;
};
Table gTable;

constexpr const char* kKeyNames[] = {
    "0",       "1",        "2",     "3",        "4",        "5",       "6",
    "7",       "8",        "9",     "POUND",    "STAR",     "OFFHOOK", "ONHOOK",
    "HEADSET", "SPEAKER",  "MUTE",  "VOL_UP",   "VOL_DOWN", "UP",      "DOWN",
    "EXECUTE", "HEADHOOK", "FLASH", "HALFHOOK", "LEFT",     "RIGHT",   "SERVICES",
};

}  // namespace

extern "C" {

void GUI_SetCodePageTable(const uint8_t* slots, int count, int firstStep, int secondStep) {
  if (!slots || count <= 3) {
    gTable = Table{};
    return;
  }
  gTable.slots.assign(slots, slots + static_cast<size_t>(count) * 4);
  gTable.count = count;
  gTable.first = firstStep;
  gTable.second = secondStep;
}

unsigned int GUI_CodePageLookup(unsigned int character) {
  const int n = gTable.count;
  if (n > 3) {
    unsigned idx = character % static_cast<unsigned>(n - 3);
    for (int probe = 0; probe < n; ++probe) {
      const uint8_t* slot = gTable.slots.data() + 4u * idx;
      const unsigned uni = hs::loadU16le(slot + 2);
      if (uni == 0) break;
      if (uni == character) return hs::loadU16le(slot);
      idx = (idx + static_cast<unsigned>(probe < 3 ? gTable.first : gTable.second)) % n;
    }
  }
  nprintf("%x Not found!\n", character);
  return 0x20;
}

int GUI_EncodeChar(unsigned int character, char* out) {
  if (!out) return 0;
  if (character <= 0x7F || gTable.count == 0) {
    out[0] = static_cast<char>(character);
    return 1;
  }
  const unsigned native = GUI_CodePageLookup(character);
  if (native > 0xFF) {
    out[0] = static_cast<char>(native >> 8);
    out[1] = static_cast<char>(native);
    return 2;
  }
  out[0] = static_cast<char>(native);
  return 1;
}

int GUI_KeyNameToIndex(const char* name) {
  if (!name || std::strncmp(name, "KEY_", 4) != 0) return -1;
  for (int i = 0; i < static_cast<int>(sizeof(kKeyNames) / sizeof(kKeyNames[0])); ++i)
    if (std::strcmp(name + 4, kKeyNames[i]) == 0) return i;
  return -1;
}

}  // extern "C"
