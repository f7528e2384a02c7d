// The image cache: decoded pictures by name, most recently used first, with
// one-byte ids for in-line text. Entries are keyed by their full name (the
// hash only speeds the search), so a crafted URL whose hash equals a skin
// picture's cannot take its place.
#include <strings.h>
#include <syslog.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>

#include "bmp_decode.h"
#include "hs/bytes.h"
#include "hs/path.h"
#include "lib5347/gui_msg.h"
#include "ui/image.h"
#include "ui/surface.h"
#include "ui/text.h"

namespace {

struct Cache {
  std::recursive_mutex lock;
  ImageEntry* head = nullptr;
  uint8_t nextId = 1;
  ImageEntry* lastPreview = nullptr;  // the one backpreview entry kept out of the list
};

Cache& cache() {
  static Cache c;
  return c;
}

using Guard = std::lock_guard<std::recursive_mutex>;

bool isHttp(const char* name) {
  return name && strncasecmp(name, "http://", 7) == 0;
}

char* copyName(const char* name) {
  const size_t n = std::strlen(name);
  auto* p = static_cast<char*>(GUI_malloc(n + 1));
  if (p) std::memcpy(p, name, n + 1);
  return p;
}

ImageEntry* findByName(const char* name) {
  const uint32_t h = GUI_HashText(name);
  for (ImageEntry* e = cache().head; e; e = e->next)
    if (e->hash == h && e->name && std::strcmp(e->name, name) == 0) return e;
  return nullptr;
}

void freeDecoder(ImageEntry* e) {
  delete static_cast<hs::ui::BmpDecoder*>(e->decoder);
  e->decoder = nullptr;
}

void freeEntry(ImageEntry* e) {
  freeDecoder(e);
  if (e->map) GUI_free(e->map);
  if (e->name) GUI_free(e->name);
  GUI_free(e);
}

bool idInUse(uint8_t id) {
  for (ImageEntry* e = cache().head; e; e = e->next)
    if (e->id == id) return true;
  return false;
}

PixelMap* blankMap(int width, int height) {
  auto* m = static_cast<PixelMap*>(
      GUI_malloc(sizeof(PixelMap) + static_cast<size_t>(width) * height * 3));
  if (!m) return nullptr;
  m->width = static_cast<uint16_t>(width);
  m->height = static_cast<uint16_t>(height);
  m->rowBytes = static_cast<uint16_t>(width * 3);
  return m;
}

std::atomic<ImgDownloadStart> gDownloader{nullptr};
std::atomic<bool> gNoDownloaderLogged{false};

}  // namespace

extern "C" {

uint32_t GUI_HashText(const char* text) {
  uint32_t h = 0xA5C3960F;
  for (const auto* p = reinterpret_cast<const uint8_t*>(text); p && *p; ++p) {
    h ^= *p;
    h = (h << 7) | (h >> 25);
  }
  return h;
}

void IMG_LinkFront(ImageEntry* e) {
  if (!e) return;
  Guard g(cache().lock);
  Cache& c = cache();
  e->prev = nullptr;
  e->next = c.head;
  if (c.head) c.head->prev = e;
  c.head = e;
}

void IMG_Unlink(ImageEntry* e) {
  if (!e) return;
  Guard g(cache().lock);
  Cache& c = cache();
  if (e->prev)
    e->prev->next = e->next;
  else if (c.head == e)
    c.head = e->next;
  if (e->next) e->next->prev = e->prev;
  e->next = e->prev = nullptr;
}

uint8_t IMG_AllocId(void) {
  Guard g(cache().lock);
  Cache& c = cache();
  for (int tries = 0; tries < 255; ++tries) {
    uint8_t id = c.nextId;
    c.nextId = static_cast<uint8_t>(c.nextId == 255 ? 1 : c.nextId + 1);
    if (!idInUse(id)) return id;
  }
  syslog(LOG_ERR, "ImageID run out");
  uint8_t id = c.nextId;
  c.nextId = static_cast<uint8_t>(c.nextId == 255 ? 1 : c.nextId + 1);
  return id;
}

uint8_t IMG_Load(const char* name) {
  if (!name) return 0;
  Guard g(cache().lock);
  auto* e = static_cast<ImageEntry*>(GUI_malloc(sizeof(ImageEntry)));
  if (!e) return 0;
  e->name = copyName(name);
  e->hash = GUI_HashText(name);
  e->map = GUI_LoadImageFile(name);
  e->id = IMG_AllocId();
  IMG_LinkFront(e);
  return e->id;
}

ImageEntry* IMG_GetByName(const char* name) {
  if (!name) return nullptr;
  Guard g(cache().lock);
  Cache& c = cache();
  ImageEntry* e = findByName(name);
  if (!e) {
    if (!IMG_Load(name)) return nullptr;
    e = c.head;
  } else {
    IMG_Unlink(e);
    IMG_LinkFront(e);
  }
  if (std::strcmp(name, IMG_BACKPREVIEW) == 0) {
    // Read again on every request; only the last map is kept.
    IMG_Unlink(e);
    if (c.lastPreview && c.lastPreview != e) freeEntry(c.lastPreview);
    c.lastPreview = e;
  }
  return e;
}

PixelMap* BMP_GetImageMapByURL(const char* name) {
  if (!name || !*name) return nullptr;
  ImageEntry* e = IMG_GetByName(name);
  return e ? e->map : nullptr;
}

ImageEntry* IMG_FindById(uint8_t id) {
  Guard g(cache().lock);
  for (ImageEntry* e = cache().head; e; e = e->next) {
    if (e->id == id) {
      IMG_Unlink(e);
      IMG_LinkFront(e);
      return e;
    }
  }
  return nullptr;
}

PixelMap* IMG_GetById(uint8_t id) {
  ImageEntry* e = IMG_FindById(id);
  return e ? e->map : nullptr;
}

void IMG_RemoveByName(const char* name) {
  if (!name) return;
  Guard g(cache().lock);
  if (ImageEntry* e = findByName(name)) {
    IMG_Unlink(e);
    freeEntry(e);
  }
}

void IMG_Release(PixelMap* map) {
  if (!map) return;
  Guard g(cache().lock);
  Cache& c = cache();
  for (ImageEntry* e = c.head; e;) {
    ImageEntry* next = e->next;
    if (e->map == map) {
      IMG_Unlink(e);
      e->map = nullptr;
      freeEntry(e);
    }
    e = next;
  }
  if (c.lastPreview && c.lastPreview->map == map) {
    c.lastPreview->map = nullptr;
    freeEntry(c.lastPreview);
    c.lastPreview = nullptr;
  }
  GUI_free(map);
}

void IMG_ReleaseAll(void) {
  Guard g(cache().lock);
  Cache& c = cache();
  while (c.head) {
    ImageEntry* e = c.head;
    IMG_Unlink(e);
    freeEntry(e);
  }
  if (c.lastPreview) freeEntry(c.lastPreview);
  c.lastPreview = nullptr;
}

int IMG_NewRemote(const char* name, int width, int height, uint8_t* id) {
  if (!name) return 0;
  Guard g(cache().lock);
  Cache& c = cache();
  if (ImageEntry* e = findByName(name)) {
    if (id) *id = e->id;
    return 0;
  }
  if (!isHttp(name)) {
    uint8_t got = IMG_Load(name);
    if (id) *id = got;
    return 0;
  }
  // Sizes clamp before they narrow; the height is a whole number of lines.
  const int lh = GUI_LineHeight() > 0 ? GUI_LineHeight() : GUI_LINE_HEIGHT;
  int w = std::clamp(width, 0, IMG_HTTP_MAX_W);
  int h = std::clamp(height, 0, IMG_HTTP_MAX_H);
  h = std::min((h + lh - 1) / lh * lh, IMG_HTTP_MAX_H);
  if (w == 0 || h == 0) w = h = 0;  // takes the picture's size
  // At most three HTTP pictures: a fourth takes over the least recent one.
  ImageEntry* e = nullptr;
  int count = 0;
  for (ImageEntry* it = c.head; it; it = it->next)
    if (it->http) {
      ++count;
      e = it;
    }
  if (count >= IMG_HTTP_MAX && e) {
    IMG_Unlink(e);
    freeDecoder(e);
    if (e->map) GUI_free(e->map);
    if (e->name) GUI_free(e->name);
    e->map = nullptr;
    e->name = nullptr;
  } else {
    e = static_cast<ImageEntry*>(GUI_malloc(sizeof(ImageEntry)));
    if (!e) return 0;
  }
  e->http = 1;
  e->id = IMG_AllocId();
  e->name = copyName(name);
  e->hash = GUI_HashText(name);
  e->map = blankMap(w, h);
  e->decoder = new hs::ui::BmpDecoder(&e->map);
  IMG_LinkFront(e);
  if (id) *id = e->id;
  return 1;
}

uint8_t IMG_FetchByURL(const char* name, int width, int height) {
  uint8_t id = 0;
  if (IMG_NewRemote(name, width, height, &id) == 1) {
    if (ImgDownloadStart start = gDownloader.load()) {
      start(name);
    } else if (!gNoDownloaderLogged.exchange(true)) {
      syslog(LOG_WARNING, "no picture downloads registered: %s stays blank", name);
    }
  }
  return id;
}

void IMG_SetDownloader(ImgDownloadStart start) {
  gDownloader.store(start);
}

uint32_t IMG_DownloadPiece(const char* url, size_t length, const uint8_t* data) {
  Guard g(cache().lock);
  // A miss loads no file: the picture was taken over or released.
  ImageEntry* e = url ? findByName(url) : nullptr;
  if (e) {
    IMG_Unlink(e);
    IMG_LinkFront(e);
  }
  return IMG_Decode(e, length, data);
}

uint32_t IMG_Decode(ImageEntry* e, size_t length, const uint8_t* data) {
  if (!e || !e->decoder || !length || !data) return 0;
  auto* d = static_cast<hs::ui::BmpDecoder*>(e->decoder);
  uint32_t left = d->feed(data, length);
  if (d->finished() || d->failed()) freeDecoder(e);
  return left;
}

uint8_t* BMP_CaptureScreen(void) {
  const uint8_t* screen = GUI_FrameBuffer();
  if (!screen) {
    GuiSurface* s = GUI_GetSurface(0);
    if (!s || !s->plane) return nullptr;
    screen = GUI_PlanePixels(s->plane);
  }
  auto* out = static_cast<uint8_t*>(GUI_malloc(BMP_CAPTURE_SIZE));
  if (!out) return nullptr;
  hs::ByteWriter w(out, BMP_CAPTURE_SIZE);
  w.u8('B');
  w.u8('M');
  w.u32le(BMP_CAPTURE_SIZE);
  w.u32le(0);
  w.u32le(54);
  w.u32le(40);
  w.u32le(GUI_SCREEN_W);
  w.u32le(GUI_SCREEN_H);
  w.u16le(1);
  w.u16le(24);
  w.u32le(0);
  w.u32le(GUI_SCREEN_W * GUI_SCREEN_H * 3);
  w.u32le(3780);
  w.u32le(3780);
  w.u32le(0);
  w.u32le(0);
  for (int y = GUI_SCREEN_H - 1; y >= 0; --y) {
    for (int x = 0; x < GUI_SCREEN_W; ++x) {
      const uint16_t v = hs::loadU16le(screen + y * GUI_ROW_BYTES + 2 * x);
      w.u8(static_cast<uint8_t>((v & 0x1F) << 3));
      w.u8(static_cast<uint8_t>(((v >> 5) & 0x3F) << 2));
      w.u8(static_cast<uint8_t>((v >> 11) << 3));
    }
  }
  return out;
}

}  // extern "C"
