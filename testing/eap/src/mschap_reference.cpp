#define OPENSSL_SUPPRESS_DEPRECATED
#include "hs/testing/eap/mschap_reference.h"

#include <openssl/des.h>
#include <openssl/md4.h>
#include <openssl/md5.h>
#include <openssl/rc4.h>
#include <openssl/sha.h>

#include <cstdio>
#include <cstring>

namespace hs::testing::eap::ref {

Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Bytes md4(const Bytes& data) {
  Bytes out(16);
  MD4(data.data(), data.size(), out.data());
  return out;
}

Bytes md5(const Bytes& data) {
  Bytes out(16);
  MD5(data.data(), data.size(), out.data());
  return out;
}

Bytes sha1(const Bytes& data) {
  Bytes out(20);
  SHA1(data.data(), data.size(), out.data());
  return out;
}

Bytes desEncrypt(const Bytes& clear8, const uint8_t* key7) {
  // Spread 56 bits over 8 bytes, low bit (parity) left 0.
  DES_cblock key;
  key[0] = key7[0];
  for (int i = 1; i < 7; ++i) key[i] = static_cast<uint8_t>(key7[i - 1] << (8 - i) | key7[i] >> i);
  key[7] = static_cast<uint8_t>(key7[6] << 1);
  for (int i = 0; i < 8; ++i) key[i] &= 0xFE;
  DES_key_schedule schedule;
  DES_set_key_unchecked(&key, &schedule);
  DES_cblock in, out;
  memcpy(in, clear8.data(), 8);
  DES_ecb_encrypt(&in, &out, &schedule, DES_ENCRYPT);
  return Bytes(out, out + 8);
}

Bytes rc4(const Bytes& key, const Bytes& data) {
  RC4_KEY k;
  RC4_set_key(&k, static_cast<int>(key.size()), key.data());
  Bytes out(data.size());
  RC4(&k, data.size(), data.data(), out.data());
  return out;
}

Bytes ntPasswordHash(const std::string& asciiPassword) {
  Bytes unicode;
  for (char c : asciiPassword) {
    unicode.push_back(static_cast<uint8_t>(c));
    unicode.push_back(0);
  }
  return md4(unicode);
}

Bytes lmPasswordHash(const std::string& asciiPassword) {
  uint8_t work[14] = {};
  for (size_t i = 0; i < asciiPassword.size() && i < 14; ++i) {
    work[i] = static_cast<uint8_t>(toupper(static_cast<unsigned char>(asciiPassword[i])));
  }
  const Bytes std = {'K', 'G', 'S', '!', '@', '#', '$', '%'};
  return desEncrypt(std, work) + desEncrypt(std, work + 7);
}

Bytes challengeResponse(const Bytes& challenge8, const Bytes& hash16) {
  uint8_t z[21] = {};
  memcpy(z, hash16.data(), 16);
  return desEncrypt(challenge8, z) + desEncrypt(challenge8, z + 7) + desEncrypt(challenge8, z + 14);
}

Bytes challengeHash(const Bytes& peer, const Bytes& authenticator, const std::string& user) {
  Bytes d = sha1(peer + authenticator + Bytes(user.begin(), user.end()));
  d.resize(8);
  return d;
}

Bytes ntResponse(const Bytes& authenticator, const Bytes& peer, const std::string& user,
                 const Bytes& hash16) {
  return challengeResponse(challengeHash(peer, authenticator, user), hash16);
}

Bytes authenticatorResponse(const Bytes& hash16, const Bytes& nt, const Bytes& peer,
                            const Bytes& authenticator, const std::string& user) {
  const std::string magic1 = "Magic server to client signing constant";
  const std::string magic2 = "Pad to make it do more than one iteration";
  Bytes digest = sha1(md4(hash16) + nt + Bytes(magic1.begin(), magic1.end()));
  return sha1(digest + challengeHash(peer, authenticator, user) +
              Bytes(magic2.begin(), magic2.end()));
}

Bytes mschapV2Msk(const Bytes& hash16, const Bytes& nt) {
  const std::string master = "This is the MPPE Master Key";
  Bytes masterKey = sha1(md4(hash16) + nt + Bytes(master.begin(), master.end()));
  masterKey.resize(16);
  const std::string send =
      "On the client side, this is the send key; on the server side, it is the receive key.";
  const std::string receive =
      "On the client side, this is the receive key; on the server side, it is the send key.";
  auto start = [&](const std::string& magic) {
    Bytes k = sha1(masterKey + Bytes(40, 0) + Bytes(magic.begin(), magic.end()) + Bytes(40, 0xF2));
    k.resize(16);
    return k;
  };
  return start(receive) + start(send) + Bytes(32, 0);
}

Bytes fromHex(const std::string& hex) {
  Bytes out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    unsigned v = 0;
    sscanf(hex.c_str() + i, "%2x", &v);
    out.push_back(static_cast<uint8_t>(v));
  }
  return out;
}

std::string toHex(const Bytes& bytes, bool upper) {
  std::string out;
  char text[3];
  for (uint8_t b : bytes) {
    snprintf(text, sizeof text, upper ? "%02X" : "%02x", b);
    out += text;
  }
  return out;
}

}  // namespace hs::testing::eap::ref
