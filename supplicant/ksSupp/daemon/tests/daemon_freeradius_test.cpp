// wsupd end to end against FreeRADIUS, behind the simulated driver's access points.
#include "e2e_bench.h"

namespace {

using namespace wsupde2e;

const ::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(
    new ServerEnvironment(std::make_unique<hs::testing::eap::FreeRadiusServer>("md5")));

using FreeRadius = WsupdBench;

TEST_F(FreeRadius, PeapMschapv2OverRsnCcmp) {
  Network n;
  n.ssid = "corp";
  Authenticates(SimSecurity::wpa2Eap, n);
}

TEST_F(FreeRadius, PeapMschapv2OverWpaTkip) {
  Network n;
  n.ssid = "corp";
  n.authMode = 3;
  n.encryption = 4;
  Authenticates(SimSecurity::wpaEap, n);
}

TEST_F(FreeRadius, WrongPasswordGivesNoKeys) {
  Network n;
  n.ssid = "corp";
  n.password = "not-the-password";
  Refused(true, n);
}

TEST_F(FreeRadius, ServerWhoseRootIsNotTrustedIsRefused) {
  Network n;
  n.ssid = "corp";
  Refused(false, n);
}

}  // namespace
