#include "hs/testing/eap/radius_codec.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

namespace hs::testing::eap::radius {

void md5(uint8_t out[16], std::initializer_list<std::pair<const void*, size_t>> parts) {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_DigestInit_ex(ctx, EVP_md5(), nullptr);
  for (const auto& p : parts) EVP_DigestUpdate(ctx, p.first, p.second);
  unsigned int n = 0;
  EVP_DigestFinal_ex(ctx, out, &n);
  EVP_MD_CTX_free(ctx);
}

void hmacMd5(const std::string& key, const uint8_t* data, size_t size, uint8_t out[16]) {
  unsigned int n = 16;
  HMAC(EVP_md5(), key.data(), static_cast<int>(key.size()), data, size, out, &n);
}

void appendAttribute(std::vector<uint8_t>& p, uint8_t type, const uint8_t* value, size_t n) {
  p.push_back(type);
  p.push_back(static_cast<uint8_t>(n + 2));
  p.insert(p.end(), value, value + n);
}

std::vector<uint8_t> encryptMppeKey(const std::string& secret, const uint8_t requestAuth[16],
                                    const std::vector<uint8_t>& key) {
  std::vector<uint8_t> plain = {static_cast<uint8_t>(key.size())};
  plain.insert(plain.end(), key.begin(), key.end());
  while (plain.size() % 16 != 0) plain.push_back(0);
  std::vector<uint8_t> out(2);
  RAND_bytes(out.data(), 2);
  out[0] |= 0x80;
  uint8_t b[16];
  md5(b, {{secret.data(), secret.size()}, {requestAuth, 16}, {out.data(), 2}});
  for (size_t i = 0; i < plain.size(); i += 16) {
    if (i > 0) md5(b, {{secret.data(), secret.size()}, {out.data() + out.size() - 16, 16}});
    for (size_t j = 0; j < 16; ++j) out.push_back(plain[i + j] ^ b[j]);
  }
  return out;
}

bool decryptMppeKey(const std::string& secret, const uint8_t requestAuth[16], const uint8_t* data,
                    size_t size, std::vector<uint8_t>* key) {
  // Salt (2 bytes, high bit set), then 16-byte blocks of the encrypted {length, key, padding}.
  if (size < 2 + 16 || (size - 2) % 16 != 0 || (data[0] & 0x80) == 0) return false;
  std::vector<uint8_t> plain(size - 2);
  uint8_t b[16];
  md5(b, {{secret.data(), secret.size()}, {requestAuth, 16}, {data, 2}});
  for (size_t i = 0; i < plain.size(); i += 16) {
    if (i > 0) md5(b, {{secret.data(), secret.size()}, {data + 2 + i - 16, 16}});
    for (size_t j = 0; j < 16; ++j) plain[i + j] = data[2 + i + j] ^ b[j];
  }
  const size_t n = plain[0];
  if (n + 1 > plain.size()) return false;
  key->assign(plain.begin() + 1, plain.begin() + 1 + n);
  return true;
}

}  // namespace hs::testing::eap::radius
