// The server end of one EAP conversation as the driver sees it: the packets the authenticator
// would hand the peer. Real servers sit behind RADIUS; scripted servers answer in process.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "hs/testing/eap/radius_client.h"

namespace hs::testing::eap {

class EapServer {
 public:
  virtual ~EapServer() = default;
  // The first packet: an EAP-Request/Identity.
  virtual std::vector<uint8_t> start() = 0;
  // The server's next packet for one of the peer's (empty when it has none: see error()).
  virtual std::vector<uint8_t> receive(const std::vector<uint8_t>& packet) = 0;
  // The master session key the server side holds after a success (empty when none).
  virtual std::vector<uint8_t> msk() const = 0;
  virtual std::string error() const { return {}; }
};

// Relays EAP to a RADIUS server through the RadiusClient, as an access point does.
class RadiusEapServer : public EapServer {
 public:
  RadiusEapServer(int port, const std::string& secret);
  std::vector<uint8_t> start() override;
  std::vector<uint8_t> receive(const std::vector<uint8_t>& packet) override;
  // MS-MPPE-Recv-Key followed by MS-MPPE-Send-Key, as far as the server sent them: the MSK of
  // the TLS-based methods. MS-CHAP-V2's peer keys map the other way round (its receive key is
  // the access point's send key): compare lastReply()'s keys for it.
  std::vector<uint8_t> msk() const override { return msk_; }
  std::string error() const override { return client_.error(); }
  const RadiusReply& lastReply() const { return last_; }
  int requests() const { return requests_; }
  void setFramedMtu(uint32_t mtu) { client_.setFramedMtu(mtu); }
  // How long one exchange waits for the server's reply (retransmitting within it).
  void setReplyWait(int ms) { replyWaitMs_ = ms; }

 private:
  RadiusClient client_;
  int replyWaitMs_ = 5000;
  RadiusReply last_;
  std::vector<uint8_t> msk_;
  int requests_ = 0;
};

std::vector<uint8_t> identityRequest(uint8_t identifier);

}  // namespace hs::testing::eap
