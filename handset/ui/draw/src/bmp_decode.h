// Progressive decoder of 8-bit uncompressed BMP pictures into one-bit maps
// (Floyd-Steinberg dithered, stretched over the map).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "ui/image.h"

namespace hs::ui {

class BmpDecoder {
 public:
  // The map slot is the cache entry's; a 0 x 0 map is replaced by one of the
  // picture's size (at most 192 x 180) once the header is read.
  explicit BmpDecoder(PixelMap** map) : map_(map) {}
  // Takes a piece; returns the bytes still expected in the current stage,
  // 0 once finished or failed.
  uint32_t feed(const uint8_t* data, size_t length);
  bool finished() const { return stage_ == Stage::Done; }
  bool failed() const { return stage_ == Stage::Failed; }

 private:
  enum class Stage { Header, Palette, Pixels, Done, Failed };
  bool setUp();
  void takePixel(uint8_t index);
  void finishRow();
  uint32_t expected() const;

  PixelMap** map_;
  Stage stage_ = Stage::Header;
  uint8_t header_[54] = {};
  size_t headerGot_ = 0;
  int32_t width_ = 0, height_ = 0;
  uint32_t paletteCount_ = 0, paletteGot_ = 0;
  uint8_t partial_[4] = {};
  size_t partialGot_ = 0;
  uint8_t grey_[256] = {};
  int mapW_ = 0, mapH_ = 0;
  size_t srcRowBytes_ = 0;
  size_t col_ = 0;      // byte position in the current source row
  int fileRow_ = 0;     // source rows read, bottom first
  int targetRow_ = -1;  // target row being collected
  std::vector<int> sum_, count_, err_, errNext_;
  bool leftToRight_ = true;
};

}  // namespace hs::ui
