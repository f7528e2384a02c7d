// libFuzzer entry: client identity files as the TLS layer reads them: a certificate (PEM or
// DER), a private key (PEM, DER or PKCS#8, with or without a password), a PKCS#12 file, chain
// certificates, then the identity's initialisation. Input: a byte choosing the reader (bits
// 0-2), the format (bits 3-4) and the password (bit 5), then the file.
#include <cstddef>
#include <cstdint>

#include "kslibImp.h"

namespace {

// One crypto object per input: trusted certificates gather in it.
struct Crypto {
  Crypto() {
    static const bool once = KS_Initialize() == 0;
    (void)once;
    KS_CryptoCreate(&c);
  }
  ~Crypto() {
    if (c != nullptr) KS_CryptoRelease(c);
  }
  kslibCrypto* c = nullptr;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  Crypto crypto;
  if (crypto.c == nullptr) return 0;
  static const int kFormats[4] = {KS_FORMAT_PEM, KS_FORMAT_DER, KS_FORMAT_PKCS8, KS_FORMAT_PKCS12};
  const int format = kFormats[(data[0] >> 3) & 3];
  const char* password = (data[0] & 0x20) ? "secret" : nullptr;
  const unsigned char* file = data + 1;
  const uint32_t length = static_cast<uint32_t>(size - 1);
  kslibIdentity* identity = nullptr;
  if (KS_ClientCreate(crypto.c, &identity) != 0) return 0;
  switch (data[0] & 7) {
    case 0:
      KS_IdentitySetCertificate(identity, format, file, length);
      break;
    case 1:
      KS_IdentitySetPrivateKey(identity, format, file, length, password, -1);
      break;
    case 2:
      KS_IdentitySetPkcs12(identity, format, file, length, password, -1);
      break;
    case 3:
      KS_IdentityAddChainCert(identity, format, file, length);
      break;
    case 4:
      KS_IdentitySetCertificateChain(identity, format, file, length);
      break;
    case 5:
      KS_CryptoAddTrustedCert(crypto.c, format, file, length);
      break;
    default:
      // The same bytes as certificate and key, as a PEM file may hold both.
      KS_IdentitySetCertificate(identity, format, file, length);
      KS_IdentitySetPrivateKey(identity, format, file, length, password, -1);
      break;
  }
  KS_ClientInitialize(identity);
  KS_IdentityRelease(identity);
  return 0;
}
