// RADIUS building blocks shared by the bench's client and its scripted server front (RFC 2865,
// 2869, 3579, 2548), over libcrypto.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace hs::testing::eap::radius {

enum : uint8_t {
  kAccessRequest = 1,
  kAccessAccept = 2,
  kAccessReject = 3,
  kAccessChallenge = 11,
  kAttrUserName = 1,
  kAttrFramedMtu = 12,
  kAttrState = 24,
  kAttrVendorSpecific = 26,
  kAttrNasIdentifier = 32,
  kAttrEapMessage = 79,
  kAttrMessageAuthenticator = 80,
  kMsSendKey = 16,
  kMsRecvKey = 17,
};
constexpr uint32_t kVendorMicrosoft = 311;
constexpr size_t kHeader = 20;

void md5(uint8_t out[16], std::initializer_list<std::pair<const void*, size_t>> parts);
void hmacMd5(const std::string& key, const uint8_t* data, size_t size, uint8_t out[16]);
void appendAttribute(std::vector<uint8_t>& packet, uint8_t type, const uint8_t* value, size_t n);
// RFC 2548 2.4: the salt-encrypted form of an MS-MPPE key under a Request Authenticator.
std::vector<uint8_t> encryptMppeKey(const std::string& secret, const uint8_t requestAuth[16],
                                    const std::vector<uint8_t>& key);
bool decryptMppeKey(const std::string& secret, const uint8_t requestAuth[16], const uint8_t* data,
                    size_t size, std::vector<uint8_t>* key);

}  // namespace hs::testing::eap::radius
