// Font driver: one scalable font from a font data file, installed at seven
// pixel sizes (size instances 0 to 6), glyphs through the font engine's cache,
// and a large pre-rendered asterisk for password masks.
//
// Font data file: 20 free bytes, the payload length L at byte 20 and the
// 32-bit sum of the payload's L / 4 little-endian words at byte 24, then the
// payload (the font itself). The file must be exactly L + 28 bytes.
#pragma once

#include <stddef.h>
#include <stdint.h>

#define FNT_DEFAULT_FONT "/usr/share/graphics/default.font"
#define FNT_INSTALLED_FONT "/etc/5347-font.dat"
#define FNT_HEADER_SIZE 28
#define FNT_OFF_LENGTH 20
#define FNT_OFF_SUM 24
// Font files larger than this are refused before reading.
#define FNT_MAX_FILE (16u * 1024u * 1024u)
#define FNT_INSTANCES 7
#define FNT_NONE 7
#define FNT_ASTERISK_SIZE 5

#ifdef __cplusplus
extern "C" {
#endif

// The asterisk of one border style, rendered in size instance 5.
typedef struct FntAsterisk {
  uint8_t advance8;
  int width, height, left, top, advance, rowBytes;
  const uint8_t* bits;  // height x rowBytes bytes, null before the first load
} FntAsterisk;

// Starts the engine and its glyph cache (once, before the first load).
void T2K_Init(void);
// Loads, checks and installs a font file (large: the large-font tables).
// 0, or -1 with the installed font left in use.
int FNT_LoadFonts(const char* path, int large);
// Reads and checks a font file into the staging buffer that the next
// successful load takes over: 0, -1 cannot open, -2 check word wrong, -3 size
// does not match the header (or the file is over FNT_MAX_FILE).
int FNT_ReadFontFile(const char* path, int instance);
// The header check alone over a whole file image: 0, -2 or -3.
int FNT_CheckFontImage(const uint8_t* data, size_t size);
void T2K_InstallFont(int instance);
void T2K_UninstallFont(int instance);
// Makes an instance current; an index outside 0 to 6, or an instance
// without scaler, keeps the current one.
void FNT_SelectSize(int index);
// The index of the instance whose id is the current id, 0 when none.
int FNT_CurrentSize(void);
// Renders one glyph of the current instance in border style 0, 1 or 2.
// Returns the bitmap (valid until the next render), or null.
const uint8_t* FNT_RenderGlyph(unsigned int character, int* width, int* height, int* rowBytes,
                               int* left, int* top, int* advance, int borderStyle);
// The advance of a character; 0 when it cannot be rendered.
int FNT_GlyphAdvance(unsigned int character, int borderStyle);
// Empties the glyph cache.
void T2K_FreeMem(void);
// The asterisk record of a border style (0 to 2).
const FntAsterisk* FNT_Asterisk(int borderStyle);

#ifdef __cplusplus
}

namespace hs::fontdrv {
// The packed size (h << 8 | v) of an instance for a language and flag.
uint16_t packedSize(int instance, int language, bool large);
// FNT_LoadFonts with the language given instead of read from the GUI record.
int loadFonts(const char* path, bool large, int language);
// The packed size and scaler state of an instance (for tests).
uint16_t instanceSize(int instance);
bool instanceHasScaler(int instance);
uint16_t instanceId(int instance);
// Throws away fonts, cache and selection (tests start from nothing).
void resetForTest();
}  // namespace hs::fontdrv
#endif
