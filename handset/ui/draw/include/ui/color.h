// The named colour table and PNG loading.
#pragma once

#include <stddef.h>
#include <stdint.h>

#define GUI_COLORS 23
#define GUI_COLOR_WHITE 13
#define GUI_COLOR_MENUTEXT 18
#define GUI_COLOR_REVERSEBLUE 20
#define GUI_COLOR_REVERSEWHITE 21

#ifdef __cplusplus
extern "C" {
#endif

// With a name, the index of that exact name; without, the first entry of
// that 0xRRGGBB value; 13 ("WHITE") when nothing matches.
int GUI_ColorIndex(uint32_t rgb, const char* name);
uint16_t GUI_ColorRGB565(int index);
const char* GUI_ColorName(int index);
uint32_t GUI_ColorValue(int index);
static inline uint16_t GUI_Rgb565(uint32_t rgb) {
  return (uint16_t)(((rgb >> 8) & 0xF800) | ((rgb >> 5) & 0x07E0) | ((rgb >> 3) & 0x001F));
}

// Decodes a PNG file into GUI memory: width x height pixels of 2 bytes
// (RGB565 little-endian) or, with *alpha set, 3 (RGB565, alpha). The caller
// frees the block with GUI_free. Null on failure; *width and *height then
// hold the size the file's header gave (0 when it was not read).
uint8_t* PNG_LoadFile(const char* path, int* alpha, int* width, int* height);
// The same over a file image in memory.
uint8_t* PNG_LoadMemory(const uint8_t* data, size_t size, int* alpha, int* width, int* height);

#define PNG_MAX_SIDE 2048

#ifdef __cplusplus
}
#endif
