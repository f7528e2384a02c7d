#include "hs/fontengine.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H
#include FT_MULTIPLE_MASTERS_H
#include FT_STROKER_H

#include <algorithm>
#include <cstring>

namespace hs::fe {

struct Engine::Impl {
  FT_Library lib = nullptr;
};

struct Scaler::Impl {
  FT_Library lib = nullptr;
  FT_Face face = nullptr;
  FT_Stroker stroker = nullptr;
};

namespace {

// FreeType's grey levels (0 to 255) in the driver's scale (0 to 126).
inline uint8_t toGrey126(uint8_t v) {
  return static_cast<uint8_t>((v * 126 + 127) / 255);
}

// Copies a rendered 8-bit coverage bitmap; anything else is refused.
bool copyCoverage(const FT_Bitmap& bm, std::vector<uint8_t>* out) {
  if (bm.pixel_mode != FT_PIXEL_MODE_GRAY && bm.width != 0 && bm.rows != 0) return false;
  out->assign(static_cast<size_t>(bm.width) * bm.rows, 0);
  for (unsigned y = 0; y < bm.rows; ++y) {
    const uint8_t* row = bm.buffer + static_cast<ptrdiff_t>(y) * bm.pitch;
    std::memcpy(out->data() + static_cast<size_t>(y) * bm.width, row, bm.width);
  }
  return true;
}

}  // namespace

Engine::Engine() : impl_(std::make_unique<Impl>()) {
  if (FT_Init_FreeType(&impl_->lib) != 0) impl_->lib = nullptr;
}

Engine::~Engine() {
  if (impl_->lib) FT_Done_FreeType(impl_->lib);
}

bool Engine::ok() const {
  return impl_->lib != nullptr;
}

bool Engine::recognises(const uint8_t* data, size_t size) const {
  if (!impl_->lib || !data || size == 0) return false;
  FT_Face face = nullptr;
  // Face index -1 only checks the format.
  if (FT_New_Memory_Face(impl_->lib, data, static_cast<FT_Long>(size), -1, &face) != 0)
    return false;
  FT_Done_Face(face);
  return true;
}

std::unique_ptr<Scaler> Engine::newScaler(const uint8_t* data, size_t size, int hPixels,
                                          int vPixels, int* error) {
  auto fail = [&](int e) {
    if (error) *error = e;
    return std::unique_ptr<Scaler>();
  };
  if (!impl_->lib) return fail(kNoEngine);
  if (hPixels <= 0 || vPixels <= 0 || hPixels > 255 || vPixels > 255) return fail(kBadSize);
  std::unique_ptr<Scaler> s(new Scaler());
  s->impl_ = std::make_unique<Scaler::Impl>();
  s->impl_->lib = impl_->lib;
  if (!data || size == 0 ||
      FT_New_Memory_Face(impl_->lib, data, static_cast<FT_Long>(size), 0, &s->impl_->face) != 0) {
    s->impl_->face = nullptr;
    return fail(kUnknownFormat);
  }
  FT_Face face = s->impl_->face;
  FT_CharMap unicode = nullptr;
  for (int i = 0; i < face->num_charmaps; ++i) {
    FT_CharMap cm = face->charmaps[i];
    if (cm->platform_id == 3 && cm->encoding_id == 1) unicode = cm;
  }
  if (!unicode || FT_Set_Charmap(face, unicode) != 0) return fail(kNoUnicodeMap);
  // 72 dots per inch, so points are pixels: h x v pixels.
  if (FT_Set_Char_Size(face, hPixels * 64, vPixels * 64, 72, 72) != 0) return fail(kBadSize);
  if (FT_HAS_MULTIPLE_MASTERS(face)) {
    FT_MM_Var* mm = nullptr;
    if (FT_Get_MM_Var(face, &mm) == 0) {
      s->axes_ = static_cast<int>(mm->num_axis);
      FT_Done_MM_Var(impl_->lib, mm);
    }
  }
  if (FT_Stroker_New(impl_->lib, &s->impl_->stroker) != 0) return fail(kStrokeFailed);
  FT_Stroker_Set(s->impl_->stroker, 64, FT_STROKER_LINECAP_ROUND, FT_STROKER_LINEJOIN_ROUND, 0);
  if (error) *error = kOk;
  return s;
}

Scaler::~Scaler() {
  if (!impl_) return;
  if (impl_->stroker) FT_Stroker_Done(impl_->stroker);
  if (impl_->face) FT_Done_Face(impl_->face);
}

bool Scaler::setCoordinate(int axis, int32_t value16) {
  if (axis < 0 || axis >= axes_) return false;
  std::vector<FT_Fixed> coords(static_cast<size_t>(axes_), 0);
  if (FT_Get_Var_Design_Coordinates(impl_->face, axes_, coords.data()) != 0) return false;
  coords[static_cast<size_t>(axis)] = value16;
  return FT_Set_Var_Design_Coordinates(impl_->face, axes_, coords.data()) == 0;
}

int Scaler::render(uint32_t character, Glyph* out) {
  FT_Face face = impl_->face;
  FT_UInt index = FT_Get_Char_Index(face, character);
  if (index == 0) return kNoGlyph;
  if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT) != 0) return kNoGlyph;
  if (FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0) return kRenderFailed;
  const FT_GlyphSlot g = face->glyph;
  Glyph r;
  if (!copyCoverage(g->bitmap, &r.bits)) return kRenderFailed;
  for (auto& b : r.bits) b = toGrey126(b);
  r.width = static_cast<int>(g->bitmap.width);
  r.height = static_cast<int>(g->bitmap.rows);
  r.rowBytes = r.width;
  r.left = g->bitmap_left;
  r.top = g->bitmap_top;
  r.advance = static_cast<int>(g->advance.x >> 6);
  *out = std::move(r);
  return kOk;
}

int Scaler::renderBordered(uint32_t character, const BorderColours& colours, Glyph* out) {
  FT_Face face = impl_->face;
  FT_UInt index = FT_Get_Char_Index(face, character);
  if (index == 0) return kNoGlyph;
  if (FT_Load_Glyph(face, index, FT_LOAD_NO_BITMAP) != 0) return kNoGlyph;
  const int advance = static_cast<int>(face->glyph->advance.x >> 6);
  FT_Glyph fill = nullptr;
  FT_Glyph border = nullptr;
  if (FT_Get_Glyph(face->glyph, &fill) != 0) return kRenderFailed;
  if (FT_Glyph_Copy(fill, &border) != 0) {
    FT_Done_Glyph(fill);
    return kRenderFailed;
  }
  int rc = kOk;
  if (fill->format == FT_GLYPH_FORMAT_OUTLINE &&
      FT_Glyph_StrokeBorder(&border, impl_->stroker, 0, 1) != 0)
    rc = kStrokeFailed;
  if (rc == kOk && (FT_Glyph_To_Bitmap(&fill, FT_RENDER_MODE_NORMAL, nullptr, 1) != 0 ||
                    FT_Glyph_To_Bitmap(&border, FT_RENDER_MODE_NORMAL, nullptr, 1) != 0))
    rc = kRenderFailed;
  if (rc == kOk) {
    auto* f = reinterpret_cast<FT_BitmapGlyph>(fill);
    auto* b = reinterpret_cast<FT_BitmapGlyph>(border);
    std::vector<uint8_t> fc, bc;
    if (!copyCoverage(f->bitmap, &fc) || !copyCoverage(b->bitmap, &bc)) {
      rc = kRenderFailed;
    } else {
      // The bordered box covers both bitmaps.
      const int fw = static_cast<int>(f->bitmap.width), fh = static_cast<int>(f->bitmap.rows);
      const int bw = static_cast<int>(b->bitmap.width), bh = static_cast<int>(b->bitmap.rows);
      int left = std::min(f->left, b->left);
      int top = std::max(f->top, b->top);
      int right = std::max(f->left + fw, b->left + bw);
      int bottom = std::min(f->top - fh, b->top - bh);
      Glyph r;
      r.width = std::max(0, right - left);
      r.height = std::max(0, top - bottom);
      r.rowBytes = r.width * 4;
      r.left = left;
      r.top = top;
      r.advance = advance;
      r.bits.assign(static_cast<size_t>(r.rowBytes) * r.height, 0);
      auto cover = [](const std::vector<uint8_t>& c, int w, int h, int x, int y) -> int {
        return (x < 0 || y < 0 || x >= w || y >= h) ? 0 : c[static_cast<size_t>(y) * w + x];
      };
      for (int y = 0; y < r.height; ++y) {
        for (int x = 0; x < r.width; ++x) {
          int ax = left + x, ay = top - y;  // pen-relative pixel
          int fa = cover(fc, fw, fh, ax - f->left, f->top - ay);
          int ba = std::max(cover(bc, bw, bh, ax - b->left, b->top - ay), fa);
          uint8_t* px = &r.bits[static_cast<size_t>(y) * r.rowBytes + 4 * x];
          // The glyph over its border: colour blends by the fill's coverage
          // within the border's, alpha is the union of both.
          for (int c = 0; c < 3; ++c) {
            int v = ba ? (colours.glyph[c] * fa + colours.border[c] * (ba - fa)) / ba : 0;
            px[c] = static_cast<uint8_t>(v);
          }
          px[3] = static_cast<uint8_t>(ba);
        }
      }
      *out = std::move(r);
    }
  }
  FT_Done_Glyph(fill);
  FT_Done_Glyph(border);
  return rc;
}

const Glyph* GlyphCache::find(uint16_t instance, uint32_t character, int style) {
  auto it = map_.find(key(instance, character, style));
  return it == map_.end() ? nullptr : &it->second;
}

const Glyph* GlyphCache::insert(uint16_t instance, uint32_t character, int style, Glyph glyph) {
  const size_t cost = glyph.bits.size() + sizeof(Glyph);
  if (bytes_ + cost > budget_) purge();
  bytes_ += cost;
  auto [it, fresh] = map_.insert_or_assign(key(instance, character, style), std::move(glyph));
  (void)fresh;
  return &it->second;
}

void GlyphCache::purge() {
  map_.clear();
  bytes_ = 0;
}

}  // namespace hs::fe
