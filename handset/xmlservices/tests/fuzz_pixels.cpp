// Pixel data of any size and depth, and where its bands go in the view.
#include <cstddef>
#include <cstdint>
#include <string>

#include "lib5347/gui_msg.h"
#include "ui/image.h"
#include "xmlservices/images.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  int width = data[0], height = data[1], depth = data[2] % 4;
  int lineHeight = data[3] % 40, visible = data[4] % 16;
  std::string text(reinterpret_cast<const char*>(data + 5), size - 5);
  PixelMap* map = DxXml_DecodePixels(text.c_str(), width, height, depth, 1);
  if (map != nullptr) {
    // Every pixel was written within the map.
    volatile uint16_t sum = 0;
    const auto* px = reinterpret_cast<const uint16_t*>(map->pixels);
    for (int i = 0; i < map->width * map->height; i++) sum = static_cast<uint16_t>(sum + px[i]);
    GUI_free(map);
  }
  int first = 0;
  int bands = DxXml_ImageBands(height, lineHeight, visible, 10, &first);
  for (int i = 0; i < bands; i++) {
    int line = (first < 0 ? 0 : first) + i;
    if (line < 0 || line >= 10) __builtin_trap();
  }
  return 0;
}
