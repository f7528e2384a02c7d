// Pictures of XML services objects: inline pixel data decoded into the image
// cache and placed in the view, downloads of pictures and icons, and the
// ring-tone and background commands with the files they write.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "lib5347/gui_codes.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct HttpRequest HttpRequest;
struct PixelMap;

// Download purposes.
enum {
  DXIMG_ICON = 1,
  DXIMG_IMAGE = 2,
  DXIMG_RING = 3,
  DXIMG_RING_PREVIEW = 4,
  DXIMG_BACKGROUND = 5,
  DXIMG_BACKGROUND_ICON = 6,
  DXIMG_BACKGROUND_PREVIEW = 7,
};

#define DXIMG_SLOTS 10
#define DXIMG_MAX_WIDTH 176
#define DXIMG_ICON_CAPACITY 102400
#define DXIMG_IMAGE_CAPACITY 204800
#define DXIMG_RING_CAPACITY 160080
#define DXIMG_BACKGROUND_CAPACITY 256000

// Object flags the pictures look at.
#define DXIMG_OBJ_ICON_MENU 0x1
#define DXIMG_OBJ_ICON_FILE 0x80

// Decodes hexadecimal pixel data into a new GUI-memory map of width x height
// RGB565 pixels (mode word in the map's spare field); null when the width is
// 176 or more, the depth 0 or the size 0.
struct PixelMap* DxXml_DecodePixels(const char* data, int width, int height, int depth, int mode);
// The first view line of an image and the number of bands placed, clipped to
// the lines 0 .. capacity - 1.
int DxXml_ImageBands(int height, int lineHeight, int visibleLines, int capacity, int* first);

// Inline pixel data of an object: registered in the next slot and, outside an
// icon menu, placed in the view. The image's id, 0 when it was ignored (no
// slot left, nothing decoded).
uint8_t DxXml_ImageData(const char* data, int width, int height, int depth, uint16_t objectFlags,
                        int iconCount);
// The download URL of an image-file, graphic-file or icon-file object; the
// icon's id for an icon file menu, else 0.
uint8_t DxXml_ImageUrl(const char* url, uint16_t objectFlags, int iconCount);
// Start of an object: every slot's image and buffer are released.
void DxXml_ReleaseImages(void);
int DxXml_ImageSlotCount(void);

// The HTTP callback of every download (HTTP thread): posts the request's
// handle to the GUI task once it ended.
void DxXml_DownloadDone(HttpRequest* request);
// GUI task, message 69: the file, the view or the settings by purpose.
void DxXml_ImageDownloaded(void* word);
int DxXml_ImageLoads(const char* devicePath);
// 1 while a download into the shared buffer (purposes other than icons) is
// in flight; a pushed object's answer waits for it.
int DxXml_SharedDownloadBusy(void);

// The ring-tone and background command handlers (grammar nodes 43 to 51).
void DxXml_InstallCommandHandlers(void);

// Writes a whole file through a temporary name beside it (created
// exclusively, never through a link, synced, then renamed). 0, or -1.
int DxXml_WriteFile(const char* devicePath, const void* data, size_t length);
// The temporary name used for a file.
void DxXml_TempName(const char* devicePath, char* out, size_t size);

#ifdef __cplusplus
}
#endif
