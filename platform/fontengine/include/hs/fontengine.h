// Font engine port: scalable fonts rendered to anti-aliased glyph bitmaps.
//
// A Scaler is one face of a font held in the caller's memory, at one pixel
// size. Glyphs come out in grey (one byte a pixel, levels 0 to 126) or with a
// one-pixel border (four bytes a pixel: red, green, blue, alpha). Rendered
// glyphs are kept in a GlyphCache keyed by the caller's instance id and the
// character, within a byte budget.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace hs::fe {

// Error codes of the engine (0 is success).
enum Error : int {
  kOk = 0,
  kNoEngine = 1,
  kUnknownFormat = 2,
  kNoUnicodeMap = 3,
  kBadSize = 4,
  kNoGlyph = 5,
  kRenderFailed = 6,
  kStrokeFailed = 7,
};

// A rendered glyph: metrics in whole pixels and its bitmap (rowBytes a row).
struct Glyph {
  int width = 0;
  int height = 0;
  int rowBytes = 0;
  int left = 0;     // from the pen position to the bitmap's first column
  int top = 0;      // from the baseline up to the bitmap's first row
  int advance = 0;  // horizontal advance
  std::vector<uint8_t> bits;
};

// Colours of a bordered glyph.
struct BorderColours {
  uint8_t glyph[3];
  uint8_t border[3];
};

class Engine;

class Scaler {
 public:
  ~Scaler();
  Scaler(const Scaler&) = delete;
  Scaler& operator=(const Scaler&) = delete;

  int axisCount() const { return axes_; }
  // Sets the coordinate (16.16) of one variation axis; false when the font
  // has no such axis.
  bool setCoordinate(int axis, int32_t value16);
  // Renders a character in grey (levels 0 to 126). A character the font
  // does not map is an error (kNoGlyph): nothing is drawn for it.
  int render(uint32_t character, Glyph* out);
  // Renders a character with a one-pixel border in RGBA.
  int renderBordered(uint32_t character, const BorderColours& colours, Glyph* out);

 private:
  friend class Engine;
  Scaler() = default;
  struct Impl;
  std::unique_ptr<Impl> impl_;
  int axes_ = 0;
};

class Engine {
 public:
  Engine();
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;
  bool ok() const;

  // True when the data hold a font the engine can read.
  bool recognises(const uint8_t* data, size_t size) const;
  // A scaler over the font data (which must outlive it) at h x v pixels,
  // using the Unicode character map (platform 3, encoding 1); null and the
  // error in *error on failure.
  std::unique_ptr<Scaler> newScaler(const uint8_t* data, size_t size, int hPixels, int vPixels,
                                    int* error);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Rendered glyphs by {instance id, character, border style}, within a budget
// of bitmap bytes; a glyph that would pass the budget empties it first.
class GlyphCache {
 public:
  explicit GlyphCache(size_t budgetBytes) : budget_(budgetBytes) {}
  const Glyph* find(uint16_t instance, uint32_t character, int style);
  const Glyph* insert(uint16_t instance, uint32_t character, int style, Glyph glyph);
  void purge();
  size_t bytes() const { return bytes_; }
  size_t size() const { return map_.size(); }

 private:
  static uint64_t key(uint16_t instance, uint32_t character, int style) {
    return (static_cast<uint64_t>(instance) << 40) | (static_cast<uint64_t>(style & 0xFF) << 32) |
           character;
  }
  size_t budget_;
  size_t bytes_ = 0;
  std::unordered_map<uint64_t, Glyph> map_;
};

}  // namespace hs::fe
