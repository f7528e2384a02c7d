#include "hs/testing/test_ap.h"

#include <algorithm>

namespace hs::testing {

namespace {
constexpr uint32_t kTkrmAkm = 0x0A3D7100;
}  // namespace

namespace {
constexpr uint16_t kKeyPairwise = 0x0008, kKeyAck = 0x0080, kKeyMic = 0x0100;
}  // namespace

KeyMessage KeyMessageOf(const Bytes& frame) {
  if (frame.size() < 4) return KeyMessage::other;
  if (frame[1] == 0) return KeyMessage::eap;
  if (frame[1] == 1) return KeyMessage::start;
  if (frame[1] != 3 || frame.size() < 99) return KeyMessage::other;
  const uint16_t info = static_cast<uint16_t>(frame[5] << 8 | frame[6]);
  const bool ack = info & kKeyAck;
  if (!(info & kKeyPairwise)) return ack ? KeyMessage::group : KeyMessage::groupAck;
  if (ack) return info & kKeyMic ? KeyMessage::message3 : KeyMessage::message1;
  // The station's element travels in message 2; message 4 carries no key data.
  const size_t keyData = static_cast<size_t>(frame[97]) << 8 | frame[98];
  return keyData > 0 ? KeyMessage::message2 : KeyMessage::message4;
}

TestAccessPoint::TestAccessPoint(ApConfig config) : config_(std::move(config)) {
  if (!config_.psk && !config_.eapServer && config_.radiusPort != 0) {
    radius_ = std::make_unique<eap::RadiusEapServer>(config_.radiusPort, config_.radiusSecret);
    radius_->setReplyWait(config_.radiusReplyWaitMs);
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
  accepted_ = rejected_ = keyed_ = deauthenticated_ = false;
  await_ = Await::nothing;
  if (config_.psk || config_.pmkidInMessage1) return StartHandshake();
  return StartEap();
}

std::vector<Bytes> TestAccessPoint::StartEap() {
  accepted_ = rejected_ = keyed_ = false;
  await_ = Await::nothing;
  if (Server() == nullptr) return {};
  Bytes request = Server()->start();
  request[1] = ++identifier_;
  return {Eapol(0, request)};
}

Bytes TestAccessPoint::Sent(Bytes frame, Await next) {
  await_ = next;
  waitedMs_ = 0;
  sends_ = 1;
  return frame;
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
  c.pmkidInMessage1 = config_.pmkidInMessage1 || (accepted_ && config_.pmkidAfterEap);
  c.tkrm = config_.tkrm;
  keys_ = std::make_unique<keyauth::Authenticator>(c);
  return {Sent(keys_->Message1(), Await::message2)};
}

std::vector<Bytes> TestAccessPoint::Receive(const Bytes& frame) {
  if (frame.size() < 4 || deauthenticated_) return {};
  const uint8_t type = frame[1];
  const size_t body = static_cast<size_t>(frame[2]) << 8 | frame[3];
  if (frame.size() < 4 + body) return {};
  if (type == 1) {  // EAPOL-Start: begin (again) with an identity request.
    if (config_.psk) return {};
    return StartEap();
  }
  if (type == 0) {
    if (Server() == nullptr) return {};
    Bytes packet(frame.begin() + 4, frame.begin() + 4 + body);
    Bytes answer = Server()->receive(packet);
    if (answer.empty()) {
      error_ = Server()->error();
      // A silent server: the conversation waits on it until the server time-out.
      if (radius_ && !accepted_) {
        await_ = Await::server;
        waitedMs_ = 0;
      }
      return {};
    }
    if (await_ == Await::server) await_ = Await::nothing;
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
  if (type == 3 && keys_) return ReceiveKey(frame);
  return {};
}

std::vector<Bytes> TestAccessPoint::ReceiveKey(const Bytes& frame) {
  const KeyMessage kind = KeyMessageOf(frame);
  // A frame that answers nothing the access point waits for (a duplicate, a late answer) is
  // dropped, as the access point's replay counter check would.
  if (await_ == Await::message2 && kind == KeyMessage::message2) {
    if (!keys_->CheckMessage2(frame)) {
      error_ = "message 2: " + keys_->Error();
      return {};
    }
    return {Sent(keys_->Message3(), Await::message4)};
  }
  if (await_ == Await::message4 && kind == KeyMessage::message4) {
    if (!keys_->CheckMessage4(frame)) {
      error_ = "message 4: " + keys_->Error();
      return {};
    }
    if (config_.rsn) {
      keyed_ = true;
      await_ = Await::nothing;
      return {};
    }
    return {Sent(keys_->GroupMessage1(), Await::groupAck)};
  }
  if (await_ == Await::groupAck && kind == KeyMessage::groupAck) {
    if (!keys_->CheckGroupAck(frame)) {
      error_ = "group ack: " + keys_->Error();
      return {};
    }
    keyed_ = true;
    await_ = Await::nothing;
  }
  return {};
}

std::vector<Bytes> TestAccessPoint::Elapse(uint32_t ms) {
  std::vector<Bytes> out;
  if (deauthenticated_ || await_ == Await::nothing) return out;
  waitedMs_ += ms;
  if (await_ == Await::server) {
    if (waitedMs_ < kServerTimeoutMs) return out;
    if (config_.secondRadiusPort != 0 && !onSecondServer_) {
      onSecondServer_ = true;
      radius_ =
          std::make_unique<eap::RadiusEapServer>(config_.secondRadiusPort, config_.radiusSecret);
      radius_->setReplyWait(config_.radiusReplyWaitMs);
      return StartEap();
    }
    await_ = Await::nothing;
    deauthenticated_ = true;
    return out;
  }
  // A long step of the clock runs every time-out that falls within it, not just the first.
  while (waitedMs_ >= kKeyRetransmitMs) {
    waitedMs_ -= kKeyRetransmitMs;
    if (sends_ >= kKeyMessageSends) {
      await_ = Await::nothing;
      deauthenticated_ = true;
      break;
    }
    ++sends_;
    out.push_back(keys_->Retransmit());
  }
  return out;
}

Bytes TestAccessPoint::RekeyGroup() {
  if (!keyed_ || !keys_ || deauthenticated_) return {};
  keys_->RekeyGroup();
  return Sent(keys_->GroupMessage1(), Await::groupAck);
}

Bytes TestAccessPoint::RetransmitLast() {
  if (!keys_) return {};
  return keys_->Retransmit();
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

void TestAccessPoint::SetTkrmKeys(const Bytes& krk, const Bytes& btk,
                                  const Bytes& savedStationElement) {
  tkrmKrk_ = krk;
  tkrmBtk_ = btk;
  tkrmSavedElement_ = savedStationElement;
}

namespace {

Bytes Append(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The eight-byte MIC of the TKRM elements: HMAC-SHA1 with RSN, HMAC-MD5 with WPA.
Bytes TkrmMic(bool rsn, const Bytes& key, const Bytes& data) {
  Bytes mac = rsn ? keyauth::HmacSha1(key, data) : keyauth::HmacMd5(key, data);
  mac.resize(8);
  return mac;
}

}  // namespace

Bytes TestAccessPoint::TkrmResponse(const Bytes& request) {
  static const Bytes kHeader = {156, 24, 0x0A, 0x3D, 0x71, 0x00};
  if (request.size() != 26 || !std::equal(kHeader.begin(), kHeader.end(), request.begin())) {
    error_ = "TKRM request element malformed";
    return {};
  }
  // MIC over station address, BSSID, the saved station element, timestamp and RN.
  Bytes signedPart = Append(Append(config_.station, config_.bssid), tkrmSavedElement_);
  signedPart.insert(signedPart.end(), request.begin() + 6, request.begin() + 18);
  if (TkrmMic(config_.rsn, tkrmKrk_, signedPart) != Bytes(request.begin() + 18, request.end())) {
    error_ = "TKRM request MIC invalid";
    return {};
  }
  const uint32_t rn = static_cast<uint32_t>(request[14]) | request[15] << 8 | request[16] << 16 |
                      static_cast<uint32_t>(request[17]) << 24;
  if (rn == 0) {
    error_ = "TKRM request number 0";
    return {};
  }
  handoffPtk_ = keyauth::TkrmPtk(tkrmBtk_, rn, config_.bssid, 64);
  const Bytes kek(handoffPtk_.begin() + 16, handoffPtk_.begin() + 32);
  const bool ccmp = config_.rsn;  // the pairwise suite of this access point's element
  handoffGtk_ = keyauth::RandomBytes(ccmp ? 16 : 32);
  Bytes protectedGtk;
  if (ccmp) {
    protectedGtk = keyauth::AesWrap(kek, handoffGtk_);
  } else {
    Bytes key = {static_cast<uint8_t>(rn), static_cast<uint8_t>(rn >> 8),
                 static_cast<uint8_t>(rn >> 16), static_cast<uint8_t>(rn >> 24)};
    protectedGtk = keyauth::Rc4(Append(key, kek), handoffGtk_, 256);
  }
  const uint16_t length = static_cast<uint16_t>(protectedGtk.size());
  Bytes e = kHeader;
  e.insert(e.end(), request.begin() + 14, request.begin() + 18);  // RN
  e.push_back(0);                                                 // pairwise key id
  e.push_back(1);                                                 // group key id
  e.insert(e.end(), 8, 0);                                        // group RSC
  e.push_back(static_cast<uint8_t>(length));
  e.push_back(static_cast<uint8_t>(length >> 8));
  Bytes micData = Append(config_.station, AuthenticatorElement());
  micData.insert(micData.end(), e.begin() + 6, e.begin() + 22);
  micData = Append(micData, protectedGtk);
  const Bytes kck(handoffPtk_.begin(), handoffPtk_.begin() + 16);
  e = Append(Append(e, TkrmMic(config_.rsn, kck, micData)), protectedGtk);
  e[1] = static_cast<uint8_t>(e.size() - 2);
  return e;
}

Bytes TestAccessPoint::PairwiseKey() const {
  if (!handoffPtk_.empty()) {
    const size_t n = config_.rsn ? 16 : 32;
    return Bytes(handoffPtk_.begin() + 32, handoffPtk_.begin() + 32 + n);
  }
  if (!keys_) return {};
  const Bytes& ptk = keys_->Ptk();
  const size_t n = keys_->PairwiseKeyLength();
  if (ptk.size() < 32 + n) return {};
  return Bytes(ptk.begin() + 32, ptk.begin() + 32 + n);
}

Bytes TestAccessPoint::GroupKey() const {
  if (!handoffGtk_.empty()) return handoffGtk_;
  return keys_ ? keys_->Gtk() : Bytes{};
}

}  // namespace hs::testing
