// The simulated WLAN driver for the sandbox: answers the private requests of the processes
// under $HANDSET_ROOT and sends them their driver events. The access points are those of the
// world file; one with a pre-shared key is answered by a test access point, so that a station
// configured with its pass phrase gets its keys. The others are seen and joined, but nothing
// answers their EAPOL.
#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "hs/testing/sim_ap_peer.h"
#include "simworld/simworld.h"
#include "wlandrv/sim_driver.h"
#include "wlandrv/sim_link.h"

namespace {

volatile bool g_stop = false;
void onSignal(int) {
  g_stop = true;
}

// Says once per association when the station has its keys, for the sandbox's log.
class LoggingPeer : public hs::testing::SimApPeerAdapter {
 public:
  LoggingPeer(hs::testing::ApConfig c, std::string ssid)
      : SimApPeerAdapter(std::move(c)), ssid_(std::move(ssid)) {}
  std::vector<hs::testing::Bytes> associated(const wlandrv::SimMac& station,
                                             const hs::testing::Bytes& elements) override {
    told_ = false;
    return SimApPeerAdapter::associated(station, elements);
  }
  std::vector<hs::testing::Bytes> receive(const hs::testing::Bytes& frame) override {
    auto out = SimApPeerAdapter::receive(frame);
    if (!told_ && Keyed()) {
      told_ = true;
      std::printf("fake_wlandrv: %s: station keyed\n", ssid_.c_str());
      std::fflush(stdout);
    }
    return out;
  }

 private:
  std::string ssid_;
  bool told_ = false;
};

void addWorld(wlandrv::SimDriver& driver, const SimWorld& world) {
  for (const SimAp& ap : world.aps) {
    const bool psk = ap.security == SimSecurity::wpaPsk || ap.security == SimSecurity::wpa2Psk;
    // The test access point speaks CCMP for RSN and TKIP for WPA only.
    const bool rsn = ap.security == SimSecurity::wpa2Psk;
    const bool usual = ap.cipher == (rsn ? SimCipher::ccmp : SimCipher::tkip);
    if (!psk || ap.psk.empty() || !usual) {
      driver.addAccessPoint(ap);
      continue;
    }
    hs::testing::ApConfig c;
    c.rsn = rsn;
    c.psk = true;
    c.passphrase = ap.psk;
    c.ssid.assign(ap.ssid.begin(), ap.ssid.end());
    c.bssid.assign(ap.bssid.begin(), ap.bssid.end());
    hs::testing::TestAccessPoint reference(c);
    driver.addAccessPoint(ap, std::make_shared<LoggingPeer>(c, ap.ssid),
                          reference.AuthenticatorElement());
    std::fprintf(stderr, "fake_wlandrv: %s (%s) answers with its pass phrase\n", ap.ssid.c_str(),
                 simworld_format_mac(ap.bssid).c_str());
  }
}

}  // namespace

int main() {
  std::signal(SIGTERM, onSignal);
  std::signal(SIGINT, onSignal);
  wlandrv::SimDriver driver;
  // The access points around the handset: an SSID joins only one of them.
  SimWorld world;
  if (simworld_load(kSimWorldPath, world)) {
    addWorld(driver, world);
  } else {
    std::fprintf(stderr, "fake_wlandrv: no world file %s: no access points\n", kSimWorldPath);
  }
  if (!wlandrv::serveSimDriver(driver, wlandrv::kSimSocketPath, g_stop)) {
    std::fprintf(stderr, "fake_wlandrv: cannot serve %s\n", wlandrv::kSimSocketPath);
    return 1;
  }
  return 0;
}
