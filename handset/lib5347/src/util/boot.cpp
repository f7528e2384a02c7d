#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "hs/bytes.h"
#include "hs/device_paths.h"
#include "hs/devices.h"
#include "hs/path.h"
#include "lib5347/util.h"

L5347_API int GetChargeOnlyCookie(void) {
  constexpr unsigned long kChargeOnly = 4096;
  int fd = hs::devices::open(HS_PROC_COOKIE, 0);
  if (fd < 0) return 0;
  int32_t value = 0;
  const int rc = hs::devices::ioctl(fd, kChargeOnly, &value);
  hs::devices::close(fd);
  return rc == 0 && value == 1 ? 1 : 0;
}

L5347_API int SetCookie(const char* name, int value) {
  if (!name ||
      (std::strcmp(name, COOKIE_BL_ACTION) != 0 && std::strcmp(name, COOKIE_RETRY_COUNT) != 0))
    return -1;
  int fd = hs::devices::open(HS_PROC_COOKIE, O_RDWR);
  if (fd < 0) return -1;
  // A stand-in file holds only the last line written, as the proc entry shows.
  if (hs::devices::isStandIn(fd) && ftruncate(fd, 0) != 0) {
    hs::devices::close(fd);
    return -1;
  }
  char line[64];
  int n = snprintf(line, sizeof line, "%s %d", name, value);
  ssize_t w = write(fd, line, static_cast<size_t>(n));
  hs::devices::close(fd);
  return w == n ? 0 : -1;
}

L5347_API int SetPowerOffCookie(void) {
  return SetCookie(COOKIE_BL_ACTION, 2);
}

L5347_API int GetCurrentOsMode(void) {
  std::string link = hs::resolvePath(HS_DEV_ROOT);
  char target[256];
  ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
  if (n >= 0) {
    target[n] = '\0';
    if (std::strcmp(target, "mtdblock/6") == 0) return 0;
    if (std::strcmp(target, "mtdblock/4") == 0) return 1;
  }
  const char* sim = getenv("OS_SIM");
  if (n >= 0 && sim) {
    if (std::strcmp(sim, "VLOX") == 0) return 2;
    if (std::strcmp(sim, "VLOXR") == 0) return 3;
  }
  return -1;
}

L5347_API int ProtectMtd(const MtdRegion* region, int lock) {
  if (!region) return -1;
  int fd = hs::devices::open(HS_PROC_MTD, O_RDWR);
  if (fd < 0) return -1;
  uint8_t block[8];
  hs::ByteWriter w(block, sizeof block);
  w.u32le(region->start);
  w.u32le(region->length);
  int rc = hs::devices::ioctl(fd, lock ? MTD_MEMLOCK : MTD_MEMUNLOCK, block);
  hs::devices::close(fd);
  return rc;
}
