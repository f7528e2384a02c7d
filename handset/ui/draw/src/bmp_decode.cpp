#include "bmp_decode.h"

#include <algorithm>
#include <cstring>

#include "hs/bytes.h"
#include "lib5347/gui_msg.h"

namespace hs::ui {

uint32_t BmpDecoder::expected() const {
  switch (stage_) {
    case Stage::Header:
      return static_cast<uint32_t>(sizeof(header_) - headerGot_);
    case Stage::Palette:
      return (paletteCount_ - paletteGot_) * 4 - static_cast<uint32_t>(partialGot_);
    case Stage::Pixels:
      return static_cast<uint32_t>(srcRowBytes_ * static_cast<size_t>(height_ - fileRow_) - col_);
    default:
      return 0;
  }
}

bool BmpDecoder::setUp() {
  ByteReader r(header_, sizeof(header_));
  const uint32_t infoSize = r.u32leAt(14);
  width_ = r.i32leAt(18);
  height_ = r.i32leAt(22);
  const uint16_t planes = r.u16leAt(26), bits = r.u16leAt(28);
  const uint32_t compression = r.u32leAt(30);
  uint32_t colours = r.u32leAt(46);
  if (colours == 0) colours = 256;
  // Bottom-up 8-bit uncompressed pictures of sane size only.
  if (infoSize < 40 || planes != 1 || bits != 8 || compression != 0 || colours > 256 ||
      width_ <= 0 || height_ <= 0 || width_ > BMP_MAX_SIDE || height_ > BMP_MAX_SIDE)
    return false;
  paletteCount_ = colours;
  PixelMap* m = *map_;
  if (!m || m->width == 0 || m->height == 0) {
    const int w = std::min(width_, IMG_HTTP_MAX_W), h = std::min(height_, IMG_HTTP_MAX_H);
    auto* fresh =
        static_cast<PixelMap*>(GUI_malloc(sizeof(PixelMap) + static_cast<size_t>(w) * h * 3));
    if (!fresh) return false;
    fresh->width = static_cast<uint16_t>(w);
    fresh->height = static_cast<uint16_t>(h);
    fresh->rowBytes = static_cast<uint16_t>(w * 3);
    if (m) GUI_free(m);
    *map_ = m = fresh;
  }
  mapW_ = m->width;
  mapH_ = m->height;
  srcRowBytes_ = (static_cast<size_t>(width_) + 3) & ~static_cast<size_t>(3);
  sum_.assign(mapW_, 0);
  count_.assign(mapW_, 0);
  err_.assign(mapW_ + 2, 0);
  errNext_.assign(mapW_ + 2, 0);
  return true;
}

void BmpDecoder::takePixel(uint8_t index) {
  const int tc =
      static_cast<int>((static_cast<int64_t>(mapW_) * static_cast<int64_t>(col_)) / width_);
  sum_[tc] += grey_[index];
  count_[tc] += 1;
}

void BmpDecoder::finishRow() {
  PixelMap* m = *map_;
  uint8_t* row = m->pixels + static_cast<size_t>(targetRow_) * m->rowBytes;
  const int dir = leftToRight_ ? 1 : -1;
  // err_ and errNext_ are offset by one so the neighbours of both ends exist.
  for (int i = 0; i < mapW_; ++i) {
    const int c = leftToRight_ ? i : mapW_ - 1 - i;
    // A column no source pixel reached is light.
    const int level = count_[c] ? sum_[c] / count_[c] : 255;
    const int result = level + err_[c + 1];
    const bool dark = result < 128;
    if (dark)
      row[c >> 3] |= static_cast<uint8_t>(0x80 >> (c & 7));
    else
      row[c >> 3] &= static_cast<uint8_t>(~(0x80 >> (c & 7)));
    const int e = dark ? result : result - 255;
    // Diffusion stays within the row.
    if (c + dir >= 0 && c + dir < mapW_) err_[c + dir + 1] += e * 7 / 16;
    if (c - dir >= 0 && c - dir < mapW_) errNext_[c - dir + 1] += e * 3 / 16;
    errNext_[c + 1] += e * 5 / 16;
    if (c + dir >= 0 && c + dir < mapW_) errNext_[c + dir + 1] += e * 1 / 16;
  }
  std::fill(sum_.begin(), sum_.end(), 0);
  std::fill(count_.begin(), count_.end(), 0);
  err_.swap(errNext_);
  std::fill(errNext_.begin(), errNext_.end(), 0);
  leftToRight_ = !leftToRight_;
}

uint32_t BmpDecoder::feed(const uint8_t* data, size_t length) {
  if (!data || length == 0) return expected();
  size_t i = 0;
  while (i < length) {
    switch (stage_) {
      case Stage::Header: {
        const uint8_t b = data[i++];
        if ((headerGot_ == 0 && b != 'B') || (headerGot_ == 1 && b != 'M')) {
          stage_ = Stage::Failed;
          return 0;
        }
        header_[headerGot_++] = b;
        if (headerGot_ == sizeof(header_)) {
          if (!setUp()) {
            stage_ = Stage::Failed;
            return 0;
          }
          stage_ = Stage::Palette;
        }
        break;
      }
      case Stage::Palette: {
        partial_[partialGot_++] = data[i++];
        if (partialGot_ == 4) {
          // Blue, green, red, reserved.
          grey_[paletteGot_++] = static_cast<uint8_t>(
              (299 * partial_[2] + 587 * partial_[1] + 114 * partial_[0]) / 1000);
          partialGot_ = 0;
        }
        if (paletteGot_ == paletteCount_) stage_ = Stage::Pixels;
        break;
      }
      case Stage::Pixels: {
        const uint8_t b = data[i++];
        const int srcRow = height_ - 1 - fileRow_;  // 0 at the top
        const int tr = static_cast<int>((static_cast<int64_t>(mapH_) * srcRow) / height_);
        if (targetRow_ < 0) targetRow_ = tr;
        if (col_ < static_cast<size_t>(width_)) takePixel(b);
        if (++col_ == srcRowBytes_) {
          col_ = 0;
          ++fileRow_;
          const bool top = fileRow_ == height_;
          const int next =
              top ? -1
                  : static_cast<int>((static_cast<int64_t>(mapH_) * (height_ - 1 - fileRow_)) /
                                     height_);
          if (top || next != targetRow_) {
            finishRow();
            targetRow_ = next;
          }
          if (top) {
            stage_ = Stage::Done;
            return 0;
          }
        }
        break;
      }
      case Stage::Done:
      case Stage::Failed:
        return 0;
    }
  }
  return expected();
}

}  // namespace hs::ui
