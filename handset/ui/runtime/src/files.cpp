// The runtime's files in /var/tmp and /etc: never followed through a link,
// regular files only, created without a shell.
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "hs/path.h"
#include "ui/runtime.h"

extern "C" {

int GUI_CreateMarkerFile(const char* devicePath) {
  const std::string p = hs::resolvePath(devicePath);
  int fd = open(p.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0644);
  if (fd < 0) return -1;
  struct stat st;
  const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  close(fd);
  return regular ? 0 : -1;
}

int GUI_RemoveFile(const char* devicePath) {
  return unlink(hs::resolvePath(devicePath).c_str()) == 0 ? 0 : -1;
}

int GUI_FileExists(const char* devicePath) {
  struct stat st;
  return lstat(hs::resolvePath(devicePath).c_str(), &st) == 0 ? 1 : 0;
}

int GUI_AppendDateLine(const char* devicePath) {
  const std::string p = hs::resolvePath(devicePath);
  int fd =
      open(p.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0644);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return -1;
  }
  time_t now = time(nullptr);
  struct tm tm;
  localtime_r(&now, &tm);
  char line[64];
  size_t n = strftime(line, sizeof line, "%a %b %e %H:%M:%S %Z %Y\n", &tm);
  const bool ok = n > 0 && write(fd, line, n) == static_cast<ssize_t>(n);
  close(fd);
  return ok ? 0 : -1;
}

int GUI_StampFile(const char* devicePath) {
  const std::string p = hs::resolvePath(devicePath);
  int fd =
      open(p.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0644);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return -1;
  }
  // The file stays small: a full one starts again.
  if (st.st_size >= 2048 && ftruncate(fd, 0) != 0) {
    close(fd);
    return -1;
  }
  time_t now = time(nullptr);
  struct tm tm;
  localtime_r(&now, &tm);
  char line[32];
  size_t n = strftime(line, sizeof line, "%Y-%m-%d %H:%M:%S\n", &tm);
  const bool ok = n > 0 && write(fd, line, n) == static_cast<ssize_t>(n);
  close(fd);
  return ok ? 0 : -1;
}

}  // extern "C"
