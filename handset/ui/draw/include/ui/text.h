// In-line text: measuring, fitting, drawing, and the glyph and block blits.
//
// Text is NUL-terminated: bytes 0x01 to 0x7F are characters, 0x80 starts a
// 4-byte escape (0x80, code, value, extra), a byte above 0x80 a UTF-8
// sequence (a 4-byte sequence is one unit, drawn as a blank).
#pragma once

#include <stdint.h>

#include "ui/surface.h"

#define GUI_LINE_HEIGHT 20
#define GUI_TEXT_MAX_UNITS 255
#define GUI_SHORTEN_MAX 127
// The extra byte of a colour escape (0x80, 0x80 or 0x81, colour) is the
// colour index; index 0 cannot be written as the terminator and is this.
#define GUI_COLOR_ESCAPE_ZERO 0xFF

#ifdef __cplusplus
extern "C" {
#endif

// Line height in force (20, or 30 while multi-line entries are laid out).
int GUI_LineHeight(void);
void GUI_SetLineHeight(int height);
void GUI_ResetLineHeight(void);

int GUI_CharWidth(unsigned int character, int borderStyle);
int GUI_TextWidth(const char* text, int borderStyle);
void GUI_TruncateText(char* text, int16_t maxWidth);
int GUI_ShortenTextFront(char* text, int maxWidth, int borderStyle);
int GUI_DrawText(const char* text, int budget, int fg, int bg, int x, int y, GuiSurface* surface);
int GUI_DrawTextRun(const char* text, int budget, int fg, int bg, GuiSurface* surface);
const char* GUI_SplitRightAligned(const char* text, int budget, int x, int right, int* leftLimit);

void GUI_BlitGlyph(int x, int y, int fg, int bg, const uint8_t* bits, int width, int height,
                   int rowBytes, GuiSurface* surface, int highlight);
void GUI_BlitAlpha(int x, int y, const uint8_t* pixels, int rows, int width, int stride,
                   GuiSurface* surface, int alpha);
void GUI_BlitBits(int x, int y, int fg, int bg, const void* data, int rows, int width, int mode,
                  GuiSurface* surface);
void GUI_ReadBlock(int x, int y, uint8_t* destination, int rows, int width, GuiSurface* surface);

// In-line elements (codes 0x81 to 0x88) belong to the deck engine, which
// installs these; without them elements have no width and draw nothing.
typedef int (*GuiInlineWidth)(int code, int first, int second);
typedef void (*GuiInlinePlace)(GuiSurface* surface, int fg, int bg, int x, int y, int code,
                               int first, int second);
void GUI_SetInlineHooks(GuiInlineWidth width, GuiInlinePlace place);

// Code pages: the table in force ({u16 native, u16 Unicode} slots,
// little-endian), set by the language loader; null clears it.
void GUI_SetCodePageTable(const uint8_t* slots, int count, int firstStep, int secondStep);
unsigned int GUI_CodePageLookup(unsigned int character);
int GUI_EncodeChar(unsigned int character, char* out);
int GUI_KeyNameToIndex(const char* name);

#ifdef __cplusplus
}
#endif
