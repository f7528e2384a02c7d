#include "hs/testing/test_ap.h"

namespace hs::testing {

TestAccessPoint::TestAccessPoint(ApConfig config) : config_(std::move(config)) {
  if (!config_.psk && config_.radiusPort != 0) {
    radius_ = std::make_unique<eap::RadiusEapServer>(config_.radiusPort, config_.radiusSecret);
  }
  if (config_.psk) {
    pmk_ = keyauth::PassphraseToPmk(config_.passphrase, config_.ssid);
  }
}

Bytes TestAccessPoint::AuthenticatorElement() const {
  const uint32_t akm = config_.rsn ? (config_.psk ? keyauth::kRsnAkmPsk : keyauth::kRsnAkm8021X)
                                   : (config_.psk ? keyauth::kWpaAkmPsk : keyauth::kWpaAkm8021X);
  return config_.rsn ? keyauth::RsnElement(keyauth::kRsnCcmp, keyauth::kRsnCcmp, akm)
                     : keyauth::WpaElement(keyauth::kWpaTkip, keyauth::kWpaTkip, akm);
}

Bytes TestAccessPoint::StationElement() const {
  return AuthenticatorElement();
}

Bytes TestAccessPoint::Eapol(uint8_t type, const Bytes& body) {
  Bytes f = {2, type, static_cast<uint8_t>(body.size() >> 8), static_cast<uint8_t>(body.size())};
  f.insert(f.end(), body.begin(), body.end());
  return f;
}

std::vector<Bytes> TestAccessPoint::Associate() {
  accepted_ = rejected_ = keyed_ = false;
  handshakeStep_ = 0;
  if (config_.psk || config_.pmkidInMessage1) return StartHandshake();
  if (radius_) {
    Bytes request = radius_->start();
    request[1] = ++identifier_;
    return {Eapol(0, request)};
  }
  return {};
}

std::vector<Bytes> TestAccessPoint::StartHandshake() {
  keyauth::Config c;
  c.rsn = config_.rsn;
  c.descriptorVersion = config_.rsn ? 2 : 1;
  c.pairwiseCipher = config_.rsn ? keyauth::kRsnCcmp : keyauth::kWpaTkip;
  c.groupCipher = c.pairwiseCipher;
  c.pmk = pmk_;
  c.aa = config_.bssid;
  c.spa = config_.station;
  c.authenticatorIE = AuthenticatorElement();
  c.expectedSupplicantIE = StationElement();
  c.pmkidInMessage1 = config_.pmkidInMessage1;
  keys_ = std::make_unique<keyauth::Authenticator>(c);
  handshakeStep_ = 1;
  return {keys_->Message1()};
}

std::vector<Bytes> TestAccessPoint::Receive(const Bytes& frame) {
  if (frame.size() < 4) return {};
  const uint8_t type = frame[1];
  const size_t body = static_cast<size_t>(frame[2]) << 8 | frame[3];
  if (frame.size() < 4 + body) return {};
  if (type == 1) {  // EAPOL-Start: begin (again) with an identity request.
    if (config_.psk || !radius_) return {};
    return Associate();
  }
  if (type == 0) {
    if (!radius_) return {};
    Bytes packet(frame.begin() + 4, frame.begin() + 4 + body);
    Bytes answer = radius_->receive(packet);
    if (answer.empty()) {
      error_ = radius_->error();
      return {};
    }
    std::vector<Bytes> out = {Eapol(0, answer)};
    if (answer[0] == 3 && radius_->lastReply().code == eap::RadiusReply::kAccept) {
      accepted_ = true;
      Bytes aaa = radius_->lastReply().recvKey;
      const Bytes& send = radius_->lastReply().sendKey;
      aaa.insert(aaa.end(), send.begin(), send.end());
      aaa.resize(32, 0);
      pmk_ = aaa;
      for (Bytes& f : StartHandshake()) out.push_back(f);
    } else if (answer[0] == 4) {
      rejected_ = true;
    }
    return out;
  }
  if (type == 3 && keys_) {
    if (handshakeStep_ == 1) {
      if (!keys_->CheckMessage2(frame)) {
        error_ = "message 2: " + keys_->Error();
        return {};
      }
      handshakeStep_ = 2;
      return {keys_->Message3()};
    }
    if (handshakeStep_ == 2) {
      if (!keys_->CheckMessage4(frame)) {
        error_ = "message 4: " + keys_->Error();
        return {};
      }
      handshakeStep_ = 3;
      if (config_.rsn) {
        keyed_ = true;
        return {};
      }
      return {keys_->GroupMessage1()};
    }
    if (handshakeStep_ == 3 && !config_.rsn) {
      if (!keys_->CheckGroupAck(frame)) {
        error_ = "group ack: " + keys_->Error();
        return {};
      }
      keyed_ = true;
      handshakeStep_ = 4;
    }
  }
  return {};
}

Bytes TestAccessPoint::PairwiseKey() const {
  if (!keys_) return {};
  const Bytes& ptk = keys_->Ptk();
  const size_t n = keys_->PairwiseKeyLength();
  if (ptk.size() < 32 + n) return {};
  return Bytes(ptk.begin() + 32, ptk.begin() + 32 + n);
}

Bytes TestAccessPoint::GroupKey() const {
  return keys_ ? keys_->Gtk() : Bytes{};
}

}  // namespace hs::testing
