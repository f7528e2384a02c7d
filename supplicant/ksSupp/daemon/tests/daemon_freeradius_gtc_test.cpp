// wsupd end to end against FreeRADIUS offering GTC first, inside PEAP too.
#include "e2e_bench.h"

namespace {

using namespace wsupde2e;

const ::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(
    new ServerEnvironment(std::make_unique<hs::testing::eap::FreeRadiusServer>("gtc")));

using FreeRadius = WsupdBench;

TEST_F(FreeRadius, PeapGtcOverRsnCcmp) {
  Network n;
  n.ssid = "corp";
  n.user = kGtcUser;
  n.password = kGtcPassword;
  Authenticates(SimSecurity::wpa2Eap, n, "eap_gtc");
}

}  // namespace
