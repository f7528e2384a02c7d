// The tunnel methods against a scripted server on the TLS layer's server session, in memory:
// the AVP, PEAP and EAP-FAST edge cases neither real server produces.
#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/kdf.h>

#include <cstring>
#include <filesystem>
#include <memory>

#include "hs/testing/eap/driver.h"
#include "hs/testing/eap/mschap_reference.h"
#include "hs/testing/eap/observer.h"
#include "hs/testing/eap/tls_identity.h"
#include "hs/testing/eap/tunnel_server.h"
#include "kestraneClientInfo.h"
#include "kestraneEapClientSequencer.h"
#include "kslibEapTls.h"

using namespace hs::testing::eap;
using Bytes = std::vector<uint8_t>;
using Step = ScriptedTunnelServer::Step;
using ref::operator+;

namespace {

constexpr const char* kUser = "alice";
constexpr const char* kPassword = "Secret-Alice1";

struct Shared {
  std::string dir;
  Pki pki;
  std::unique_ptr<TlsIdentities> tls;
};
Shared* g = nullptr;

class Environment : public ::testing::Environment {
 public:
  void SetUp() override {
    g = new Shared();
    char pattern[] = "/tmp/eap-scripted-XXXXXX";
    g->dir = mkdtemp(pattern);
    ASSERT_TRUE(makePki(g->dir + "/pki", &g->pki));
    g->tls = std::make_unique<TlsIdentities>();
  }
  void TearDown() override {
    g->tls.reset();
    std::filesystem::remove_all(g->dir);
    delete g;
  }
};
const ::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new Environment());

// A peer allowing one outer type, with one inner list for every tunnel.
struct Peer {
  TestObserver observer;
  dcfComPtr<kestraneSuppIdentity> identity;
  dcfComPtr<kestraneClientInfo> context;
  kestraneTypeList allowed;

  Peer(int outer, uint32_t ttlsInner, std::vector<int> inner) {
    identity.Attach(new kestraneSuppIdentity());
    identity->SetUserName(kUser);
    identity->SetPassword(kPassword);
    identity->SetTtlsInnerSelector(ttlsInner);
    identity->SetCryptoIdentity(false, g->tls->make());
    for (int t : inner) {
      identity->GetTypeList(21)->Add(t);
      identity->GetTypeList(25)->Add(t);
      identity->GetTypeList(43)->Add(t);
    }
    context.Attach(new kestraneClientInfo(&observer));
    context->SetIdentity(identity.Get());
    context->SetResumptionLifetime(300);
    context->LoadCredentials();
    observer.chainVerdict = 0;
    observer.password = kPassword;
    allowed.Add(outer);
  }
  struct Run {
    DriverResult result;
    std::string name;
  };
  Run go(EapServer& server) {
    Run run;
    kestraneEapClientSequencer sequencer(&allowed, context.Get());
    EapDriver driver(*context, sequencer, kUser);
    run.result = driver.run(server);
    if (sequencer.GetMethod() != nullptr) run.name = sequencer.GetMethod()->GetName();
    return run;
  }
};

Bytes avp(uint32_t code, uint8_t flags, const Bytes& data, uint32_t vendor = 0) {
  const uint32_t header = vendor != 0 ? 12 : 8;
  const uint32_t length = header + static_cast<uint32_t>(data.size());
  Bytes out = {static_cast<uint8_t>(code >> 24),
               static_cast<uint8_t>(code >> 16),
               static_cast<uint8_t>(code >> 8),
               static_cast<uint8_t>(code),
               flags,
               static_cast<uint8_t>(length >> 16),
               static_cast<uint8_t>(length >> 8),
               static_cast<uint8_t>(length)};
  if (vendor != 0) {
    out.push_back(static_cast<uint8_t>(vendor >> 24));
    out.push_back(static_cast<uint8_t>(vendor >> 16));
    out.push_back(static_cast<uint8_t>(vendor >> 8));
    out.push_back(static_cast<uint8_t>(vendor));
  }
  out.insert(out.end(), data.begin(), data.end());
  while (out.size() % 4 != 0) out.push_back(0);
  return out;
}
Bytes text(const std::string& s) {
  return Bytes(s.begin(), s.end());
}

// The AVPs of one inner read: (code, vendor) -> data, in order.
struct Avp {
  uint32_t code, vendor;
  Bytes data;
};
std::vector<Avp> avps(const Bytes& in) {
  std::vector<Avp> out;
  size_t p = 0;
  while (p + 8 <= in.size()) {
    const uint32_t code = (in[p] << 24) | (in[p + 1] << 16) | (in[p + 2] << 8) | in[p + 3];
    const uint8_t flags = in[p + 4];
    const uint32_t length = (in[p + 5] << 16) | (in[p + 6] << 8) | in[p + 7];
    const uint32_t header = (flags & 0x80) ? 12 : 8;
    if (length < header || p + length > in.size()) break;
    const uint32_t vendor =
        header == 12 ? (in[p + 8] << 24) | (in[p + 9] << 16) | (in[p + 10] << 8) | in[p + 11] : 0;
    out.push_back({code, vendor, Bytes(in.begin() + p + header, in.begin() + p + length)});
    p += (length + 3) & ~3u;
  }
  return out;
}

Bytes exportKey(kslibSession* s, const char* label, uint32_t n) {
  Bytes out(n);
  KS_SessionExportKey(s, label, out.data(), n);
  return out;
}

Bytes resultTlv(uint8_t id, uint16_t status);

// The TLS 1.0 PRF of libcrypto over the server connection's master secret and randoms.
Bytes independentPrf(kslibSession* server, const std::string& label, size_t n) {
  SSL* ssl = server->m_connection->m_pSsl;
  unsigned char master[48];
  EXPECT_EQ(48u, SSL_SESSION_get_master_key(SSL_get_session(ssl), master, sizeof master));
  Bytes seed(label.begin(), label.end());
  seed.insert(seed.end(), SSL_get_client_random(ssl), SSL_get_client_random(ssl) + 32);
  seed.insert(seed.end(), SSL_get_server_random(ssl), SSL_get_server_random(ssl) + 32);
  EVP_KDF* kdf = EVP_KDF_fetch(nullptr, "TLS1-PRF", nullptr);
  EVP_KDF_CTX* ctx = EVP_KDF_CTX_new(kdf);
  char digest[] = "MD5-SHA1";
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SECRET, master, 48),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SEED, seed.data(), seed.size()),
      OSSL_PARAM_construct_end(),
  };
  Bytes out(n);
  EXPECT_EQ(1, EVP_KDF_derive(ctx, out.data(), out.size(), params));
  EVP_KDF_CTX_free(ctx);
  EVP_KDF_free(kdf);
  return out;
}

// RFC 5216 section 2.3 (EAP-TLS, and PEAP's key), RFC 5281 section 8 (TTLS).
TEST(TlsKeys, MskKnownAnswers) {
  const struct {
    int type;
    const char* method;
    const char* label;
  } cases[] = {{13, "tls", "client EAP encryption"},
               {25, "peap", "client EAP encryption"},
               {21, "ttls", "ttls keying material"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    Peer peer(c.type, 1, {4});
    if (c.type == 13) {
      peer.identity->SetCryptoIdentity(true, g->tls->make());
    }
    ScriptedTunnelServer server(g->pki, c.method, [&](const Bytes& in, kslibSession*) {
      Step s;
      if (c.type == 25 && in.empty()) {
        s.send = resultTlv(3, 1);
      } else if (!in.empty() || c.type == 21) {
        s.end = in.empty() ? 0 : 3;
      }
      return s;
    });
    Peer::Run run = peer.go(server);
    ASSERT_TRUE(run.result.haveKeys) << server.error() << " " << hex32(run.result.verdict);
    EXPECT_EQ(run.result.msk, independentPrf(server.session(), c.label, 64));
  }
}

// ---------------------------------------------------------------- EAP-TTLS

TEST(TtlsScripted, ChapAnswerAndAvpOrder) {
  Peer peer(21, 2, {});
  Bytes challenge;
  ScriptedTunnelServer server(g->pki, "ttls", [&](const Bytes& in, kslibSession* s) {
    Step step;
    if (in.empty()) return step;
    challenge = exportKey(s, "ttls challenge", 17);
    step.end = 3;
    return step;
  });
  Peer::Run run = peer.go(server);
  ASSERT_TRUE(run.result.serverSuccess) << server.error();
  ASSERT_EQ(server.innerReceived.size(), 1u);
  const Bytes& in = server.innerReceived[0];
  const std::vector<Avp> got = avps(in);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].code, 1u);
  EXPECT_EQ(got[0].data, text(kUser));
  EXPECT_EQ(got[1].code, 60u);
  EXPECT_EQ(got[1].data, Bytes(challenge.begin(), challenge.begin() + 16));
  EXPECT_EQ(got[2].code, 3u);
  const Bytes md5 = ref::md5(Bytes{challenge[16]} + text(kPassword) +
                             Bytes(challenge.begin(), challenge.begin() + 16));
  EXPECT_EQ(got[2].data, Bytes{challenge[16]} + md5);
  EXPECT_EQ(in.size() % 4, 0u);
  EXPECT_EQ(run.result.msk, server.msk());
  // RFC 5281 section 11.1.
  EXPECT_EQ(challenge, independentPrf(server.session(), "ttls challenge", 17));
  EXPECT_EQ(run.name, "EAP-TTLS [CHAP]");
}

struct TtlsCase {
  const char* name;
  uint32_t inner;
  std::function<Step(Peer&, const Bytes& in, int round)> script;
  uint32_t status;  // the last status, 0 for none
  bool success;
};

Bytes msChapError(uint8_t id, const std::string& message) {
  return avp(2, 0xC0, Bytes{id} + text(message), 311);
}

const TtlsCase kTtlsCases[] = {
    {"unknown mandatory AVP after PAP", 1,
     [](Peer&, const Bytes&, int round) {
       Step s;
       if (round == 1) s.send = avp(9999, 0x40, text("x"));
       return s;
     },
     0x01008000u, false},
    {"unknown optional AVP ignored", 1,
     [](Peer&, const Bytes&, int round) {
       Step s;
       if (round == 1) s.send = avp(9999, 0x00, text("x"));
       return s;
     },
     0, true},
    {"PAP answers a Reply-Message prompt with the token response", 1,
     [](Peer& p, const Bytes& in, int round) {
       Step s;
       if (round == 1) {
         p.observer.tokenResponses = {"424242"};
         s.send = avp(18, 0x40, text("Token:"));
       } else if (round == 2) {
         const std::vector<Avp> got = avps(in);
         EXPECT_EQ(got.size(), 2u);
         if (got.size() == 2) {
           EXPECT_EQ(got[1].data, text("424242"));
         }
         s.end = 3;
       }
       return s;
     },
     0, true},
    {"MS-CHAP2-Success with another identifier", 4,
     [](Peer&, const Bytes& in, int round) {
       Step s;
       if (round == 1) {
         const std::vector<Avp> got = avps(in);
         const uint8_t id = got.size() == 3 ? got[2].data[0] : 0;
         s.send = avp(26, 0xC0,
                      Bytes{static_cast<uint8_t>(id + 1)} + text("S=" + std::string(40, '0')), 311);
       }
       return s;
     },
     0x06009000u, false},
    {"one password change, then a second expiry", 4,
     [](Peer& p, const Bytes& in, int round) {
       Step s;
       p.observer.newCredentials = std::make_pair(std::string(kPassword), std::string("New-Pass2"));
       const std::string expired = "E=648 R=1 C=" + std::string(32, 'A') + " V=3 M=expired";
       if (round == 1) s.send = msChapError(avps(in)[2].data[0], expired);
       if (round == 2) {
         const std::vector<Avp> got = avps(in);
         EXPECT_EQ(got.size(), 3u);
         if (got.size() == 3) {
           EXPECT_EQ(got[0].code, 6u);
           EXPECT_EQ(got[0].data.size(), 520u);
           EXPECT_EQ(got[1].code, 27u);
           EXPECT_EQ(got[1].data.size(), 68u);
           EXPECT_EQ(got[2].code, 11u);
           EXPECT_EQ(got[2].data, Bytes(16, 0xAA));
         }
         s.send = msChapError(1, expired);
       }
       return s;
     },
     0x0600F000u, false},
    {"no password change below version 3", 4,
     [](Peer& p, const Bytes& in, int round) {
       Step s;
       p.observer.newCredentials = std::make_pair(std::string(kPassword), std::string("New-Pass2"));
       if (round == 1)
         s.send = msChapError(avps(in)[2].data[0], "E=648 R=1 C=" + std::string(32, 'A') + " V=2");
       return s;
     },
     0x06017000u, false},
};

TEST(TtlsScripted, AvpEdgeCases) {
  for (const TtlsCase& c : kTtlsCases) {
    SCOPED_TRACE(c.name);
    Peer peer(21, c.inner, {});
    int round = 0;
    ScriptedTunnelServer server(g->pki, "ttls", [&](const Bytes& in, kslibSession*) {
      if (in.empty()) return Step();
      return c.script(peer, in, ++round);
    });
    Peer::Run run = peer.go(server);
    EXPECT_EQ(run.result.lastStatus, c.status) << hex32(run.result.lastStatus);
    if (c.success) {
      EXPECT_TRUE(run.result.serverSuccess) << server.error();
    }
  }
}

// ---------------------------------------------------------------- PEAP

Bytes resultTlv(uint8_t id, uint16_t status) {
  return {1, id, 0, 11, 33, 0x80, 0x03, 0, 2, 0, static_cast<uint8_t>(status)};
}

TEST(PeapScripted, VersionOneResultFailureAndIgnoredTlv) {
  {
    Peer peer(25, 0, {4});
    ScriptedTunnelServer server(g->pki, "peap", [&](const Bytes& in, kslibSession*) {
      Step s;
      if (in.empty()) {
        s.send = resultTlv(7, 2);
      } else {
        s.end = 4;
      }
      return s;
    });
    server.setVersions(1, 1);
    Peer::Run run = peer.go(server);
    ASSERT_EQ(server.innerReceived.size(), 1u) << server.error();
    EXPECT_EQ(server.innerReceived[0], (Bytes{2, 7, 0, 11, 33, 0, 3, 0, 2, 0, 2}));
    EXPECT_EQ(run.result.verdict, 0x0B004000u) << hex32(run.result.verdict);
  }
  {
    // A first TLV that is unknown and optional: no inner answer at all.
    Peer peer(25, 0, {4});
    ScriptedTunnelServer server(g->pki, "peap", [&](const Bytes& in, kslibSession*) {
      Step s;
      if (in.empty()) s.send = {1, 3, 0, 11, 33, 0x00, 0x07, 0, 2, 0, 1};
      return s;
    });
    server.setVersions(1, 1);
    Peer::Run run = peer.go(server);
    EXPECT_TRUE(server.innerReceived.empty());
    EXPECT_EQ(run.result.lastStatus, 0u) << hex32(run.result.lastStatus);
  }
  {
    // The same TLV after an inner exchange: the last inner answer is not sent again.
    Peer peer(25, 0, {4});
    ScriptedTunnelServer server(g->pki, "peap", [&](const Bytes& in, kslibSession*) {
      Step s;
      if (in.empty()) {
        s.send = {1, 5, 0, 5, 1};
      } else if (server.innerReceived.size() == 1) {
        s.send = {1, 6, 0, 11, 33, 0x00, 0x07, 0, 2, 0, 1};
      } else {
        s.end = 4;
      }
      return s;
    });
    server.setVersions(1, 1);
    peer.go(server);
    ASSERT_FALSE(server.innerReceived.empty()) << server.error();
    EXPECT_EQ(server.innerReceived.size(), 1u);
    EXPECT_EQ(server.innerReceived[0][4], 1u);  // the Identity response, once
  }
}

TEST(PeapScripted, ResumedSessionSkipsOrFallsBack) {
  Peer peer(25, 0, {4});
  // A full run to cache the session: MD5 inside version 1, then a Result TLV success.
  auto full = [&](const Bytes& in, kslibSession*) {
    Step s;
    if (in.empty()) {
      s.send = {1, 5, 0, 5, 1};
    } else if (in.size() > 4 && in[4] == 1) {
      s.send = {1, 6, 0, 22, 4, 16};
      s.send.resize(22, 0x11);
    } else if (in.size() > 4 && in[4] == 4) {
      s.send = resultTlv(7, 1);
    } else {
      s.end = 3;
    }
    return s;
  };
  ScriptedTunnelServer server(g->pki, "peap", full);
  server.setVersions(1, 1);
  Peer::Run run = peer.go(server);
  ASSERT_TRUE(run.result.serverSuccess) << server.error();
  EXPECT_EQ(run.name, "EAP-PEAP/v1 [EAP-MD5Challenge]");
  EXPECT_EQ(run.result.msk, server.msk());

  // Resumed, and the server sends only its Result: no inner method runs.
  server.setScript([&](const Bytes& in, kslibSession* s) {
    Step step;
    int resumed = 0;
    KS_SessionIsResumed(s, &resumed);
    EXPECT_EQ(resumed, 1);
    if (in.empty()) {
      step.send = resultTlv(9, 1);
    } else {
      EXPECT_EQ(in, (Bytes{2, 9, 0, 11, 33, 0, 3, 0, 2, 0, 1}));
      step.end = 3;
    }
    return step;
  });
  run = peer.go(server);
  ASSERT_TRUE(run.result.serverSuccess) << server.error();
  EXPECT_EQ(run.name, "EAP-PEAP/v1 [Resumed Session]");
  EXPECT_EQ(run.result.verdict, 0x1000u) << hex32(run.result.verdict);
  EXPECT_EQ(run.result.msk, server.msk());

  // Resumed, but the server runs the inner method all the same.
  server.setScript(full);
  run = peer.go(server);
  ASSERT_TRUE(run.result.serverSuccess) << server.error();
  EXPECT_EQ(run.name, "EAP-PEAP/v1 [Resumed, EAP-MD5Challenge]");
}

// ---------------------------------------------------------------- EAP-FAST

const Bytes kAid = {0xA1, 0xD0, 0x01, 0x02};
Bytes authorityTlvs() {
  return Bytes{0, 4, 0, 4} + kAid;
}

Bytes payload(const Bytes& eap) {
  return Bytes{0x80, 0x09, static_cast<uint8_t>(eap.size() >> 8),
               static_cast<uint8_t>(eap.size())} +
         eap;
}

// The server half of provisioning MS-CHAP-V2 (RFC 5422): challenges from the key block.
struct FastServer {
  Bytes tail;
  Bytes nt;
  Bytes peerChallenge;
  int round = 0;
  Bytes msChapChallenge() {
    Bytes m = {1, 2, 0, 0, 26, 1, 0x33, 0, 0, 16};
    m.insert(m.end(), tail.begin() + 40, tail.begin() + 56);
    m.insert(m.end(), {'s', 'r', 'v'});
    m[3] = static_cast<uint8_t>(m.size());
    m[8] = static_cast<uint8_t>(m.size() - 5);
    return m;
  }
  // Rounds 1-3: identity, challenge, success; then `last` decides.
  Step step(const Bytes& in, kslibSession* s, const std::function<Step(FastServer&)>& last) {
    Step out;
    if (in.empty()) {
      tail.resize(72);
      KS_SessionGetKeyBlockTail(s, tail.data(), 72);
      out.send = payload({1, 1, 0, 5, 1});
      return out;
    }
    ++round;
    if (round == 1) {
      out.send = payload(msChapChallenge());
    } else if (round == 2) {
      // EAP-Payload TLV header, EAP header, MS-CHAP-V2 header and value size.
      const Bytes eap(in.begin() + 4, in.end());
      peerChallenge.assign(tail.begin() + 56, tail.end());
      nt.assign(eap.begin() + 5 + 5 + 24, eap.begin() + 5 + 5 + 48);
      const Bytes auth =
          ref::authenticatorResponse(ref::ntPasswordHash(kPassword), nt, peerChallenge,
                                     Bytes(tail.begin() + 40, tail.begin() + 56), kUser);
      const std::string ok = "S=" + ref::toHex(auth, true);
      Bytes m = {1, 3, 0, 0, 26, 3, 0x33, 0, 0};
      m.insert(m.end(), ok.begin(), ok.end());
      m[3] = static_cast<uint8_t>(m.size());
      m[8] = static_cast<uint8_t>(m.size() - 5);
      out.send = payload(m);
    } else {
      return last(*this);
    }
    return out;
  }
  // ISK, S-IMCK[1] and CMK of the finished MS-CHAP-V2 round, by libcrypto HMAC over T-PRF.
  Bytes imck(kslibSession* s) const {
    Bytes isk = ref::mschapV2Msk(ref::ntPasswordHash(kPassword), nt);
    isk.resize(32);
    Bytes out(60);
    KS_SessionFastPrf(s, tail.data(), 40, "Inner Methods Compound Keys", isk.data(), 32, out.data(),
                      60);
    return out;
  }
};

Bytes cryptoBinding(const Bytes& cmk, const Bytes& nonce, uint8_t subType) {
  Bytes tlv = {0x80, 0x0C, 0, 56, 0, 1, 1, subType};
  tlv.insert(tlv.end(), nonce.begin(), nonce.end());
  tlv.resize(60, 0);
  unsigned int n = 20;
  HMAC(EVP_sha1(), cmk.data(), 20, tlv.data(), 60, tlv.data() + 40, &n);
  return tlv;
}

TEST(FastScripted, StartWithoutAuthorityOrWithABadPac) {
  {
    Peer peer(43, 0, {26});
    ScriptedTunnelServer server(g->pki, "fast", [](const Bytes&, kslibSession*) { return Step(); });
    Peer::Run run = peer.go(server);
    EXPECT_EQ(run.result.lastStatus, 0x0F015000u) << hex32(run.result.lastStatus);
    EXPECT_EQ(run.result.rounds, 2);  // no ClientHello went out
  }
  {
    Peer peer(43, 0, {26});
    // A PAC TLV with a PAC-Opaque but no PAC-Key.
    peer.observer.pacs[kAid] = {0x80, 0x0B, 0, 7, 0, 2, 0, 3, 'o', 'p', 'q'};
    ScriptedTunnelServer server(g->pki, "fast", [](const Bytes&, kslibSession*) { return Step(); });
    server.setAuthorityId(authorityTlvs());
    Peer::Run run = peer.go(server);
    EXPECT_EQ(run.result.lastStatus, 0x0F016000u) << hex32(run.result.lastStatus);
    EXPECT_EQ(peer.observer.pacResults, std::vector<uint32_t>{0x0F016000u});
  }
}

TEST(FastScripted, ProvisioningRefusesADhGroupOutsideTheModpSet) {
  Peer peer(43, 0, {26});
  ScriptedTunnelServer server(g->pki, "fast", [](const Bytes&, kslibSession*) { return Step(); });
  server.setAuthorityId(authorityTlvs());
  // A 1024-bit odd number that is no MODP prime.
  Bytes prime(128, 0xC3);
  prime[127] = 0x55;
  server.setDhPrime(prime);
  Peer::Run run = peer.go(server);
  EXPECT_EQ(run.result.verdict, 0x0F00B247u) << hex32(run.result.verdict);  // insufficient_security
  EXPECT_TRUE(peer.observer.pacs.empty());
}

struct FastCase {
  const char* name;
  std::function<Step(FastServer&, kslibSession*)> last;
  uint32_t status;
  Bytes answer;  // the peer's last inner data, when checked
};

TEST(FastScripted, TlvEdgeCases) {
  const Bytes nonce(32, 0x42);
  const FastCase cases[] = {
      {"mandatory TLV of type 5",
       [](FastServer&, kslibSession*) {
         Step s;
         s.send = {0x80, 0x05, 0, 0};
         return s;
       },
       0x0F008000u,
       {}},
      {"mandatory TLV of type 20 ignored, then a truncated TLV",
       [](FastServer&, kslibSession*) {
         Step s;
         s.send = {0x80, 0x14, 0, 0, 0x80, 0x03, 0, 2, 0, 2, 0x00, 0x07, 0, 9};
         return s;
       },
       0x0F00A000u,
       {0x80, 0x03, 0, 2, 0, 2}},
      {"crypto binding nonce with its low bit set",
       [&](FastServer& f, kslibSession* s) {
         Bytes odd = nonce;
         odd[31] |= 1;
         Step out;
         const Bytes keys = f.imck(s);
         out.send = Bytes{0x80, 0x0A, 0, 2, 0, 1} +
                    cryptoBinding(Bytes(keys.begin() + 40, keys.end()), odd, 0);
         return out;
       },
       0x0F008000u,
       {}},
      {"crypto binding with a wrong MAC",
       [&](FastServer&, kslibSession*) {
         Step out;
         out.send = Bytes{0x80, 0x0A, 0, 2, 0, 1} + cryptoBinding(Bytes(20, 7), nonce, 0);
         return out;
       },
       0x0F009000u,
       {0x80, 0x0A, 0, 2, 0, 2}},
  };
  for (const FastCase& c : cases) {
    SCOPED_TRACE(c.name);
    Peer peer(43, 0, {26});
    FastServer fast;
    ScriptedTunnelServer server(g->pki, "fast", [&](const Bytes& in, kslibSession* s) {
      return fast.step(in, s, [&](FastServer& f) { return c.last(f, s); });
    });
    server.setAuthorityId(authorityTlvs());
    Peer::Run run = peer.go(server);
    EXPECT_EQ(run.result.verdict, c.status) << hex32(run.result.verdict) << " " << server.error();
    if (!c.answer.empty()) {
      ASSERT_FALSE(server.innerReceived.empty());
      EXPECT_EQ(server.innerReceived.back(), c.answer);
    }
  }
}

TEST(FastScripted, CryptoBindingPacAndMsk) {
  Peer peer(43, 0, {26});
  FastServer fast;
  const Bytes nonce(32, 0x42);
  Bytes simck;
  Bytes bindingAnswer;
  const Bytes pac = {0x80, 0x0B, 0,   20, 0, 1, 0, 4, 1, 2, 3, 4,    0,    2,    0,
                     2,    'o',  'p', 0,  9, 0, 8, 0, 4, 0, 4, 0xA1, 0xD0, 0x01, 0x02};
  Bytes fixedPac = pac;
  fixedPac[3] = static_cast<uint8_t>(pac.size() - 4);
  int finalRound = 0;
  ScriptedTunnelServer server(g->pki, "fast", [&](const Bytes& in, kslibSession* s) {
    return fast.step(in, s, [&](FastServer& f) {
      Step out;
      const Bytes keys = f.imck(s);
      if (++finalRound == 1) {
        out.send = Bytes{0x80, 0x0A, 0, 2, 0, 1} +
                   cryptoBinding(Bytes(keys.begin() + 40, keys.end()), nonce, 0);
      } else if (finalRound == 2) {
        bindingAnswer = in;
        out.send = Bytes{0x80, 0x03, 0, 2, 0, 1} + fixedPac;
      } else {
        EXPECT_EQ(in, (Bytes{0x80, 0x03, 0, 2, 0, 1, 0x80, 0x0B, 0, 6, 0, 8, 0, 2, 0, 1}));
        out.end = 3;
        out.msk.resize(64);
        KS_SessionFastPrf(s, keys.data(), 40, "Session Key Generating Function", nullptr, 0,
                          out.msk.data(), 64);
      }
      return out;
    });
  });
  server.setAuthorityId(authorityTlvs());
  Peer::Run run = peer.go(server);
  ASSERT_TRUE(run.result.serverSuccess) << server.error() << " " << hex32(run.result.lastStatus);
  EXPECT_EQ(run.result.msk, server.msk());
  ASSERT_EQ(bindingAnswer.size(), 66u);
  EXPECT_EQ(Bytes(bindingAnswer.begin(), bindingAnswer.begin() + 6),
            (Bytes{0x80, 0x0A, 0, 2, 0, 1}));
  Bytes expectedNonce = nonce;
  expectedNonce[31] |= 1;
  const Bytes keys = fast.imck(server.session());
  EXPECT_EQ(Bytes(bindingAnswer.begin() + 6, bindingAnswer.end()),
            cryptoBinding(Bytes(keys.begin() + 40, keys.end()), expectedNonce, 1));
  ASSERT_EQ(peer.observer.pacs.count(kAid), 1u);
  EXPECT_EQ(peer.observer.pacs[kAid], fixedPac);
  EXPECT_EQ(peer.observer.pacCalls.back(), "store -");  // no I-ID in the PAC-Info
  EXPECT_EQ(run.name, "EAP-FAST/v1 [EAP-MS-CHAP-V2]");
}

// A server's Crypto-Binding TLV without the M bit and with 4 octets more than its 56: the answer
// is still the 60-octet TLV 0x800C of length 56, and the TLV behind it stays readable.
TEST(FastScripted, CryptoBindingAnswerHasItsOwnHeader) {
  Peer peer(43, 0, {26});
  FastServer fast;
  const Bytes nonce(32, 0x24);
  Bytes answer;
  int finalRound = 0;
  ScriptedTunnelServer server(g->pki, "fast", [&](const Bytes& in, kslibSession* s) {
    return fast.step(in, s, [&](FastServer& f) {
      Step out;
      const Bytes keys = f.imck(s);
      if (++finalRound == 1) {
        Bytes tlv = {0x00, 0x0C, 0, 60, 0, 1, 1, 0};
        tlv.insert(tlv.end(), nonce.begin(), nonce.end());
        tlv.resize(64, 0);
        unsigned int n = 20;
        Bytes mac(20);
        HMAC(EVP_sha1(), keys.data() + 40, 20, tlv.data(), 60, mac.data(), &n);
        std::copy(mac.begin(), mac.end(), tlv.begin() + 40);
        const Bytes pac = {0x80, 0x0B, 0, 12, 0, 1, 0, 4, 1, 2, 3, 4, 0, 2, 0, 0};
        out.send = Bytes{0x80, 0x03, 0, 2, 0, 1} + tlv + pac;
      } else {
        answer = in;
        out.end = 3;
      }
      return out;
    });
  });
  server.setAuthorityId(authorityTlvs());
  peer.go(server);
  Bytes expectedNonce = nonce;
  expectedNonce[31] |= 1;
  const Bytes keys = fast.imck(server.session());
  const Bytes expected = Bytes{0x80, 0x03, 0, 2, 0, 1} +
                         cryptoBinding(Bytes(keys.begin() + 40, keys.end()), expectedNonce, 1) +
                         Bytes{0x80, 0x0B, 0, 6, 0, 8, 0, 2, 0, 1};
  EXPECT_EQ(answer, expected) << server.error();
}

}  // namespace
