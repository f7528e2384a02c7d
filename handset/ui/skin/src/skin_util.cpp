#include <syslog.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "ui/image.h"
#include "ui/skin.h"
#include "ui/text.h"

extern "C" {

void GUI_MoveBytes(void* destination, const void* source, size_t count) {
  if (destination && source && count) std::memmove(destination, source, count);
}

void GUI_DumpText(const char* name, const char* text) {
  if (!text) return;
  const size_t n = std::strlen(text);
  syslog(LOG_ERR, "-- DUMP %s(len=%d) -------------\n", name ? name : "", static_cast<int>(n));
  std::string line;
  for (size_t i = 0; i < n; ++i) {
    char b[4];
    std::snprintf(b, sizeof(b), "%02x ", static_cast<unsigned char>(text[i]));
    line += b;
    if (i % 16 == 15 || i + 1 == n) {
      syslog(LOG_ERR, "%s", line.c_str());
      line.clear();
    }
  }
}

void Skin_DrawPicture(const char* name, int x, int y, GuiSurface* s, int repeat) {
  PixelMap* m = BMP_GetImageMapByURL(name);
  if (!m || !s || m->width == 0 || m->height == 0) return;
  const int times = (repeat > 1 && m->height == 1) ? repeat : 1;
  for (int i = 0; i < times; ++i)
    GUI_BlitAlpha(x, y + i, m->pixels, m->height, m->width, m->rowBytes, s, m->alpha ? 1 : 0);
}

}  // extern "C"
