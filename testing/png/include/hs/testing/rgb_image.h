// 8-bit RGB pictures for tests and sandbox tools: made from the RGB565 frame
// buffer, read from and written to PNG files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace hs::testing {

struct RgbImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;  // rows top to bottom, 3 bytes a pixel
};

// A little-endian RGB565 frame of width x height pixels, each channel widened
// to 8 bits by repeating its top bits.
RgbImage rgbOfFrame565(const uint8_t* frame, int width, int height);
bool writeRgbPng(const std::string& hostPath, const RgbImage& image);
// Any PNG, converted to 8-bit RGB; false when it cannot be read.
bool readRgbPng(const std::string& hostPath, RgbImage& image);

}  // namespace hs::testing
