// A RADIUS server front for a scripted EAP server, so that anything speaking RADIUS (the bench's
// client, a test access point) can reach the scripted conversations as it reaches hostapd or
// FreeRADIUS. Requests are checked (Message-Authenticator); replies carry EAP-Message, State,
// Message-Authenticator and the Response Authenticator; an Access-Accept carries the script's
// MSK as MS-MPPE-Recv-Key (bytes 0 to 31) and MS-MPPE-Send-Key (bytes 32 to 63).
#pragma once

#include <atomic>
#include <string>
#include <thread>

#include "hs/testing/eap/eap_server.h"

namespace hs::testing::eap {

class ScriptedRadiusServer {
 public:
  explicit ScriptedRadiusServer(EapServer& script, std::string secret = "testing123")
      : script_(script), secret_(std::move(secret)) {}
  ~ScriptedRadiusServer() { stop(); }
  ScriptedRadiusServer(const ScriptedRadiusServer&) = delete;
  ScriptedRadiusServer& operator=(const ScriptedRadiusServer&) = delete;

  // Binds 127.0.0.1 on an ephemeral port and serves on a thread of its own.
  bool start();
  void stop();
  int port() const { return port_; }
  const std::string& secret() const { return secret_; }
  int requestsRefused() const { return refused_; }

 private:
  void serve();
  void answer(const uint8_t* request, size_t size, const void* from, unsigned fromLength);

  EapServer& script_;
  std::string secret_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> refused_{0};
  std::thread thread_;
  uint32_t state_ = 0;
};

}  // namespace hs::testing::eap
