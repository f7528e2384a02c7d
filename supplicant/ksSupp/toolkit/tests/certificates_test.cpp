// Server chains judged by the context: the trust bits' verdicts, an empty list, a good chain
// under the "root" store, an unknown root, and the default callback's answer.
#include <gtest/gtest.h>
#include <openssl/sha.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "hs/bytes.h"
#include "hs/testing/eap/process.h"
#include "hs/testing/temp_root.h"
#include "ksSuppLinkImp.h"
#include "ksSuppToolkit.h"

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace {

TEST(ChainEvaluator, TrustBitsToVerdicts) {
  const std::pair<uint32_t, int> cases[] = {{0, 0},    {0x5, 3},  {0x1, 2},  {0x10000000, 1},
                                            {0x8, 4},  {0x20, 6}, {0x30, 6}, {0x10, 5},
                                            {0x40, 7}, {0x80, 8}, {0x2, 8},  {0x400, 8}};
  for (const auto& c : cases) EXPECT_EQ(ksCertChainEvaluator(c.first), c.second) << c.first;
}

Bytes Der(const std::string& pem, const std::string& dir) {
  const std::string out = dir + "/" + fs::path(pem).stem().string() + ".der";
  EXPECT_TRUE(hs::testing::eap::runProgram(
      {"openssl", "x509", "-in", pem, "-outform", "DER", "-out", out}));
  std::ifstream f(out, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), {});
}

std::string Thumbprint(const Bytes& der) {
  unsigned char h[20];
  SHA1(der.data(), der.size(), h);
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (unsigned char v : h) {
    s += digits[v >> 4];
    s += digits[v & 15];
  }
  return s;
}

class Chains : public hs::testing::RootTest {
 protected:
  void SetUp() override {
    previous_ = fs::current_path();
    fs::current_path(root.dir());
    ASSERT_TRUE(hs::testing::eap::makePki(root.dir() + "/pki", &pki_));
    ca_ = Der(pki_.caCert(), root.dir());
    server_ = Der(pki_.serverCert(), root.dir());
    fs::create_directory("root");
    fs::create_directory("ca");
  }
  void TearDown() override { fs::current_path(previous_); }
  void TrustCa() {
    std::ofstream f("root/" + Thumbprint(ca_) + ".cer", std::ios::binary);
    f.write(reinterpret_cast<const char*>(ca_.data()), static_cast<std::streamsize>(ca_.size()));
  }
  uint32_t Evaluate(const std::vector<Bytes>& certs, uint32_t* chainCount = nullptr) {
    KSSTK_HANDLE context = nullptr, list = nullptr, chain = nullptr;
    KSSTK_CONTEXT_Create(&context);
    KSSTK_CERTLIST_Create(context, &list);
    for (const Bytes& c : certs) {
      KSSTK_CERTLIST_AddCertificate(list, c.data(), static_cast<uint32_t>(c.size()));
    }
    uint32_t verdict = 99;
    KSSTK_CERTLIST_Evaluate(list, &chain, &verdict);
    if (chainCount != nullptr) {
      *chainCount = 0;
      KSSTK_CERTLIST_GetCount(chain, chainCount);
    }
    KSSTK_Release(chain);
    KSSTK_Release(list);
    KSSTK_Release(context);
    return verdict;
  }
  fs::path previous_;
  hs::testing::eap::Pki pki_;
  Bytes ca_, server_;
};

TEST_F(Chains, Verdicts) {
  EXPECT_EQ(Evaluate({}), 8u);              // nothing to build a chain from
  EXPECT_EQ(Evaluate({server_, ca_}), 6u);  // the root is not in the "root" store
  TrustCa();
  uint32_t n = 0;
  EXPECT_EQ(Evaluate({server_}, &n), 0u);  // trusted without revocation lists
  EXPECT_EQ(n, 2u);                        // the root joined from the store
}

TEST_F(Chains, DefaultCallbackWritesTheVerdict) {
  TrustCa();
  KSSTK_HANDLE context = nullptr, identity = nullptr;
  KSSTK_CONTEXT_Create(&context);
  KSSTK_IDENTITY_Create(context, &identity);
  auto* id = static_cast<kestraneSuppIdentity*>(static_cast<dcfRefCount*>(identity));
  ksSuppLinkSynchronous link;
  link.SetCallback(
      [](void*, uint8_t* record) { return static_cast<int>(KSSTK_DefaultCallback(record)); },
      nullptr);
  KS_CERT_BLOB good{server_.data(), static_cast<uint32_t>(server_.size())};
  EXPECT_EQ(link.ValidateServerChain(nullptr, id->GetSupplicant(), &good, 1), 0);
  const Bytes junk = {0x30, 0x03, 1, 2, 3};
  KS_CERT_BLOB bad{junk.data(), static_cast<uint32_t>(junk.size())};
  EXPECT_EQ(link.ValidateServerChain(nullptr, id->GetSupplicant(), &bad, 1), 8);
  KSSTK_Release(identity);
  KSSTK_Release(context);
}

}  // namespace

namespace {

TEST_F(Chains, CommonNameOfACertificateFile) {
  {
    std::ofstream f("srv.cer", std::ios::binary);
    f.write(reinterpret_cast<const char*>(server_.data()),
            static_cast<std::streamsize>(server_.size()));
  }
  char name[256] = {};
  ASSERT_EQ(KSSTK_GetCertificateCommonName(nullptr, "srv.cer", name, sizeof name), 1u);
  const uint32_t n = static_cast<uint32_t>(strlen(name));
  EXPECT_GT(n, 0u);
  char small[256] = {};
  EXPECT_EQ(KSSTK_GetCertificateCommonName(nullptr, "srv.cer", small, n), 0u);  // no room for 0
  EXPECT_EQ(KSSTK_GetCertificateCommonName(nullptr, "srv.CER", name, sizeof name), 0u);
  EXPECT_EQ(KSSTK_GetCertificateCommonName(nullptr, "cer", name, sizeof name), 0u);
  EXPECT_EQ(KSSTK_GetCertificateCommonName(nullptr, "missing.cer", name, sizeof name), 0u);
  // The list hands out certificate objects with their bytes and thumbprint.
  KSSTK_HANDLE list = nullptr, cert = nullptr, none = nullptr;
  KSSTK_CERTLIST_Create(nullptr, &list);
  KSSTK_CERTLIST_AddCertificate(list, server_.data(), static_cast<uint32_t>(server_.size()));
  KSSTK_CERTLIST_GetItem(list, 0, &cert);
  KSSTK_CERTLIST_GetItem(list, 1, &none);
  EXPECT_EQ(none, nullptr);
  ASSERT_NE(cert, nullptr);
  KSSTK_DATA_BLOCK block{nullptr, 0};
  KSSTK_CERT_GetEncoded(cert, &block);
  EXPECT_EQ(Bytes(block.data, block.data + block.length), server_);
  KSSTK_Free(block.data);
  uint8_t thumb[20];
  KSSTK_CERT_GetThumbprint(cert, thumb);
  unsigned char expected[20];
  SHA1(server_.data(), server_.size(), expected);
  EXPECT_EQ(Bytes(thumb, thumb + 20), Bytes(expected, expected + 20));
  uint32_t verdict = 0;
  KSSTK_CERTLIST_Evaluate(list, nullptr, &verdict);
  EXPECT_EQ(static_cast<int32_t>(verdict), -1);  // a list of no context
  KSSTK_Release(cert);
  KSSTK_Release(list);
}

}  // namespace
