// wsupd end to end against hostapd's EAP server, behind the simulated driver's access points.
#include "e2e_bench.h"

namespace {

using namespace wsupde2e;

const ::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(
    new ServerEnvironment(std::make_unique<hs::testing::eap::HostapdServer>()));

using Hostapd = WsupdBench;

WSUPD_SERVER_CASES(Hostapd)

TEST_F(Hostapd, PeapGtcOverRsnCcmp) {
  PeapGtcAuthenticates("EAP-GTC: Response");
}

}  // namespace
