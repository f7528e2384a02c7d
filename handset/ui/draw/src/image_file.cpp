// Picture files by name: plain names under /usr/share/graphics/, and files
// directly in /var/tmp (pictures that XML services and previews put there).
#include <sys/stat.h>
#include <syslog.h>

#include <cstring>
#include <string>
#include <string_view>

#include "hs/path.h"
#include "lib5347/gui_msg.h"
#include "ui/color.h"
#include "ui/image.h"

namespace hs::ui {

namespace {
bool plainName(std::string_view n) {
  return !n.empty() && n != "." && n != ".." && n.find('/') == std::string_view::npos;
}
}  // namespace

std::string imagePath(const char* name) {
  if (!name) return {};
  std::string_view n(name);
  if (n.find("/var/tmp") != std::string_view::npos) {
    // Only "/var/tmp/<file>", never through "..", and only a regular file
    // that is not a symbolic link.
    constexpr std::string_view kDir = GUI_VAR_TMP;
    if (n.substr(0, kDir.size()) != kDir || !plainName(n.substr(kDir.size()))) return {};
    std::string host = hs::resolvePath(n);
    struct stat st {};
    if (lstat(host.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
    return std::string(n);
  }
  if (!plainName(n)) return {};
  return std::string(GUI_GRAPHICS_DIR) + std::string(n);
}

}  // namespace hs::ui

extern "C" PixelMap* GUI_LoadImageFile(const char* name) {
  std::string path = hs::ui::imagePath(name);
  int alpha = 0, width = 0, height = 0;
  uint8_t* px = path.empty() ? nullptr : PNG_LoadFile(path.c_str(), &alpha, &width, &height);
  if (!px) {
    // A white picture of the size the decoder reported.
    syslog(LOG_ERR, "Decode error: %s!\n", path.empty() ? (name ? name : "") : path.c_str());
    alpha = 0;
  }
  const int bpp = alpha ? 3 : 2;
  const size_t bytes = static_cast<size_t>(width) * height * bpp;
  auto* map = static_cast<PixelMap*>(GUI_malloc(sizeof(PixelMap) + bytes));
  if (!map) {
    if (px) GUI_free(px);
    return nullptr;
  }
  map->height = static_cast<uint16_t>(height);
  map->width = static_cast<uint16_t>(width);
  map->rowBytes = static_cast<uint16_t>(width * bpp);
  map->alpha = alpha ? 1 : 0;
  if (px) {
    std::memcpy(map->pixels, px, bytes);
    GUI_free(px);
  } else {
    std::memset(map->pixels, 0xFF, bytes);
  }
  return map;
}
