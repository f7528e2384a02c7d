#include "hs/testing/eap/eap_server.h"

namespace hs::testing::eap {

std::vector<uint8_t> identityRequest(uint8_t identifier) {
  return {1, identifier, 0, 5, 1};
}

RadiusEapServer::RadiusEapServer(int port, const std::string& secret) : client_(port, secret) {}

std::vector<uint8_t> RadiusEapServer::start() {
  client_.reset();
  msk_.clear();
  return identityRequest(0);
}

std::vector<uint8_t> RadiusEapServer::receive(const std::vector<uint8_t>& packet) {
  // The identity response names the user for every Access-Request of the conversation.
  if (packet.size() >= 5 && packet[0] == 2 && packet[4] == 1) {
    client_.setUserName(std::string(packet.begin() + 5, packet.end()));
  }
  ++requests_;
  if (!client_.exchange(packet, &last_, replyWaitMs_)) return {};
  if (last_.code == RadiusReply::kAccept) {
    msk_ = last_.recvKey;
    msk_.insert(msk_.end(), last_.sendKey.begin(), last_.sendKey.end());
  }
  if (last_.eap.empty() && last_.code == RadiusReply::kReject) {
    // A Reject without EAP still ends the conversation as a Failure would.
    uint8_t id = packet.size() > 1 ? packet[1] : 0;
    return {4, id, 0, 4};
  }
  return last_.eap;
}

}  // namespace hs::testing::eap
