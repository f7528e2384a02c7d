// The access point's side of RADIUS (RFC 2865, 3579, 2548): EAP packets go out in
// Access-Requests and come back in Access-Challenge, -Accept or -Reject, every reply checked
// (Response Authenticator and Message-Authenticator) before anything in it is used.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace hs::testing::eap {

struct RadiusReply {
  enum Code : uint8_t { kAccept = 2, kReject = 3, kChallenge = 11 };
  uint8_t code = 0;
  std::vector<uint8_t> eap;  // the EAP-Message attributes joined
  bool haveRecvKey = false;
  bool haveSendKey = false;
  std::vector<uint8_t> recvKey;  // MS-MPPE-Recv-Key, decrypted
  std::vector<uint8_t> sendKey;  // MS-MPPE-Send-Key, decrypted
};

class RadiusClient {
 public:
  RadiusClient(int port, std::string secret, std::string nasIdentifier = "handset-test-ap");
  ~RadiusClient();
  RadiusClient(const RadiusClient&) = delete;
  RadiusClient& operator=(const RadiusClient&) = delete;

  void setUserName(const std::string& name) { userName_ = name; }
  // Framed-MTU in every request (0: none); FreeRADIUS sizes its EAP fragments by it.
  void setFramedMtu(uint32_t mtu) { framedMtu_ = mtu; }
  // Forgets the State of the conversation (a new authentication).
  void reset() { state_.clear(); }
  // One Access-Request carrying the EAP packet; waits for a checked reply (retransmitting
  // within the time-out). False with error() set on time-out or a reply failing its checks.
  bool exchange(const std::vector<uint8_t>& eap, RadiusReply* reply, int timeoutMs = 5000);
  const std::string& error() const { return error_; }

  // Building blocks, public for tests of the client itself.
  std::vector<uint8_t> buildRequest(uint8_t id, const uint8_t authenticator[16],
                                    const std::vector<uint8_t>& eap) const;
  bool checkReply(const uint8_t* data, size_t size, uint8_t id, const uint8_t authenticator[16],
                  RadiusReply* reply);

 private:
  bool decryptKey(const uint8_t* data, size_t size, const uint8_t authenticator[16],
                  std::vector<uint8_t>* key) const;

  int fd_ = -1;
  int port_;
  std::string secret_;
  std::string nasIdentifier_;
  std::string userName_;
  uint32_t framedMtu_ = 0;
  std::vector<uint8_t> state_;
  uint8_t nextId_ = 0;
  std::string error_;
};

}  // namespace hs::testing::eap
