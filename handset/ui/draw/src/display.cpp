// The display: frame buffer mapping, plane buffer, full-screen images.
#include <fcntl.h>
#include <sys/mman.h>
#include <syslog.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <vector>

#include "hs/bytes.h"
#include "hs/device_paths.h"
#include "hs/path.h"
#include "lib5347/gui_msg.h"
#include "lib5347/jvm.h"
#include "ui/image.h"
#include "ui/surface.h"

namespace {

struct Display {
  int fd = -1;
  uint8_t* fb = nullptr;
  uint8_t* plane = nullptr;
  std::atomic<bool> frozen{false};
  // While a MIDlet owns the display its frame fills the screen below the
  // status rows.
  std::atomic<int (*)(void)> midletOwns{nullptr};
  JwcGuiIO jvm{-1, -1, nullptr, 0, -1};
};

Display& display() {
  static Display d;
  return d;
}

inline uint16_t blend255(uint16_t bg, uint16_t px, unsigned e) {
  // Each field: (255 - e) x background / 255 + e x pixel / 255.
  auto field = [&](int shift, unsigned mask) {
    unsigned b = (bg >> shift) & mask, p = (px >> shift) & mask;
    return (((255 - e) * b) / 255 + (e * p) / 255) << shift;
  };
  return static_cast<uint16_t>(field(11, 0x1F) | field(5, 0x3F) | field(0, 0x1F));
}

// The MIDlet's pixels at its offset, the image's only above them. False when
// the MIDlet's frame cannot be had: the caller shows the whole image.
bool flushWithMidlet(Display& d, const uint8_t* image) {
  if (JwcGuiInitializeJVMIO(&d.jvm) != 0) {
    syslog(LOG_ERR, "JwcGuiInitializeJVMIO(): failed");
    return false;
  }
  const int pixels = GUI_SCREEN_W * GUI_SCREEN_H;
  const int n = JwcGuiGetMidletDisplaySize();
  const int offset = JwcGuiGetMidletDisplayOffset();
  if (n <= 0 || offset < 0 || n > pixels || offset > pixels - n) {
    syslog(LOG_ERR, "MIDlet display %d at %d does not fit the screen", n, offset);
    return false;
  }
  std::vector<uint8_t> content(2u * static_cast<size_t>(n));
  if (JwcGuiGetMidletDisplayContent(&d.jvm, content.data(), static_cast<int>(content.size())) != 0)
    return false;
  std::memcpy(d.fb + 2 * offset, content.data(), content.size());
  std::memcpy(d.fb, image, 2u * static_cast<size_t>(pixels - n));
  return true;
}

}  // namespace

extern "C" {

void GUI_SetMidletDisplayQuery(int (*owns)(void)) {
  display().midletOwns = owns;
}

int GUI_OpenDisplay(void) {
  Display& d = display();
  if (d.fb) return 0;
  std::string path = hs::resolvePath(HS_DEV_FB);
  d.fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (d.fd < 0) {
    syslog(LOG_ERR, "Error: can't open framebuffer\n");
    return 1;
  }
  void* m = mmap(nullptr, GUI_FRAME_BYTES, PROT_READ | PROT_WRITE, MAP_SHARED, d.fd, 0);
  if (m == MAP_FAILED) {
    syslog(LOG_ERR, "Error: failed to map frame buffer device to memory\n");
    ::close(d.fd);
    d.fd = -1;
    return 4;
  }
  d.fb = static_cast<uint8_t*>(m);
  if (!d.plane) d.plane = static_cast<uint8_t*>(GUI_malloc(GUI_FRAME_BYTES));
  return 0;
}

void GUI_CloseDisplay(void) {
  Display& d = display();
  if (d.fb) munmap(d.fb, GUI_FRAME_BYTES);
  if (d.fd >= 0) ::close(d.fd);
  d.fb = nullptr;
  d.fd = -1;
}

uint8_t* GUI_FrameBuffer(void) {
  return display().fb;
}

uint8_t* GUI_PlaneBuffer(void) {
  Display& d = display();
  if (!d.plane) d.plane = static_cast<uint8_t*>(GUI_malloc(GUI_FRAME_BYTES));
  return d.plane;
}

void GUI_SetDisplayFrozen(int frozen) {
  display().frozen = frozen != 0;
}

void GUI_PutPixel(int x, int y, uint16_t colour) {
  if (x < 0 || y < 0 || x >= GUI_SCREEN_W || y >= GUI_SCREEN_H) return;
  uint8_t* p = GUI_PlaneBuffer();
  if (p) hs::storeU16le(p + y * GUI_ROW_BYTES + 2 * x, colour);
}

void GUI_FlushScreen(const uint8_t* image) {
  Display& d = display();
  if (!image || d.frozen || !d.fb) return;
  int (*owns)(void) = d.midletOwns.load();
  if (owns && owns() && flushWithMidlet(d, image)) return;
  std::memcpy(d.fb, image, GUI_FRAME_BYTES);
}

void GUI_FlushPlane(void) {
  GUI_FlushScreen(GUI_PlaneBuffer());
}

void GUI_FlushEngineScreen(void) {
  GuiSurface* s = GUI_GetSurface(0);
  if (s && s->plane) GUI_FlushScreen(GUI_PlanePixels(s->plane));
}

void GUI_DrawImage(const char* name, int x, int y, uint16_t background) {
  PixelMap* map = GUI_LoadImageFile(name);
  if (!map) return;
  const int bpp = map->alpha ? 3 : 2;
  for (int row = 0; row < map->height; ++row) {
    const uint8_t* src = map->pixels + static_cast<size_t>(row) * map->rowBytes;
    for (int col = 0; col < map->width; ++col, src += bpp) {
      uint16_t px = hs::loadU16le(src);
      if (map->alpha) px = blend255(background, px, src[2]);
      GUI_PutPixel(x + col, y + row, px);
    }
  }
  GUI_free(map);
  GUI_FlushPlane();
}

void GUI_FillScreen(uint16_t colour) {
  uint8_t* p = GUI_PlaneBuffer();
  if (!p) return;
  for (int i = 0; i < GUI_SCREEN_W * GUI_SCREEN_H; ++i) hs::storeU16le(p + 2 * i, colour);
  GUI_FlushPlane();
}

void GUI_InvertRgb(uint8_t* rgb) {
  if (!rgb) return;
  for (int i = 0; i < 3; ++i) rgb[i] = static_cast<uint8_t>(~rgb[i]);
}

}  // extern "C"
