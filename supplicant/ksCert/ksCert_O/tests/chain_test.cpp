// Chain engines, validations, chains and their elements, and the certificate's own chain
// export, against a root and an intermediate made by the openssl command.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "../KsCertChain.h"
#include "../KsCertChainEngine.h"
#include "../KsCertRef.h"
#include "hs/testing/temp_root.h"
#include "ksCertUtility.h"
#include "support/cert_fixtures.h"

using namespace kscert_test;
namespace fs = std::filesystem;

namespace {

// Ends the capture begun by CaptureStdout, so each call needs its own CaptureStdout before it. The
// flush comes first because text still held in the stdio buffer would otherwise be missing from
// the returned string.
std::string Captured() {
  fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

// Goes through get_Hash and returns the 20 bytes as hex, the form that OpensslThumbprint gives, so
// tests can compare a certificate object with a fixture by name.
std::string HashOf(const dcfComPtr<IKsCert>& cert) {
  byte hash[20];
  int32_t size = 0;
  EXPECT_EQ(cert->get_Hash(hash, sizeof(hash), &size), S_OK);
  return Hex(hash, 20);
}

// An array whose every method answers a chosen code.
class FakeArray : public CComObjectRootEx<CComMultiThreadModel>, public IKsCertArray {
 public:
  // Writes the count whatever the result is, so a caller has to judge the call by its return code
  // and not by the changed count.
  HRESULT get_NumCerts(int32_t* n) override {
    *n = 5;
    return result;
  }
  // Nulls the out pointer even when the result is S_OK. That makes "success without a certificate"
  // possible, a case the wrapper test relies on.
  HRESULT get_Cert(int32_t, IKsCert** cert) override {
    *cert = nullptr;
    return result;
  }
  HRESULT get_CertHash(int32_t, byte*, uint32_t, uint32_t*) override { return result; }
  HRESULT get_Factory(IUnknown**) override { return result; }
  // Public and changeable, so one object can answer S_FALSE, S_OK and E_FAIL in turn within a
  // test.
  HRESULT result = S_OK;
};

class ChainTest : public hs::testing::RootTest {
 protected:
  // Each test runs inside its own temporary directory, where the relative directories "root" and
  // "ca" act as the certificate stores. A store file is named by the certificate's thumbprint plus
  // ".cer". The old working directory has to be saved before the change, or TearDown could not
  // return to it.
  void SetUp() override {
    FixtureDir();
    previous_ = fs::current_path();
    fs::current_path(root.dir());
    fs::create_directory("root");
    fs::create_directory("ca");
    fs::copy_file(FixturePath("root.der"), "root/" + OpensslThumbprint("root") + ".cer");
    fs::copy_file(FixturePath("inter.der"), "ca/" + OpensslThumbprint("inter") + ".cer");
  }
  // The working directory belongs to the whole process, so without this step the next test would
  // start in this test's directory.
  void TearDown() override { fs::current_path(previous_); }

  // The default location gives an engine that finds the "root" and "ca" stores. A null location
  // gives one without stores, to which a test can add its own before the first validation is
  // created.
  dcfComPtr<IKsCertChainEngine> Engine(const pincChar* location = u"Current User") {
    dcfComPtr<IKsCertChainEngine> engine;
    EXPECT_EQ(lib->CreateCertChainEngine(location, &engine), S_OK);
    return engine;
  }

  // Builds a chain of an end certificate and extras; the out trust and count of the chain.
  HRESULT Build(const dcfComPtr<IKsCertChainEngine>& engine, const std::vector<unsigned char>& end,
                const std::vector<std::vector<unsigned char>>& extras, int32_t usage,
                dcfComPtr<IKsCertChain>& chain) {
    // The validation is local and is released when Build returns, so the chain handed out has to
    // work without the caller holding it.
    dcfComPtr<IKsCertChainValidation> validation;
    EXPECT_EQ(engine->CreateValidation(&validation), S_OK);
    int16_t flag = 0;
    // An empty vector means that no end certificate is set at all, which is how a test asks for a
    // chain without one.
    if (!end.empty()) {
      EXPECT_EQ(validation->SetEndCert(end.data(), static_cast<uint32_t>(end.size()), &flag), S_OK);
      // The flag is a COM boolean, where true is -1 and not 1.
      EXPECT_EQ(flag, -1);
    }
    for (const auto& e : extras) {
      EXPECT_EQ(validation->AddCert(e.data(), static_cast<uint32_t>(e.size()), &flag), S_OK);
      EXPECT_EQ(flag, -1);
    }
    // The code is returned unchecked because S_FALSE with no chain is the expected answer in some
    // tests.
    return validation->CreateChain(usage, &chain);
  }

  dcfComPtr<IKsCertLib> lib = NewLibrary();
  fs::path previous_;
};

TEST_F(ChainTest, TrustStatusForEachKindOfChain) {
  std::vector<unsigned char> tampered = Der("server");
  // An XOR with a nonzero value always changes the byte. The signature is the last field of a DER
  // certificate, so this leaves the lengths and the signed part intact and only the signature
  // check fails.
  tampered[tampered.size() - 5] ^= 0x5A;  // inside the signature value
  struct {
    const char* name;
    std::vector<unsigned char> end;
    std::vector<std::vector<unsigned char>> extras;
    // Whether the "ca" directory holds the intermediate while the row runs.
    bool withCa;
    // In these rows 0 asks for server use, 1 for client use and 2 for either.
    int32_t usage;
    uint32_t trust;
    // Length of the chain including the end certificate: 3 for end, intermediate and root, 1 where
    // building stops at the end certificate.
    int32_t count;
    // Text that must occur somewhere in the output. A leading line break ties it to the start of a
    // line.
    const char* text;
  } cases[] = {
      {"good server", Der("server"), {}, true, 0, 0, 3, "\nResult: X509_V_OK\n"},
      {"good any", Der("server"), {}, true, 2, 0, 3, "\nResult: X509_V_OK\n"},
      {"good client", Der("client"), {}, true, 1, 0, 3, "\nResult: X509_V_OK\n"},
      {"server used as client",
       Der("server"),
       {},
       true,
       1,
       KS_CERT_TRUST_BAD_USAGE,
       3,
       "\nError: X509_V_ERR_INVALID_PURPOSE\n"},
      {"client-only used as server",
       Der("clientonly"),
       {},
       true,
       0,
       KS_CERT_TRUST_BAD_USAGE,
       3,
       "\nError: X509_V_ERR_INVALID_PURPOSE\n"},
      {"missing intermediate supplied",
       Der("server"),
       {Der("inter")},
       false,
       0,
       0,
       3,
       "\nResult: X509_V_OK\n"},
      {"peer's own root is culled",
       Der("server"),
       {Der("inter"), Der("root")},
       false,
       0,
       0,
       3,
       "skipping self-signed cert in chain\n"},
      {"missing intermediate",
       Der("server"),
       {},
       false,
       0,
       KS_CERT_TRUST_UNTRUSTED_ROOT,
       1,
       "\nError: X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY\n"},
      {"expired",
       Der("expired"),
       {},
       true,
       0,
       KS_CERT_TRUST_EXPIRED,
       3,
       "\nError: X509_V_ERR_CERT_HAS_EXPIRED\n"},
      {"not yet valid",
       Der("future"),
       {},
       true,
       0,
       KS_CERT_TRUST_NOT_YET_VALID,
       3,
       "\nError: X509_V_ERR_CERT_NOT_YET_VALID\n"},
      {"expired intermediate",
       Der("underexpired"),
       {Der("interexpired")},
       true,
       0,
       KS_CERT_TRUST_EXPIRED,
       3,
       "\nError: X509_V_ERR_CERT_HAS_EXPIRED\n"},
      {"untrusted root sent along",
       Der("server2"),
       {Der("root2")},
       true,
       0,
       KS_CERT_TRUST_UNTRUSTED_ROOT,
       1,
       "\nError: X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY\n"},
      {"expired intermediate without a ca store",
       Der("underexpired"),
       {Der("interexpired")},
       false,
       0,
       KS_CERT_TRUST_EXPIRED,
       3,
       "\nError: X509_V_ERR_CERT_HAS_EXPIRED\n"},
      {"self-signed server",
       Der("selfserver"),
       {},
       true,
       0,
       KS_CERT_TRUST_BAD_SIGNATURE,
       1,
       "\nError: X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT\n"},
      {"broken signature",
       tampered,
       {},
       true,
       0,
       KS_CERT_TRUST_BAD_SIGNATURE,
       3,
       "\nError: X509_V_ERR_CERT_SIGNATURE_FAILURE\n"},
  };
  // The rows share one directory and run in order, so each must first bring "ca" into the state it
  // needs, whatever the row before it left.
  for (const auto& c : cases) {
    if (!c.withCa) fs::remove_all("ca");
    // Recreates the store after a row that removed it. For example, "expired" needs the
    // intermediate again after "missing intermediate" ran without it.
    if (c.withCa && !fs::exists("ca")) {
      fs::create_directory("ca");
      fs::copy_file(FixturePath("inter.der"), "ca/" + OpensslThumbprint("inter") + ".cer");
    }
    testing::internal::CaptureStdout();
    // An engine is configured only once, so every row takes a new one to pick up the present state
    // of the directories.
    dcfComPtr<IKsCertChainEngine> engine = Engine();
    dcfComPtr<IKsCertChain> chain;
    HRESULT hr = Build(engine, c.end, c.extras, c.usage, chain);
    // These starting values stay in place if no chain was made. The count of -1 occurs in no row,
    // so a missing chain also shows up in the comparisons below.
    uint32_t trust = 0xFFFF;
    int32_t count = -1;
    if (!chain.IsNull()) {
      EXPECT_EQ(chain->get_Trust(&trust), S_OK) << c.name;
      EXPECT_EQ(chain->get_NumCerts(&count), S_OK);
    }
    // The capture ends before the main comparisons, so their failure reports reach the real output
    // and can quote the captured text.
    std::string out = Captured();
    EXPECT_EQ(hr, S_OK) << c.name;
    EXPECT_EQ(trust, c.trust) << c.name << "\n" << out;
    EXPECT_EQ(count, c.count) << c.name;
    EXPECT_NE(out.find(c.text), std::string::npos) << c.name << "\n" << out;
  }
}

TEST_F(ChainTest, ChainWithoutEndCertificateOrIssuerStore) {
  testing::internal::CaptureStdout();
  dcfComPtr<IKsCertChain> chain;
  // A missing end certificate is no failure of CreateChain: it answers S_OK with a chain of zero
  // certificates, and the problem shows only in the trust value.
  EXPECT_EQ(Build(Engine(), {}, {}, 0, chain), S_OK);
  uint32_t trust = 0;
  int32_t count = -1;
  ASSERT_FALSE(chain.IsNull());
  EXPECT_EQ(chain->get_NumCerts(&count), S_OK);
  EXPECT_EQ(count, 0);
  std::string before = Captured();
  // OpenSSL's X509_verify_cert gives 1 for a verified chain and 0 for a rejected one; a negative
  // value means that it could not verify at all, as here with no certificate to check.
  EXPECT_NE(before.find("return from X509_verify_cert is -1"), std::string::npos);
  // A second capture around get_Trust alone shows that it prints nothing, as the verification
  // output already came while the chain was being created.
  testing::internal::CaptureStdout();
  EXPECT_EQ(chain->get_Trust(&trust), S_OK);
  EXPECT_EQ(Captured(), "");
  EXPECT_EQ(trust, KS_CERT_TRUST_UNTRUSTED_ROOT);

  // A usage outside 0 to 2 and an engine without stores give no chain.
  testing::internal::CaptureStdout();
  dcfComPtr<IKsCertChain> none;
  EXPECT_EQ(Build(Engine(), Der("server"), {}, 3, none), S_FALSE);
  EXPECT_TRUE(none.IsNull());
  EXPECT_EQ(Build(Engine(nullptr), Der("server"), {}, 0, none), S_FALSE);
  EXPECT_TRUE(none.IsNull());
  // Only ends the capture; the text itself is not checked.
  Captured();
}

TEST_F(ChainTest, EngineConfiguresOnceAndRefusesLaterStores) {
  dcfComPtr<IKsCertChainEngine> engine = Engine();
  dcfComPtr<IKsCertChainValidation> a;
  dcfComPtr<IKsCertChainValidation> b;
  // The capture starts after the engine exists, so the expected text proves that the configuring
  // happens in the first CreateValidation. The second call adds nothing to it.
  testing::internal::CaptureStdout();
  EXPECT_EQ(engine->CreateValidation(&a), S_OK);
  EXPECT_EQ(engine->CreateValidation(&b), S_OK);
  EXPECT_EQ(Captured(), "Engine creation lock\nCreating engine\n");
  EXPECT_EQ(engine->CreateValidation(nullptr), E_POINTER);
  // Starts at 1 so that the 0 checked below must have been written by AddCert.
  int16_t flag = 1;
  EXPECT_EQ(a->AddCert(nullptr, 0, &flag), S_FALSE);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(a->SetEndCert(nullptr, 0, &flag), S_FALSE);
  EXPECT_EQ(a->SetEndCert(nullptr, 0, nullptr), E_POINTER);
  IUnknown* factory = nullptr;
  EXPECT_EQ(a->get_Factory(&factory), S_OK);
  EXPECT_NE(factory, nullptr);
  // get_Factory fills a raw pointer with a reference that the caller owns and has to release.
  factory->Release();

  // CreateValidation has already configured the engine, so handing it a store now must stop the
  // process. EXPECT_DEATH matches only the child's standard error, hence the redirection of
  // standard output inside the statement.
  dcfComPtr<IKsCertStore> root;
  ASSERT_EQ(lib->OpenCertStore(u"Root", 0, nullptr, &root), S_OK);
  // The assertion prints to the standard output.
  EXPECT_DEATH(
      {
        dup2(2, 1);
        engine->put_RootStore(root.Get());
      },
      "!_bConfigured");
}

TEST_F(ChainTest, RootStoreSetAfterIntermediateDropsItsCertificates) {
  // Without a location the engine has no stores and is not yet configured, so both may still be
  // put by hand.
  dcfComPtr<IKsCertChainEngine> engine = Engine(nullptr);
  dcfComPtr<IKsCertStore> root;
  dcfComPtr<IKsCertStore> ca;
  ASSERT_EQ(lib->OpenCertStore(u"root", 0, nullptr, &root), S_OK);
  ASSERT_EQ(lib->OpenCertStore(u"ca", 0, nullptr, &ca), S_OK);
  // The order is the point of the test: putting the root store afterwards discards what the
  // intermediate store added. A caller who needs both must put the root store first.
  EXPECT_EQ(engine->put_IntermediateStore(ca.Get()), S_OK);
  EXPECT_EQ(engine->put_RootStore(root.Get()), S_OK);
  testing::internal::CaptureStdout();
  dcfComPtr<IKsCertChain> chain;
  ASSERT_EQ(Build(engine, Der("server"), {}, 0, chain), S_OK);
  uint32_t trust = 0;
  EXPECT_EQ(chain->get_Trust(&trust), S_OK);
  Captured();
  EXPECT_EQ(trust, KS_CERT_TRUST_UNTRUSTED_ROOT);  // the intermediate is gone

  // A null root store leaves no issuer store at all.
  dcfComPtr<IKsCertChainEngine> bare = Engine(nullptr);
  EXPECT_EQ(bare->put_IntermediateStore(ca.Get()), S_OK);
  // A null root is accepted with S_OK, yet it also takes away the intermediates put before it.
  // CreateChain then answers S_FALSE, as for an engine that never had a store.
  EXPECT_EQ(bare->put_RootStore(nullptr), S_OK);
  testing::internal::CaptureStdout();
  EXPECT_EQ(Build(bare, Der("server"), {}, 0, chain), S_FALSE);
  Captured();
}

TEST_F(ChainTest, ElementsBorrowTheChainsCertificates) {
  testing::internal::CaptureStdout();
  dcfComPtr<IKsCertChain> chain;
  ASSERT_EQ(Build(Engine(), Der("server"), {}, 0, chain), S_OK);
  Captured();
  // Index 0 is the end certificate, and each following index is the issuer of the one before, up
  // to the root.
  const char* names[] = {"server", "inter", "root"};
  std::vector<dcfComPtr<IKsCert>> elements;
  for (int32_t i = 0; i < 3; ++i) {
    dcfComPtr<IKsCert> element;
    ASSERT_EQ(chain->get_Cert(i, &element), S_OK);
    EXPECT_EQ(HashOf(element), OpensslThumbprint(names[i]));
    byte hash[20];
    uint32_t length = 0;
    EXPECT_EQ(chain->get_CertHash(i, hash, sizeof(hash), &length), S_OK);
    EXPECT_EQ(Hex(hash, 20), OpensslThumbprint(names[i]));
    // Kept beyond the loop so that the elements can be used after the chain has been given up.
    elements.push_back(element);
  }
  byte small[10];
  // The fill pattern makes the two outcomes below distinguishable: a buffer left alone still
  // begins with 0xAA, a cleared one holds zeros.
  memset(small, 0xAA, sizeof(small));
  uint32_t length = 0;
  // With room for 10 bytes and a hash of 20, the call still answers S_OK, reports 20 and leaves
  // the buffer alone. A caller must therefore compare the length with its capacity before using
  // the bytes.
  EXPECT_EQ(chain->get_CertHash(0, small, sizeof(small), &length), S_OK);
  EXPECT_EQ(length, 20u);
  EXPECT_EQ(small[0], 0xAA);
  // Index 3 is one past the last of three certificates. Unlike the short buffer, a bad index gives
  // S_FALSE and clears the buffer.
  EXPECT_EQ(chain->get_CertHash(3, small, sizeof(small), &length), S_FALSE);
  for (byte b : small) EXPECT_EQ(b, 0);
  dcfComPtr<IKsCert> none;
  EXPECT_EQ(chain->get_Cert(-1, &none), S_FALSE);
  EXPECT_EQ(chain->get_Cert(3, &none), S_FALSE);
  EXPECT_TRUE(none.IsNull());
  EXPECT_FALSE(ksCertUtility::get_Cert(chain, 3, none));
  EXPECT_EQ(static_cast<CKsCertChain*>(chain.Get())->View(), E_NOTIMPL);
  void* out = nullptr;
  EXPECT_EQ(chain->get_CertTrust(0, &out), E_NOTIMPL);

  // An element differs from a store's certificate only where it has no store, key or number.
  dcfComPtr<IKsCert> element = elements[0];
  int32_t value = 0;
  EXPECT_EQ(element->get_FieldNumber(2, &value), E_NOTIMPL);
  int16_t has = 1;
  EXPECT_EQ(element->get_HasPrivateKey(&has), S_OK);
  EXPECT_EQ(has, 0);
  // A made-up non-null value that is never dereferenced; it shows that get_Store itself writes the
  // null while answering S_OK.
  IKsCertStore* store = reinterpret_cast<IKsCertStore*>(1);
  EXPECT_EQ(element->get_Store(&store), S_OK);
  EXPECT_EQ(store, nullptr);
  int32_t size = 0;
  EXPECT_EQ(element->get_FieldBlob(7, nullptr, 0, &size), E_POINTER);
  pincChar* text = nullptr;
  EXPECT_EQ(element->get_Field(14, &text), S_OK);
  EXPECT_EQ(Narrow(text), "server.example");
  // The string from get_Field belongs to the caller and is given back with pincFreeString.
  pincFreeString(text);
  byte sig[128];
  int16_t done = 0;
  int32_t sigLength = 0;
  testing::internal::CaptureStdout();
  EXPECT_EQ(element->ApplyTransform(0, sig, 36, sig, sizeof(sig), &sigLength, &done), S_FALSE);
  EXPECT_NE(Captured().find("does not contain private key"), std::string::npos);

  // The chain goes first; its elements stay usable.
  chain.Attach(nullptr);
  // The test no longer holds the chain, so the elements must keep alive whatever they read.
  // Hashing the root and exporting the intermediate both exercise that.
  EXPECT_EQ(HashOf(elements[2]), OpensslThumbprint("root"));
  std::vector<unsigned char> der(2048);
  EXPECT_EQ(elements[1]->ExportCert(1, nullptr, 0, der.data(), 2048, &size), S_OK);
  // Cuts the 2048-byte buffer to the size reported, because comparing vectors also compares their
  // lengths.
  der.resize(static_cast<size_t>(size));
  EXPECT_TRUE(der == Der("inter"));
}

TEST_F(ChainTest, WrappersRaiseForFailuresAndGrowTheExport) {
  dcfComPtr<IKsCertChainEngine> engine = Engine();
  dcfComPtr<IKsCertChainValidation> validation;
  ASSERT_TRUE(ksCertChainEngine::CreateValidation(engine, validation));
  dcfComPtr<IKsCert> cert = LoadCert(lib, "server");
  // The DER is longer than the first 256 bytes the wrapper tries.
  ASSERT_GT(Der("server").size(), 256u);
  EXPECT_TRUE(ksCertChainValidation::SetEndCert(validation, cert));
  dcfPrimitiveArray<byte> der;
  EXPECT_TRUE(ksCertUtility::ExportCert(cert, nullptr, 0, der, KS_CERT_EXPORT_FORMAT_DER));
  // The array ends at the exact DER length, not at the capacity it was grown to.
  EXPECT_EQ(der.GetLength(), Der("server").size());
  // A callee answering 1 gives false without an exception.
  EXPECT_FALSE(ksCertUtility::ExportCert(cert, nullptr, 0, der, 7));
  // A refused export empties the array, so the DER from the earlier success cannot be mistaken for
  // a result.
  EXPECT_EQ(der.GetLength(), 0u);

  // A failing code arrives as an exception carrying it; 1 is a plain false.
  dcfComPtr<CComObject<FakeArray>> fake;
  dcfCreateInstance<FakeArray>(fake);
  // Both pointers refer to one object: the wrappers take the interface, while the concrete pointer
  // lets the test change the result between calls.
  dcfComPtr<IKsCertArray> array(static_cast<IKsCertArray*>(fake.Get()));
  int32_t count = 0;
  fake->result = S_FALSE;
  EXPECT_FALSE(ksCertUtility::get_NumCerts(array, count));
  dcfComPtr<IKsCert> element;
  EXPECT_FALSE(ksCertUtility::get_Cert(array, 0, element));
  // The wrapper has to look at the pointer as well as the code, since S_OK alone does not mean
  // that a certificate arrived.
  fake->result = S_OK;  // success without a certificate
  EXPECT_FALSE(ksCertUtility::get_Cert(array, 0, element));
  fake->result = E_FAIL;
  try {
    ksCertUtility::get_NumCerts(array, count);
    ADD_FAILURE() << "no exception";
  } catch (dcfRunTimeException& e) {
    EXPECT_EQ(e.GetHResult(), E_FAIL);
    EXPECT_STREQ(e.GetFile(0), "ksSupp/inc/ksCertUtility");
    EXPECT_STREQ(e.GetMessage(0),
                 "error return from get_NumCerts call in certificate utility object");
  }
}

TEST_F(ChainTest, CertificateExportsItsChainOnce) {
  fs::create_directory("my");
  // The certificate and its .pfx share the thumbprint as their base name. The private key expected
  // in the export below comes with this pair.
  std::string base = "my/" + OpensslThumbprint("client");
  fs::copy_file(FixturePath("client.der"), base + ".cer");
  fs::copy_file(FixturePath("client_legacy.pfx"), base + ".pfx");
  dcfComPtr<IKsCertStore> my;
  ASSERT_EQ(lib->OpenCertStore(u"my", 0, nullptr, &my), S_OK);
  std::string hex = OpensslThumbprint("client");
  std::vector<byte> hash;
  // Turns 40 hex digits into 20 bytes, two at a time: "3f" would become 0x3F.
  for (size_t i = 0; i < 40; i += 2)
    hash.push_back(static_cast<byte>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  dcfComPtr<IKsCert> cert;
  testing::internal::CaptureStdout();
  ASSERT_EQ(my->GetCertByHash(hash.data(), 20, &cert), S_OK);

  // A size query: the capacity is passed as 0, and the one-byte array only supplies a non-null
  // address. The call answers S_OK and reports the size to allocate for the real export.
  byte probe[1];
  int32_t size = 0;
  EXPECT_EQ(cert->ExportCertChain(0, "export", -1, probe, 0, &size), S_OK);
  std::string out = Captured();
  EXPECT_NE(out.find("cert chain with trust '0x00' is '3' certs long including end cert"),
            std::string::npos)
      << out;
  ASSERT_GT(size, 0);
  std::vector<byte> blob(static_cast<size_t>(size));
  testing::internal::CaptureStdout();
  ASSERT_EQ(cert->ExportCertChain(0, "export", -1, blob.data(), static_cast<uint32_t>(blob.size()),
                                  &size),
            S_OK);
  EXPECT_EQ(Captured().find("Engine creation lock"), std::string::npos);  // built once
  WriteFile("chain.p12", blob);
  // The -nodes option leaves the key unencrypted in the output, which gives the plain "BEGIN
  // PRIVATE KEY" heading searched for below. The -info option prints the bag headings that are
  // counted.
  std::string info = RunOpenssl(
      {"pkcs12", "-in", "chain.p12", "-passin", "pass:export", "-nodes", "-legacy", "-info"});
  size_t bags = 0;
  // Each search resumes one character after the last match, so every heading counts once. Three
  // are expected: client, intermediate and root.
  for (size_t at = info.find("Certificate bag"); at != std::string::npos;
       at = info.find("Certificate bag", at + 1)) {
    ++bags;
  }
  EXPECT_EQ(bags, 3u);
  EXPECT_NE(info.find("CAFriendlyNameXXX"), std::string::npos);
  EXPECT_NE(info.find("BEGIN PRIVATE KEY"), std::string::npos);
  EXPECT_NE(info.find("CN = Test Root"), std::string::npos);

  testing::internal::CaptureStderr();
  EXPECT_EQ(
      cert->ExportCertChain(1, nullptr, 0, blob.data(), static_cast<uint32_t>(blob.size()), &size),
      S_FALSE);
  fflush(stderr);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("only pkcs12 format is presently supported for cert chain export"),
            std::string::npos);
  // Searching from position 1 passes over a "HANDLED " at the very start, so the check fails only
  // if another one follows, that is, if the error is reported more than once.
  EXPECT_EQ(err.find("HANDLED ", 1), std::string::npos);
}

TEST_F(ChainTest, AChainOfTheEndCertificateAloneExportsOneBag) {
  // Without the "root" and "ca" directories the chain stops at the certificate itself.
  fs::remove_all("root");
  fs::remove_all("ca");
  dcfComPtr<IKsCert> cert = LoadCert(lib, "server");
  // A fixed buffer is used here instead of a size query; the S_OK below requires the whole export
  // to fit in it.
  std::vector<byte> blob(4096);
  int32_t size = 0;
  testing::internal::CaptureStdout();
  ASSERT_EQ(
      cert->ExportCertChain(0, nullptr, 0, blob.data(), static_cast<uint32_t>(blob.size()), &size),
      S_OK);
  EXPECT_NE(Captured().find("is '1' certs long including end cert"), std::string::npos);
  // Without this cut the unused rest of the 4096 bytes would be written to the file after the
  // PKCS#12 data.
  blob.resize(static_cast<size_t>(size));
  WriteFile("alone.p12", blob);
  // The export was made with a null password, and openssl opens it with an empty one.
  std::string info =
      RunOpenssl({"pkcs12", "-in", "alone.p12", "-passin", "pass:", "-nokeys", "-legacy", "-info"});
  // First and last match at the same place means at most one bag. The two searches would also
  // agree if there were none, so the next check is needed to make it exactly one.
  EXPECT_EQ(info.find("Certificate bag"), info.rfind("Certificate bag"));
  EXPECT_NE(info.find("Certificate bag"), std::string::npos);
  // That name marks the issuers' bags in a longer export, so it must be absent when the end
  // certificate stands alone.
  EXPECT_EQ(info.find("CAFriendlyNameXXX"), std::string::npos);
}

}  // namespace
