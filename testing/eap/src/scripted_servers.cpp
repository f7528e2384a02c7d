#include "hs/testing/eap/scripted_servers.h"

#include <openssl/rand.h>

#include <cstring>

#include "hs/testing/eap/mschap_reference.h"

namespace hs::testing::eap {

using ref::Bytes;
using ref::operator+;

namespace {

Bytes random(size_t n) {
  Bytes b(n);
  RAND_bytes(b.data(), static_cast<int>(n));
  return b;
}

void setLength(Bytes& p, size_t at) {
  p[at] = static_cast<uint8_t>(p.size() >> 8);
  p[at + 1] = static_cast<uint8_t>(p.size());
}

}  // namespace

// ---- MS-CHAP-V2 ----

Bytes ScriptedMsChapV2Server::request(const Bytes& msChap) {
  Bytes p = {1, ++id_, 0, 0, 26};
  p.reserve(5 + msChap.size());
  p.insert(p.end(), msChap.begin(), msChap.end());
  setLength(p, 2);
  return p;
}

Bytes ScriptedMsChapV2Server::code(uint8_t eapCode) {
  return {eapCode, id_, 0, 4};
}

Bytes ScriptedMsChapV2Server::start() {
  id_ = 0;
  return identityRequest(id_);
}

Bytes ScriptedMsChapV2Server::success(const Bytes& peer, const Bytes& nt) {
  const Bytes hash = ref::ntPasswordHash(password_);
  Bytes auth = ref::authenticatorResponse(hash, nt, peer, authenticatorChallenge_, user_);
  if (mode_ == Mode::kWrongAuthenticator) auth[0] ^= 0x01;
  std::string text = "S=" + ref::toHex(auth, true) + " M=welcome";
  Bytes ms = {3, msId_, 0, 0};
  ms.reserve(4 + text.size());
  ms.insert(ms.end(), text.begin(), text.end());
  setLength(ms, 2);
  msk_ = ref::mschapV2Msk(hash, nt);
  return request(ms);
}

Bytes ScriptedMsChapV2Server::failure(const std::string& text) {
  Bytes ms = {4, msId_, 0, 0};
  ms.reserve(4 + text.size());
  ms.insert(ms.end(), text.begin(), text.end());
  setLength(ms, 2);
  return request(ms);
}

Bytes ScriptedMsChapV2Server::receive(const Bytes& packet) {
  received.push_back(packet);
  if (packet.size() < 5 || packet[0] != 2) return error_ = "not a Response", Bytes();
  if (packet[4] == 1) {
    authenticatorChallenge_ = random(16);
    const std::string name = "scripted-server";
    Bytes ms = {1, ++msId_, 0, 0, 16};
    ms = ms + authenticatorChallenge_ + Bytes(name.begin(), name.end());
    setLength(ms, 2);
    return request(ms);
  }
  if (packet[4] != 26 || packet.size() < 6) return error_ = "not MS-CHAP-V2", Bytes();
  const uint8_t* ms = packet.data() + 5;
  const size_t n = packet.size() - 5;
  switch (ms[0]) {
    case 2: {
      if (n < 54 || ms[4] != 49) return error_ = "short Response", Bytes();
      const Bytes peer(ms + 5, ms + 21);
      const Bytes nt(ms + 29, ms + 53);
      const std::string name(ms + 54, ms + n);
      responseVerified = name == user_ && nt == ref::ntResponse(authenticatorChallenge_, peer, name,
                                                                ref::ntPasswordHash(password_));
      if (!responseVerified) return failure("E=691 R=0 V=3 M=wrong response");
      switch (mode_) {
        case Mode::kSuccess:
        case Mode::kWrongAuthenticator:
          return success(peer, nt);
        case Mode::kFailRetry:
          return failure("E=691 R=1 C=" + ref::toHex(random(16)) + " V=3 M=try again");
        case Mode::kFailNoRetry:
          return failure("E=691 R=0 C=" + ref::toHex(random(16)) + " V=3 M=denied");
        case Mode::kFailTenDigits:
          return failure("E=0000000691 R=0000000000 C=" + ref::toHex(random(16)) + " V=3 M=denied");
        case Mode::kExpired:
          authenticatorChallenge_ = random(16);
          return failure("E=648 R=0 C=" + ref::toHex(authenticatorChallenge_, true) +
                         " V=3 M=password expired");
      }
      break;
    }
    case 3:
      return code(3);
    case 4:
      return code(4);
    case 7:
      changePacketSize = packet.size();
      return onChangePassword(ms, n);
    default:
      break;
  }
  return error_ = "unexpected opcode", Bytes();
}

Bytes ScriptedMsChapV2Server::onChangePassword(const uint8_t* ms, size_t n) {
  if (n != 586) return failure("E=709 R=0 V=3 M=bad change packet");
  const Bytes oldHash = ref::ntPasswordHash(password_);
  const Bytes block = ref::rc4(oldHash, Bytes(ms + 4, ms + 520));
  const size_t length = block[512] | block[513] << 8;
  if (length > 512 || length % 2 != 0) return failure("E=709 R=0 V=3 M=bad length");
  std::string newPassword;
  for (size_t i = 512 - length; i < 512; i += 2) newPassword += static_cast<char>(block[i]);
  const Bytes newHash = ref::ntPasswordHash(newPassword);
  const Bytes encryptedHash =
      ref::desEncrypt(Bytes(oldHash.begin(), oldHash.begin() + 8), newHash.data()) +
      ref::desEncrypt(Bytes(oldHash.begin() + 8, oldHash.end()), newHash.data() + 7);
  const Bytes peer(ms + 536, ms + 552);
  const Bytes nt(ms + 560, ms + 584);
  changeVerified = Bytes(ms + 520, ms + 536) == encryptedHash &&
                   nt == ref::ntResponse(authenticatorChallenge_, peer, user_, newHash);
  if (!changeVerified) return failure("E=709 R=0 V=3 M=change refused");
  changedPassword = newPassword;
  password_ = newPassword;
  return success(peer, nt);
}

// ---- LEAP ----

Bytes ScriptedLeapServer::start() {
  id_ = 0;
  return identityRequest(id_);
}

Bytes ScriptedLeapServer::receive(const Bytes& packet) {
  received.push_back(packet);
  if (packet.size() < 5) return error_ = "short packet", Bytes();
  const uint8_t eapCode = packet[0];
  if (eapCode == 2 && packet[4] == 1) {
    peerChallenge_ = random(8);
    Bytes p = {1, ++id_, 0, 0, 17, 1, 0, 8};
    p = p + peerChallenge_ + Bytes(user_.begin(), user_.end());
    setLength(p, 2);
    return p;
  }
  if (packet[4] != 17 || packet.size() < 8 || packet[5] != 1) return error_ = "not LEAP", Bytes();
  const size_t count = packet[7];
  if (8 + count > packet.size()) return error_ = "LEAP count too large", Bytes();
  const Bytes hash = ref::ntPasswordHash(password_);
  if (eapCode == 2) {
    // The peer's answer to the server's challenge.
    peerResponse_.assign(packet.begin() + 8, packet.begin() + 8 + count);
    peerVerified = count == 24 && peerResponse_ == ref::challengeResponse(peerChallenge_, hash);
    successIdentifier = packet[1];
    return {static_cast<uint8_t>(peerVerified ? 3 : 4), packet[1], 0, 4};
  }
  if (eapCode == 1 && count == 8) {
    // The peer challenges the access point.
    apRequestIdentifier = packet[1];
    const Bytes apChallenge(packet.begin() + 8, packet.begin() + 16);
    const Bytes hashHash = ref::md4(hash);
    Bytes apResponse = ref::challengeResponse(apChallenge, hashHash);
    msk_ = ref::md5(hashHash + apChallenge + apResponse + peerChallenge_ + peerResponse_);
    if (mode_ == Mode::kWrongApResponse) apResponse[5] ^= 0x80;
    Bytes p = {2, packet[1], 0, 0, 17, 1, 0, 24};
    p = p + apResponse + Bytes(user_.begin(), user_.end());
    setLength(p, 2);
    return p;
  }
  return error_ = "unexpected LEAP packet", Bytes();
}

}  // namespace hs::testing::eap
