// Writes PNG files with libpng for tests: rows of packed samples in the given
// colour type and bit depth, with an optional palette and transparency chunk.
#pragma once

#include <png.h>

#include <cstdint>
#include <string>
#include <vector>

namespace hs::testing {

bool writePng(const std::string& hostPath, int width, int height, int colourType, int depth,
              const std::vector<std::vector<uint8_t>>& rows,
              const std::vector<png_color>& palette = {},
              const std::vector<uint8_t>& transparency = {});
// A picture of one colour (0xRRGGBB), RGB.
bool writeFlatPng(const std::string& hostPath, int width, int height, uint32_t rgb);

}  // namespace hs::testing
