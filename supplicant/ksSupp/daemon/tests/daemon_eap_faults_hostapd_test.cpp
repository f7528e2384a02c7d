// wsupd end to end over 802.1X against hostapd's EAP server with a faulty air: message 1
// naming the fresh, an unknown or a lost PMKSA, a lost EAP-Success, and a RADIUS server that
// never answers.
#include "e2e_faults.h"

namespace {

using namespace wsupde2e;

const ::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(
    new ServerEnvironment(std::make_unique<hs::testing::eap::HostapdServer>()));

class Hostapd : public EapFaults {};

TEST_P(Hostapd, KeysEqualAndInstalledOnce) {
  Run();
}

INSTANTIATE_TEST_SUITE_P(EapFaults, Hostapd, ::testing::ValuesIn(EapCases()), CaseName);

}  // namespace
