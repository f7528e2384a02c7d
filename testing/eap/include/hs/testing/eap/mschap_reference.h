// MS-CHAP computations of RFC 2759 and RFC 3079 written again over libcrypto's own MD4, DES, RC4,
// SHA-1 and MD5: the independent side the tests and scripted servers check our code against.
// Passwords here are ASCII (one UTF-16 unit a byte).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace hs::testing::eap::ref {

using Bytes = std::vector<uint8_t>;

Bytes md4(const Bytes& data);
Bytes md5(const Bytes& data);
Bytes sha1(const Bytes& data);
Bytes desEncrypt(const Bytes& clear8, const uint8_t* key7);
Bytes rc4(const Bytes& key, const Bytes& data);
Bytes ntPasswordHash(const std::string& asciiPassword);
Bytes lmPasswordHash(const std::string& asciiPassword);
Bytes challengeResponse(const Bytes& challenge8, const Bytes& hash16);
Bytes challengeHash(const Bytes& peer, const Bytes& authenticator, const std::string& user);
Bytes ntResponse(const Bytes& authenticator, const Bytes& peer, const std::string& user,
                 const Bytes& hash16);
Bytes authenticatorResponse(const Bytes& hash16, const Bytes& ntResponse, const Bytes& peer,
                            const Bytes& authenticator, const std::string& user);
// The 64-byte key block the peer reports: receive key, send key (16 each, client side), zeros.
Bytes mschapV2Msk(const Bytes& hash16, const Bytes& ntResponse);
Bytes fromHex(const std::string& hex);
std::string toHex(const Bytes& bytes, bool upper = false);
Bytes operator+(Bytes a, const Bytes& b);

}  // namespace hs::testing::eap::ref
