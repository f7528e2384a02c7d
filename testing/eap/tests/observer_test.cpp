// The test observer's server-chain judgement through the certificate library's chain engine
// (usage 0), with certificates the bench makes.
#include "hs/testing/eap/observer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "KsCertLib.h"
#include "hs/testing/eap/process.h"

using namespace hs::testing::eap;

namespace {

std::vector<uint8_t> der(const std::string& dir, const std::string& pem) {
  const std::string out = dir + "/" + pem + ".der";
  EXPECT_TRUE(
      runProgram({"openssl", "x509", "-in", dir + "/" + pem, "-outform", "DER", "-out", out}));
  std::ifstream in(out, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

TEST(TestObserver, ServerChainsThroughTheChainEngine) {
  if (!programAvailable("openssl")) GTEST_SKIP_("openssl missing");
  char pattern[] = "/tmp/eap-observer-XXXXXX";
  const std::string dir = mkdtemp(pattern);
  Pki pki;
  ASSERT_TRUE(makePki(dir + "/pki", &pki));
  const std::vector<uint8_t> ca = der(pki.dir, "ca.pem"), server = der(pki.dir, "srv.pem");

  dcfComPtr<CComObject<CKsCertLib>> lib;
  dcfCreateInstance<CKsCertLib>(lib);
  auto engineWith = [&](const std::vector<uint8_t>* root) {
    dcfComPtr<IKsCertStore> store;
    EXPECT_EQ(lib->OpenCertStore(nullptr, 0, nullptr, &store), S_OK);
    if (root != nullptr) {
      int16_t added = 0;
      EXPECT_EQ(store->AddEncodedCert(root->data(), static_cast<uint32_t>(root->size()),
                                      KS_CERT_EXPORT_FORMAT_DER, &added),
                S_OK);
    }
    dcfComPtr<IKsCertChainEngine> engine;
    EXPECT_EQ(lib->CreateCertChainEngine(nullptr, &engine), S_OK);
    EXPECT_EQ(engine->put_RootStore(store.Get()), S_OK);
    return engine;
  };
  const KS_CERT_BLOB chain[2] = {{server.data(), static_cast<uint32_t>(server.size())},
                                 {ca.data(), static_cast<uint32_t>(ca.size())}};
  testing::internal::CaptureStdout();
  TestObserver trusting;
  trusting.chainEngine = engineWith(&ca);
  EXPECT_EQ(trusting.ValidateServerChain(chain, 1), 0);
  TestObserver stranger;
  stranger.chainEngine = engineWith(nullptr);
  EXPECT_EQ(stranger.ValidateServerChain(chain, 2), 6);
  TestObserver fixed;
  fixed.chainVerdict = 3;
  EXPECT_EQ(fixed.ValidateServerChain(chain, 2), 3);
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(stranger.chains.size(), 1u);
  EXPECT_EQ(stranger.chains[0].size(), 2u);
  EXPECT_EQ(stranger.chains[0][0], server);
  std::filesystem::remove_all(dir);
}

}  // namespace
