// Where the identity's client certificate comes from: a list, a ".cer" file with its key file,
// a thumbprint in the "my" store, or a file looked up in "my" by its contents; and what an
// unusable source leaves behind (the status the TLS methods report, no TLS identity).
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "hs/testing/temp_root.h"
#include "ksSuppLinkImp.h"
#include "ksSuppToolkit.h"
#include "support/client_store.h"

namespace fs = std::filesystem;
using namespace toolkit_test;

namespace {

class IdentitySources : public hs::testing::RootTest {
 protected:
  void SetUp() override {
    previous_ = fs::current_path();
    fs::current_path(root.dir());
    ASSERT_TRUE(MakeClientStore(root.dir() + "/pki", &store_));
    ASSERT_EQ(KSSTK_Initialize(), 0u);
    KSSTK_CONTEXT_Create(&context_);
    ASSERT_EQ(KSSTK_CONTEXT_Complete(context_), 0u);
  }
  void TearDown() override {
    KSSTK_Release(context_);
    KSSTK_Uninitialize();
    fs::current_path(previous_);
  }
  KSSTK_HANDLE List(const std::vector<Bytes>& certs) {
    KSSTK_HANDLE list = nullptr;
    KSSTK_CERTLIST_Create(context_, &list);
    for (const Bytes& c : certs) {
      KSSTK_CERTLIST_AddCertificate(list, c.data(), static_cast<uint32_t>(c.size()));
    }
    return list;
  }
  static kestraneSuppIdentity* Of(KSSTK_HANDLE h) {
    return static_cast<kestraneSuppIdentity*>(static_cast<dcfRefCount*>(h));
  }
  fs::path previous_;
  ClientStore store_;
  KSSTK_HANDLE context_ = nullptr;
};

TEST_F(IdentitySources, Matrix) {
  const Bytes unknown(20, 0x11);
  const Bytes junk = {0x30, 0x03, 1, 2, 3};
  const std::string missing = "my/missing.cer";
  const std::string pem = store_.pki.clientCert();
  struct Case {
    const char* name;
    std::function<void(KSSTK_HANDLE)> configure;
    bool certIdentity;
    uint32_t status;
    Bytes thumbprint;       // empty: none recorded
    bool storeCertificate;  // the certificate object kept for signing
  };
  auto setList = [this](std::vector<Bytes> certs) {
    return [this, certs](KSSTK_HANDLE id) {
      KSSTK_HANDLE list = List(certs);
      KSSTK_IDENTITY_SetCertificateList(id, list);
      KSSTK_Release(list);
    };
  };
  auto setFile = [](const std::string& cer, const std::string* pfx) {
    return [&cer, pfx](KSSTK_HANDLE id) {
      KSSTK_IDENTITY_SetCertificateFile(id, cer.c_str(), pfx != nullptr ? pfx->c_str() : nullptr);
    };
  };
  auto setThumbprint = [](const Bytes& t) {
    return [&t](KSSTK_HANDLE id) { KSSTK_IDENTITY_SetCertificateThumbprint(id, t.data()); };
  };
  const Bytes& client = store_.clientThumbprint;
  const std::vector<Case> cases = {
      {"no source", [](KSSTK_HANDLE) {}, false, 0, {}, false},
      {"list", setList({store_.client, store_.ca}), true, 0, client, false},
      // A certificate without bytes ends the loading; the first one stays.
      {"list with an empty second", setList({store_.client, {}}), true, 0, client, false},
      {"list the TLS layer refuses", setList({junk}), true, 0x7000, {}, false},
      {"file with key file", setFile(store_.clientCer, &store_.clientPfx), true, 0, client, true},
      {"missing file", setFile(missing, &store_.clientPfx), true, 0xC000, {}, false},
      {"file not named .cer", setFile(pem, &store_.clientPfx), true, 0xC000, {}, false},
      {"thumbprint in my", setThumbprint(client), true, 0, client, true},
      {"unknown thumbprint", setThumbprint(unknown), true, 0xC000, {}, false},
      {"thumbprint of a certificate not in my",
       setThumbprint(store_.rogueThumbprint),
       true,
       0xC000,
       {},
       false},
      // A name without key file is looked up in "my" by the thumbprint of its contents.
      {"name only, in my", setFile(store_.clientCer, nullptr), true, 0, client, true},
      {"name only, not in my", setFile(store_.rogueCer, nullptr), true, 0xC000, {}, false},
      {"name and thumbprint",
       [&](KSSTK_HANDLE id) {
         setFile(store_.rogueCer, nullptr)(id);
         setThumbprint(client)(id);
       },
       true, 0, client, true},
      {"a forgotten thumbprint falls back to the file",
       [&](KSSTK_HANDLE id) {
         setThumbprint(unknown)(id);
         KSSTK_IDENTITY_SetCertificateThumbprint(id, nullptr);
         setFile(store_.clientCer, nullptr)(id);
       },
       true, 0, client, true},
      {"file before list",
       [&](KSSTK_HANDLE id) {
         setList({store_.rogue})(id);
         setFile(store_.clientCer, &store_.clientPfx)(id);
       },
       true, 0, client, true},
      {"list before name only",
       [&](KSSTK_HANDLE id) {
         setList({store_.rogue})(id);
         setFile(store_.clientCer, nullptr)(id);
       },
       true, 0, store_.rogueThumbprint, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KSSTK_HANDLE id = nullptr;
    KSSTK_IDENTITY_Create(context_, &id);
    c.configure(id);
    ASSERT_EQ(KSSTK_IDENTITY_Complete(id), 0u);
    kestraneSuppIdentity* identity = Of(id);
    // The plain identity is made whatever the certificate does.
    ASSERT_NE(identity->GetTlsIdentity(false), nullptr);
    kestraneCryptoIdentity* crypto = identity->GetCryptoIdentity(true);
    ASSERT_EQ(crypto != nullptr, c.certIdentity);
    EXPECT_EQ(identity->GetCryptoIdentityOption(true), c.status);
    if (crypto != nullptr) {
      EXPECT_EQ(crypto->GetTlsIdentity() != nullptr, c.status == 0);
      const byte* t = crypto->GetThumbprint();
      EXPECT_EQ(t != nullptr ? Bytes(t, t + 20) : Bytes(), c.thumbprint);
      EXPECT_EQ(crypto->GetCertificate() != nullptr, c.storeCertificate);
    }
    // A second completion starts again from the sources.
    ASSERT_EQ(KSSTK_IDENTITY_Complete(id), 0u);
    EXPECT_EQ(identity->GetCryptoIdentityOption(true), c.status);
    KSSTK_Release(id);
  }
}

TEST_F(IdentitySources, SelfSignedFileStillLoads) {
  // The chain is built for presenting, not judged: the server decides about the root.
  KSSTK_HANDLE id = nullptr;
  KSSTK_IDENTITY_Create(context_, &id);
  KSSTK_IDENTITY_SetCertificateFile(id, store_.rogueCer.c_str(), store_.roguePfx.c_str());
  KSSTK_IDENTITY_Complete(id);
  kestraneCryptoIdentity* crypto = Of(id)->GetCryptoIdentity(true);
  ASSERT_NE(crypto, nullptr);
  EXPECT_EQ(crypto->GetStatus(), 0u);
  KSSTK_Release(id);
}

}  // namespace
