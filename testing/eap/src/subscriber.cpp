#include "hs/testing/eap/subscriber.h"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <cstring>

namespace hs::testing::eap {

namespace {

void putSqn(uint64_t sqn, uint8_t out[6]) {
  for (int i = 0; i < 6; ++i) out[i] = static_cast<uint8_t>(sqn >> (40 - 8 * i));
}

uint64_t getSqn(const uint8_t in[6]) {
  uint64_t v = 0;
  for (int i = 0; i < 6; ++i) v = v << 8 | in[i];
  return v;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

Block16 Milenage::encrypt(const Block16& in) const {
  Block16 result{};
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  int n = 0;
  EVP_EncryptInit_ex(ctx, EVP_aes_128_ecb(), nullptr, k_.data(), nullptr);
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  EVP_EncryptUpdate(ctx, result.data(), &n, in.data(), 16);
  EVP_CIPHER_CTX_free(ctx);
  return result;
}

Block16 Milenage::deriveOpc(const Block16& k, const Block16& op) {
  Milenage m(k, Block16{});
  Block16 e = m.encrypt(op);
  for (int i = 0; i < 16; ++i) e[i] ^= op[i];
  return e;
}

Block16 Milenage::out(const Block16& temp, int rotateBytes, uint8_t c) const {
  Block16 x{};
  for (int i = 0; i < 16; ++i) x[i] = temp[(i + rotateBytes) % 16] ^ opc_[(i + rotateBytes) % 16];
  x[15] ^= c;
  Block16 e = encrypt(x);
  for (int i = 0; i < 16; ++i) e[i] ^= opc_[i];
  return e;
}

void Milenage::f1(const Block16& rand, const uint8_t sqn[6], const uint8_t amf[2], uint8_t macA[8],
                  uint8_t macS[8]) const {
  Block16 x{};
  for (int i = 0; i < 16; ++i) x[i] = rand[i] ^ opc_[i];
  const Block16 temp = encrypt(x);
  Block16 in1{};
  memcpy(in1.data(), sqn, 6);
  memcpy(in1.data() + 6, amf, 2);
  memcpy(in1.data() + 8, sqn, 6);
  memcpy(in1.data() + 14, amf, 2);
  // OUT1 = E_K(TEMP xor rot(IN1 xor OPc, r1) xor c1) xor OPc, r1 = 64 bits, c1 = 0.
  Block16 y{};
  for (int i = 0; i < 16; ++i) y[i] = temp[i] ^ in1[(i + 8) % 16] ^ opc_[(i + 8) % 16];
  Block16 out1 = encrypt(y);
  for (int i = 0; i < 16; ++i) out1[i] ^= opc_[i];
  memcpy(macA, out1.data(), 8);
  memcpy(macS, out1.data() + 8, 8);
}

void Milenage::f2345(const Block16& rand, uint8_t res[8], uint8_t ck[16], uint8_t ik[16],
                     uint8_t ak[6]) const {
  Block16 x{};
  for (int i = 0; i < 16; ++i) x[i] = rand[i] ^ opc_[i];
  const Block16 temp = encrypt(x);
  const Block16 out2 = out(temp, 0, 1);
  memcpy(ak, out2.data(), 6);
  memcpy(res, out2.data() + 8, 8);
  const Block16 out3 = out(temp, 4, 2);
  memcpy(ck, out3.data(), 16);
  const Block16 out4 = out(temp, 8, 4);
  memcpy(ik, out4.data(), 16);
}

void Milenage::f5star(const Block16& rand, uint8_t ak[6]) const {
  Block16 x{};
  for (int i = 0; i < 16; ++i) x[i] = rand[i] ^ opc_[i];
  const Block16 temp = encrypt(x);
  const Block16 out5 = out(temp, 12, 8);
  memcpy(ak, out5.data(), 6);
}

std::vector<uint8_t> testSimAnswer(const std::string& secret, const uint8_t rand[16]) {
  std::vector<uint8_t> input(rand, rand + 16);
  input.insert(input.end(), secret.begin(), secret.end());
  uint8_t d[SHA_DIGEST_LENGTH];
  SHA1(input.data(), input.size(), d);
  return std::vector<uint8_t>(d, d + 12);
}

AkaVector makeAkaVector(const Milenage& m, uint64_t sqn, const uint8_t amf[2],
                        const Block16& rand) {
  AkaVector v;
  v.rand = rand;
  uint8_t sqnBytes[6], macA[8], macS[8], ak[6];
  putSqn(sqn, sqnBytes);
  m.f1(rand, sqnBytes, amf, macA, macS);
  v.res.resize(8);
  m.f2345(rand, v.res.data(), v.ck.data(), v.ik.data(), ak);
  for (int i = 0; i < 6; ++i) v.autn[i] = sqnBytes[i] ^ ak[i];
  memcpy(v.autn.data() + 6, amf, 2);
  memcpy(v.autn.data() + 8, macA, 8);
  return v;
}

std::optional<uint64_t> checkAuts(const Milenage& m, const Block16& rand, const uint8_t auts[14]) {
  uint8_t akStar[6], sqnMs[6], macA[8], macS[8];
  m.f5star(rand, akStar);
  for (int i = 0; i < 6; ++i) sqnMs[i] = auts[i] ^ akStar[i];
  // The AMF of resynchronisation is all zeros.
  const uint8_t amf[2] = {0, 0};
  m.f1(rand, sqnMs, amf, macA, macS);
  if (memcmp(macS, auts + 6, 8) != 0) return std::nullopt;
  return getSqn(sqnMs);
}

TestUsim::Outcome TestUsim::run(const uint8_t* input32, std::vector<uint8_t>* output) {
  Block16 rand{};
  memcpy(rand.data(), input32, 16);
  const uint8_t* autn = input32 + 16;
  uint8_t res[8], ck[16], ik[16], ak[6], sqn[6], macA[8], macS[8];
  m_.f2345(rand, res, ck, ik, ak);
  for (int i = 0; i < 6; ++i) sqn[i] = autn[i] ^ ak[i];
  m_.f1(rand, sqn, autn + 6, macA, macS);
  output->clear();
  if (memcmp(macA, autn + 8, 8) != 0) return kReject;
  const uint64_t received = getSqn(sqn);
  if (received <= sqnMs_) {
    uint8_t akStar[6], mine[6];
    const uint8_t amf[2] = {0, 0};
    m_.f5star(rand, akStar);
    putSqn(sqnMs_, mine);
    m_.f1(rand, mine, amf, macA, macS);
    for (int i = 0; i < 6; ++i) output->push_back(mine[i] ^ akStar[i]);
    output->insert(output->end(), macS, macS + 8);
    return kSyncFailure;
  }
  sqnMs_ = received;
  output->insert(output->end(), res, res + 8);
  output->insert(output->end(), ck, ck + 16);
  output->insert(output->end(), ik, ik + 16);
  output->insert(output->end(), 8, 0);
  return kOk;
}

bool parseHex(const std::string& text, std::vector<uint8_t>* out) {
  out->clear();
  if (text.size() % 2 != 0) return false;
  for (size_t i = 0; i < text.size(); i += 2) {
    const int hi = hexDigit(text[i]), lo = hexDigit(text[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out->push_back(static_cast<uint8_t>(hi << 4 | lo));
  }
  return true;
}

}  // namespace hs::testing::eap
