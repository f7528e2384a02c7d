#include "hs/testing/png_write.h"

#include <cstdio>

namespace hs::testing {

bool writePng(const std::string& hostPath, int width, int height, int colourType, int depth,
              const std::vector<std::vector<uint8_t>>& rows, const std::vector<png_color>& palette,
              const std::vector<uint8_t>& transparency) {
  FILE* f = std::fopen(hostPath.c_str(), "wb");
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, width, height, depth, colourType, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (!palette.empty()) png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
  if (!transparency.empty())
    png_set_tRNS(png, info, transparency.data(), static_cast<int>(transparency.size()), nullptr);
  png_write_info(png, info);
  for (const auto& r : rows) png_write_row(png, r.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return std::fclose(f) == 0;
}

bool writeFlatPng(const std::string& hostPath, int width, int height, uint32_t rgb) {
  std::vector<uint8_t> row(static_cast<size_t>(width) * 3);
  for (int x = 0; x < width; ++x) {
    row[3 * x] = static_cast<uint8_t>(rgb >> 16);
    row[3 * x + 1] = static_cast<uint8_t>(rgb >> 8);
    row[3 * x + 2] = static_cast<uint8_t>(rgb);
  }
  return writePng(hostPath, width, height, PNG_COLOR_TYPE_RGB, 8,
                  std::vector<std::vector<uint8_t>>(static_cast<size_t>(height), row));
}

}  // namespace hs::testing
