// wsupd end to end against hostapd's EAP server, behind the simulated driver's access points.
#include "e2e_bench.h"

namespace {

using namespace wsupde2e;

const ::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(
    new ServerEnvironment(std::make_unique<hs::testing::eap::HostapdServer>()));

using Hostapd = WsupdBench;

TEST_F(Hostapd, PeapMschapv2OverRsnCcmp) {
  Network n;
  n.ssid = "corp";
  Authenticates(SimSecurity::wpa2Eap, n);
}

TEST_F(Hostapd, PeapMschapv2OverWpaTkip) {
  Network n;
  n.ssid = "corp";
  n.authMode = 3;
  n.encryption = 4;
  Authenticates(SimSecurity::wpaEap, n);
}

TEST_F(Hostapd, PeapGtcOverRsnCcmp) {
  Network n;
  n.ssid = "corp";
  n.user = kGtcUser;
  n.password = kGtcPassword;
  Authenticates(SimSecurity::wpa2Eap, n, "EAP-GTC: Response");
}

TEST_F(Hostapd, WrongPasswordGivesNoKeys) {
  Network n;
  n.ssid = "corp";
  n.password = "not-the-password";
  Refused(true, n);
}

TEST_F(Hostapd, ServerWhoseRootIsNotTrustedIsRefused) {
  Network n;
  n.ssid = "corp";
  Refused(false, n);
}

}  // namespace
