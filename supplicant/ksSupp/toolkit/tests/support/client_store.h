// Certificate stores for the client-certificate tests, made with openssl in the current
// directory: the CA in "root", the client certificate of the CA in "my" as a DER ".cer" with
// its PKCS#12 key beside it, and a self-signed one no store trusts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hs/testing/eap/process.h"

namespace toolkit_test {

using Bytes = std::vector<uint8_t>;

struct ClientStore {
  hs::testing::eap::Pki pki;
  Bytes ca, client, rogue;  // DER
  Bytes clientThumbprint, rogueThumbprint;
  std::string clientCer, clientPfx;  // the files in "my"
  std::string rogueCer, roguePfx;    // outside any store
  std::string keyPassphrase = "key-Pass-4";
};

// dir holds the PKI; the stores go into the current directory. False when openssl failed.
bool MakeClientStore(const std::string& dir, ClientStore* store);

Bytes ReadFile(const std::string& path);
Bytes Sha1(const Bytes& data);
std::string Hex(const Bytes& data);

}  // namespace toolkit_test
