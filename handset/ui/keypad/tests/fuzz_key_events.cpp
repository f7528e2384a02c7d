// Key-pad device records, whatever the device gives, through the decoder and
// the key rules.
#include <cstddef>
#include <cstdint>

#include "ui/keypad.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Keypad_SetHooks(nullptr);
  for (size_t at = 0; at + KEY_EVENT_SIZE <= size; at += KEY_EVENT_SIZE) {
    KeyEvent e;
    if (Keypad_DecodeEvent(data + at, size - at, &e) != 0) break;
    if (Keypad_HandleEvent(&e)) break;
  }
  Keypad_ResetState();
  return 0;
}
