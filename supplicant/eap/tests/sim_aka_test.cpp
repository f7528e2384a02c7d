// EAP-SIM and EAP-AKA: the codec, the keys (RFC 4186's worked example, RFC 4187's derivation
// recomputed with libcrypto), Milenage against the published test sets, and both methods fed
// requests that an independent server side builds and authenticates here with libcrypto.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "fipsrng/dcfFipsRngSha1.h"
#include "hs/testing/eap/mschap_reference.h"
#include "hs/testing/eap/observer.h"
#include "hs/testing/eap/subscriber.h"
#include "kestraneClientInfo.h"
#include "radEapSimAka.h"

using hs::testing::eap::Block16;
using hs::testing::eap::Milenage;
using hs::testing::eap::TestObserver;
using hs::testing::eap::ref::Bytes;
using hs::testing::eap::ref::fromHex;
using hs::testing::eap::ref::toHex;

namespace {

Bytes H(const std::string& spaced) {
  std::string s;
  for (char c : spaced)
    if (c != ' ') s += c;
  return fromHex(s);
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes Sha1(const Bytes& data) {
  Bytes d(20);
  SHA1(data.data(), data.size(), d.data());
  return d;
}

Bytes Fips(const Bytes& key, size_t n) {
  dcfFipsRngSha1 g;
  g.SetKey(key.data(), key.size());
  Bytes out(n);
  g.Generate(out.data(), n);
  return out;
}

Bytes Aes(const Bytes& key, const Bytes& iv, const Bytes& in, bool encrypt) {
  Bytes out(in.size() + 16);
  int n = 0, m = 0;
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_CipherInit_ex(ctx, EVP_aes_128_cbc(), nullptr, key.data(), iv.data(), encrypt ? 1 : 0);
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  EVP_CipherUpdate(ctx, out.data(), &n, in.data(), static_cast<int>(in.size()));
  EVP_CipherFinal_ex(ctx, out.data() + n, &m);
  EVP_CIPHER_CTX_free(ctx);
  out.resize(n + m);
  return out;
}

// One attribute: {type, length / 4, value, data padded to 4}.
Bytes Attr(uint8_t type, uint16_t value, const Bytes& data = {}) {
  Bytes a = {type, static_cast<uint8_t>((data.size() + 3) / 4 + 1),
             static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
  a.insert(a.end(), data.begin(), data.end());
  a.resize(4 * a[1], 0);
  return a;
}

Bytes Msg(uint8_t code, uint8_t id, uint8_t type, uint8_t subtype, const Bytes& attrs) {
  Bytes m = {code, id, 0, 0, type, subtype, 0, 0};
  m.insert(m.end(), attrs.begin(), attrs.end());
  m[2] = static_cast<uint8_t>(m.size() >> 8);
  m[3] = static_cast<uint8_t>(m.size());
  return m;
}

// Offset of the first attribute of a type in a message (its header), or 0.
size_t Find(const Bytes& m, uint8_t type) {
  for (size_t p = 8; p + 4 <= m.size() && m[p + 1] != 0; p += 4 * m[p + 1]) {
    if (m[p] == type) return p;
  }
  return 0;
}

Bytes Mac(const Bytes& kaut, Bytes m, const Bytes& extra) {
  const size_t at = Find(m, 11);
  std::fill(m.begin() + at + 4, m.begin() + at + 20, 0);
  m.insert(m.end(), extra.begin(), extra.end());
  unsigned char md[20];
  unsigned len = 0;
  HMAC(EVP_sha1(), kaut.data(), static_cast<int>(kaut.size()), m.data(), m.size(), md, &len);
  return Bytes(md, md + 16);
}

// Appends AT_MAC and fills it in as the server does.
Bytes Sign(uint8_t code, uint8_t id, uint8_t type, uint8_t subtype, const Bytes& attrs,
           const Bytes& kaut, const Bytes& extra) {
  Bytes m = Msg(code, id, type, subtype, Cat({attrs, Attr(11, 0, Bytes(16))}));
  const Bytes mac = Mac(kaut, m, extra);
  std::copy(mac.begin(), mac.end(), m.begin() + Find(m, 11) + 4);
  return m;
}

// AT_IV and AT_ENCR_DATA over inner attributes (padded with AT_PADDING as the server does).
Bytes Encrypted(const Bytes& kencr, const Bytes& iv, Bytes inner) {
  if (inner.size() % 16 != 0) {
    const size_t pad = 16 - inner.size() % 16;
    Bytes p = {6, static_cast<uint8_t>(pad / 4), 0, 0};
    p.resize(pad, 0);
    inner.insert(inner.end(), p.begin(), p.end());
  }
  return Cat({Attr(129, 0, iv), Attr(130, 0, Aes(kencr, iv, inner, true))});
}

// The decrypted attributes of a message's AT_ENCR_DATA.
Bytes Decrypted(const Bytes& kencr, const Bytes& m) {
  const size_t iv = Find(m, 129), data = Find(m, 130);
  if (iv == 0 || data == 0) return {};
  return Aes(kencr, Bytes(m.begin() + iv + 4, m.begin() + iv + 20),
             Bytes(m.begin() + data + 4, m.begin() + data + 4 * m[data + 1]), false);
}

// A fixed source of "random" bytes: NONCE_MT and IVs as published or chosen by the test.
struct FixedRandom {
  Bytes bytes;
  size_t pos = 0;
  void operator()(byte* out, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) out[i] = pos < bytes.size() ? bytes[pos++] : 0;
  }
};

// A SIM that answers with given SRES and Kc values per RAND.
class TableObserver : public TestObserver {
 public:
  std::vector<std::pair<Bytes, Bytes>> triplets;  // RAND -> SRES | Kc
  bool RunSubscriberAlgorithm(uint32_t eapType, void* a, void* b, void* c) override {
    if (eapType != 18) return TestObserver::RunSubscriberAlgorithm(eapType, a, b, c);
    auto* in = static_cast<const dcfSecurePrimitiveArray*>(a);
    auto* out = static_cast<dcfSecurePrimitiveArray*>(b);
    *static_cast<uint32_t*>(c) = 0;
    out->Clear();
    for (uint32_t i = 0; i + 16 <= in->GetLength(); i += 16) {
      for (auto& t : triplets) {
        if (memcmp(t.first.data(), in->GetData() + i, 16) == 0) {
          out->Append(t.second.data(), static_cast<uint32_t>(t.second.size()));
        }
      }
    }
    return true;
  }
};

struct Peer {
  TableObserver observer;
  dcfComPtr<kestraneClientInfo> context;
  FixedRandom random;
  explicit Peer(const char* eapIdentity) {
    context.Attach(new kestraneClientInfo(&observer));
    if (eapIdentity) context->SetEapIdentity(eapIdentity);
  }
  template <class M>
  std::unique_ptr<M> Make() {
    std::unique_ptr<M> m(new M(context.Get(), context->GetEapIdentity()));
    m->SetRandomSource([this](byte* out, uint32_t n) { random(out, n); });
    return m;
  }
};

// Feeds a request; the response (empty on a failure status, which goes to *status).
Bytes Feed(kestraneEapClient& m, const Bytes& request, uint32_t* status = nullptr) {
  uint32_t s = m.Process(request.data(), static_cast<uint32_t>(request.size()));
  if (status) *status = s;
  if (s != 0) return {};
  byte buffer[1400];
  uint32_t n = 0;
  EXPECT_EQ(m.GetResponse(buffer, sizeof buffer, &n), 0u);
  return Bytes(buffer, buffer + n);
}

Bytes Msk(kestraneEapClient& m) {
  Bytes k(64);
  if (!m.GetSessionKeys(k.data())) return {};
  return k;
}

// RFC 4186's worked example: identity, triplets, NONCE_MT and the keys it derives. The
// requests themselves are built here (with identities of our own in their encrypted part).
const char kRfcIdentity[] = "1244070100000001@eapsim.foo";
const Bytes kRfcRands =
    H("10111213 14151617 18191a1b 1c1d1e1f 20212223 24252627 28292a2b 2c2d2e2f "
      "30313233 34353637 38393a3b 3c3d3e3f");
const Bytes kRfcSres = H("d1d2d3d4 e1e2e3e4 f1f2f3f4");
const Bytes kRfcKc = H("a0a1a2a3 a4a5a6a7 b0b1b2b3 b4b5b6b7 c0c1c2c3 c4c5c6c7");
const Bytes kRfcNonceMt = H("0123456789abcdeffedcba9876543210");
const Bytes kRfcMk = H("e576d5ca 332e9930 018bf1ba ee2763c7 95b3c712");
const Bytes kRfcKencr = H("536e5ebc 4465582a a6a8ec99 86ebb620");
const Bytes kRfcKaut = H("25af1942 efcbf4bc 72b39434 21f2a974");
const Bytes kRfcMsk =
    H("39d45aea f4e30601 983e972b 6cfd46d1 c3637733 65690d09 cd44976b 525f47d3 "
      "a60a985e 955c53b0 90b2e4b7 3719196a 40254296 8fd14a88 8f46b9a7 886e4488");

void UseRfcSim(Peer& p) {
  for (int i = 0; i < 3; ++i) {
    p.observer.triplets.push_back(
        {Bytes(kRfcRands.begin() + 16 * i, kRfcRands.begin() + 16 * (i + 1)),
         Cat({Bytes(kRfcSres.begin() + 4 * i, kRfcSres.begin() + 4 * (i + 1)),
              Bytes(kRfcKc.begin() + 8 * i, kRfcKc.begin() + 8 * (i + 1))})});
  }
}

}  // namespace

TEST(SimAkaCodec, AttributeWalkEdgeCases) {
  struct Case {
    const char* name;
    Bytes attrs;
    std::vector<int> types;  // types seen; -1 ends with a false Next
  } cases[] = {
      {"empty area", {}, {}},
      {"length byte 0", {1, 0, 0, 0}, {-1}},
      {"length past the end", {1, 2, 0, 0}, {-1}},
      {"fewer than 4 bytes left", {10, 1, 0, 0, 7, 1}, {10, -1}},
      {"320-byte attribute", Cat({{200, 80, 0, 0}, Bytes(316)}), {200}},
      {"IV captured and consumed", Attr(129, 0, Bytes(16)), {255}},
      {"second IV", Cat({Attr(129, 0, Bytes(16)), Attr(129, 0, Bytes(16))}), {255, -1}},
      {"IV of 12 bytes", Attr(129, 0, Bytes(12)), {-1}},
      {"ENCR_DATA of 20 bytes", Attr(130, 0, Bytes(20)), {-1}},
      {"ENCR_DATA of 32 bytes", Cat({Attr(130, 0, Bytes(32)), Attr(11, 0, Bytes(16))}), {255, 11}},
      {"second ENCR_DATA", Cat({Attr(130, 0, Bytes(16)), Attr(130, 0, Bytes(16))}), {255, -1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes m = Msg(1, 1, 18, 11, c.attrs);
    radEapSimParser p;
    ASSERT_TRUE(p.Attach(m.data(), static_cast<uint32_t>(m.size())));
    std::vector<int> seen;
    while (!p.AtEnd()) {
      if (!p.Next()) {
        seen.push_back(-1);
        break;
      }
      seen.push_back(p.GetType());
    }
    EXPECT_EQ(seen, c.types);
  }
  radEapSimParser p;
  const Bytes seven(7, 0);
  EXPECT_FALSE(p.Attach(seven.data(), 7));
  // A header whose length field exceeds what arrived.
  Bytes m = Msg(1, 1, 18, 10, {});
  m[3] = 9;
  ASSERT_TRUE(p.Attach(m.data(), static_cast<uint32_t>(m.size())));
  uint8_t code, id, type, subtype;
  uint16_t length;
  EXPECT_FALSE(p.GetHeader(&code, &id, &length, &type, &subtype));
}

TEST(SimAkaCodec, PaddingInsideEncryptedData) {
  struct Case {
    Bytes inner;
    bool ok;
  } cases[] = {
      {Cat({Attr(19, 1), Attr(6, 0, Bytes(8))}), true},
      {Cat({Attr(19, 1), {6, 3, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0}}), false},
      {Cat({Attr(19, 1), {6, 3, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}}), false},
  };
  const Bytes key(16, 7), iv(16, 9);
  for (const Case& c : cases) {
    Bytes m = Msg(1, 1, 18, 13, Encrypted(key, iv, c.inner));
    radEapSimParser p;
    ASSERT_TRUE(p.Attach(m.data(), static_cast<uint32_t>(m.size())));
    while (!p.AtEnd()) ASSERT_TRUE(p.Next());
    radEapSimCrypto crypto;
    crypto.SetKeys(Bytes(20).data(), key.data(), key.data());
    radEapSimEncrDataParser e;
    ASSERT_TRUE(p.OpenEncryptedData(crypto, e));
    bool ok = true;
    std::vector<int> types;
    while (!e.AtEnd() && (ok = e.Next())) types.push_back(e.GetType());
    EXPECT_EQ(ok, c.ok) << toHex(c.inner);
    if (c.ok) {
      EXPECT_EQ(types, std::vector<int>({19, 255}));
    }
  }
}

TEST(SimAkaCodec, BuilderLayout) {
  radEapSimMessage m;
  m.Begin(2, 7, 18, 10);
  m.AddAttribute(14, 10, reinterpret_cast<const byte*>("0123456789"), 10);
  m.Finish();
  EXPECT_EQ(Bytes(m.GetData(), m.GetData() + m.GetLength()),
            Cat({{2, 7, 0, 24, 18, 10, 0, 0, 14, 4, 0, 10},
                 Bytes({'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 0, 0})}));
  // Inner attributes of 24 bytes get 8 bytes of padding; 32 bytes get none.
  radEapSimCrypto crypto;
  const Bytes key(16, 3);
  crypto.SetKeys(Bytes(20).data(), key.data(), key.data());
  FixedRandom iv{Bytes(16, 0x55)};
  radEapSimRandomSource source = [&](byte* out, uint32_t n) { iv(out, n); };
  for (size_t innerSize : {24u, 32u}) {
    radEapSimMessage inner, outer;
    inner.AddAttribute(200, 0, Bytes(innerSize - 4).data(), static_cast<uint32_t>(innerSize - 4));
    outer.Begin(2, 1, 18, 13);
    iv.pos = 0;
    outer.AddEncrypted(inner, crypto, source);
    outer.FinishWithMac(crypto, nullptr, 0);
    Bytes out(outer.GetData(), outer.GetData() + outer.GetLength());
    EXPECT_EQ(out[Find(out, 130) + 1], 9);  // 32 encrypted bytes
    Bytes plain = Decrypted(key, out);
    EXPECT_EQ(plain.size(), 32u);
    if (innerSize == 24) {
      EXPECT_EQ(Bytes(plain.begin() + 24, plain.end()), Bytes({6, 2, 0, 0, 0, 0, 0, 0}));
    }
    // The length field counts AT_MAC; the MAC is over the whole message.
    EXPECT_EQ(out[2] << 8 | out[3], static_cast<int>(out.size()));
    EXPECT_EQ(Bytes(out.end() - 16, out.end()), Mac(key, out, {}));
  }
}

TEST(SimAkaCrypto, KeysAndState) {
  // RFC 4186's example: MK from identity, Kc, NONCE_MT and versions; its expansion.
  radEapSimCrypto sim;
  sim.SetIdentity(kRfcIdentity, sizeof kRfcIdentity - 1);
  sim.SetRandCount(3);
  for (int i = 0; i < 3; ++i) memcpy(sim.GetKc(i), kRfcKc.data() + 8 * i, 8);
  memcpy(sim.GetNonceMt(), kRfcNonceMt.data(), 16);
  const byte versions[2] = {0, 1};
  sim.SetVersionList(versions, 2);
  sim.SetSelectedVersion(1);
  sim.DeriveKeys();
  EXPECT_EQ(Bytes(sim.GetMk(), sim.GetMk() + 20), kRfcMk);
  EXPECT_EQ(Bytes(sim.GetKencr(), sim.GetKencr() + 16), kRfcKencr);
  EXPECT_EQ(Bytes(sim.GetKaut(), sim.GetKaut() + 16), kRfcKaut);
  Bytes msk(64);
  sim.DrawKeyBytes(msk.data(), 64);
  EXPECT_EQ(msk, kRfcMsk);
  // The state block: counter 0, MK, K_encr, K_aut; a shorter block does not load.
  dcfSecurePrimitiveArray block;
  sim.SaveState(block);
  EXPECT_EQ(Bytes(block.GetData(), block.GetData() + block.GetLength()),
            Cat({{0, 0}, kRfcMk, kRfcKencr, kRfcKaut}));
  radEapSimCrypto other;
  for (uint32_t n : {0u, 53u}) {
    dcfSecurePrimitiveArray wrong;
    wrong.SetLengthFill(n, 1);
    EXPECT_FALSE(other.LoadState(wrong)) << n;
    EXPECT_FALSE(other.HasKeys());
  }
  EXPECT_TRUE(other.LoadState(block));
  EXPECT_EQ(Bytes(other.GetKaut(), other.GetKaut() + 16), kRfcKaut);
  // A longer block from the store: its first 54 bytes are the state.
  radEapSimCrypto longer;
  dcfSecurePrimitiveArray extended;
  extended.Assign(block.GetData(), block.GetLength());
  extended.AppendByte(0xEE);
  EXPECT_TRUE(longer.LoadState(extended));
  EXPECT_EQ(longer.GetCounter(), 0u);
  EXPECT_EQ(Bytes(longer.GetMk(), longer.GetMk() + 20), kRfcMk);
  EXPECT_EQ(Bytes(longer.GetKaut(), longer.GetKaut() + 16), kRfcKaut);
  // A SIM answer of the wrong length changes nothing.
  const Bytes before(sim.GetSres(0), sim.GetSres(0) + 4);
  sim.SetAlgorithmOutput(Bytes(24, 0xEE).data(), 24, 1);
  EXPECT_EQ(Bytes(sim.GetSres(0), sim.GetSres(0) + 4), before);

  // The local test algorithm is the test SIM's formula.
  sim.RunTestAlgorithm("the secret");
  for (int i = 0; i < 3; ++i) {
    Bytes expected = hs::testing::eap::testSimAnswer("the secret", sim.GetRand(i));
    EXPECT_EQ(
        Cat({Bytes(sim.GetSres(i), sim.GetSres(i) + 4), Bytes(sim.GetKc(i), sim.GetKc(i) + 8)}),
        expected);
  }

  // AKA: MK = SHA-1 (identity | IK | CK), then the same expansion.
  radEapAkaCrypto aka;
  const std::string identity = "0232010000000000@wlan.test";
  aka.SetIdentity(identity.data(), static_cast<uint32_t>(identity.size()));
  Bytes answer(48);
  for (int i = 0; i < 48; ++i) answer[i] = static_cast<uint8_t>(i * 7 + 1);
  aka.SetAlgorithmOutput(answer.data(), 48, 2);
  aka.DeriveKeys();
  const Bytes ck(answer.begin() + 8, answer.begin() + 24),
      ik(answer.begin() + 24, answer.begin() + 40);
  const Bytes mk = Sha1(Cat({Bytes(identity.begin(), identity.end()), ik, ck}));
  EXPECT_EQ(Bytes(aka.GetMk(), aka.GetMk() + 20), mk);
  const Bytes stream = Fips(mk, 96);
  EXPECT_EQ(Bytes(aka.GetKencr(), aka.GetKencr() + 16), Bytes(stream.begin(), stream.begin() + 16));
  EXPECT_EQ(Bytes(aka.GetKaut(), aka.GetKaut() + 16),
            Bytes(stream.begin() + 16, stream.begin() + 32));
  aka.DrawKeyBytes(msk.data(), 64);
  EXPECT_EQ(msk, Bytes(stream.begin() + 32, stream.end()));
  EXPECT_EQ(Bytes(aka.GetRes(), aka.GetRes() + 8), Bytes(answer.begin(), answer.begin() + 8));
}

TEST(SimAkaCryptoDeathTest, NoKeysStops) {
  radEapSimCrypto crypto;
  byte out[16];
  EXPECT_DEATH(
      {
        dup2(2, 1);
        crypto.DrawKeyBytes(out, 16);
      },
      "ASSERTION FAILED at .*\nm_bHasKeys");
  // A MAC position too close to the end of the message.
  const Bytes key(16, 1), message(40);
  crypto.SetKeys(Bytes(20).data(), key.data(), key.data());
  EXPECT_DEATH(
      {
        dup2(2, 1);
        crypto.ComputeMac(out, message.data(), 40, 25, nullptr, 0);
      },
      "ASSERTION FAILED at .*\nnMacOffset <= \\(nEapMessageSize - 16\\)");
}

// TS 35.207 / 35.208 test sets 1 and 2.
TEST(Milenage, PublishedTestSets) {
  struct Set {
    const char *k, *rand, *sqn, *amf, *op, *opc, *f1, *f1s, *f2, *f5, *f3, *f4, *f5s;
  } sets[] = {
      {"465b5ce8b199b49faa5f0a2ee238a6bc", "23553cbe9637a89d218ae64dae47bf35", "ff9bb4d0b607",
       "b9b9", "cdc202d5123e20f62b6d676ac72cb318", "cd63cb71954a9f4e48a5994e37a02baf",
       "4a9ffac354dfafb3", "01cfaf9ec4e871e9", "a54211d5e3ba50bf", "aa689c648370",
       "b40ba9a3c58b2a05bbf0d987b21bf8cb", "f769bcd751044604127672711c6d3441", "451e8beca43b"},
      {"0396eb317b6d1c36f19c1c84cd6ffd16", "c00d603103dcee52c4478119494202e8", "fd8eef40df7d",
       "af17", "ff53bade17df5d4e793073ce9d7579fa", "53c15671c60a4b731c55b4a441c0bde2",
       "5df5b31807e258b0", "a8c016e51ef4a343", "d3a628ed988620f0", "c47783995f72",
       "58c433ff7a7082acd424220f2b67c556", "21a8c1f929702adb3e738488b9f5c5da", "30f1197061c1"},
  };
  for (const Set& s : sets) {
    SCOPED_TRACE(s.k);
    auto b16 = [](const char* hex) {
      Block16 b{};
      Bytes v = fromHex(hex);
      std::copy(v.begin(), v.end(), b.begin());
      return b;
    };
    const Block16 k = b16(s.k), rand = b16(s.rand);
    const Block16 opc = Milenage::deriveOpc(k, b16(s.op));
    EXPECT_EQ(toHex(Bytes(opc.begin(), opc.end())), s.opc);
    Milenage m(k, opc);
    uint8_t macA[8], macS[8], res[8], ck[16], ik[16], ak[6], akS[6];
    m.f1(rand, fromHex(s.sqn).data(), fromHex(s.amf).data(), macA, macS);
    m.f2345(rand, res, ck, ik, ak);
    m.f5star(rand, akS);
    EXPECT_EQ(toHex(Bytes(macA, macA + 8)), s.f1);
    EXPECT_EQ(toHex(Bytes(macS, macS + 8)), s.f1s);
    EXPECT_EQ(toHex(Bytes(res, res + 8)), s.f2);
    EXPECT_EQ(toHex(Bytes(ak, ak + 6)), s.f5);
    EXPECT_EQ(toHex(Bytes(ck, ck + 16)), s.f3);
    EXPECT_EQ(toHex(Bytes(ik, ik + 16)), s.f4);
    EXPECT_EQ(toHex(Bytes(akS, akS + 6)), s.f5s);
  }
}

namespace {

const Bytes kStartAttrs = Attr(15, 2, {0, 1});

// A Challenge with the example's RANDs under the example's keys, carrying a pseudonym and a
// re-authentication identity.
Bytes RfcChallenge(const Bytes& iv, const std::string& pseudonym, const std::string& reauthId) {
  const Bytes inner = Cat(
      {Attr(132, static_cast<uint16_t>(pseudonym.size()),
            Bytes(pseudonym.begin(), pseudonym.end())),
       Attr(133, static_cast<uint16_t>(reauthId.size()), Bytes(reauthId.begin(), reauthId.end()))});
  return Sign(1, 0x38, 18, 11, Cat({Attr(1, 0, kRfcRands), Encrypted(kRfcKencr, iv, inner)}),
              kRfcKaut, kRfcNonceMt);
}

}  // namespace

TEST(EapSim, FullAuthenticationOfTheWorkedExample) {
  Peer p(kRfcIdentity);
  UseRfcSim(p);
  p.random.bytes = kRfcNonceMt;
  auto m = p.Make<kestraneEapClientSim>();
  // Start without identity request: NONCE_MT and the selected version, nothing else.
  EXPECT_EQ(Feed(*m, Msg(1, 0x37, 18, 10, kStartAttrs)),
            Msg(2, 0x37, 18, 10, Cat({Attr(7, 0, kRfcNonceMt), Attr(16, 1)})));
  const Bytes iv = Bytes(16, 0x3C);
  const std::string reauthId = "reauth-Lm3kW9pZ@eapsim.foo";
  Bytes response = Feed(*m, RfcChallenge(iv, "pseudo-7Qx2&vK", reauthId));
  ASSERT_FALSE(response.empty());
  // Our response: AT_MAC alone, over the message and SRES1 to SRES3.
  EXPECT_EQ(response, Sign(2, 0x38, 18, 11, {}, kRfcKaut, kRfcSres));
  EXPECT_EQ(m->GetResult(), 0x1000u);
  EXPECT_EQ(Msk(*m), kRfcMsk);
  EXPECT_EQ(p.observer.simStore.strings[1].value_or(""), "pseudo-7Qx2&vK");
  EXPECT_EQ(p.observer.simStore.strings[2].value_or(""), reauthId);
  ASSERT_TRUE(p.observer.simStore.state.has_value());
  EXPECT_EQ(*p.observer.simStore.state, Cat({{0, 0}, kRfcMk, kRfcKencr, kRfcKaut}));
}

TEST(EapSim, ChallengeWithOneOrTwoRands) {
  // MK hashes exactly n Kc values; keys, MAC and MSK follow from it.
  for (size_t n : {1u, 2u}) {
    SCOPED_TRACE(n);
    Peer p(kRfcIdentity);
    UseRfcSim(p);
    p.random.bytes = kRfcNonceMt;
    auto m = p.Make<kestraneEapClientSim>();
    ASSERT_FALSE(Feed(*m, Msg(1, 0x37, 18, 10, kStartAttrs)).empty());
    const Bytes mk = Sha1(Cat({Bytes(kRfcIdentity, kRfcIdentity + sizeof kRfcIdentity - 1),
                               Bytes(kRfcKc.begin(), kRfcKc.begin() + 8 * n),
                               kRfcNonceMt,
                               {0, 1},
                               {0, 1}}));
    const Bytes stream = Fips(mk, 96);
    const Bytes kaut(stream.begin() + 16, stream.begin() + 32);
    const Bytes rands(kRfcRands.begin(), kRfcRands.begin() + 16 * n);
    Bytes r = Feed(*m, Sign(1, 0x38, 18, 11, Attr(1, 0, rands), kaut, kRfcNonceMt));
    EXPECT_EQ(r,
              Sign(2, 0x38, 18, 11, {}, kaut, Bytes(kRfcSres.begin(), kRfcSres.begin() + 4 * n)));
    EXPECT_EQ(m->GetResult(), 0x1000u);
    EXPECT_EQ(Msk(*m), Bytes(stream.begin() + 32, stream.end()));
  }
}

TEST(EapSim, ChallengeFailures) {
  const Bytes iv(16, 1);
  struct Case {
    const char* name;
    Bytes request;
    uint32_t status;
  } cases[] = {
      {"four RANDs",
       Sign(1, 2, 18, 11, Attr(1, 0, Cat({kRfcRands, Bytes(16, 0x77)})), kRfcKaut, kRfcNonceMt),
       0x0D008000},
      {"AT_RAND without data", Sign(1, 2, 18, 11, Attr(1, 0), kRfcKaut, kRfcNonceMt), 0x0D009000},
      {"repeated RANDs",
       Sign(1, 2, 18, 11,
            Attr(1, 0,
                 Cat({Bytes(kRfcRands.begin(), kRfcRands.begin() + 16),
                      Bytes(kRfcRands.begin(), kRfcRands.begin() + 16)})),
            kRfcKaut, kRfcNonceMt),
       0x0D009000},
      {"no AT_MAC", Msg(1, 2, 18, 11, Attr(1, 0, kRfcRands)), 0x0D008000},
      {"wrong MAC", Sign(1, 2, 18, 11, Attr(1, 0, kRfcRands), kRfcKaut, Bytes(16)), 0x0D009000},
      {"pseudonym with @", RfcChallenge(iv, "pseudo@realm", "re-id"), 0x0D005000},
      {"re-authentication id of 2 bytes", RfcChallenge(iv, "ps", "ab"), 0x0D005000},
      {"unknown non-skippable attribute",
       Sign(1, 2, 18, 11, Cat({Attr(1, 0, kRfcRands), Attr(99, 0)}), kRfcKaut, kRfcNonceMt),
       0x0D008000},
      {"Response code", Msg(2, 2, 18, 11, {}), 0x0D008000},
      {"unknown subtype", Msg(1, 2, 18, 99, {}), 0x0D008000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Peer p(kRfcIdentity);
    UseRfcSim(p);
    p.random.bytes = kRfcNonceMt;
    p.observer.simStore.strings[2] = "kept";
    auto m = p.Make<kestraneEapClientSim>();
    ASSERT_FALSE(Feed(*m, Msg(1, 1, 18, 10, kStartAttrs)).empty());
    uint32_t status = 0;
    EXPECT_TRUE(Feed(*m, c.request, &status).empty());
    EXPECT_EQ(status, c.status) << std::hex << status;
    // An unverified challenge leaves the re-authentication identity alone.
    if (c.status == 0x0D009000u) {
      EXPECT_EQ(p.observer.simStore.strings[2].value_or(""), "kept");
    }
    // Nothing reaches the store from a refused challenge.
    EXPECT_FALSE(p.observer.simStore.state.has_value());
    EXPECT_FALSE(p.observer.simStore.strings[1].has_value());
    EXPECT_EQ(Msk(*m), Bytes());
  }
}

TEST(EapSim, StartAndIdentityRules) {
  // Each step: attributes of a Start and the expected status (0: answered).
  struct Step {
    Bytes attrs;
    uint32_t status;
    const char* identity;  // AT_IDENTITY expected, or null for none
    bool nonce;
  };
  struct Case {
    const char* name;
    bool pseudonym, reauthId;
    std::vector<Step> steps;
  } cases[] = {
      {"any-id with a re-authentication identity",
       true,
       true,
       {{Cat({Attr(13, 0), kStartAttrs}), 0, "re-id", false}}},
      {"full-auth id without pseudonym, then permanent refused",
       false,
       false,
       {{Cat({Attr(17, 0), kStartAttrs}), 0, "1001", true},
        {Cat({Attr(10, 0), kStartAttrs}), 0x0D008000, nullptr, false}}},
      {"full-auth id with pseudonym",
       true,
       false,
       {{Cat({Attr(17, 0), kStartAttrs}), 0, "pseudo", true}}},
      {"no identity request after one",
       false,
       false,
       {{Cat({Attr(10, 0), kStartAttrs}), 0, "1001", true},
        {kStartAttrs, 0x0D008000, nullptr, false}}},
      {"two identity requests",
       false,
       false,
       {{Cat({Attr(10, 0), Attr(13, 0), kStartAttrs}), 0x0D008000, nullptr, false}}},
      {"versions 2 and 1 select 1", false, false, {{Attr(15, 4, {0, 2, 0, 1}), 0, nullptr, true}}},
      {"version 2 only", false, false, {{Attr(15, 2, {0, 2}), 0x0D008000, nullptr, false}}},
      {"odd version list length",
       false,
       false,
       {{Attr(15, 3, {0, 1, 0}), 0x0D008000, nullptr, false}}},
      {"version list longer than its data",
       false,
       false,
       {{Attr(15, 6, {0, 1}), 0x0D008000, nullptr, false}}},
      {"no version list", false, false, {{Attr(10, 0), 0x0D008000, nullptr, false}}},
      {"skippable unknown attribute",
       false,
       false,
       {{Cat({Attr(200, 0), kStartAttrs}), 0, nullptr, true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Peer p("1001");
    p.observer.simStore.strings[0] = "1001";
    if (c.pseudonym) p.observer.simStore.strings[1] = "pseudo";
    if (c.reauthId) p.observer.simStore.strings[2] = "re-id";
    p.random.bytes = kRfcNonceMt;
    auto m = p.Make<kestraneEapClientSim>();
    for (const Step& s : c.steps) {
      uint32_t status = 0;
      Bytes r = Feed(*m, Msg(1, 3, 18, 10, s.attrs), &status);
      EXPECT_EQ(status, s.status) << std::hex << status;
      if (s.status != 0) continue;
      const size_t id = Find(r, 14);
      if (s.identity) {
        ASSERT_NE(id, 0u);
        EXPECT_EQ(
            std::string(r.begin() + id + 4, r.begin() + id + 4 + (r[id + 2] << 8 | r[id + 3])),
            s.identity);
      } else {
        EXPECT_EQ(id, 0u);
      }
      EXPECT_EQ(Find(r, 7) != 0, s.nonce);
      EXPECT_EQ(Find(r, 16) != 0, s.nonce);
      if (s.nonce) {
        EXPECT_EQ(r[Find(r, 16) + 3], 1);
      }
    }
  }
  // The permanent identity drops the stored pseudonym.
  Peer p("1001");
  p.observer.simStore.strings[0] = "1001";
  p.observer.simStore.strings[1] = "pseudo";
  auto m = p.Make<kestraneEapClientSim>();
  ASSERT_FALSE(Feed(*m, Msg(1, 3, 18, 10, Cat({Attr(10, 0), kStartAttrs}))).empty());
  EXPECT_FALSE(p.observer.simStore.strings[1].has_value());
  // No permanent identity at all.
  Peer none("x");
  auto n = none.Make<kestraneEapClientSim>();
  uint32_t status = 0;
  Feed(*n, Msg(1, 3, 18, 10, Cat({Attr(10, 0), kStartAttrs})), &status);
  EXPECT_EQ(status, 0x0D006000u);
}

namespace {

// A re-authentication request under the stored keys of the worked example.
Bytes Reauth(uint8_t id, uint16_t counter, const Bytes& nonceS, const std::string& nextId) {
  Bytes inner = Cat({Attr(19, counter), Attr(21, 0, nonceS)});
  if (!nextId.empty()) {
    inner = Cat({inner, Attr(133, static_cast<uint16_t>(nextId.size()),
                             Bytes(nextId.begin(), nextId.end()))});
  }
  return Sign(1, id, 18, 13, Encrypted(kRfcKencr, Bytes(16, 0x42), inner), kRfcKaut, {});
}

}  // namespace

TEST(EapSim, FastReauthenticationAndReplay) {
  const std::string reauthId = "reauth-Lm3kW9pZ@eapsim.foo";
  const Bytes nonceS = H("0123456789abcdeffedcba9876543210");
  Peer p(reauthId.c_str());
  p.observer.simStore.state = Cat({{0, 0}, kRfcMk, kRfcKencr, kRfcKaut});
  p.random.bytes = Bytes(16, 0x99);  // the IV of our response
  auto m = p.Make<kestraneEapClientSim>();
  const Bytes request = Reauth(5, 1, nonceS, "next-reauth-id");
  Bytes response = Feed(*m, request);
  ASSERT_FALSE(response.empty());
  EXPECT_EQ(m->GetResult(), 0x1000u);
  // The response: AT_IV, AT_ENCR_DATA {AT_COUNTER 1, padding}, AT_MAC over it and NONCE_S.
  EXPECT_EQ(response, Sign(2, 5, 18, 13, Encrypted(kRfcKencr, Bytes(16, 0x99), Attr(19, 1)),
                           kRfcKaut, nonceS));
  // MSK from XKEY' = SHA-1 (identity | counter | NONCE_S | MK).
  const Bytes xkey = Sha1(Cat({Bytes(reauthId.begin(), reauthId.end()), {0, 1}, nonceS, kRfcMk}));
  EXPECT_EQ(Msk(*m), Fips(xkey, 64));
  // Stored: the counter used, the full authentication's MK and keys; the next identity.
  EXPECT_EQ(*p.observer.simStore.state, Cat({{0, 1}, kRfcMk, kRfcKencr, kRfcKaut}));
  EXPECT_EQ(p.observer.simStore.strings[2].value_or(""), "next-reauth-id");

  // The same request again: AT_COUNTER_TOO_SMALL, no keys, not finished, nothing stored.
  auto again = p.Make<kestraneEapClientSim>();
  p.random.pos = 0;
  response = Feed(*again, request);
  ASSERT_FALSE(response.empty());
  EXPECT_EQ(response, Sign(2, 5, 18, 13,
                           Encrypted(kRfcKencr, Bytes(16, 0x99), Cat({Attr(19, 1), Attr(20, 0)})),
                           kRfcKaut, nonceS));
  EXPECT_NE(again->GetResult(), 0x1000u);
  EXPECT_EQ(Msk(*again), Bytes());
  EXPECT_EQ(*p.observer.simStore.state, Cat({{0, 1}, kRfcMk, kRfcKencr, kRfcKaut}));

  // A counter that ran out: the stored 0xFFFF makes no counter fresh, 0xFFFF included.
  Peer worn(reauthId.c_str());
  worn.observer.simStore.state = Cat({{0xFF, 0xFF}, kRfcMk, kRfcKencr, kRfcKaut});
  auto last = worn.Make<kestraneEapClientSim>();
  EXPECT_EQ(
      Feed(*last, Reauth(7, 0xFFFF, nonceS, "")),
      Sign(2, 7, 18, 13, Encrypted(kRfcKencr, Bytes(16), Cat({Attr(19, 0xFFFF), Attr(20, 0)})),
           kRfcKaut, nonceS));

  struct Case {
    const char* name;
    Bytes request;
    bool state;
    uint32_t status;
  } cases[] = {
      {"no stored state", Reauth(6, 2, nonceS, ""), false, 0x0D008000},
      {"wrong MAC", Sign(1, 6, 18, 13, Encrypted(kRfcKencr, Bytes(16), Attr(19, 2)), Bytes(16), {}),
       true, 0x0D009000},
      {"no encrypted part", Sign(1, 6, 18, 13, {}, kRfcKaut, {}), true, 0x0D008000},
      {"counter 0", Reauth(6, 0, nonceS, ""), true, 0x0D008000},
      {"no NONCE_S", Sign(1, 6, 18, 13, Encrypted(kRfcKencr, Bytes(16), Attr(19, 2)), kRfcKaut, {}),
       true, 0x0D008000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Peer q(reauthId.c_str());
    if (c.state) q.observer.simStore.state = Cat({{0, 1}, kRfcMk, kRfcKencr, kRfcKaut});
    auto r = q.Make<kestraneEapClientSim>();
    uint32_t status = 0;
    EXPECT_TRUE(Feed(*r, c.request, &status).empty());
    EXPECT_EQ(status, c.status) << std::hex << status;
    if (c.state) {
      EXPECT_EQ(*q.observer.simStore.state, Cat({{0, 1}, kRfcMk, kRfcKencr, kRfcKaut}));
    }
  }
}

TEST(EapSim, Notification) {
  Peer p("1001");
  auto m = p.Make<kestraneEapClientSim>();
  EXPECT_EQ(Feed(*m, Msg(1, 9, 18, 12, Attr(12, 0x4000 | 1026))), Msg(2, 9, 18, 12, {}));
  ASSERT_EQ(p.observer.simNotifications.size(), 1u);
  EXPECT_EQ(p.observer.simNotifications[0], 0x4000 | 1026);
  uint32_t status = 0;
  Feed(*m, Msg(1, 9, 18, 12, Cat({Attr(12, 1), Encrypted(Bytes(16), Bytes(16), Attr(19, 1))})),
       &status);
  EXPECT_EQ(status, 0x0D008000u);

  // Once the challenge gave keys, a notification counts only under a good AT_MAC, and the
  // answer carries one too.
  struct Case {
    const char* name;
    Bytes request, response;
    uint32_t status;
  } cases[] = {
      {"no AT_MAC", Msg(1, 9, 18, 12, Attr(12, 0x8000)), {}, 0x0D008000},
      {"wrong MAC", Sign(1, 9, 18, 12, Attr(12, 0x8000), Bytes(16), {}), {}, 0x0D009000},
      {"good MAC", Sign(1, 9, 18, 12, Attr(12, 0x8000), kRfcKaut, {}),
       Sign(2, 9, 18, 12, {}, kRfcKaut, {}), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Peer q(kRfcIdentity);
    UseRfcSim(q);
    q.random.bytes = kRfcNonceMt;
    auto k = q.Make<kestraneEapClientSim>();
    ASSERT_FALSE(Feed(*k, Msg(1, 0x37, 18, 10, kStartAttrs)).empty());
    ASSERT_FALSE(Feed(*k, RfcChallenge(Bytes(16, 0x3C), "pseudo", "re-id")).empty());
    uint32_t got = 0;
    EXPECT_EQ(Feed(*k, c.request, &got), c.response);
    EXPECT_EQ(got, c.status) << std::hex << got;
    EXPECT_EQ(q.observer.simNotifications.size(), c.status == 0 ? 1u : 0u);
  }
}

namespace {

struct AkaServer {
  Block16 k{}, opc{};
  const uint8_t amf[2] = {0x80, 0x00};
  hs::testing::eap::AkaVector vector;
  Bytes kencr, kaut, mk;
  explicit AkaServer(uint64_t sqn) {
    for (int i = 0; i < 16; ++i) {
      k[i] = static_cast<uint8_t>(0x10 + i);
      opc[i] = static_cast<uint8_t>(0xA0 ^ i);
    }
    Block16 rand{};
    rand.fill(0x5A);
    vector = hs::testing::eap::makeAkaVector(Milenage(k, opc), sqn, amf, rand);
  }
  void Keys(const std::string& identity) {
    mk = Sha1(
        Cat({Bytes(identity.begin(), identity.end()), Bytes(vector.ik.begin(), vector.ik.end()),
             Bytes(vector.ck.begin(), vector.ck.end())}));
    const Bytes s = Fips(mk, 32);
    kencr.assign(s.begin(), s.begin() + 16);
    kaut.assign(s.begin() + 16, s.end());
  }
  Bytes Challenge(uint8_t id, const Bytes& extra = {}) {
    return Sign(
        1, id, 23, 1,
        Cat({Attr(1, 0, Bytes(vector.rand.begin(), vector.rand.end())),
             Attr(2, 0, Bytes(vector.autn.begin(), vector.autn.end())), Attr(134, 0), extra}),
        kaut, {});
  }
};

}  // namespace

TEST(EapAka, ChallengeSynchronisationAndReject) {
  const std::string identity = "0232010000000000";
  AkaServer server(40);
  server.Keys(identity);
  {
    Peer p(identity.c_str());
    p.observer.usim.emplace(server.k, server.opc, 39);
    auto m = p.Make<kestraneEapClientAka>();
    // An AKA-Identity without identity request, first in the conversation: 8 bytes.
    EXPECT_EQ(Feed(*m, Msg(1, 1, 23, 5, {})), Msg(2, 1, 23, 5, {}));
    Bytes r = Feed(*m, server.Challenge(2));
    // AT_RES {3, 3, 64 bits, RES} then AT_MAC over the response alone.
    EXPECT_EQ(r, Sign(2, 2, 23, 1, Attr(3, 64, server.vector.res), server.kaut, {}));
    EXPECT_EQ(m->GetResult(), 0x1000u);
    const Bytes stream = Fips(server.mk, 96);
    EXPECT_EQ(Msk(*m), Bytes(stream.begin() + 32, stream.end()));
    EXPECT_EQ(*p.observer.akaStore.state, Cat({{0, 0}, server.mk, server.kencr, server.kaut}));
    uint32_t status = 0;
    Peer q(identity.c_str());
    auto again = q.Make<kestraneEapClientAka>();
    ASSERT_FALSE(Feed(*again, Msg(1, 1, 23, 5, {})).empty());
    Feed(*again, Msg(1, 1, 23, 5, {}), &status);
    EXPECT_EQ(status, 0x0E008000u);
  }
  {
    // The USIM is ahead: Synchronization-Failure with AUTS {4, 4, AUTS}, 24 bytes; the AUTS
    // carries the USIM's sequence number.
    Peer p(identity.c_str());
    p.observer.usim.emplace(server.k, server.opc, 1000);
    auto m = p.Make<kestraneEapClientAka>();
    Bytes r = Feed(*m, server.Challenge(3));
    ASSERT_EQ(r.size(), 24u);
    EXPECT_EQ(Bytes(r.begin(), r.begin() + 10), Bytes({2, 3, 0, 24, 23, 4, 0, 0, 4, 4}));
    auto sqn = hs::testing::eap::checkAuts(Milenage(server.k, server.opc), server.vector.rand,
                                           r.data() + 10);
    ASSERT_TRUE(sqn.has_value());
    EXPECT_EQ(*sqn, 1000u);
    EXPECT_NE(m->GetResult(), 0x1000u);
    // Resynchronised, the next challenge succeeds in the same conversation.
    AkaServer next(1001);
    next.Keys(identity);
    EXPECT_EQ(Feed(*m, next.Challenge(4)),
              Sign(2, 4, 23, 1, Attr(3, 64, next.vector.res), next.kaut, {}));
    EXPECT_EQ(m->GetResult(), 0x1000u);
  }
  {
    // Another key: the network's MAC is wrong, Authentication-Reject of 8 bytes.
    Peer p(identity.c_str());
    Block16 otherK = server.k;
    otherK[0] ^= 1;
    p.observer.usim.emplace(otherK, server.opc, 0);
    auto m = p.Make<kestraneEapClientAka>();
    EXPECT_EQ(Feed(*m, server.Challenge(5)), Msg(2, 5, 23, 2, {}));
  }
  struct Case {
    const char* name;
    Bytes request;
    uint32_t status;
  } cases[] = {
      {"AT_RAND of 32 bytes",
       Sign(1, 6, 23, 1, Cat({Attr(1, 0, Bytes(32)), Attr(2, 0, Bytes(16))}), server.kaut, {}),
       0x0E008000},
      {"no AT_AUTN", Sign(1, 6, 23, 1, Attr(1, 0, Bytes(16)), server.kaut, {}), 0x0E008000},
      {"wrong MAC",
       Sign(1, 6, 23, 1,
            Cat({Attr(1, 0, Bytes(server.vector.rand.begin(), server.vector.rand.end())),
                 Attr(2, 0, Bytes(server.vector.autn.begin(), server.vector.autn.end()))}),
            Bytes(16), {}),
       0x0E009000},
      {"SIM subtype", Msg(1, 6, 23, 10, kStartAttrs), 0x0E008000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Peer p(identity.c_str());
    p.observer.usim.emplace(server.k, server.opc, 0);
    auto m = p.Make<kestraneEapClientAka>();
    uint32_t status = 0;
    EXPECT_TRUE(Feed(*m, c.request, &status).empty());
    EXPECT_EQ(status, c.status) << std::hex << status;
    // A challenge refused before the algorithm ran leaves the USIM's number alone.
    if (c.status == 0x0E008000u) {
      EXPECT_EQ(p.observer.usim->sqn(), 0u);
    }
  }
}
