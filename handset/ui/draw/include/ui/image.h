// Decoded pictures (pixel maps), picture files and the image cache.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// A decoded picture in GUI memory: the pixels follow at byte 12, rows of
// rowBytes: RGB565 (2 bytes) or with alpha 3 bytes (RGB565, alpha); an HTTP
// picture is a one-bit map whose rows start with the bits (dark set).
typedef struct PixelMap {
  uint16_t height;
  uint16_t width;
  uint16_t rowBytes;
  uint16_t spare;
  uint32_t alpha;
  uint8_t pixels[];
} PixelMap;

#define GUI_GRAPHICS_DIR "/usr/share/graphics/"
#define GUI_VAR_TMP "/var/tmp/"

// Loads a picture: a plain file name under /usr/share/graphics/, or a file
// directly in /var/tmp named by its absolute path. A picture that cannot be
// read or decoded gives a white map (0 x 0 when nothing was read).
PixelMap* GUI_LoadImageFile(const char* name);

#ifdef __cplusplus
}

#include <string>
namespace hs::ui {
// The host path a picture name may be read from, or empty when the name is
// refused.
std::string imagePath(const char* name);
}  // namespace hs::ui
#endif
