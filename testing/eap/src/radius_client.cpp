#include "hs/testing/eap/radius_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/rand.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cstring>

#include "hs/testing/eap/radius_codec.h"

namespace hs::testing::eap {

namespace {

using namespace radius;
constexpr size_t kMaxPacket = 4096;

long long nowMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace

RadiusClient::RadiusClient(int port, std::string secret, std::string nasIdentifier)
    : port_(port), secret_(std::move(secret)), nasIdentifier_(std::move(nasIdentifier)) {
  fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port_));
  if (fd_ >= 0) connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
  RAND_bytes(&nextId_, 1);
}

RadiusClient::~RadiusClient() {
  if (fd_ >= 0) close(fd_);
}

std::vector<uint8_t> RadiusClient::buildRequest(uint8_t id, const uint8_t authenticator[16],
                                                const std::vector<uint8_t>& eap) const {
  std::vector<uint8_t> p = {kAccessRequest, id, 0, 0};
  p.insert(p.end(), authenticator, authenticator + 16);
  if (!userName_.empty()) {
    appendAttribute(p, kAttrUserName, reinterpret_cast<const uint8_t*>(userName_.data()),
                    std::min<size_t>(userName_.size(), 253));
  }
  appendAttribute(p, kAttrNasIdentifier, reinterpret_cast<const uint8_t*>(nasIdentifier_.data()),
                  std::min<size_t>(nasIdentifier_.size(), 253));
  if (framedMtu_ != 0) {
    const uint8_t mtu[4] = {
        static_cast<uint8_t>(framedMtu_ >> 24), static_cast<uint8_t>(framedMtu_ >> 16),
        static_cast<uint8_t>(framedMtu_ >> 8), static_cast<uint8_t>(framedMtu_)};
    appendAttribute(p, kAttrFramedMtu, mtu, 4);
  }
  for (size_t off = 0; off < eap.size(); off += 253) {
    appendAttribute(p, kAttrEapMessage, eap.data() + off, std::min<size_t>(253, eap.size() - off));
  }
  if (!state_.empty()) appendAttribute(p, kAttrState, state_.data(), state_.size());
  const size_t ma = p.size();
  const uint8_t zero[16] = {};
  appendAttribute(p, kAttrMessageAuthenticator, zero, 16);
  p[2] = static_cast<uint8_t>(p.size() >> 8);
  p[3] = static_cast<uint8_t>(p.size());
  uint8_t mac[16];
  hmacMd5(secret_, p.data(), p.size(), mac);
  memcpy(p.data() + ma + 2, mac, 16);
  return p;
}

bool RadiusClient::decryptKey(const uint8_t* data, size_t size, const uint8_t authenticator[16],
                              std::vector<uint8_t>* key) const {
  return decryptMppeKey(secret_, authenticator, data, size, key);
}

bool RadiusClient::checkReply(const uint8_t* data, size_t size, uint8_t id,
                              const uint8_t authenticator[16], RadiusReply* reply) {
  *reply = RadiusReply();
  if (size < kHeader) return error_ = "reply shorter than the RADIUS header", false;
  const size_t length = static_cast<size_t>(data[2]) << 8 | data[3];
  if (length < kHeader || length > size) return error_ = "reply length field out of range", false;
  if (data[1] != id) return error_ = "reply to another request", false;
  const uint8_t code = data[0];
  if (code != RadiusReply::kAccept && code != RadiusReply::kReject &&
      code != RadiusReply::kChallenge) {
    return error_ = "unexpected reply code " + std::to_string(code), false;
  }
  // Response Authenticator: MD5(Code, ID, Length, Request Authenticator, attributes, secret).
  uint8_t expected[16];
  md5(expected, {{data, 4},
                 {authenticator, 16},
                 {data + kHeader, length - kHeader},
                 {secret_.data(), secret_.size()}});
  if (memcmp(expected, data + 4, 16) != 0) return error_ = "Response Authenticator wrong", false;

  // Walk the attributes, bounded by the length field.
  size_t maOffset = 0;
  std::vector<uint8_t> state;
  std::vector<std::pair<size_t, size_t>> vendorKeys[2];
  for (size_t off = kHeader; off < length;) {
    if (length - off < 2) return error_ = "attribute header cut off", false;
    const uint8_t type = data[off];
    const size_t alen = data[off + 1];
    if (alen < 2 || alen > length - off) return error_ = "attribute length out of range", false;
    const uint8_t* value = data + off + 2;
    const size_t vlen = alen - 2;
    if (type == kAttrEapMessage) {
      reply->eap.insert(reply->eap.end(), value, value + vlen);
    } else if (type == kAttrState) {
      state.assign(value, value + vlen);
    } else if (type == kAttrMessageAuthenticator) {
      if (vlen != 16 || maOffset != 0) return error_ = "bad Message-Authenticator", false;
      maOffset = off + 2;
    } else if (type == kAttrVendorSpecific && vlen >= 6) {
      const uint32_t vendor =
          static_cast<uint32_t>(value[0]) << 24 | value[1] << 16 | value[2] << 8 | value[3];
      if (vendor == kVendorMicrosoft) {
        for (size_t v = 4; v + 2 <= vlen;) {
          const uint8_t vtype = value[v];
          const size_t vl = value[v + 1];
          if (vl < 2 || vl > vlen - v) break;
          if (vtype == kMsSendKey || vtype == kMsRecvKey) {
            vendorKeys[vtype == kMsRecvKey ? 1 : 0].push_back({off + 2 + v + 2, vl - 2});
          }
          v += vl;
        }
      }
    }
    off += alen;
  }
  // RFC 3579 3.2: a reply carrying EAP must carry a Message-Authenticator, computed with the
  // Request Authenticator in the authenticator field and the attribute's value zeroed.
  if (maOffset == 0) {
    if (!reply->eap.empty()) return error_ = "EAP reply without Message-Authenticator", false;
  } else {
    std::vector<uint8_t> copy(data, data + length);
    memcpy(copy.data() + 4, authenticator, 16);
    memset(copy.data() + maOffset, 0, 16);
    uint8_t mac[16];
    hmacMd5(secret_, copy.data(), copy.size(), mac);
    if (memcmp(mac, data + maOffset, 16) != 0) return error_ = "Message-Authenticator wrong", false;
  }
  for (int k = 0; k < 2; ++k) {
    if (vendorKeys[k].empty()) continue;
    std::vector<uint8_t>* key = k == 1 ? &reply->recvKey : &reply->sendKey;
    if (!decryptKey(data + vendorKeys[k][0].first, vendorKeys[k][0].second, authenticator, key)) {
      return error_ = "MS-MPPE key does not decrypt", false;
    }
    (k == 1 ? reply->haveRecvKey : reply->haveSendKey) = true;
  }
  reply->code = code;
  if (code == RadiusReply::kChallenge) state_ = state;
  return true;
}

bool RadiusClient::exchange(const std::vector<uint8_t>& eap, RadiusReply* reply, int timeoutMs) {
  error_.clear();
  if (fd_ < 0) return error_ = "no socket", false;
  const uint8_t id = nextId_++;
  uint8_t authenticator[16];
  RAND_bytes(authenticator, sizeof authenticator);
  const std::vector<uint8_t> request = buildRequest(id, authenticator, eap);
  const long long end = nowMs() + timeoutMs;
  const int kRetransmitMs = 1000;
  while (nowMs() < end) {
    if (send(fd_, request.data(), request.size(), 0) < 0) return error_ = "send failed", false;
    const long long resend = std::min(end, nowMs() + kRetransmitMs);
    while (nowMs() < resend) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(resend - nowMs())) <= 0) continue;
      uint8_t buffer[kMaxPacket];
      ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) continue;
      // A late reply to an earlier request is dropped; anything else must pass the checks.
      if (static_cast<size_t>(n) >= 2 && buffer[1] != id) continue;
      return checkReply(buffer, static_cast<size_t>(n), id, authenticator, reply);
    }
  }
  return error_ = "no reply within " + std::to_string(timeoutMs) + " ms", false;
}

}  // namespace hs::testing::eap
