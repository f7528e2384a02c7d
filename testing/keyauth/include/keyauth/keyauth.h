// An 802.11i / WPA authenticator for tests: builds four-way, group-key and 802.1X-2001 RC4 key
// frames and checks the station's replies, on libcrypto only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace keyauth {

using Bytes = std::vector<uint8_t>;

// libcrypto building blocks, also for tests that recompute keys.
Bytes HmacSha1(const Bytes& key, const Bytes& data);
Bytes HmacMd5(const Bytes& key, const Bytes& data);
// The 802.11i PRF (HMAC-SHA1); an empty label leaves out label and separator.
Bytes Prf(const Bytes& key, const std::string& label, const Bytes& data, size_t length);
Bytes PassphraseToPmk(const std::string& passphrase, const Bytes& ssid);
Bytes Pmkid(const Bytes& pmk, const Bytes& aa, const Bytes& spa);
// Pairwise key expansion: min/max of the addresses, then of the nonces.
Bytes PairwiseExpansion(const Bytes& pmk, const Bytes& aa, const Bytes& spa, const Bytes& aNonce,
                        const Bytes& sNonce, size_t length);
// RC4 (legacy provider), dropping the first `drop` keystream bytes.
Bytes Rc4(const Bytes& key, const Bytes& data, size_t drop);
Bytes AesWrap(const Bytes& kek, const Bytes& plain);
Bytes AesUnwrap(const Bytes& kek, const Bytes& wrapped);
Bytes RandomBytes(size_t n);

// Suites as 32-bit numbers (OUI << 8 | type).
constexpr uint32_t kRsnTkip = 0x000FAC02, kRsnCcmp = 0x000FAC04, kRsnAkm8021X = 0x000FAC01,
                   kRsnAkmPsk = 0x000FAC02;
constexpr uint32_t kWpaTkip = 0x0050F202, kWpaCcmp = 0x0050F204, kWpaAkm8021X = 0x0050F201,
                   kWpaAkmPsk = 0x0050F202;

// An RSN element (48) or WPA element (221, 00-50-F2-01) with one suite of each kind.
Bytes RsnElement(uint32_t group, uint32_t pairwise, uint32_t akm, uint16_t capabilities = 0);
Bytes WpaElement(uint32_t group, uint32_t pairwise, uint32_t akm);

struct Config {
  bool rsn = true;
  int descriptorVersion = 2;  // 1 HMAC-MD5 and RC4, 2 HMAC-SHA1 and AES key wrap
  uint32_t pairwiseCipher = kRsnCcmp;
  uint32_t groupCipher = kRsnCcmp;
  Bytes pmk;
  Bytes aa = Bytes(6, 0);
  Bytes spa = Bytes(6, 0);
  Bytes authenticatorIE;       // advertised, and signed in message 3
  Bytes message3IE;            // when not empty, sent in message 3 instead
  Bytes expectedSupplicantIE;  // when not empty, message 2 must carry exactly this
  bool pmkidInMessage1 = false;
  Bytes message1Pmkid;  // when not empty, named instead of the PMKID of pmk, aa and spa
  uint8_t eapolVersion = 2;
  uint8_t gtkKeyId = 1;
  bool gtkTransmit = false;
  bool setSecureInMessage3 = true;  // RSN; WPA never sets it there
  uint64_t groupRsc = 0;
  // TKRM first-time handshake: the PTK comes from the base transient key with request number 1
  // and message 2 is signed with the key request key.
  bool tkrm = false;
};

class Authenticator {
 public:
  explicit Authenticator(Config config);

  Config& config() { return config_; }
  // Four-way handshake.
  Bytes Message1();
  bool CheckMessage2(const Bytes& frame);
  Bytes Message3();
  bool CheckMessage4(const Bytes& frame);
  // Group key handshake with the current GTK; RekeyGroup makes a new GTK under the other index.
  Bytes GroupMessage1();
  bool CheckGroupAck(const Bytes& frame);
  void RekeyGroup();
  // The last frame again under the next replay counter (signed again when it was signed).
  Bytes Retransmit();
  // Recomputes the MIC of a frame the test changed, with the current PTK.
  Bytes Sign(Bytes frame) const;

  const Bytes& Ptk() const { return ptk_; }
  const Bytes& Gtk() const { return gtk_; }
  const Bytes& Krk() const { return krk_; }
  const Bytes& Btk() const { return btk_; }
  uint8_t GtkKeyId() const { return config_.gtkKeyId; }
  const Bytes& ANonce() const { return aNonce_; }
  const Bytes& SNonce() const { return sNonce_; }
  uint64_t ReplayCounter() const { return replay_; }
  size_t PairwiseKeyLength() const;
  size_t GroupKeyLength() const;
  const std::string& Error() const { return error_; }

 private:
  Bytes Frame(uint16_t keyInfo, uint16_t keyLength, const Bytes& nonce, const Bytes& iv,
              uint64_t rsc, const Bytes& keyData) const;
  Bytes ProtectKeyData(const Bytes& plain, Bytes& iv) const;
  Bytes GtkKde() const;
  bool CheckReply(const Bytes& frame, uint16_t mustSet, uint16_t mustClear, const Bytes& kck);
  bool Fail(const std::string& why);
  const Bytes& KeyBlock() const;

  Config config_;
  uint64_t replay_ = 0;
  Bytes aNonce_, sNonce_, ptk_, gtk_, krk_, btk_;
  Bytes last_;
  uint16_t lastKeyInfo_ = 0;
  std::string error_;
};

// TKRM: the PTK of a request number at a BSSID, from the base transient key.
Bytes TkrmPtk(const Bytes& btk, uint32_t rn, const Bytes& bssid, size_t length);

// An IEEE 802.1X-2001 EAPOL-Key frame with the RC4 key descriptor. encryptionKey and
// signatureKey are the session keys; an empty wepKey sends no key field (L = 48).
struct Rc4Descriptor {
  Bytes encryptionKey;
  Bytes signatureKey;
  Bytes wepKey;
  uint16_t keyLength = 0;
  uint8_t keyIndex = 0;  // bit 7 unicast
  bool corruptSignature = false;
  Bytes Build() const;
};

}  // namespace keyauth
