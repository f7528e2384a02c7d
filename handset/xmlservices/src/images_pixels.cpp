// Inline pixel data: decoding into the image cache, placing the image's bands
// in the view, and the ten registration slots of an object's pictures.
#include <syslog.h>

#include <cctype>
#include <cstring>
#include <string>

#include "images_internal.h"
#include "lib5347/gui_msg.h"
#include "ui/appmgr.h"
#include "ui/image.h"
#include "ui/xml_device.h"
#include "xmlservices/http.h"
#include "xmlservices/images.h"

namespace hs::dxxml {

ImageSlot gSlots[DXIMG_SLOTS];
int gSlotCount = 0;

namespace {

constexpr uint16_t kGrey[4] = {0xFFFF, 0xB576, 0x5ACB, 0x0000};
// Depth 1 takes the bits of a byte in pairs, low bit second.
constexpr int kBitOrder[8] = {1, 0, 3, 2, 5, 4, 7, 6};

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
}

ImageEntry* newEntry(PixelMap* map) {
  auto* e = static_cast<ImageEntry*>(GUI_malloc(sizeof(ImageEntry)));
  if (e == nullptr) return nullptr;
  std::memset(e, 0, sizeof *e);
  e->id = IMG_AllocId();
  e->hash = e->id;
  e->map = map;
  IMG_LinkFront(e);
  return e;
}

void placeImage(uint8_t id, int height) {
  int first = 0;
  int bands = DxXml_ImageBands(height, hs::dxxml::viewLineHeight(), hs::dxxml::viewVisibleLines(),
                               hs::dxxml::viewLineCapacity(), &first);
  int skipped = first < 0 ? -first : 0;
  for (int i = 0; i < bands; i++) {
    int r = skipped + i;
    const char code[5] = {static_cast<char>(0x80), static_cast<char>(0x87), static_cast<char>(id),
                          static_cast<char>(r + 128), 0};
    hs::dxxml::viewSetLine(first + r, code);
  }
}

}  // namespace

void releaseSlot(ImageSlot& s) {
  if (ImageEntry* e = s.image != 0 ? IMG_FindById(s.image) : nullptr) {
    if (e->map != nullptr) {
      IMG_Release(e->map);
    } else {
      IMG_Unlink(e);
      GUI_free(e);
    }
  }
  if (HttpRequest* r = s.request != 0 ? HTTP_FindRequestAny(s.request) : nullptr) {
    GuiApp* app = hs::dxxml::currentApp();
    if (app != nullptr && ReqSet_Holds(app->pending, r)) {
      ReqSet_Remove(app->pending, r);
    } else {
      releaseRequest(r);
    }
  }
  s = ImageSlot{};
}

}  // namespace hs::dxxml

using namespace hs::dxxml;

extern "C" {

PixelMap* DxXml_DecodePixels(const char* data, int width, int height, int depth, int mode) {
  if (width <= 0 || width >= DXIMG_MAX_WIDTH || height <= 0 || depth == 0) return nullptr;
  size_t count = static_cast<size_t>(width) * height;
  auto* map = static_cast<PixelMap*>(GUI_malloc(sizeof(PixelMap) + count * 2));
  if (map == nullptr) return nullptr;
  std::memset(map, 0, sizeof(PixelMap) + count * 2);
  map->height = static_cast<uint16_t>(height);
  map->width = static_cast<uint16_t>(width);
  map->rowBytes = static_cast<uint16_t>(2 * width);
  map->spare = static_cast<uint16_t>(mode);
  if (depth != 1 && depth != 2) return map;
  auto* px = reinterpret_cast<uint16_t*>(map->pixels);
  size_t next = 0;
  const char* p = data != nullptr ? data : "";
  while (*p != '\0' && next < count) {
    if (std::isspace(static_cast<unsigned char>(*p))) {
      p++;
      continue;
    }
    int v = hexValue(*p++) << 4;
    if (*p != '\0' && !std::isspace(static_cast<unsigned char>(*p))) v |= hexValue(*p++);
    if (depth == 2) {
      for (int k = 0; k < 4 && next < count; k++) px[next++] = kGrey[(v >> (2 * k)) & 3];
    } else {
      for (int k = 0; k < 8 && next < count; k++) {
        px[next++] = ((v >> kBitOrder[k]) & 1) ? 0x0000 : 0xFFFF;
      }
    }
  }
  return map;
}

int DxXml_ImageBands(int height, int lineHeight, int visibleLines, int capacity, int* first) {
  if (lineHeight <= 0 || height < 0) {
    *first = 0;
    return 0;
  }
  int start = ((visibleLines * lineHeight + lineHeight / 2 - height) / 2) / lineHeight;
  *first = start;
  int placed = 0;
  for (int r = 0; height - r * lineHeight >= 0; r++) {
    int line = start + r;
    if (line < 0) continue;
    if (line >= capacity) break;
    placed++;
  }
  return placed;
}

uint8_t DxXml_ImageData(const char* data, int width, int height, int depth, uint16_t objectFlags,
                        int) {
  if (gSlotCount >= DXIMG_SLOTS) {
    syslog(LOG_WARNING, "image beyond the object's %d ignored\n", DXIMG_SLOTS);
    return 0;
  }
  bool icon = (objectFlags & DXIMG_OBJ_ICON_MENU) != 0;
  PixelMap* map = DxXml_DecodePixels(data, width, height, depth, icon ? 0 : 1);
  if (map == nullptr) return 0;
  ImageEntry* e = newEntry(map);
  if (e == nullptr) {
    GUI_free(map);
    return 0;
  }
  gSlots[gSlotCount++].image = e->id;
  if (!icon) placeImage(e->id, height);
  return e->id;
}

uint8_t DxXml_ImageUrl(const char* url, uint16_t objectFlags, int) {
  if (url == nullptr || url[0] == '\0') return 0;
  GuiApp* app = hs::dxxml::currentApp();
  if ((objectFlags & DXIMG_OBJ_ICON_FILE) != 0) {
    if (gSlotCount >= DXIMG_SLOTS) return 0;
    ImageEntry* e = newEntry(nullptr);
    if (e == nullptr) return 0;
    HttpRequest* r = startDownload(url, DXIMG_ICON_CAPACITY, DXIMG_ICON);
    ImageSlot& s = gSlots[gSlotCount++];
    s.image = e->id;
    s.request = r != nullptr ? HTTP_RequestHandle(r) : 0;
    if (r != nullptr && app != nullptr) ReqSet_Add(app->pending, r);
    return e->id;
  }
  HttpRequest* r = startDownload(url, DXIMG_IMAGE_CAPACITY, DXIMG_IMAGE);
  hs::dxxml::setPendingImage(r);
  if (r != nullptr && app != nullptr) ReqSet_Add(app->pending, r);
  return 0;
}

void DxXml_ReleaseImages(void) {
  for (int i = 0; i < gSlotCount; i++) releaseSlot(gSlots[i]);
  gSlotCount = 0;
  hs::dxxml::setPendingImage(nullptr);
}

int DxXml_ImageSlotCount(void) {
  return gSlotCount;
}

}  // extern "C"
