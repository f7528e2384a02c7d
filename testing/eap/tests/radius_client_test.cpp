// The bench's RADIUS client: the request it builds and the checks every reply must pass,
// against packets made here with libcrypto; and the time-out when nobody answers.
#include "hs/testing/eap/radius_client.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <cstring>

#include "hs/testing/eap/driver.h"
#include "hs/testing/eap/mschap_reference.h"
#include "hs/testing/eap/observer.h"
#include "hs/testing/eap/process.h"
#include "hs/testing/eap/scripted_radius.h"
#include "hs/testing/eap/scripted_servers.h"

using namespace hs::testing::eap;
using Bytes = std::vector<uint8_t>;
using hs::testing::eap::ref::operator+;

namespace {

const std::string kSecret = "s3cret";

Bytes hmacMd5(const Bytes& data) {
  Bytes out(16);
  unsigned int n = 16;
  HMAC(EVP_md5(), kSecret.data(), static_cast<int>(kSecret.size()), data.data(), data.size(),
       out.data(), &n);
  return out;
}

void attr(Bytes& p, uint8_t type, const Bytes& value) {
  p.push_back(type);
  p.push_back(static_cast<uint8_t>(value.size() + 2));
  p.insert(p.end(), value.begin(), value.end());
}

// RFC 2548 2.4: salt, then {length, key, padding} in 16-byte blocks chained through MD5.
Bytes encryptKey(const Bytes& key, const uint8_t* requestAuth, uint16_t salt) {
  Bytes plain = {static_cast<uint8_t>(key.size())};
  plain.insert(plain.end(), key.begin(), key.end());
  while (plain.size() % 16 != 0) plain.push_back(0);
  Bytes out = {static_cast<uint8_t>(0x80 | salt >> 8), static_cast<uint8_t>(salt)};
  out.reserve(2 + plain.size());
  Bytes previous = Bytes(requestAuth, requestAuth + 16) + Bytes(out.begin(), out.end());
  for (size_t i = 0; i < plain.size(); i += 16) {
    Bytes b = ref::md5(Bytes(kSecret.begin(), kSecret.end()) + previous);
    Bytes c(16);
    for (int j = 0; j < 16; ++j) c[j] = plain[i + j] ^ b[j];
    out.insert(out.end(), c.begin(), c.end());
    previous = c;
  }
  return out;
}

// A reply to (id, request authenticator) with the given attributes and a correct
// Message-Authenticator and Response Authenticator.
Bytes sign(uint8_t code, uint8_t id, const uint8_t* requestAuth, Bytes attributes, bool withMa) {
  Bytes p = {code, id, 0, 0};
  p.reserve(20 + attributes.size() + 18);
  p.insert(p.end(), requestAuth, requestAuth + 16);
  p.insert(p.end(), attributes.begin(), attributes.end());
  size_t ma = 0;
  if (withMa) {
    ma = p.size() + 2;
    attr(p, 80, Bytes(16, 0));
  }
  p[2] = static_cast<uint8_t>(p.size() >> 8);
  p[3] = static_cast<uint8_t>(p.size());
  if (withMa) {
    Bytes mac = hmacMd5(p);
    memcpy(p.data() + ma, mac.data(), 16);
  }
  Bytes response = ref::md5(p + Bytes(kSecret.begin(), kSecret.end()));
  memcpy(p.data() + 4, response.data(), 16);
  return p;
}

TEST(RadiusClient, RequestCarriesSplitEapStateAndMessageAuthenticator) {
  RadiusClient client(1812, kSecret);
  client.setUserName("alice");
  const uint8_t auth[16] = {1, 2, 3};
  Bytes eap(600, 0xEE);
  Bytes p = client.buildRequest(7, auth, eap);
  ASSERT_EQ(p[0], 1);
  ASSERT_EQ(p[1], 7);
  ASSERT_EQ(size_t(p[2] << 8 | p[3]), p.size());
  std::vector<std::pair<uint8_t, size_t>> seen;
  size_t ma = 0;
  Bytes joined;
  for (size_t off = 20; off < p.size(); off += p[off + 1]) {
    seen.push_back({p[off], p[off + 1] - 2u});
    if (p[off] == 79)
      joined.insert(joined.end(), p.begin() + off + 2, p.begin() + off + p[off + 1]);
    if (p[off] == 80) ma = off + 2;
  }
  EXPECT_EQ(joined, eap);
  std::vector<std::pair<uint8_t, size_t>> expected = {{1, 5},    {32, 15}, {79, 253},
                                                      {79, 253}, {79, 94}, {80, 16}};
  EXPECT_EQ(seen, expected);
  ASSERT_NE(ma, 0u);
  Bytes zeroed = p;
  memset(zeroed.data() + ma, 0, 16);
  EXPECT_EQ(Bytes(p.begin() + ma, p.begin() + ma + 16), hmacMd5(zeroed));

  // After a checked Challenge its State is echoed.
  Bytes withState;
  attr(withState, 24, {'S', 'T'});
  Bytes challenge = sign(11, 7, auth, withState, true);
  RadiusReply reply;
  ASSERT_TRUE(client.checkReply(challenge.data(), challenge.size(), 7, auth, &reply))
      << client.error();
  Bytes next = client.buildRequest(8, auth, {2, 1, 0, 4});
  EXPECT_NE(std::search(next.begin(), next.end(), withState.begin(), withState.end()), next.end());
}

TEST(RadiusClient, RepliesAreCheckedBeforeUse) {
  RadiusClient client(1812, kSecret);
  const uint8_t auth[16] = {9, 8, 7, 6, 5, 4, 3, 2, 1};
  const Bytes recv =
      ref::fromHex("00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff");
  const Bytes send = ref::fromHex("ffeeddccbbaa99887766554433221100");
  Bytes attributes;
  attr(attributes, 79, {3, 5, 0, 4});
  Bytes vsa = {0, 0, 1, 55};
  vsa.reserve(128);
  Bytes r = encryptKey(recv, auth, 0x1234), s = encryptKey(send, auth, 0x0042);
  vsa.push_back(17);
  vsa.push_back(static_cast<uint8_t>(r.size() + 2));
  vsa.insert(vsa.end(), r.begin(), r.end());
  vsa.push_back(16);
  vsa.push_back(static_cast<uint8_t>(s.size() + 2));
  vsa.insert(vsa.end(), s.begin(), s.end());
  attr(attributes, 26, vsa);
  const Bytes accept = sign(2, 4, auth, attributes, true);
  RadiusReply reply;
  ASSERT_TRUE(client.checkReply(accept.data(), accept.size(), 4, auth, &reply)) << client.error();
  EXPECT_EQ(reply.code, 2);
  EXPECT_EQ(reply.eap, Bytes({3, 5, 0, 4}));
  EXPECT_EQ(reply.recvKey, recv);
  EXPECT_EQ(reply.sendKey, send);

  struct Case {
    const char* name;
    Bytes packet;
    uint8_t id;
  };
  Bytes flipped = accept;
  flipped[25] ^= 1;  // an attribute byte: the Response Authenticator fails
  Bytes noMa = sign(2, 4, auth, attributes, false);
  Bytes badMa = accept;
  // Change the Message-Authenticator and fix the Response Authenticator again.
  size_t maAt = accept.size() - 16;
  badMa[maAt] ^= 1;
  memcpy(badMa.data() + 4, auth, 16);
  Bytes resigned = ref::md5(badMa + Bytes(kSecret.begin(), kSecret.end()));
  memcpy(badMa.data() + 4, resigned.data(), 16);
  Bytes longAttr = accept;
  longAttr[21] = 200;  // the first attribute claims to run past the packet
  Bytes shortPacket(accept.begin(), accept.begin() + 19);
  Case cases[] = {{"response authenticator", flipped, 4},
                  {"EAP without Message-Authenticator", noMa, 4},
                  {"wrong Message-Authenticator", badMa, 4},
                  {"attribute length", longAttr, 4},
                  {"short", shortPacket, 4},
                  {"other identifier", accept, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(client.checkReply(c.packet.data(), c.packet.size(), c.id, auth, &reply));
    EXPECT_FALSE(client.error().empty());
  }
}

TEST(RadiusClient, TimesOutWithoutAServer) {
  RadiusClient client(freeUdpPort(), kSecret);
  RadiusReply reply;
  EXPECT_FALSE(client.exchange({2, 1, 0, 5, 1}, &reply, 300));
  EXPECT_NE(client.error().find("no reply"), std::string::npos) << client.error();
}

}  // namespace

namespace {

// The scripted MS-CHAP-V2 server reached over RADIUS, as a test access point would reach it.
TEST(ScriptedRadius, ConversationOverRadiusWithKeys) {
  ScriptedMsChapV2Server script("gina", "gina-pw", ScriptedMsChapV2Server::Mode::kSuccess);
  ScriptedRadiusServer front(script, kSecret);
  ASSERT_TRUE(front.start());
  TestObserver observer;
  dcfComPtr<kestraneSuppIdentity> identity;
  identity.Attach(new kestraneSuppIdentity());
  identity->SetUserName("gina");
  identity->SetPassword("gina-pw");
  dcfComPtr<kestraneClientInfo> context;
  context.Attach(new kestraneClientInfo(&observer));
  context->SetIdentity(identity.Get());
  context->LoadCredentials();
  kestraneTypeList allowed;
  allowed.Add(26);
  kestraneEapClientSequencer sequencer(&allowed, context.Get());
  RadiusEapServer radius(front.port(), kSecret);
  DriverResult r = EapDriver(*context, sequencer, "gina").run(radius);
  EXPECT_TRUE(r.serverSuccess) << radius.error();
  EXPECT_EQ(radius.lastReply().code, RadiusReply::kAccept);
  ASSERT_TRUE(r.haveKeys);
  // The front sends the script's 64 bytes as Recv-Key and Send-Key halves.
  EXPECT_EQ(radius.msk(), r.msk);
  EXPECT_EQ(front.requestsRefused(), 0);
  // A request with a wrong secret is dropped: the client times out.
  RadiusClient stranger(front.port(), "other-secret");
  RadiusReply reply;
  EXPECT_FALSE(stranger.exchange({2, 9, 0, 5, 1}, &reply, 300));
  EXPECT_EQ(front.requestsRefused(), 1);
}

}  // namespace
