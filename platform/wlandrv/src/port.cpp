#include "wlandrv/port.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "wlandrv/sim_link.h"

namespace wlandrv {

DriverPort& realPort();

namespace {
std::atomic<DriverPort*> g_override{nullptr};
}

DriverPort& activePort() {
  if (DriverPort* p = g_override.load()) return *p;
  const char* mode = std::getenv("HANDSET_WLAN_DRIVER");
  if (mode && std::strcmp(mode, "sim") == 0) {
    static SimLinkPort sim;
    return sim;
  }
  return realPort();
}

void setActivePort(DriverPort* port) {
  g_override.store(port);
}

}  // namespace wlandrv
