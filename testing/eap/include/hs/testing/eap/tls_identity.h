// Client TLS identities made as the supplicant context makes them (its default suites, a peer
// certificate list of at most 192), for the TLS-based methods' tests: a plain one and one that
// presents a client certificate from PEM files.
#pragma once

#include <cstdint>
#include <string>

#include "kestraneCryptoIdentity.h"
#include "kslibImp.h"

namespace hs::testing::eap {

class TlsIdentities {
 public:
  TlsIdentities();
  ~TlsIdentities();
  TlsIdentities(const TlsIdentities&) = delete;
  TlsIdentities& operator=(const TlsIdentities&) = delete;

  bool ok() const { return crypto_ != nullptr; }
  // A crypto identity over a new client TLS identity; with a certificate when both paths are
  // given. Null when the TLS layer refuses.
  dcfComPtr<kestraneCryptoIdentity> make(const std::string& certPem = "",
                                         const std::string& keyPem = "");
  kslibCrypto* crypto() const { return crypto_; }

 private:
  kslibCrypto* crypto_ = nullptr;
};

// The suites the supplicant context offers by default, in its order.
extern const uint16_t kDefaultSuites[30];

}  // namespace hs::testing::eap
