#include "hs/testing/test_ap.h"

#include <algorithm>

namespace hs::testing {

namespace {
constexpr uint32_t kTkrmAkm = 0x0A3D7100;
}  // namespace

TestAccessPoint::TestAccessPoint(ApConfig config) : config_(std::move(config)) {
  if (!config_.psk && !config_.eapServer && config_.radiusPort != 0) {
    radius_ = std::make_unique<eap::RadiusEapServer>(config_.radiusPort, config_.radiusSecret);
  }
  if (config_.psk) {
    pmk_ = keyauth::PassphraseToPmk(config_.passphrase, config_.ssid);
  }
}

eap::EapServer* TestAccessPoint::Server() const {
  return config_.eapServer ? config_.eapServer.get() : radius_.get();
}

Bytes TestAccessPoint::AuthenticatorElement() const {
  if (config_.dynamicWep) return {};
  uint32_t akm = config_.rsn ? (config_.psk ? keyauth::kRsnAkmPsk : keyauth::kRsnAkm8021X)
                             : (config_.psk ? keyauth::kWpaAkmPsk : keyauth::kWpaAkm8021X);
  if (config_.tkrm) akm = kTkrmAkm;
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
  if (Server() != nullptr) {
    Bytes request = Server()->start();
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
  c.tkrm = config_.tkrm;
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
    if (config_.psk || Server() == nullptr) return {};
    return Associate();
  }
  if (type == 0) {
    if (Server() == nullptr) return {};
    Bytes packet(frame.begin() + 4, frame.begin() + 4 + body);
    Bytes answer = Server()->receive(packet);
    if (answer.empty()) {
      error_ = Server()->error();
      return {};
    }
    std::vector<Bytes> out = {Eapol(0, answer)};
    if (accepted_) return out;
    if (radius_) {
      if (answer[0] == 3 && radius_->lastReply().code == eap::RadiusReply::kAccept) {
        Accepted(radius_->lastReply().recvKey, radius_->lastReply().sendKey, out);
      }
    } else if (!Server()->msk().empty()) {
      // A scripted server's key: its MSK halves stand for the RADIUS key attributes.
      const Bytes msk = Server()->msk();
      const size_t half = msk.size() > 32 ? 32 : msk.size();
      Accepted(Bytes(msk.begin(), msk.begin() + half), Bytes(msk.begin() + half, msk.end()), out);
    }
    if (answer[0] == 4) rejected_ = true;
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

void TestAccessPoint::Accepted(const Bytes& recvKey, const Bytes& sendKey,
                               std::vector<Bytes>& out) {
  accepted_ = true;
  if (config_.dynamicWep) {
    for (Bytes& f : SendWepKeys(recvKey, sendKey)) out.push_back(f);
    keyed_ = true;
    return;
  }
  Bytes aaa = recvKey;
  aaa.insert(aaa.end(), sendKey.begin(), sendKey.end());
  if (config_.eapServer && aaa.size() < 32) {
    pmk_ = aaa;  // LEAP's 16-byte session key
  } else {
    aaa.resize(32, 0);
    pmk_ = aaa;
  }
  for (Bytes& f : StartHandshake()) out.push_back(f);
}

std::vector<Bytes> TestAccessPoint::SendWepKeys(const Bytes& recvKey, const Bytes& sendKey) {
  // The broadcast key travels encrypted; the unicast key is not sent, both ends take it from
  // the front of the encryption key.
  keyauth::Rc4Descriptor broadcast;
  broadcast.encryptionKey = recvKey;
  broadcast.signatureKey = sendKey;
  broadcast.keyLength = config_.wepKeyLength;
  broadcast.keyIndex = 1;
  wepBroadcast_ = keyauth::RandomBytes(config_.wepKeyLength);
  broadcast.wepKey = wepBroadcast_;
  keyauth::Rc4Descriptor unicast = broadcast;
  unicast.wepKey.clear();
  unicast.keyIndex = 0x80;
  wepUnicast_.assign(recvKey.begin(),
                     recvKey.begin() + std::min<size_t>(recvKey.size(), config_.wepKeyLength));
  return {broadcast.Build(), unicast.Build()};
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
