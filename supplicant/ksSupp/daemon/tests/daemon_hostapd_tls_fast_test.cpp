// wsupd end to end against hostapd: EAP-TLS with the client certificate chosen as handsetui
// chooses it, and EAP-FAST with its PAC kept across a restart.
#include "e2e_bench.h"

namespace {

using namespace wsupde2e;

const ::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(
    new ServerEnvironment(std::make_unique<hs::testing::eap::HostapdServer>()));

using Hostapd = WsupdBench;

TEST_F(Hostapd, FastProvisionsThenGtcUnderThePacReadBackAfterARestart) {
  FastProvisionsThenUsesTheKeptPac();
}

TEST_F(Hostapd, TlsWithCertificateBySelectorOverRsnCcmp) {
  TlsAuthenticates(false);
}

TEST_F(Hostapd, TlsWithCertificateByThumbprintOverWpaTkip) {
  TlsAuthenticates(true, SimSecurity::wpaEap, 3, 2);
}

}  // namespace
