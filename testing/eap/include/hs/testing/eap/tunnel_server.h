// A scripted EAP server on the TLS layer's own server session, in memory: it runs the outer
// handshake of EAP-TLS, TTLS, PEAP or EAP-FAST and hands the tunnel to a script, for what neither
// real server produces (malformed attributes, TLVs and results).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "hs/testing/eap/eap_server.h"
#include "hs/testing/eap/process.h"
#include "kslibImp.h"

namespace hs::testing::eap {

class ScriptedTunnelServer : public EapServer {
 public:
  struct Step {
    std::vector<uint8_t> send;  // inner data to write into the tunnel
    uint8_t end = 0;            // 3 or 4: answer with EAP-Success or EAP-Failure instead
    std::vector<uint8_t> msk;   // the MSK the server holds on success (else the TLS export)
  };
  // Called once when the tunnel first stands (received empty) and then for each inner read.
  using Script = std::function<Step(const std::vector<uint8_t>& received, kslibSession* server)>;

  // method: "tls", "ttls", "peap" or "fast". The server certificate is pki's.
  ScriptedTunnelServer(const Pki& pki, const std::string& method, Script script);
  ~ScriptedTunnelServer() override;

  // Before start(): the PEAP version range, the EAP-FAST authority TLVs of the Start, a PAC-Key
  // the server takes for any PAC-Opaque.
  void setVersions(uint8_t lowest, uint8_t highest) {
    lowest_ = lowest;
    highest_ = highest;
  }
  void setAuthorityId(const std::vector<uint8_t>& tlvs) { authority_ = tlvs; }
  void setPacKey(const std::vector<uint8_t>& key) { pacKey_ = key; }
  // A DH prime (generator 2) in place of the MODP group the server uses by default.
  void setDhPrime(const std::vector<uint8_t>& prime) { dhPrime_ = prime; }

  std::vector<uint8_t> start() override;
  std::vector<uint8_t> receive(const std::vector<uint8_t>& packet) override;
  std::vector<uint8_t> msk() const override { return msk_; }
  std::string error() const override { return error_; }

  kslibSession* session() const { return session_; }
  void setScript(Script script) { script_ = std::move(script); }
  std::vector<std::vector<uint8_t>> innerReceived;

 private:
  std::vector<uint8_t> output();
  static int onPacOpaque(void* arg, const unsigned char* data, uint32_t length);

  std::string method_;
  Script script_;
  kslibCrypto* crypto_ = nullptr;
  kslibIdentity* identity_ = nullptr;
  kslibSession* session_ = nullptr;
  uint8_t lowest_ = 0;
  uint8_t highest_ = 1;
  std::vector<uint8_t> authority_;
  std::vector<uint8_t> pacKey_;
  std::vector<uint8_t> dhPrime_;
  bool tunnelSeen_ = false;
  uint8_t identifier_ = 0;
  std::vector<uint8_t> msk_;
  std::string error_;
};

}  // namespace hs::testing::eap
