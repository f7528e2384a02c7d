#include "keyauth/keyauth.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/provider.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace keyauth {

namespace {

// EAPOL-Key layout (4-byte EAPOL header included).
constexpr size_t kNonce = 17, kIV = 49, kRSC = 65, kMIC = 81, kKeyDataLength = 97, kKeyData = 99;
constexpr uint16_t kPairwise = 0x0008, kInstall = 0x0040, kAck = 0x0080, kMicBit = 0x0100,
                   kSecure = 0x0200, kRequest = 0x0800, kEncrypted = 0x1000;

void Put16(Bytes& b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v >> 8);
  b[at + 1] = static_cast<uint8_t>(v);
}
uint16_t Get16(const Bytes& b, size_t at) {
  return static_cast<uint16_t>(b[at] << 8 | b[at + 1]);
}
uint64_t Get64(const Bytes& b, size_t at) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = v << 8 | b[at + i];
  return v;
}
void PutSuite(Bytes& b, uint32_t s) {
  for (int i = 3; i >= 0; --i) b.push_back(static_cast<uint8_t>(s >> (8 * i)));
}

Bytes Mic(int version, const Bytes& kck, const Bytes& frame) {
  Bytes key(kck.begin(), kck.begin() + 16);
  Bytes mac = version == 1 ? HmacMd5(key, frame) : HmacSha1(key, frame);
  mac.resize(16);
  return mac;
}

const EVP_CIPHER* Rc4Cipher() {
  static EVP_CIPHER* cipher = [] {
    OSSL_PROVIDER_load(nullptr, "default");
    OSSL_PROVIDER_load(nullptr, "legacy");
    return EVP_CIPHER_fetch(nullptr, "RC4", "provider=legacy");
  }();
  if (cipher == nullptr) throw std::runtime_error("RC4 is not available from the legacy provider");
  return cipher;
}

}  // namespace

namespace {

Bytes Hmac(const EVP_MD* md, const Bytes& key, const Bytes& data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  HMAC(md, key.data(), static_cast<int>(key.size()), data.data(), data.size(), out, &n);
  return Bytes(out, out + n);
}

}  // namespace

Bytes HmacSha1(const Bytes& key, const Bytes& data) {
  return Hmac(EVP_sha1(), key, data);
}

Bytes HmacMd5(const Bytes& key, const Bytes& data) {
  return Hmac(EVP_md5(), key, data);
}

Bytes Prf(const Bytes& key, const std::string& label, const Bytes& data, size_t length) {
  Bytes out;
  for (uint8_t i = 0; out.size() < length; ++i) {
    Bytes block(label.begin(), label.end());
    if (!label.empty()) block.push_back(0);
    block.insert(block.end(), data.begin(), data.end());
    block.push_back(i);
    Bytes mac = HmacSha1(key, block);
    out.insert(out.end(), mac.begin(), mac.end());
  }
  out.resize(length);
  return out;
}

Bytes PassphraseToPmk(const std::string& passphrase, const Bytes& ssid) {
  Bytes pmk(32);
  PKCS5_PBKDF2_HMAC_SHA1(passphrase.data(), static_cast<int>(passphrase.size()), ssid.data(),
                         static_cast<int>(ssid.size()), 4096, 32, pmk.data());
  return pmk;
}

Bytes Pmkid(const Bytes& pmk, const Bytes& aa, const Bytes& spa) {
  Bytes data = {'P', 'M', 'K', ' ', 'N', 'a', 'm', 'e'};
  data.insert(data.end(), aa.begin(), aa.end());
  data.insert(data.end(), spa.begin(), spa.end());
  Bytes mac = HmacSha1(pmk, data);
  mac.resize(16);
  return mac;
}

Bytes PairwiseExpansion(const Bytes& pmk, const Bytes& aa, const Bytes& spa, const Bytes& aNonce,
                        const Bytes& sNonce, size_t length) {
  Bytes data = std::min(aa, spa);
  Bytes hi = std::max(aa, spa);
  data.insert(data.end(), hi.begin(), hi.end());
  Bytes lo = std::min(aNonce, sNonce), hn = std::max(aNonce, sNonce);
  data.insert(data.end(), lo.begin(), lo.end());
  data.insert(data.end(), hn.begin(), hn.end());
  return Prf(pmk, "Pairwise key expansion", data, length);
}

Bytes Rc4(const Bytes& key, const Bytes& data, size_t drop) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_EncryptInit_ex2(ctx, Rc4Cipher(), nullptr, nullptr, nullptr);
  EVP_CIPHER_CTX_set_key_length(ctx, static_cast<int>(key.size()));
  EVP_EncryptInit_ex2(ctx, nullptr, key.data(), nullptr, nullptr);
  Bytes in(drop, 0);
  in.insert(in.end(), data.begin(), data.end());
  Bytes out(in.size() + 16);
  int n = 0;
  EVP_EncryptUpdate(ctx, out.data(), &n, in.data(), static_cast<int>(in.size()));
  EVP_CIPHER_CTX_free(ctx);
  return Bytes(out.begin() + static_cast<long>(drop), out.begin() + n);
}

Bytes AesWrap(const Bytes& kek, const Bytes& plain) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_CIPHER_CTX_set_flags(ctx, EVP_CIPHER_CTX_FLAG_WRAP_ALLOW);
  EVP_EncryptInit_ex(ctx, EVP_aes_128_wrap(), nullptr, kek.data(), nullptr);
  Bytes out(plain.size() + 16);
  int n = 0, m = 0;
  EVP_EncryptUpdate(ctx, out.data(), &n, plain.data(), static_cast<int>(plain.size()));
  EVP_EncryptFinal_ex(ctx, out.data() + n, &m);
  EVP_CIPHER_CTX_free(ctx);
  out.resize(static_cast<size_t>(n + m));
  return out;
}

Bytes AesUnwrap(const Bytes& kek, const Bytes& wrapped) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_CIPHER_CTX_set_flags(ctx, EVP_CIPHER_CTX_FLAG_WRAP_ALLOW);
  EVP_DecryptInit_ex(ctx, EVP_aes_128_wrap(), nullptr, kek.data(), nullptr);
  Bytes out(wrapped.size() + 16);
  int n = 0, m = 0;
  bool ok = EVP_DecryptUpdate(ctx, out.data(), &n, wrapped.data(),
                              static_cast<int>(wrapped.size())) == 1 &&
            EVP_DecryptFinal_ex(ctx, out.data() + n, &m) == 1;
  EVP_CIPHER_CTX_free(ctx);
  if (!ok) return {};
  out.resize(static_cast<size_t>(n + m));
  return out;
}

Bytes RandomBytes(size_t n) {
  Bytes b(n);
  RAND_bytes(b.data(), static_cast<int>(n));
  return b;
}

Bytes RsnElement(uint32_t group, uint32_t pairwise, uint32_t akm, uint16_t capabilities) {
  Bytes e = {48, 0, 1, 0};
  PutSuite(e, group);
  e.push_back(1);
  e.push_back(0);
  PutSuite(e, pairwise);
  e.push_back(1);
  e.push_back(0);
  PutSuite(e, akm);
  e.push_back(static_cast<uint8_t>(capabilities));
  e.push_back(static_cast<uint8_t>(capabilities >> 8));
  e[1] = static_cast<uint8_t>(e.size() - 2);
  return e;
}

Bytes WpaElement(uint32_t group, uint32_t pairwise, uint32_t akm) {
  Bytes e = {221, 0, 0x00, 0x50, 0xF2, 0x01, 1, 0};
  PutSuite(e, group);
  e.push_back(1);
  e.push_back(0);
  PutSuite(e, pairwise);
  e.push_back(1);
  e.push_back(0);
  PutSuite(e, akm);
  e[1] = static_cast<uint8_t>(e.size() - 2);
  return e;
}

Authenticator::Authenticator(Config config) : config_(std::move(config)) {
  gtk_ = RandomBytes(GroupKeyLength());
}

size_t Authenticator::PairwiseKeyLength() const {
  uint8_t type = static_cast<uint8_t>(config_.pairwiseCipher);
  return type == 2 ? 32 : 16;
}

size_t Authenticator::GroupKeyLength() const {
  uint8_t type = static_cast<uint8_t>(config_.groupCipher);
  return type == 2 ? 32 : 16;
}

bool Authenticator::Fail(const std::string& why) {
  error_ = why;
  return false;
}

Bytes Authenticator::Frame(uint16_t keyInfo, uint16_t keyLength, const Bytes& nonce,
                           const Bytes& iv, uint64_t rsc, const Bytes& keyData) const {
  Bytes f(kKeyData + keyData.size(), 0);
  f[0] = config_.eapolVersion;
  f[1] = 3;
  Put16(f, 2, static_cast<uint16_t>(f.size() - 4));
  f[4] = config_.rsn ? 2 : 254;
  Put16(f, 5, keyInfo);
  Put16(f, 7, keyLength);
  for (int i = 0; i < 8; ++i) f[9 + i] = static_cast<uint8_t>(replay_ >> (56 - 8 * i));
  if (!nonce.empty()) std::copy(nonce.begin(), nonce.end(), f.begin() + kNonce);
  if (!iv.empty()) std::copy(iv.begin(), iv.end(), f.begin() + kIV);
  for (int i = 0; i < 8; ++i) f[kRSC + i] = static_cast<uint8_t>(rsc >> (8 * i));
  Put16(f, kKeyDataLength, static_cast<uint16_t>(keyData.size()));
  std::copy(keyData.begin(), keyData.end(), f.begin() + kKeyData);
  return f;
}

// Before any handshake, frames are protected under a zero key (and fail the station's checks).
const Bytes& Authenticator::KeyBlock() const {
  static const Bytes zero(64, 0);
  return ptk_.size() >= 32 ? ptk_ : zero;
}

Bytes Authenticator::Sign(Bytes frame) const {
  std::fill(frame.begin() + kMIC, frame.begin() + kMIC + 16, 0);
  Bytes mic = Mic(config_.descriptorVersion, KeyBlock(), frame);
  std::copy(mic.begin(), mic.end(), frame.begin() + kMIC);
  return frame;
}

Bytes Authenticator::ProtectKeyData(const Bytes& plain, Bytes& iv) const {
  Bytes kek(KeyBlock().begin() + 16, KeyBlock().begin() + 32);
  if (config_.descriptorVersion == 1) {
    iv = RandomBytes(16);
    Bytes key = iv;
    key.insert(key.end(), kek.begin(), kek.end());
    return Rc4(key, plain, 256);
  }
  Bytes padded = plain;
  if (padded.size() < 16 || padded.size() % 8 != 0) {
    padded.push_back(0xDD);
    while (padded.size() < 16 || padded.size() % 8 != 0) padded.push_back(0);
  }
  return AesWrap(kek, padded);
}

// The GTK key-data encapsulation: key identifier, transmit bit, reserved byte, GTK.
Bytes Authenticator::GtkKde() const {
  Bytes kde = {221,
               0,
               0x00,
               0x0F,
               0xAC,
               0x01,
               static_cast<uint8_t>((config_.gtkKeyId & 3) | (config_.gtkTransmit ? 4 : 0)),
               0};
  kde.insert(kde.end(), gtk_.begin(), gtk_.end());
  kde[1] = static_cast<uint8_t>(kde.size() - 2);
  return kde;
}

Bytes Authenticator::Message1() {
  ++replay_;
  aNonce_ = RandomBytes(32);
  Bytes keyData;
  if (config_.rsn && config_.pmkidInMessage1) {
    keyData = {221, 20, 0x00, 0x0F, 0xAC, 0x04};
    Bytes id = config_.message1Pmkid.empty() ? Pmkid(config_.pmk, config_.aa, config_.spa)
                                             : config_.message1Pmkid;
    keyData.insert(keyData.end(), id.begin(), id.end());
  }
  lastKeyInfo_ = static_cast<uint16_t>(config_.descriptorVersion | kPairwise | kAck);
  last_ = Frame(lastKeyInfo_, static_cast<uint16_t>(PairwiseKeyLength()), aNonce_, {}, 0, keyData);
  return last_;
}

bool Authenticator::CheckReply(const Bytes& frame, uint16_t mustSet, uint16_t mustClear,
                               const Bytes& kck) {
  if (frame.size() < kKeyData) return Fail("reply too short");
  if (frame[1] != 3 || frame[4] != (config_.rsn ? 2 : 254)) return Fail("not an EAPOL-Key reply");
  if (Get16(frame, 2) + 4u != frame.size()) return Fail("body length does not match");
  if (kKeyData + Get16(frame, kKeyDataLength) != frame.size()) return Fail("key data length");
  uint16_t ki = Get16(frame, 5);
  if ((ki & 7) != config_.descriptorVersion) return Fail("descriptor version");
  if ((ki & mustSet) != mustSet || (ki & mustClear) != 0) return Fail("key information bits");
  if (Get64(frame, 9) != replay_) return Fail("replay counter not echoed");
  Bytes copy = frame;
  std::fill(copy.begin() + kMIC, copy.begin() + kMIC + 16, 0);
  Bytes mic = Mic(config_.descriptorVersion, kck, copy);
  if (!std::equal(mic.begin(), mic.end(), frame.begin() + kMIC)) return Fail("MIC invalid");
  return true;
}

bool Authenticator::CheckMessage2(const Bytes& frame) {
  if (frame.size() < kKeyData) return Fail("message 2 too short");
  sNonce_.assign(frame.begin() + kNonce, frame.begin() + kNonce + 32);
  size_t ptkLength = PairwiseKeyLength() == 32 ? 64 : 48;
  const Bytes* micKey = &ptk_;
  if (config_.tkrm) {
    Bytes data = config_.aa;
    data.insert(data.end(), config_.spa.begin(), config_.spa.end());
    data.insert(data.end(), sNonce_.begin(), sNonce_.end());
    data.insert(data.end(), aNonce_.begin(), aNonce_.end());
    Bytes base = Prf(config_.pmk, "Fast-Roam Generate Base Key", data, 48);
    krk_.assign(base.begin(), base.begin() + 16);
    btk_.assign(base.begin() + 16, base.end());
    ptk_ = TkrmPtk(btk_, 1, config_.aa, ptkLength);
    micKey = &krk_;
  } else {
    ptk_ = PairwiseExpansion(config_.pmk, config_.aa, config_.spa, aNonce_, sNonce_, ptkLength);
  }
  if (!CheckReply(frame, kPairwise | kMicBit, kAck | kInstall | kSecure | kRequest, *micKey)) {
    return false;
  }
  Bytes keyData(frame.begin() + kKeyData, frame.end());
  if (!config_.expectedSupplicantIE.empty() && keyData != config_.expectedSupplicantIE) {
    return Fail("message 2 does not carry the association element");
  }
  return true;
}

Bytes Authenticator::Message3() {
  ++replay_;
  const Bytes& ie = config_.message3IE.empty() ? config_.authenticatorIE : config_.message3IE;
  uint16_t ki =
      static_cast<uint16_t>(config_.descriptorVersion | kPairwise | kInstall | kAck | kMicBit);
  Bytes keyData = ie;
  Bytes iv;
  uint64_t rsc = 0;
  if (config_.rsn) {
    if (config_.setSecureInMessage3) ki |= kSecure;
    ki |= kEncrypted;
    Bytes kde = GtkKde();
    keyData.insert(keyData.end(), kde.begin(), kde.end());
    keyData = ProtectKeyData(keyData, iv);
    rsc = config_.groupRsc;
  }
  lastKeyInfo_ = ki;
  last_ = Sign(Frame(ki, static_cast<uint16_t>(PairwiseKeyLength()), aNonce_, iv, rsc, keyData));
  return last_;
}

bool Authenticator::CheckMessage4(const Bytes& frame) {
  // RSN's message 4 says the station has installed its keys (Secure set); WPA's leaves Secure
  // clear, as its message 3 does: there the group message secures the link.
  const uint16_t secure = config_.rsn ? kSecure : 0;
  const uint16_t notSecure = config_.rsn ? 0 : kSecure;
  return CheckReply(frame, kPairwise | kMicBit | secure, kAck | kInstall | kRequest | notSecure,
                    ptk_);
}

Bytes Authenticator::GroupMessage1() {
  ++replay_;
  Bytes iv;
  Bytes keyData;
  uint16_t ki = static_cast<uint16_t>(config_.descriptorVersion | kAck | kMicBit | kSecure);
  uint16_t keyLength = 0;
  if (config_.rsn) {
    Bytes kde = GtkKde();
    keyData = ProtectKeyData(kde, iv);
    ki |= kEncrypted;
  } else {
    ki |= static_cast<uint16_t>((config_.gtkKeyId & 3) << 4);
    if (config_.gtkTransmit) ki |= kInstall;
    keyLength = static_cast<uint16_t>(gtk_.size());
    keyData = ProtectKeyData(gtk_, iv);
  }
  lastKeyInfo_ = ki;
  last_ = Sign(Frame(ki, keyLength, {}, iv, config_.groupRsc, keyData));
  return last_;
}

bool Authenticator::CheckGroupAck(const Bytes& frame) {
  return CheckReply(frame, kMicBit | kSecure, kPairwise | kAck | kRequest, ptk_);
}

void Authenticator::RekeyGroup() {
  gtk_ = RandomBytes(GroupKeyLength());
  config_.gtkKeyId = config_.gtkKeyId == 1 ? 2 : 1;
}

Bytes Authenticator::Retransmit() {
  ++replay_;
  for (int i = 0; i < 8; ++i) last_[9 + i] = static_cast<uint8_t>(replay_ >> (56 - 8 * i));
  if (lastKeyInfo_ & kMicBit) last_ = Sign(last_);
  return last_;
}

Bytes TkrmPtk(const Bytes& btk, uint32_t rn, const Bytes& bssid, size_t length) {
  Bytes data = {static_cast<uint8_t>(rn), static_cast<uint8_t>(rn >> 8),
                static_cast<uint8_t>(rn >> 16), static_cast<uint8_t>(rn >> 24)};
  data.insert(data.end(), bssid.begin(), bssid.end());
  return Prf(btk, "", data, length);
}

Bytes Rc4Descriptor::Build() const {
  Bytes f(48, 0);
  f[0] = 1;
  f[1] = 3;
  f[4] = 1;
  Put16(f, 5, keyLength);
  Bytes iv = RandomBytes(16);
  std::copy(iv.begin(), iv.end(), f.begin() + 15);
  f[31] = keyIndex;
  if (!wepKey.empty()) {
    Bytes key = iv;
    key.insert(key.end(), encryptionKey.begin(), encryptionKey.end());
    Bytes encrypted = Rc4(key, wepKey, 0);
    f.insert(f.end(), encrypted.begin(), encrypted.end());
  }
  Put16(f, 2, static_cast<uint16_t>(f.size() - 4));
  Bytes signature = HmacMd5(signatureKey, f);
  if (corruptSignature) signature[0] ^= 0x01;
  std::copy(signature.begin(), signature.end(), f.begin() + 32);
  return f;
}

}  // namespace keyauth
