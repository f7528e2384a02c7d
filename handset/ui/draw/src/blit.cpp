// Glyph and block blits into a surface's plane. Every blit is clipped to the
// plane (and glyphs to the surface's right edge), whatever x and y it is given.
#include <algorithm>
#include <cstring>

#include "hs/bytes.h"
#include "ui/color.h"
#include "ui/text.h"

namespace {

inline uint8_t* pixelAt(GuiSurface* s, int x, int y) {
  return GUI_PlanePixels(s->plane) + y * GUI_ROW_BYTES + 2 * x;
}

// old x (255 - a) / 256 + src x a / 256 on each 5-6-5 field.
inline uint16_t blend256(uint16_t old, unsigned r5, unsigned g6, unsigned b5, unsigned a) {
  unsigned orr = old >> 11, og = (old >> 5) & 0x3F, ob = old & 0x1F;
  unsigned nr = ((orr * (255 - a)) >> 8) + ((r5 * a) >> 8);
  unsigned ng = ((og * (255 - a)) >> 8) + ((g6 * a) >> 8);
  unsigned nb = ((ob * (255 - a)) >> 8) + ((b5 * a) >> 8);
  return static_cast<uint16_t>((nr << 11) | (ng << 5) | nb);
}

}  // namespace

extern "C" {

void GUI_BlitGlyph(int x, int y, int fg, int bg, const uint8_t* bits, int width, int height,
                   int rowBytes, GuiSurface* s, int highlight) {
  (void)bg;
  if (!s || !s->plane || !bits || width <= 0 || height <= 0) return;
  x += s->left;
  y += s->top;
  uint16_t colour = GUI_ColorRGB565(fg);
  if (highlight)
    colour = GUI_ColorRGB565(fg == GUI_COLOR_WHITE ? GUI_COLOR_WHITE : GUI_COLOR_REVERSEBLUE);
  const unsigned cr = colour >> 11, cg = (colour >> 5) & 0x3F, cb = colour & 0x1F;
  const int xEnd = std::min<int>(GUI_SCREEN_W, s->right);
  const int c0 = std::max(0, -x), c1 = std::min(width, xEnd - x);
  const int r0 = std::max(0, -y), r1 = std::min(height, GUI_SCREEN_H - y);
  if (c0 >= c1 || r0 >= r1) return;
  for (int row = r0; row < r1; ++row) {
    const uint8_t* src = bits + static_cast<size_t>(row) * rowBytes;
    uint8_t* dst = pixelAt(s, x, y + row);
    for (int col = c0; col < c1; ++col) {
      uint8_t* d = dst + 2 * col;
      if (rowBytes == width) {
        const unsigned g = src[col];
        if (!g) continue;
        const unsigned a = 2 * g + g / 32;
        hs::storeU16le(d, blend256(hs::loadU16le(d), cr, cg, cb, a));
      } else if (rowBytes == 4 * width) {
        const uint8_t* p = src + 4 * col;
        if (!p[3]) continue;
        hs::storeU16le(d, blend256(hs::loadU16le(d), p[0] >> 3, p[1] >> 2, p[2] >> 3, p[3]));
      } else if (src[col >> 3] & (0x80 >> (col & 7))) {
        hs::storeU16le(d, colour);
      }
    }
  }
}

void GUI_BlitAlpha(int x, int y, const uint8_t* pixels, int rows, int width, int stride,
                   GuiSurface* s, int alpha) {
  if (!s || !s->plane || !pixels || rows <= 0 || width <= 0) return;
  x += s->left;
  y += s->top;
  const int bpp = alpha ? 3 : 2;
  const int c0 = std::max(0, -x), c1 = std::min(width, GUI_SCREEN_W - x);
  const int r0 = std::max(0, -y), r1 = std::min(rows, GUI_SCREEN_H - y);
  if (c0 >= c1 || r0 >= r1) return;
  for (int row = r0; row < r1; ++row) {
    const uint8_t* src = pixels + static_cast<size_t>(row) * stride;
    uint8_t* dst = pixelAt(s, x, y + row);
    if (!alpha) {
      std::memcpy(dst + 2 * c0, src + 2 * c0, 2u * (c1 - c0));
      continue;
    }
    for (int col = c0; col < c1; ++col) {
      const uint8_t* p = src + bpp * col;
      const unsigned a = p[2];
      if (a == 0) continue;
      uint8_t* d = dst + 2 * col;
      if (a == 255) {
        d[0] = p[0];
        d[1] = p[1];
        continue;
      }
      const uint16_t v = hs::loadU16le(p);
      hs::storeU16le(d, blend256(hs::loadU16le(d), v >> 11, (v >> 5) & 0x3F, v & 0x1F, a));
    }
  }
}

void GUI_BlitBits(int x, int y, int fg, int bg, const void* data, int rows, int width, int mode,
                  GuiSurface* s) {
  (void)bg;
  if (!s || !s->plane || !data || rows <= 0 || width <= 0) return;
  width = std::min(width, 32);
  x += s->left;
  y += s->top;
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  const uint16_t colour = GUI_ColorRGB565(fg);
  const int c0 = std::max(0, -x), c1 = std::min(width, GUI_SCREEN_W - x);
  const int r0 = std::max(0, -y), r1 = std::min(rows, GUI_SCREEN_H - y);
  if (c0 >= c1 || r0 >= r1) return;
  for (int row = r0; row < r1; ++row) {
    uint8_t* dst = pixelAt(s, x, y + row);
    if (mode == 2) {
      const uint32_t word = hs::loadU32be(bytes + 4 * row);
      for (int col = c0; col < c1; ++col)
        if (word & (1u << (width - 1 - col))) hs::storeU16le(dst + 2 * col, colour);
    } else {
      const uint8_t* src = bytes + static_cast<size_t>(row) * width * 2;
      std::memcpy(dst + 2 * c0, src + 2 * c0, 2u * (c1 - c0));
    }
  }
}

void GUI_ReadBlock(int x, int y, uint8_t* destination, int rows, int width, GuiSurface* s) {
  if (!s || !s->plane || !destination || rows <= 0 || width <= 0) return;
  x += s->left;
  y += s->top;
  const int c0 = std::max(0, -x), c1 = std::min(width, GUI_SCREEN_W - x);
  const int r0 = std::max(0, -y), r1 = std::min(rows, GUI_SCREEN_H - y);
  if (c0 >= c1 || r0 >= r1) return;
  for (int row = r0; row < r1; ++row)
    std::memcpy(destination + (static_cast<size_t>(row) * width + c0) * 2,
                pixelAt(s, x + c0, y + row), 2u * (c1 - c0));
}

}  // extern "C"
