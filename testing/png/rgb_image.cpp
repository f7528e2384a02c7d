#include "hs/testing/rgb_image.h"

#include <png.h>

#include "hs/testing/png_write.h"

namespace hs::testing {

RgbImage rgbOfFrame565(const uint8_t* frame, int width, int height) {
  RgbImage image;
  image.width = width;
  image.height = height;
  image.rgb.resize(static_cast<size_t>(width) * height * 3);
  for (size_t i = 0; i < static_cast<size_t>(width) * height; ++i) {
    const unsigned v = frame[2 * i] | (frame[2 * i + 1] << 8);
    const unsigned r = v >> 11, g = (v >> 5) & 0x3F, b = v & 0x1F;
    image.rgb[3 * i] = static_cast<uint8_t>((r << 3) | (r >> 2));
    image.rgb[3 * i + 1] = static_cast<uint8_t>((g << 2) | (g >> 4));
    image.rgb[3 * i + 2] = static_cast<uint8_t>((b << 3) | (b >> 2));
  }
  return image;
}

bool writeRgbPng(const std::string& hostPath, const RgbImage& image) {
  const size_t stride = static_cast<size_t>(image.width) * 3;
  std::vector<std::vector<uint8_t>> rows;
  for (int y = 0; y < image.height; ++y)
    rows.emplace_back(image.rgb.begin() + y * stride, image.rgb.begin() + (y + 1) * stride);
  return writePng(hostPath, image.width, image.height, PNG_COLOR_TYPE_RGB, 8, rows);
}

bool readRgbPng(const std::string& hostPath, RgbImage& image) {
  png_image in{};
  in.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&in, hostPath.c_str())) return false;
  in.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(in));
  if (!png_image_finish_read(&in, nullptr, pixels.data(), 0, nullptr)) {
    png_image_free(&in);
    return false;
  }
  image.width = static_cast<int>(in.width);
  image.height = static_cast<int>(in.height);
  image.rgb = std::move(pixels);
  return true;
}

}  // namespace hs::testing
