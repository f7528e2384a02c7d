// Files the downloads write: whole, through a temporary name beside the file,
// so that a reader never sees half a picture or ring tone and a link planted
// at the temporary name is not followed.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "hs/path.h"
#include "images_internal.h"
#include "xmlservices/images.h"

namespace {

bool writeAll(int fd, const uint8_t* p, size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w < 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

}  // namespace

extern "C" {

void DxXml_TempName(const char* devicePath, char* out, size_t size) {
  std::string path = devicePath != nullptr ? devicePath : "";
  size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  std::snprintf(out, size, "%s.%s.tmp", dir.c_str(), base.c_str());
}

int DxXml_WriteFile(const char* devicePath, const void* data, size_t length) {
  if (!hs::dxxml::writeTemp(devicePath, data, length)) return -1;
  return hs::dxxml::commitTemp(devicePath) ? 0 : -1;
}

}  // extern "C"

namespace hs::dxxml {

std::string tempPath(const char* devicePath) {
  char temp[512];
  DxXml_TempName(devicePath, temp, sizeof temp);
  return temp;
}

bool writeTemp(const char* devicePath, const void* data, size_t length) {
  std::string hostTemp = hs::resolvePath(tempPath(devicePath));
  // A temporary file left by an interrupted write goes first.
  unlink(hostTemp.c_str());
  int fd = open(hostTemp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = writeAll(fd, static_cast<const uint8_t*>(data), length) && fsync(fd) == 0;
  ok = close(fd) == 0 && ok;
  if (!ok) unlink(hostTemp.c_str());
  return ok;
}

bool commitTemp(const char* devicePath) {
  std::string hostTemp = hs::resolvePath(tempPath(devicePath));
  if (rename(hostTemp.c_str(), hs::resolvePath(devicePath).c_str()) == 0) return true;
  unlink(hostTemp.c_str());
  return false;
}

void discardTemp(const char* devicePath) {
  unlink(hs::resolvePath(tempPath(devicePath)).c_str());
}

}  // namespace hs::dxxml
