// wsupd end to end against FreeRADIUS, behind the simulated driver's access points.
#include "e2e_bench.h"

namespace {

using namespace wsupde2e;

const ::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(
    new ServerEnvironment(std::make_unique<hs::testing::eap::FreeRadiusServer>("md5")));

using FreeRadius = WsupdBench;

WSUPD_SERVER_CASES(FreeRadius)

TEST_F(FreeRadius, TlsWithCertificateBySelectorOverRsnCcmp) {
  TlsAuthenticates(false);
}

TEST_F(FreeRadius, TlsWithCertificateByThumbprintOverWpaTkip) {
  TlsAuthenticates(true, SimSecurity::wpaEap, 3, 2);
}

}  // namespace
