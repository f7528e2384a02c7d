// The simulated WLAN driver for the sandbox: answers the private requests of
// the processes under $HANDSET_ROOT and sends them their driver events. The access points are
// those of the world file.
#include <csignal>
#include <cstdio>

#include "wlandrv/sim_driver.h"
#include "wlandrv/sim_link.h"

namespace {
volatile bool g_stop = false;
void onSignal(int) {
  g_stop = true;
}
}  // namespace

int main() {
  std::signal(SIGTERM, onSignal);
  std::signal(SIGINT, onSignal);
  wlandrv::SimDriver driver;
  // The access points around the handset: an SSID joins only one of them.
  if (!driver.loadWorld(kSimWorldPath))
    std::fprintf(stderr, "fake_wlandrv: no world file %s: no access points\n", kSimWorldPath);
  if (!wlandrv::serveSimDriver(driver, wlandrv::kSimSocketPath, g_stop)) {
    std::fprintf(stderr, "fake_wlandrv: cannot serve %s\n", wlandrv::kSimSocketPath);
    return 1;
  }
  return 0;
}
