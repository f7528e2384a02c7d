// The PNG loader over arbitrary file images.
#include <cstdint>

#include "lib5347/gui_msg.h"
#include "ui/color.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int alpha = 0, w = 0, h = 0;
  uint8_t* px = PNG_LoadMemory(data, size, &alpha, &w, &h);
  if (px) GUI_free(px);
  return 0;
}
