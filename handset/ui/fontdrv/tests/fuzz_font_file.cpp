// The font file check and the engine over arbitrary file images.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "ui/fontdrv.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FNT_CheckFontImage(data, size);
  static bool init = false;
  static std::string path;
  if (!init) {
    T2K_Init();
    path = "/tmp/fuzz_font_file." + std::to_string(getpid());
    init = true;
  }
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  if (FNT_LoadFonts(path.c_str(), 0) == 0) {
    for (unsigned c : {0x41u, 0x2Au, 0x416u, 0x4E2Du}) {
      FNT_GlyphAdvance(c, 0);
      FNT_GlyphAdvance(c, 1);
    }
  }
  return 0;
}
