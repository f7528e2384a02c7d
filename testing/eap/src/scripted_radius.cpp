#include "hs/testing/eap/scripted_radius.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "hs/testing/eap/radius_codec.h"

namespace hs::testing::eap {

using namespace radius;

bool ScriptedRadiusServer::start() {
  fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return false;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof a;
  if (bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n) != 0) {
    return false;
  }
  port_ = ntohs(a.sin_port);
  stop_ = false;
  thread_ = std::thread([this] { serve(); });
  return true;
}

void ScriptedRadiusServer::stop() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

void ScriptedRadiusServer::serve() {
  while (!stop_) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) continue;
    uint8_t buffer[4096];
    sockaddr_in from{};
    socklen_t fromLength = sizeof from;
    ssize_t n =
        recvfrom(fd_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
    if (n > 0) answer(buffer, static_cast<size_t>(n), &from, fromLength);
  }
}

void ScriptedRadiusServer::answer(const uint8_t* req, size_t size, const void* from,
                                  unsigned fromLength) {
  if (size < kHeader || req[0] != kAccessRequest) return ++refused_, void();
  const size_t length = static_cast<size_t>(req[2]) << 8 | req[3];
  if (length < kHeader || length > size) return ++refused_, void();
  std::vector<uint8_t> eap;
  size_t ma = 0;
  for (size_t off = kHeader; off < length;) {
    if (length - off < 2 || req[off + 1] < 2 || req[off + 1] > length - off) {
      return ++refused_, void();
    }
    if (req[off] == kAttrEapMessage) eap.insert(eap.end(), req + off + 2, req + off + req[off + 1]);
    if (req[off] == kAttrMessageAuthenticator && req[off + 1] == 18) ma = off + 2;
    off += req[off + 1];
  }
  // RFC 3579: a request carrying EAP must carry a valid Message-Authenticator.
  if (ma == 0 || eap.empty()) return ++refused_, void();
  std::vector<uint8_t> copy(req, req + length);
  memset(copy.data() + ma, 0, 16);
  uint8_t mac[16];
  hmacMd5(secret_, copy.data(), copy.size(), mac);
  if (memcmp(mac, req + ma, 16) != 0) return ++refused_, void();

  // An identity response opens a new conversation of the script.
  if (eap.size() >= 5 && eap[0] == 2 && eap[4] == 1) script_.start();
  const std::vector<uint8_t> reply = script_.receive(eap);
  uint8_t code = kAccessChallenge;
  if (reply.empty() || reply[0] == 4) code = kAccessReject;
  if (!reply.empty() && reply[0] == 3) code = kAccessAccept;

  std::vector<uint8_t> p = {code, req[1], 0, 0};
  p.reserve(4096);
  p.insert(p.end(), req + 4, req + 20);  // the Request Authenticator, replaced below
  for (size_t off = 0; off < reply.size(); off += 253) {
    appendAttribute(p, kAttrEapMessage, reply.data() + off,
                    std::min<size_t>(253, reply.size() - off));
  }
  if (code == kAccessChallenge) {
    uint8_t state[4];
    ++state_;
    memcpy(state, &state_, 4);
    appendAttribute(p, kAttrState, state, 4);
  }
  if (code == kAccessAccept) {
    const std::vector<uint8_t> msk = script_.msk();
    std::vector<uint8_t> vsa = {0, 0, 0x01, 0x37};
    const size_t half = std::min<size_t>(32, msk.size());
    const std::vector<uint8_t> keys[2] = {
        std::vector<uint8_t>(msk.begin(), msk.begin() + half),
        std::vector<uint8_t>(msk.begin() + half, msk.begin() + std::min<size_t>(64, msk.size()))};
    const uint8_t types[2] = {kMsRecvKey, kMsSendKey};
    for (int k = 0; k < 2; ++k) {
      if (keys[k].empty()) continue;
      const std::vector<uint8_t> enc = encryptMppeKey(secret_, req + 4, keys[k]);
      vsa.push_back(types[k]);
      vsa.push_back(static_cast<uint8_t>(enc.size() + 2));
      vsa.insert(vsa.end(), enc.begin(), enc.end());
    }
    if (vsa.size() > 4) appendAttribute(p, kAttrVendorSpecific, vsa.data(), vsa.size());
  }
  const size_t maOut = p.size() + 2;
  const uint8_t zero[16] = {};
  appendAttribute(p, kAttrMessageAuthenticator, zero, 16);
  p[2] = static_cast<uint8_t>(p.size() >> 8);
  p[3] = static_cast<uint8_t>(p.size());
  hmacMd5(secret_, p.data(), p.size(), mac);
  memcpy(p.data() + maOut, mac, 16);
  uint8_t response[16];
  md5(response, {{p.data(), p.size()}, {secret_.data(), secret_.size()}});
  memcpy(p.data() + 4, response, 16);
  sendto(fd_, p.data(), p.size(), 0, static_cast<const sockaddr*>(from), fromLength);
}

}  // namespace hs::testing::eap
