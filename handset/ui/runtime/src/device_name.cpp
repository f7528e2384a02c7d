// The device name: "HDV" and the MAC address, wlan0's over eth0's.
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <mutex>

#include "ui/runtime.h"

namespace {
std::mutex gLock;
char gName[GUI_DEVICE_NAME_SIZE] = "HDV000000000000";

bool hardwareAddress(int fd, const char* name, unsigned char out[6]) {
  struct ifreq req;
  std::memset(&req, 0, sizeof req);
  std::snprintf(req.ifr_name, sizeof req.ifr_name, "%s", name);
  if (ioctl(fd, SIOCGIFHWADDR, &req) != 0) return false;
  std::memcpy(out, req.ifr_hwaddr.sa_data, 6);
  return true;
}
}  // namespace

extern "C" {

void GUI_BuildDeviceName(void) {
  unsigned char mac[6] = {0, 0, 0, 0, 0, 0};
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd >= 0) {
    // The last interface that answers gives the address.
    for (const char* name : {"eth0", "wlan0"}) {
      unsigned char m[6];
      if (hardwareAddress(fd, name, m)) std::memcpy(mac, m, 6);
    }
    close(fd);
  }
  std::lock_guard<std::mutex> g(gLock);
  std::snprintf(gName, sizeof gName, "HDV%02X%02X%02X%02X%02X%02X", mac[0], mac[1], mac[2], mac[3],
                mac[4], mac[5]);
}

const char* GUI_GetDeviceName(void) {
  return gName;
}

void GUI_CopyDeviceName(char* out) {
  std::lock_guard<std::mutex> g(gLock);
  std::memcpy(out, gName, sizeof gName);
}

}  // extern "C"
