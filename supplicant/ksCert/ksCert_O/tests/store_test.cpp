// Directory and memory stores, their enumeration and the library's store and engine opening.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "../KsCert.h"
#include "../KsCertStore.h"
#include "hs/testing/temp_root.h"
#include "ksCertUtility.h"
#include "support/cert_fixtures.h"

using namespace kscert_test;
namespace fs = std::filesystem;

namespace {

std::string Captured() {
  fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

// Turns two hex digits into one byte, so "3fa0" gives 0x3f, 0xa0. The lookups take these binary
// bytes, while file names and messages use the hex text.
std::vector<byte> HashBytes(const std::string& name) {
  std::string hex = OpensslThumbprint(name);
  std::vector<byte> out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<byte>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return out;
}

// Every case runs in its own working directory, where the stores live.
class StoreTest : public hs::testing::RootTest {
 protected:
  // Directory stores are opened relative to the working directory, for example "./root", so
  // switching to the test's own root decides which files a store sees.
  void SetUp() override {
    FixtureDir();
    previous_ = fs::current_path();
    fs::current_path(root.dir());
  }
  // The working directory belongs to the whole process, so it has to be put back for the tests
  // that follow.
  void TearDown() override { fs::current_path(previous_); }

  // Opening is expected to succeed for any name, since unknown names and missing directories give
  // a usable store too.
  dcfComPtr<IKsCertStore> Open(const pincChar* name) {
    dcfComPtr<IKsCertStore> store;
    EXPECT_EQ(lib->OpenCertStore(name, 0, nullptr, &store), S_OK);
    EXPECT_FALSE(store.IsNull());
    return store;
  }
  // Returns the added flag: -1 when the certificate was stored or was there already, 0 when it
  // could not be written. The call returns S_OK in both cases, so the flag has to be checked. It
  // starts as 1, which is neither value.
  int16_t Add(const dcfComPtr<IKsCertStore>& store, const std::string& name) {
    std::vector<unsigned char> der = Der(name);
    int16_t added = 1;
    EXPECT_EQ(store->AddEncodedCert(der.data(), static_cast<uint32_t>(der.size()),
                                    KS_CERT_EXPORT_FORMAT_DER, &added),
              S_OK);
    return added;
  }
  // Takes a new enumeration on every call, because an array is a snapshot and does not see later
  // additions.
  int32_t Count(const dcfComPtr<IKsCertStore>& store) {
    dcfComPtr<IKsCertArray> array;
    EXPECT_EQ(store->get_Enumeration(&array), S_OK);
    int32_t n = -1;
    EXPECT_EQ(array->get_NumCerts(&n), S_OK);
    return n;
  }
  void Copy(const std::string& fixture, const std::string& to) {
    fs::copy_file(FixturePath(fixture), to, fs::copy_options::overwrite_existing);
  }

  dcfComPtr<IKsCertLib> lib = NewLibrary();
  fs::path previous_;
};

TEST_F(StoreTest, AddWritesTheDerFileNamedByThumbprintOnce) {
  // The directory has to exist before anything is added, as the store does not create it.
  fs::create_directory("root");
  // Store names match in any case, while the directory on disk is lower case: "rOOt", "Root" and
  // "root" all lead to root/.
  dcfComPtr<IKsCertStore> store = Open(u"rOOt");
  EXPECT_EQ(Add(store, "root"), -1);
  std::string file = "root/" + OpensslThumbprint("root") + ".cer";
  ASSERT_TRUE(fs::exists(file));
  EXPECT_TRUE(ReadFile(file) == Der("root"));
  // The file must be readable by other users, not just by the one who added it.
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::others_read, fs::perms::others_read);
  int files = 0;
  for (auto& e : fs::directory_iterator("root")) {
    (void)e;
    ++files;
  }
  EXPECT_EQ(files, 1);  // no temporary left behind

  testing::internal::CaptureStdout();
  // The second add finds the thumbprint in the index. It reports -1 like the first, and the
  // message tells the two apart.
  EXPECT_EQ(Add(store, "root"), -1);
  EXPECT_NE(Captured().find("cert '" + OpensslThumbprint("root") + "' already in store"),
            std::string::npos);

  // A new store object reads what the first one wrote.
  EXPECT_EQ(Count(Open(u"Root")), 1);
}

TEST_F(StoreTest, OtherNamesAreMemoryStoresThatWriteNothing) {
  fs::create_directory("my");
  // A missing name, an empty one and an unknown one all give memory stores. "Myself" shows that
  // the whole name has to match, not just its beginning "my". The stores are separate, so each
  // pass starts at 0 again.
  for (const pincChar* name : {static_cast<const pincChar*>(nullptr), u"", u"other", u"Myself"}) {
    dcfComPtr<IKsCertStore> store = Open(name);
    EXPECT_EQ(Count(store), 0);
    EXPECT_EQ(Add(store, "server"), -1);
    EXPECT_EQ(Count(store), 1);
  }
  EXPECT_TRUE(fs::is_empty("my"));
  EXPECT_EQ(Count(Open(u"CA")), 0);  // no directory "ca": an empty store
}

TEST_F(StoreTest, OpenSkipsBadFilesAndDuplicatesAndIgnoresOtherNames) {
  fs::create_directory("ca");
  // Of the nine entries made here, two certificates remain: inter, whose second copy is a
  // duplicate, and server, whose file name is no thumbprint. A bare ".cer", the upper-case ".CER"
  // and ".der" are not picked up, and lost+found is a directory.
  Copy("inter.der", "ca/" + OpensslThumbprint("inter") + ".cer");
  Copy("inter.der", "ca/copy-of-inter.cer");
  Copy("server.der", "ca/a-server.cer");
  Copy("root.der", "ca/.cer");
  Copy("root.der", "ca/ROOT.CER");
  Copy("root.der", "ca/root.der");
  // The header announces three content bytes but two follow, so this cannot be parsed. The store
  // reports it, skips it and still opens.
  WriteFile("ca/junk.cer", {0x30, 0x03, 0x01, 0x02});
  WriteFile("ca/empty.cer", {});
  fs::create_directory("ca/lost+found");

  testing::internal::CaptureStdout();
  dcfComPtr<IKsCertStore> store = Open(u"CA");
  std::string out = Captured();
  EXPECT_NE(out.find("'./ca/junk.cer' holds no DER certificate, skipped"), std::string::npos);
  EXPECT_NE(out.find("already in store"), std::string::npos);
  EXPECT_EQ(Count(store), 2);

  // The enumeration lists ascending thumbprints.
  dcfComPtr<IKsCertArray> array;
  ASSERT_EQ(store->get_Enumeration(&array), S_OK);
  std::vector<std::string> expected = {OpensslThumbprint("inter"), OpensslThumbprint("server")};
  // The thumbprints decide the order, not the fixture names, so the expected list has to be sorted
  // as well.
  std::sort(expected.begin(), expected.end());
  for (int32_t i = 0; i < 2; ++i) {
    byte hash[20];
    uint32_t length = 0;
    EXPECT_EQ(array->get_CertHash(i, hash, sizeof(hash), &length), S_OK);
    EXPECT_EQ(length, 20u);
    EXPECT_EQ(Hex(hash, 20), expected[static_cast<size_t>(i)]);
    dcfComPtr<IKsCert> cert;
    EXPECT_EQ(array->get_Cert(i, &cert), S_OK);
    byte again[20];
    int32_t size = 0;
    ASSERT_FALSE(cert.IsNull());
    EXPECT_EQ(cert->get_Hash(again, 20, &size), S_OK);
    // The hash from the array and the one from the certificate must agree, so both calls use the
    // same order for index i.
    EXPECT_EQ(Hex(again, 20), expected[static_cast<size_t>(i)]);
  }
  byte small[10];
  memset(small, 0xAA, sizeof(small));
  uint32_t length = 0;
  // A buffer that is too small is not an error: the call returns S_OK with the needed length 20
  // and leaves the buffer alone, as the 0xAA shows. Callers have to compare the length with their
  // capacity.
  EXPECT_EQ(array->get_CertHash(0, small, sizeof(small), &length), S_OK);
  EXPECT_EQ(length, 20u);
  EXPECT_EQ(small[0], 0xAA);
  testing::internal::CaptureStdout();
  // A bad index, in contrast, returns S_FALSE and clears the whole buffer to zero.
  EXPECT_EQ(array->get_CertHash(-1, small, sizeof(small), &length), S_FALSE);
  EXPECT_NE(Captured().find("array index out of bounds"), std::string::npos);
  for (byte b : small) EXPECT_EQ(b, 0);
  EXPECT_EQ(array->get_CertHash(0, nullptr, 10, &length), E_POINTER);
  dcfComPtr<IKsCert> none;
  // With two certificates, index 2 is the first one out of range.
  EXPECT_EQ(array->get_Cert(2, &none), S_FALSE);
  EXPECT_TRUE(none.IsNull());
  EXPECT_EQ(array->get_Cert(0, nullptr), E_POINTER);
  IUnknown* factory = nullptr;
  EXPECT_EQ(array->get_Factory(&factory), S_OK);
  // The array's factory is the store that made it. The pointer comes with a reference of its own,
  // which the Release() below gives back.
  EXPECT_EQ(factory, static_cast<IUnknown*>(store.Get()));
  factory->Release();

  // Added later: not in the old snapshot.
  Add(store, "root");
  int32_t n = 0;
  EXPECT_EQ(array->get_NumCerts(&n), S_OK);
  EXPECT_EQ(n, 2);
  // A new enumeration sees the added certificate, while the old array stays at 2.
  EXPECT_EQ(Count(store), 3);
}

TEST_F(StoreTest, DirectoryLookupByThumbprintTakesThePairedKey) {
  fs::create_directory("my");
  // The key is found by its file name: the .pfx has the same thumbprint stem as the .cer next to
  // it.
  std::string base = "my/" + OpensslThumbprint("client");
  Copy("client.der", base + ".cer");
  Copy("client_legacy.pfx", base + ".pfx");
  // Not named by its thumbprint and without a .pfx beside it: it can still be found by hash, but
  // has no private key.
  Copy("server.der", "my/server.cer");
  WriteFile("my/broken.cer", {1, 2, 3});
  dcfComPtr<IKsCertStore> store = Open(u"My");

  std::vector<byte> hash = HashBytes("client");
  dcfComPtr<IKsCert> cert;
  testing::internal::CaptureStdout();
  // The key message is expected from the lookup, not from opening the store, so the capture starts
  // after Open.
  ASSERT_EQ(store->GetCertByHash(hash.data(), 20, &cert), S_OK);
  EXPECT_NE(Captured().find("cert '" + OpensslThumbprint("client") + "' has private key"),
            std::string::npos);
  int16_t has = 0;
  EXPECT_EQ(cert->get_HasPrivateKey(&has), S_OK);
  // -1 is true in the COM style of boolean, so a test against 1 would fail.
  EXPECT_EQ(has, -1);

  dcfComPtr<IKsCert> server;
  std::vector<byte> serverHash = HashBytes("server");
  ASSERT_EQ(store->GetCertByHash(serverHash.data(), 20, &server), S_OK);
  EXPECT_EQ(server->get_HasPrivateKey(&has), S_OK);
  EXPECT_EQ(has, 0);

  // Exactly 20 bytes: a prefix or a longer key finds nothing.
  std::vector<byte> longer = hash;
  // The 21-byte case needs a buffer that really has 21 bytes, or the lookup could read past the
  // end of the hash.
  longer.push_back(0);
  for (int32_t n : {0, 19, 21}) {
    dcfComPtr<IKsCert> none;
    EXPECT_EQ(store->GetCertByHash(n == 21 ? longer.data() : hash.data(), n, &none), S_FALSE);
    EXPECT_TRUE(none.IsNull());
  }
  std::vector<byte> absent = HashBytes("root");
  EXPECT_EQ(store->GetCertByHash(absent.data(), 20, &cert), S_FALSE);
  // cert held the client certificate until this lookup, so a miss must not leave the earlier
  // result behind.
  EXPECT_TRUE(cert.IsNull());
  EXPECT_EQ(store->GetCertByHash(absent.data(), 20, nullptr), E_POINTER);

  // The store hands its provider to the certificates it makes.
  auto provider = NewProvider("pomz");
  // The public interface does not offer the provider setter, so the pointer is cast down to the
  // concrete class. These casts are unchecked and rely on the library making CKsCertStore objects.
  IKsCertSecurityInstrumentation* instrumentation =
      static_cast<CKsCertStore*>(static_cast<IKsCert_OStorePrivate*>(store.Get()));
  EXPECT_EQ(instrumentation->put_SecurityProvider(provider.Get()), S_OK);
  // The lookup is repeated after the provider is set, so this certificate is made with the
  // provider in place.
  ASSERT_EQ(store->GetCertByHash(hash.data(), 20, &cert), S_OK);
  unsigned char digest[36] = {0};
  byte sig[256];
  int32_t length = 0;
  int16_t done = 0;
  EXPECT_EQ(cert->ApplyTransform(0, digest, 36, sig, sizeof(sig), &length, &done), S_OK);
  // One counted call shows that the transform went to the provider.
  EXPECT_EQ(provider->calls, 1);
}

TEST_F(StoreTest, MemoryLookupAndFileNames) {
  dcfComPtr<IKsCertStore> store = Open(nullptr);
  EXPECT_EQ(Add(store, "server"), -1);
  std::vector<byte> hash = HashBytes("server");
  dcfComPtr<IKsCert> cert;
  EXPECT_EQ(store->GetCertByHash(hash.data(), 20, &cert), S_OK);
  ASSERT_FALSE(cert.IsNull());
  // Memory stores also want exactly 20 bytes: the first 19 bytes of a stored hash find nothing.
  EXPECT_EQ(store->GetCertByHash(hash.data(), 19, &cert), S_FALSE);
  EXPECT_EQ(store->GetCertByHash(hash.data(), 0, &cert), S_FALSE);

  // By file names: the certificate is not taken into the store.
  dcfComPtr<IKsCertStore> empty = Open(nullptr);
  std::string cer = FixturePath("client.cer");
  std::string pfx = FixturePath("client_legacy.pfx");
  // Takes file names directly and loads the certificate with its key file, without any store
  // directory.
  EXPECT_EQ(empty->GetCertByName(cer.c_str(), pfx.c_str(), &cert), S_OK);
  EXPECT_EQ(Count(empty), 0);
  struct {
    std::string cer;
    const char* message;
  } bad[] = {
      {FixturePath("client.pem"), "Invalid cert name"},
      {"cer", "Invalid cert name"},
      {"missing.cer", "failed to open 'missing.cer' with error"},
  };
  // A sequence header of indefinite length with nothing after it. The file has a valid name and
  // opens, so the failure comes later, at the hash.
  WriteFile("junk.cer", {0x30, 0x80});
  for (const auto& b : bad) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(empty->GetCertByName(b.cer.c_str(), pfx.c_str(), &cert), S_FALSE);
    EXPECT_NE(Captured().find(b.message), std::string::npos) << b.cer;
    EXPECT_TRUE(cert.IsNull());
  }
  testing::internal::CaptureStdout();
  EXPECT_EQ(empty->GetCertByName("junk.cer", pfx.c_str(), &cert), S_FALSE);
  EXPECT_NE(Captured().find("Invalid Hash from cert junk.cer"), std::string::npos);
  testing::internal::CaptureStdout();
  // A bad key name is not fatal, unlike a bad certificate name: the certificate is returned, just
  // without its private key.
  EXPECT_EQ(empty->GetCertByName(cer.c_str(), "key.txt", &cert), S_OK);
  std::string out = Captured();
  EXPECT_NE(out.find("Invalid private key filename key.txt"), std::string::npos);
  EXPECT_NE(out.find("does not have private key"), std::string::npos);

  EXPECT_EQ(store->CheckCertFile(cer.c_str(), 0), S_OK);
  testing::internal::CaptureStdout();
  // A file that does not parse is rejected because no common name can be read from it.
  EXPECT_EQ(store->CheckCertFile("junk.cer", 0), S_FALSE);
  EXPECT_NE(Captured().find("failed to get common name"), std::string::npos);
  testing::internal::CaptureStdout();
  EXPECT_EQ(store->CheckCertFile("junk.pem", 0), S_FALSE);
  // The text is not checked here; the call just ends the capture.
  Captured();
}

TEST_F(StoreTest, AddFailuresAndLeftoverFiles) {
  dcfComPtr<IKsCertStore> store = Open(u"root");  // no directory yet
  std::vector<unsigned char> der = Der("root");
  int16_t added = 1;
  testing::internal::CaptureStdout();
  // Format 2 is refused with S_FALSE, and the flag goes from 1 to 0.
  EXPECT_EQ(store->AddEncodedCert(der.data(), static_cast<uint32_t>(der.size()), 2, &added),
            S_FALSE);
  EXPECT_NE(
      Captured().find("ERROR: only KS_CERT_EXPORT_FORMAT_DER certificate blobs are supported"),
      std::string::npos);
  EXPECT_EQ(added, 0);
  unsigned char junk[8] = {0x30, 1, 2, 3, 4, 5, 6, 7};
  testing::internal::CaptureStdout();
  // Unlike the wrong format, bytes that do not parse still return S_OK. The flag 0 and the message
  // are the signs that nothing was added.
  EXPECT_EQ(store->AddEncodedCert(junk, sizeof(junk), 1, &added), S_OK);
  EXPECT_NE(Captured().find("error creating cert from DER blob"), std::string::npos);
  EXPECT_EQ(added, 0);
  EXPECT_EQ(store->AddEncodedCert(der.data(), 10, 1, nullptr), E_POINTER);

  // The directory is missing: not written, but indexed.
  testing::internal::CaptureStdout();
  EXPECT_EQ(Add(store, "root"), 0);
  EXPECT_NE(Captured().find("error writing certificate './root/" + OpensslThumbprint("root") +
                            ".cer' to disk."),
            std::string::npos);
  // The failed write above still put the certificate in the index, so this add finds it there and
  // reports -1 although no file exists.
  EXPECT_EQ(Add(store, "root"), -1);

  // A file of that name that the store never indexed is left as it is.
  fs::create_directory("root");
  std::string file = "root/" + OpensslThumbprint("inter") + ".cer";
  WriteFile(file, {'x'});
  testing::internal::CaptureStdout();
  // The existing file counts as the certificate on its name alone, so the result is -1. Its single
  // byte is neither compared nor replaced.
  EXPECT_EQ(Add(store, "inter"), -1);
  EXPECT_NE(Captured().find("already exists... assuming they are identical"), std::string::npos);
  EXPECT_EQ(ReadFile(file).size(), 1u);
}

TEST_F(StoreTest, StoreAndEngineFactoriesAndLocations) {
  fs::create_directory("root");
  fs::create_directory("ca");
  dcfComPtr<IKsCertStore> store = Open(u"root");
  IUnknown* factory = nullptr;
  EXPECT_EQ(store->get_Factory(&factory), S_OK);
  // The library is the store's factory. Both sides are compared as IUnknown pointers, because
  // different interfaces of one object can have different addresses.
  EXPECT_EQ(factory, static_cast<IUnknown*>(lib.Get()));
  factory->Release();
  X509_STORE* handle = nullptr;
  EXPECT_EQ(static_cast<IKsCert_OStorePrivate*>(store.Get())->get_StoreHandle(&handle), S_OK);
  EXPECT_NE(handle, nullptr);
  EXPECT_EQ(store->get_Enumeration(nullptr), E_POINTER);

  struct {
    const pincChar* location;
    // Locations have to match exactly in case and length, unlike store names: "local machine" and
    // a trailing space both miss. The engine is created with S_OK even then, but its root and
    // intermediate stores are null, so callers have to check them.
    bool stores;
  } cases[] = {{u"Current User", true},
               {u"Local Machine", true},
               {u"local machine", false},
               {u"Current User ", false},
               {nullptr, false}};
  for (const auto& c : cases) {
    dcfComPtr<IKsCertChainEngine> engine;
    ASSERT_EQ(lib->CreateCertChainEngine(c.location, &engine), S_OK);
    dcfComPtr<IKsCertStore> root;
    dcfComPtr<IKsCertStore> ca;
    EXPECT_EQ(engine->get_RootStore(&root), S_OK);
    EXPECT_EQ(engine->get_IntermediateStore(&ca), S_OK);
    EXPECT_EQ(root.IsNull(), !c.stores);
    EXPECT_EQ(ca.IsNull(), !c.stores);
    if (c.stores) {
      // Stores opened by the engine name the library as their factory, not the engine.
      EXPECT_EQ(root->get_Factory(&factory), S_OK);
      EXPECT_EQ(factory, static_cast<IUnknown*>(lib.Get()));
      factory->Release();
    }
    EXPECT_EQ(engine->get_Factory(&factory), S_OK);
    EXPECT_EQ(factory, static_cast<IUnknown*>(lib.Get()));
    factory->Release();
  }
  EXPECT_EQ(lib->CreateCertChainEngine(nullptr, nullptr), E_POINTER);

  // Holders of the library's second interface reach the stores and engines through it.
  dcfComPtr<IKsCertLib_V1> v1(static_cast<CKsCertLib*>(static_cast<ksCertLibImpl*>(lib.Get())));
  dcfComPtr<IKsCertStore> my;
  // The helpers return true on success instead of an HRESULT, so S_OK, which is 0, must not be
  // expected here.
  EXPECT_TRUE(ksCertUtility::OpenCertStore(v1, u"my", 0, u"Local Machine", my));
  EXPECT_FALSE(my.IsNull());
  dcfComPtr<IKsCertChainEngine> engine;
  EXPECT_TRUE(ksCertUtility::CreateCertChainEngine(v1, engine, u"Current User"));
  EXPECT_FALSE(engine.IsNull());
  // A null output pointer is refused even though the store name is valid.
  EXPECT_EQ(lib->OpenCertStore(u"My", 0, nullptr, nullptr), E_POINTER);
}

}  // namespace
