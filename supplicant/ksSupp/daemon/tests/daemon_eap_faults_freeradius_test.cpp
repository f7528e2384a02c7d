// The 802.1X fault case of message 1 naming the fresh PMKSA against FreeRADIUS, the server
// the other cases do not use.
#include "e2e_faults.h"

namespace {

using namespace wsupde2e;

const ::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(
    new ServerEnvironment(std::make_unique<hs::testing::eap::FreeRadiusServer>("md5")));

class FreeRadius : public EapFaults {};

TEST_P(FreeRadius, KeysEqualAndInstalledOnce) {
  Run();
}

INSTANTIATE_TEST_SUITE_P(EapFaults, FreeRadius, ::testing::Values(EapCases().front()), CaseName);

}  // namespace
