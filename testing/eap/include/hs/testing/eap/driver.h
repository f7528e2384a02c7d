// Stands in for the EAP session: answers Identity requests itself (setting the context's EAP
// identity), feeds every other request to a sequencer with a 1400-byte response buffer, hands
// Success and Failure to a method that takes them, and reads the verdict and the keys.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hs/testing/eap/eap_server.h"
#include "kestraneClientInfo.h"
#include "kestraneEapClientSequencer.h"

namespace hs::testing::eap {

struct DriverResult {
  bool serverSuccess = false;  // an EAP-Success arrived
  bool serverFailure = false;  // an EAP-Failure arrived
  uint32_t lastStatus = 0;     // the last non-zero status of the sequencer
  uint32_t verdict = 0;        // GetAuthResult at the end
  bool haveKeys = false;
  std::vector<uint8_t> msk;         // 64 bytes when haveKeys
  std::vector<uint8_t> serverMsk;   // what the server side holds
  std::vector<uint8_t> nakedTypes;  // the types proposed in Naks, in order
  int rounds = 0;
  std::string error;  // the server's or the driver's reason for stopping early
};

class EapDriver {
 public:
  enum { kResponseCapacity = 1400 };
  EapDriver(kestraneClientInfo& context, kestraneEapClientSequencer& sequencer,
            std::string identity)
      : context_(context), sequencer_(sequencer), identity_(std::move(identity)) {}

  DriverResult run(EapServer& server, int maxRounds = 60);
  // The response buffer the sequencer gets: the peer's fragment size for the TLS methods.
  void setResponseCapacity(uint32_t bytes) {
    const uint32_t most = kResponseCapacity;
    capacity_ = bytes < most ? bytes : most;
  }

 private:
  uint32_t capacity_ = kResponseCapacity;
  kestraneClientInfo& context_;
  kestraneEapClientSequencer& sequencer_;
  std::string identity_;
};

// A small text for failure messages: status words in hex.
std::string hex32(uint32_t value);

}  // namespace hs::testing::eap
