// Scripted EAP servers for what no Debian server speaks or lets a test steer: MS-CHAP-V2
// failures and the password change of RFC 2759, and LEAP from its published description.
// Their checks use the libcrypto reference computations, never the code under test.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hs/testing/eap/eap_server.h"

namespace hs::testing::eap {

class ScriptedMsChapV2Server : public EapServer {
 public:
  enum class Mode {
    kSuccess,             // verify the response, send Success
    kFailRetry,           // E=691 R=1
    kFailNoRetry,         // E=691 R=0
    kFailTenDigits,       // E=0000000691 R=0000000000 V=3, the field widths of RFC 2759
    kExpired,             // E=648 V=3, then verify the Change-Password and send Success
    kWrongAuthenticator,  // Success with an authenticator response that does not match
  };
  ScriptedMsChapV2Server(std::string user, std::string password, Mode mode)
      : user_(std::move(user)), password_(std::move(password)), mode_(mode) {}

  std::vector<uint8_t> start() override;
  std::vector<uint8_t> receive(const std::vector<uint8_t>& packet) override;
  std::vector<uint8_t> msk() const override { return msk_; }
  std::string error() const override { return error_; }

  bool responseVerified = false;
  bool changeVerified = false;
  size_t changePacketSize = 0;  // the EAP length of the Change-Password packet
  std::string changedPassword;
  std::vector<std::vector<uint8_t>> received;

 private:
  std::vector<uint8_t> request(const std::vector<uint8_t>& msChap);
  std::vector<uint8_t> code(uint8_t eapCode);
  std::vector<uint8_t> success(const std::vector<uint8_t>& peer, const std::vector<uint8_t>& nt);
  std::vector<uint8_t> failure(const std::string& text);
  std::vector<uint8_t> onChangePassword(const uint8_t* ms, size_t length);

  std::string user_;
  std::string password_;
  Mode mode_;
  uint8_t id_ = 0;
  uint8_t msId_ = 0x40;
  std::vector<uint8_t> authenticatorChallenge_;
  std::vector<uint8_t> msk_;
  std::string error_;
};

class ScriptedLeapServer : public EapServer {
 public:
  enum class Mode { kNormal, kWrongApResponse };
  ScriptedLeapServer(std::string user, std::string password, Mode mode = Mode::kNormal)
      : user_(std::move(user)), password_(std::move(password)), mode_(mode) {}

  std::vector<uint8_t> start() override;
  std::vector<uint8_t> receive(const std::vector<uint8_t>& packet) override;
  std::vector<uint8_t> msk() const override { return msk_; }
  std::string error() const override { return error_; }

  bool peerVerified = false;
  uint8_t successIdentifier = 0;
  uint8_t apRequestIdentifier = 0;
  std::vector<std::vector<uint8_t>> received;

 private:
  std::string user_;
  std::string password_;
  Mode mode_;
  uint8_t id_ = 0;
  std::vector<uint8_t> peerChallenge_;
  std::vector<uint8_t> peerResponse_;
  std::vector<uint8_t> msk_;
  std::string error_;
};

}  // namespace hs::testing::eap
