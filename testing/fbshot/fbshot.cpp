// Saves the 176 x 220 RGB565 frame buffer as an RGB PNG.
//   fbshot <output.png> [frame buffer file]
// The frame buffer is $HANDSET_ROOT/dev/fb0 unless a file is given.
#include <png.h>

#include <cstdio>
#include <string>
#include <vector>

#include "hs/bytes.h"
#include "hs/path.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: fbshot <output.png> [frame buffer file]\n");
    return 9;
  }
  constexpr int kW = 176, kH = 220;
  const std::string in = argc == 3 ? argv[2] : hs::resolvePath("/dev/fb0");
  std::vector<uint8_t> fb(kW * kH * 2);
  FILE* f = std::fopen(in.c_str(), "rb");
  if (!f || std::fread(fb.data(), 1, fb.size(), f) != fb.size()) {
    std::fprintf(stderr, "fbshot: cannot read %s\n", in.c_str());
    if (f) std::fclose(f);
    return 1;
  }
  std::fclose(f);
  FILE* out = std::fopen(argv[1], "wb");
  if (!out) {
    std::fprintf(stderr, "fbshot: cannot write %s\n", argv[1]);
    return 1;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    std::fclose(out);
    return 1;
  }
  png_init_io(png, out);
  png_set_IHDR(png, info, kW, kH, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<uint8_t> row(kW * 3);
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      const uint16_t v = hs::loadU16le(&fb[(y * kW + x) * 2]);
      const unsigned r = v >> 11, g = (v >> 5) & 0x3F, b = v & 0x1F;
      row[x * 3] = static_cast<uint8_t>((r << 3) | (r >> 2));
      row[x * 3 + 1] = static_cast<uint8_t>((g << 2) | (g >> 4));
      row[x * 3 + 2] = static_cast<uint8_t>((b << 3) | (b >> 2));
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return std::fclose(out) == 0 ? 0 : 1;
}
