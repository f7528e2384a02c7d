// Certificates, keys and PKCS#12 files made with the openssl command once per test program,
// and small helpers of the certificate library's tests.
#pragma once

#include <string>
#include <vector>

#include "KsCertLib.h"

namespace kscert_test {

// The directory holding every fixture: <name>.pem, <name>.der, <name>.key and the .pfx files.
const std::string& FixtureDir();
std::string FixturePath(const std::string& file);
std::vector<unsigned char> ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::vector<unsigned char>& bytes);
// DER bytes of a fixture certificate.
std::vector<unsigned char> Der(const std::string& name);

// Runs openssl with the arguments (no shell) and returns its standard output; the test fails
// when it exits with an error.
std::string RunOpenssl(const std::vector<std::string>& args, const std::string& input = "");
// The SHA-1 fingerprint openssl computes, as 40 lower-case hex digits.
std::string OpensslThumbprint(const std::string& name);
std::string Hex(const unsigned char* p, size_t n);

// A new library object held by the caller's pointer.
dcfComPtr<IKsCertLib> NewLibrary();
// A fixture certificate through a memory store, with the key of a ".pfx" fixture when given.
dcfComPtr<IKsCert> LoadCert(const dcfComPtr<IKsCertLib>& lib, const std::string& name,
                            const std::string& pfx = "");
// UTF-16 text of a plain ASCII literal as a counted string owner.
pincUnicodeString Text(const char* ascii);
std::string Narrow(const pincChar* s);

// A password provider answering a fixed password, or failing.
class FakeProvider : public CComObjectRootEx<CComMultiThreadModel>, public IKsCertSecurityProvider {
 public:
  HRESULT GetPrivateKeyPassword(IKsCert* pCert, pincChar** pbstrPassword) override;
  HRESULT ReleaseBuffer(int32_t, uint32_t, byte*) override { return S_OK; }
  std::string password = "pomz";
  HRESULT result = S_OK;
  int calls = 0;
};
dcfComPtr<CComObject<FakeProvider>> NewProvider(const std::string& password, HRESULT result = S_OK);

}  // namespace kscert_test
