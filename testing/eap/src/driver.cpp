#include "hs/testing/eap/driver.h"

#include <cstdio>

namespace hs::testing::eap {

std::string hex32(uint32_t value) {
  char text[16];
  snprintf(text, sizeof text, "0x%08X", value);
  return text;
}

DriverResult EapDriver::run(EapServer& server, int maxRounds) {
  DriverResult r;
  std::vector<uint8_t> packet = server.start();
  uint8_t buffer[kResponseCapacity];
  while (r.rounds++ < maxRounds) {
    if (packet.size() < 4) {
      r.error = "server gave no packet: " + server.error();
      break;
    }
    const uint8_t code = packet[0];
    std::vector<uint8_t> response;
    if (code == 1 && packet.size() >= 5 && packet[4] == 1) {
      context_.SetEapIdentity(identity_.c_str());
      response = {2, packet[1], 0, 0, 1};
      response.insert(response.end(), identity_.begin(), identity_.end());
      response[2] = static_cast<uint8_t>(response.size() >> 8);
      response[3] = static_cast<uint8_t>(response.size());
    } else {
      if (code == 3) r.serverSuccess = true;
      if (code == 4) r.serverFailure = true;
      if (code != 1 && !sequencer_.MethodTakesResult()) break;
      uint32_t length = 0;
      uint32_t status = sequencer_.ProcessRequest(
          packet.data(), static_cast<uint32_t>(packet.size()), buffer, capacity_, &length);
      if (status != 0) r.lastStatus = status;
      if (length == 0) {
        // The method stopped, or (after a verdict) has nothing more to say.
        break;
      }
      response.assign(buffer, buffer + length);
      if (response.size() >= 6 && response[0] == 2 && response[4] == 3) {
        r.nakedTypes.push_back(response[5]);
      }
    }
    packet = server.receive(response);
  }
  r.verdict = sequencer_.GetAuthResult();
  // As the EAP session does: a successful method may keep its TLS session for resumption.
  if (sequencer_.GetMethod() != nullptr)
    sequencer_.GetMethod()->Finish(r.serverSuccess && kestraneEapIsSuccess(r.verdict));
  uint8_t keys[64] = {};
  r.haveKeys = sequencer_.GetSessionKeys(keys);
  if (r.haveKeys) r.msk.assign(keys, keys + 64);
  r.serverMsk = server.msk();
  return r;
}

}  // namespace hs::testing::eap
