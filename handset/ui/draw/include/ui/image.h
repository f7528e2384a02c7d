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

#ifdef __cplusplus
extern "C" {
#endif

// One cached picture. Entries made by other modules (with IMG_AllocId and
// IMG_LinkFront) carry their id as hash and have neither name nor decoder.
typedef struct ImageEntry {
  uint8_t id;
  uint32_t hash;
  void* decoder;  // only while an HTTP picture is being decoded
  PixelMap* map;
  struct ImageEntry* next;
  struct ImageEntry* prev;
  char* name;    // GUI memory; null for entries made by other modules
  uint8_t http;  // an HTTP picture
} ImageEntry;

#define IMG_BACKPREVIEW "/var/tmp/backpreview.png"
#define IMG_HTTP_MAX 3
#define IMG_HTTP_MAX_W 192
#define IMG_HTTP_MAX_H 180
#define BMP_MAX_SIDE 4096
#define BMP_CAPTURE_SIZE 116214

uint32_t GUI_HashText(const char* text);
ImageEntry* IMG_GetByName(const char* name);
PixelMap* BMP_GetImageMapByURL(const char* name);
ImageEntry* IMG_FindById(uint8_t id);
PixelMap* IMG_GetById(uint8_t id);
uint8_t IMG_Load(const char* name);
uint8_t IMG_AllocId(void);
void IMG_LinkFront(ImageEntry* entry);
void IMG_Unlink(ImageEntry* entry);
void IMG_RemoveByName(const char* name);
void IMG_Release(PixelMap* map);
uint8_t IMG_FetchByURL(const char* name, int width, int height);
// The XML services client downloads the pictures IMG_FetchByURL asks for:
// it registers the start of a download (url: the picture's name) at start-up
// and hands each piece that arrives to IMG_DownloadPiece. Without it a
// picture stays blank.
typedef void (*ImgDownloadStart)(const char* url);
void IMG_SetDownloader(ImgDownloadStart start);
// Decodes a piece of the download for the named picture, in the GUI task
// (the screen draws its map); returns the bytes the decoder still expects in
// its current stage, 0 when it expects nothing more (finished, failed, or no
// picture is being decoded under that name): the download can end.
uint32_t IMG_DownloadPiece(const char* url, size_t length, const uint8_t* data);
int IMG_NewRemote(const char* name, int width, int height, uint8_t* id);
// Feeds a piece of an HTTP picture to its decoder; returns the bytes the
// decoder still expects in its current stage (0: finished, failed or none).
uint32_t IMG_Decode(ImageEntry* entry, size_t length, const uint8_t* data);
// Drops every entry (tests and a screen reset).
void IMG_ReleaseAll(void);
// A 24-bit BMP file image of the screen (BMP_CAPTURE_SIZE bytes of GUI
// memory), or null.
uint8_t* BMP_CaptureScreen(void);

#ifdef __cplusplus
}
#endif
