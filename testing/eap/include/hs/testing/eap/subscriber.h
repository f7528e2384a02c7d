// The subscriber side of EAP-SIM and EAP-AKA for tests: Milenage (3GPP TS 35.206), a test SIM
// whose SRES and Kc come from SHA-1 (RAND | secret), a USIM with its sequence-number check and
// resynchronisation token, the network's authentication vectors, and an in-memory store for
// the identities and the re-authentication state a peer keeps.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace hs::testing::eap {

typedef std::array<uint8_t, 16> Block16;

// The Milenage functions over AES-128 (libcrypto), with OPc already derived.
class Milenage {
 public:
  Milenage(const Block16& k, const Block16& opc) : k_(k), opc_(opc) {}
  static Block16 deriveOpc(const Block16& k, const Block16& op);
  // f1 (MAC-A) and f1* (MAC-S), 8 bytes each.
  void f1(const Block16& rand, const uint8_t sqn[6], const uint8_t amf[2], uint8_t macA[8],
          uint8_t macS[8]) const;
  // f2 (RES, 8), f3 (CK), f4 (IK), f5 (AK, 6).
  void f2345(const Block16& rand, uint8_t res[8], uint8_t ck[16], uint8_t ik[16],
             uint8_t ak[6]) const;
  // f5* (the AK of resynchronisation, 6).
  void f5star(const Block16& rand, uint8_t ak[6]) const;

 private:
  Block16 encrypt(const Block16& in) const;
  // E_K(rot(TEMP xor OPc, r) xor c) xor OPc.
  Block16 out(const Block16& temp, int rotateBytes, uint8_t c) const;
  Block16 k_;
  Block16 opc_;
};

// SRES (4) then Kc (8) of the test SIM for one RAND.
std::vector<uint8_t> testSimAnswer(const std::string& secret, const uint8_t rand[16]);

struct AkaVector {
  Block16 rand{};
  Block16 autn{};
  std::vector<uint8_t> res;  // 8 bytes
  Block16 ck{};
  Block16 ik{};
};

// The network's vector for a sequence number (48 bits).
AkaVector makeAkaVector(const Milenage& m, uint64_t sqn, const uint8_t amf[2], const Block16& rand);
// The sequence number an AUTS carries, when its MAC-S is right.
std::optional<uint64_t> checkAuts(const Milenage& m, const Block16& rand, const uint8_t auts[14]);

// A USIM: answers RAND | AUTN with RES, CK, IK (and 8 zero bytes), a 14-byte AUTS when the
// sequence number is not fresh, or a rejection when the network's MAC is wrong.
class TestUsim {
 public:
  enum Outcome : uint32_t { kOk = 0, kSyncFailure = 0x14001, kReject = 0x14002 };
  TestUsim(const Block16& k, const Block16& opc, uint64_t sqn) : m_(k, opc), sqnMs_(sqn) {}
  Outcome run(const uint8_t* input32, std::vector<uint8_t>* output);
  uint64_t sqn() const { return sqnMs_; }

 private:
  Milenage m_;
  uint64_t sqnMs_;
};

// What a handset keeps for one method: permanent identity, pseudonym, re-authentication
// identity (strings 1 to 3) and the 54-byte state block.
struct SubscriberStore {
  std::optional<std::string> strings[3];
  std::optional<std::vector<uint8_t>> state;
};

// Hex text from outside (the gateway's requests): false on an odd length or a non-hex digit.
bool parseHex(const std::string& text, std::vector<uint8_t>* out);

}  // namespace hs::testing::eap
