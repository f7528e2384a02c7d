// PNG pictures decoded with libpng into RGB565 (with an alpha byte when the
// picture has an alpha channel).
//
// Every call has its own jump buffer (png_jmpbuf) and frees what it made on
// every path; libpng refuses pictures over PNG_MAX_SIDE on a side while it
// reads the header, before anything is allocated for the pixels; a warning
// ends the decoding like an error.
#include <png.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "hs/bytes.h"
#include "hs/path.h"
#include "lib5347/gui_msg.h"
#include "lib5347/util.h"
#include "ui/color.h"

namespace {

constexpr png_alloc_size_t kChunkMallocMax = 1u << 20;
constexpr png_uint_32 kChunkCacheMax = 64;

void onPngError(png_structp png, png_const_charp) {
  png_longjmp(png, 1);
}
void onPngWarning(png_structp png, png_const_charp) {
  png_longjmp(png, 1);
}

struct Source {
  FILE* file;
};

void readFromFile(png_structp png, png_bytep out, size_t n) {
  auto* src = static_cast<Source*>(png_get_io_ptr(png));
  if (std::fread(out, 1, n, src->file) != n) png_error(png, "Read Error");
}

// Decodes the rest of a PNG whose 8 signature bytes were read from f. No C++
// object with a destructor lives across the setjmp.
uint8_t* decode(FILE* f, int* alphaOut, int* widthOut, int* heightOut) {
  png_structp png =
      png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, onPngError, onPngWarning);
  if (!png) {
    nprintf("could not create png_create_read_struct\n");
    return nullptr;
  }
  png_infop info = png_create_info_struct(png);
  png_infop endInfo = info ? png_create_info_struct(png) : nullptr;
  if (!info || !endInfo) {
    nprintf("could not get png_create_info_struct\n");
    png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    return nullptr;
  }
  uint8_t* volatile block = nullptr;
  png_bytep* volatile rows = nullptr;
  uint8_t* volatile result = nullptr;
  Source src{f};
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, &endInfo);
    if (rows) std::free(rows);
    if (block) GUI_free(block);
    if (result) GUI_free(result);
    return nullptr;
  }
  png_set_user_limits(png, PNG_MAX_SIDE, PNG_MAX_SIDE);
  png_set_chunk_malloc_max(png, kChunkMallocMax);
  png_set_chunk_cache_max(png, kChunkCacheMax);
  png_set_read_fn(png, &src, readFromFile);
  png_set_sig_bytes(png, 8);
  png_read_info(png, info);
  png_uint_32 width = 0, height = 0;
  int depth = 0, type = 0;
  png_get_IHDR(png, info, &width, &height, &depth, &type, nullptr, nullptr, nullptr);
  if (width == 0 || height == 0 || width > PNG_MAX_SIDE || height > PNG_MAX_SIDE)
    png_error(png, "size");
  // The size stands even when decoding fails later (the caller's white
  // substitute takes it).
  *widthOut = static_cast<int>(width);
  *heightOut = static_cast<int>(height);
  const bool hasTrns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  if (type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (type == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (hasTrns) png_set_tRNS_to_alpha(png);
  if (depth == 16) png_set_strip_16(png);
  if (depth < 8) png_set_packing(png);
  if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
  // Every row comes out as alpha (or filler), red, green, blue. A picture
  // whose transparency chunk became an alpha channel has that channel moved
  // to the front too, so its colours stay right.
  const bool alphaChannel = (type & PNG_COLOR_MASK_ALPHA) != 0 || hasTrns;
  if (alphaChannel)
    png_set_swap_alpha(png);
  else
    png_set_filler(png, 0xFF, PNG_FILLER_BEFORE);
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != static_cast<size_t>(width) * 4) png_error(png, "layout");
  const size_t rowBytes = static_cast<size_t>(width) * 4;
  const size_t pixels = static_cast<size_t>(width) * height;
  block = static_cast<uint8_t*>(GUI_malloc(pixels * 4));
  rows = static_cast<png_bytep*>(std::calloc(height, sizeof(png_bytep)));
  if (!block || !rows) png_error(png, "memory");
  for (png_uint_32 y = 0; y < height; ++y) rows[y] = block + y * rowBytes;
  png_read_image(png, rows);
  png_read_end(png, endInfo);
  png_destroy_read_struct(&png, &info, &endInfo);
  std::free(rows);
  rows = nullptr;
  // In place: the output never passes the input position.
  const bool withAlpha = (type == PNG_COLOR_TYPE_GRAY_ALPHA || type == PNG_COLOR_TYPE_RGB_ALPHA);
  uint8_t* out = block;
  for (size_t i = 0; i < pixels; ++i) {
    const uint8_t* p = block + 4 * i;
    const uint8_t a = p[0], r = p[1], g = p[2], b = p[3];
    const uint16_t v = static_cast<uint16_t>(((r & 0xF8) << 8) | ((g & 0xFC) << 3) | (b >> 3));
    hs::storeU16le(out, v);
    out += 2;
    if (withAlpha) *out++ = a;
  }
  *alphaOut = withAlpha ? 1 : 0;
  *widthOut = static_cast<int>(width);
  *heightOut = static_cast<int>(height);
  return block;
}

uint8_t* loadStream(FILE* f, const char* name, int* alpha, int* width, int* height) {
  if (alpha) *alpha = 0;
  if (width) *width = 0;
  if (height) *height = 0;
  png_byte sig[8];
  if (std::fread(sig, 1, 8, f) != 8) {
    nprintf("file read error:%s\n", name);
    return nullptr;
  }
  if (png_sig_cmp(sig, 0, 8) != 0) {
    nprintf("%s is not png file.\n", name);
    return nullptr;
  }
  int a = 0, w = 0, h = 0;
  uint8_t* px = decode(f, &a, &w, &h);
  if (alpha) *alpha = px ? a : 0;
  if (width) *width = w;
  if (height) *height = h;
  return px;
}

}  // namespace

extern "C" {

uint8_t* PNG_LoadFile(const char* path, int* alpha, int* width, int* height) {
  if (!path) return nullptr;
  std::string host = hs::resolvePath(path);
  FILE* f = std::fopen(host.c_str(), "rbe");
  if (!f) {
    nprintf("file error:%s\n", path);
    return nullptr;
  }
  uint8_t* px = loadStream(f, path, alpha, width, height);
  std::fclose(f);
  return px;
}

uint8_t* PNG_LoadMemory(const uint8_t* data, size_t size, int* alpha, int* width, int* height) {
  if (!data || size == 0) return nullptr;
  FILE* f = fmemopen(const_cast<uint8_t*>(data), size, "rb");
  if (!f) return nullptr;
  uint8_t* px = loadStream(f, "(memory)", alpha, width, height);
  std::fclose(f);
  return px;
}

}  // extern "C"
