// Saves the 176 x 220 RGB565 frame buffer as an RGB PNG.
//   fbshot <output.png> [frame buffer file]
// The frame buffer is $HANDSET_ROOT/dev/fb0 unless a file is given.
#include <cstdio>
#include <string>
#include <vector>

#include "hs/device_paths.h"
#include "hs/path.h"
#include "hs/testing/rgb_image.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: fbshot <output.png> [frame buffer file]\n");
    return 9;
  }
  constexpr int kW = 176, kH = 220;
  const std::string in = argc == 3 ? argv[2] : hs::resolvePath(HS_DEV_FB);
  std::vector<uint8_t> fb(kW * kH * 2);
  FILE* f = std::fopen(in.c_str(), "rb");
  if (!f || std::fread(fb.data(), 1, fb.size(), f) != fb.size()) {
    std::fprintf(stderr, "fbshot: cannot read %s\n", in.c_str());
    if (f) std::fclose(f);
    return 1;
  }
  std::fclose(f);
  if (!hs::testing::writeRgbPng(argv[1], hs::testing::rgbOfFrame565(fb.data(), kW, kH))) {
    std::fprintf(stderr, "fbshot: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
