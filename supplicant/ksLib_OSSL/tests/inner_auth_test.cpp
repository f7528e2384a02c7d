// Inner PAP and CHAP attributes of EAP-TTLS (RFC 5281 section 11.2), carried
// through a real tunnel.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <vector>

#include "kslibEapTls.h"
#include "support/ks_fixtures.h"

namespace {

using Bytes = std::vector<unsigned char>;
::testing::Environment* const g_env =
    ::testing::AddGlobalTestEnvironment(new kstest::KsEnvironment);

// Runs a TTLS handshake, lets the inner authentication write into the tunnel
// once the client's tunnel is ready, and returns what the server reads.
Bytes innerAttributes(kslibEmbeddedAuth& auth, const char* name, const char* password,
                      int* runResult, Bytes* challenge = nullptr) {
  kstest::Endpoints e;
  kstest::makeEndpoints(&e);
  KS_IdentitySetName(e.clientId, name);
  KS_IdentitySetPassword(e.clientId, reinterpret_cast<const unsigned char*>(password), -1);
  kstest::Conversation c(e.clientId, e.serverId, "ttls");
  bool ran = false;
  c.beforeClientOutput = [&] {
    if (!ran && kstest::stateOf(c.client) == 7) {
      ran = true;
      *runResult = auth.Run(c.client);
    }
  };
  EXPECT_TRUE(c.start());
  EXPECT_TRUE(c.runUntilServerTunnel());
  EXPECT_TRUE(ran);
  if (challenge != nullptr) {
    challenge->resize(17);
    EXPECT_EQ(0, KS_SessionExportKey(c.server, "ttls challenge", challenge->data(), 17));
  }
  Bytes buf(256);
  uint32_t n = 0;
  EXPECT_EQ(0, KS_SessionReadTunnel(c.server, buf.data(), 256, &n));
  buf.resize(n);
  return buf;
}

TEST(InnerAuth, PapWritesUserNameAndPassword) {
  kslibAuthPap pap;
  int rc = 1;
  const Bytes avps = innerAttributes(pap, "bob", "pw", &rc);
  EXPECT_EQ(0, rc);
  EXPECT_EQ((Bytes{0, 0, 0, 1, 0x40, 0, 0, 11, 'b', 'o', 'b', 0,
                   0, 0, 0, 2, 0x40, 0, 0, 10, 'p', 'w', 0,   0}),
            avps);
}

TEST(InnerAuth, PapWithoutPasswordWritesNothing) {
  kslibAuthPap pap;
  int rc = 0;
  const Bytes avps = innerAttributes(pap, "bob", "", &rc);
  EXPECT_EQ(-1, rc);
  EXPECT_TRUE(avps.empty());
}

// RFC 5281 section 11.1: 16 challenge octets and the identifier from "ttls challenge".
TEST(InnerAuth, ChapAnswersTheChallengeFromTheKeyingMaterial) {
  kslibAuthChap chap;
  int rc = 1;
  Bytes challenge;
  const Bytes avps = innerAttributes(chap, "bob", "pw", &rc, &challenge);
  EXPECT_EQ(0, rc);
  ASSERT_EQ(40u, avps.size());
  EXPECT_EQ((Bytes{0, 0, 0, 1, 0x40, 0,    0, 11, 'b', 'o',          'b',
                   0, 0, 0, 0, 3,    0x40, 0, 0,  25,  challenge[16]}),
            Bytes(avps.begin(), avps.begin() + 21));
  Bytes input = {challenge[16], 'p', 'w'};
  input.insert(input.end(), challenge.begin(), challenge.begin() + 16);
  unsigned char md5[16];
  EVP_Digest(input.data(), input.size(), md5, nullptr, EVP_md5(), nullptr);
  EXPECT_EQ(Bytes(md5, md5 + 16), Bytes(avps.begin() + 21, avps.begin() + 37));
  EXPECT_EQ((Bytes{0, 0, 0}), Bytes(avps.begin() + 37, avps.end()));
}

}  // namespace
