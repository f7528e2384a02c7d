#include "hs/testing/eap/tls_identity.h"

namespace hs::testing::eap {

const uint16_t kDefaultSuites[30] = {0x0039, 0x0038, 0x0037, 0x0036, 0x0033, 0x0032, 0x0031, 0x0030,
                                     0x0016, 0x0013, 0x0066, 0x0035, 0x002F, 0x0015, 0x0012, 0x000A,
                                     0x0005, 0x0004, 0x0009, 0x0063, 0x0065, 0x0060, 0x0062, 0x0061,
                                     0x0064, 0x0014, 0x0011, 0x0003, 0x0006, 0x0008};

TlsIdentities::TlsIdentities() {
  if (KS_Initialize() != 0) return;
  kslibCrypto* crypto = nullptr;
  if (KS_CryptoCreate(&crypto) != 0) return;
  bool good = true;
  for (uint16_t suite : kDefaultSuites) good = good && KS_CryptoAddCipherSuite(crypto, suite) == 0;
  good = good && KS_CryptoSetMaxCertList(crypto, 192) == 0 && KS_CryptoComplete(crypto) == 0;
  if (!good) {
    KS_CryptoRelease(crypto);
    return;
  }
  crypto_ = crypto;
}

TlsIdentities::~TlsIdentities() {
  if (crypto_ != nullptr) KS_CryptoRelease(crypto_);
  KS_Cleanup();
}

dcfComPtr<kestraneCryptoIdentity> TlsIdentities::make(const std::string& certPem,
                                                      const std::string& keyPem) {
  dcfComPtr<kestraneCryptoIdentity> none;
  if (crypto_ == nullptr) return none;
  kslibIdentity* tls = nullptr;
  if (KS_ClientCreate(crypto_, &tls) != 0) return none;
  bool good = KS_IdentitySetVerifyPeer(tls, 1) == 0;
  if (!certPem.empty()) {
    good = good && KS_IdentitySetCertificateFile(tls, KS_FORMAT_PEM, certPem.c_str()) == 0 &&
           KS_IdentitySetPrivateKeyFile(tls, KS_FORMAT_PEM, keyPem.c_str(), nullptr, 0) == 0;
  }
  good = good && KS_ClientInitialize(tls) == 0;
  if (!good) {
    KS_IdentityRelease(tls);
    return none;
  }
  dcfComPtr<kestraneCryptoIdentity> made;
  made.Attach(new kestraneCryptoIdentity());
  made->SetTlsIdentity(tls);  // takes the reference
  return made;
}

}  // namespace hs::testing::eap
