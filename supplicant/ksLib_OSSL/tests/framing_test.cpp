// EAP-TLS framing (RFC 5216 section 3.1): the L, M and S flags, versions,
// fragmentation at the caller's size and reassembly limits.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "kslibEapTls.h"
#include "support/ks_fixtures.h"

namespace {

using Bytes = std::vector<byte>;

// Feeds one packet's type data, which begins at the flags byte and has no EAP header. With p null
// and n zero beforehand, a call that yields no data leaves an empty vector.
int receive(kslibEapTlsFramer& f, const Bytes& typeData, Bytes* data = nullptr) {
  const byte* p = nullptr;
  uint32_t n = 0;
  const int r = f.Receive(typeData.data(), static_cast<uint32_t>(typeData.size()), &p, &n);
  if (data != nullptr) data->assign(p, p + n);
  return r;
}

kslibEapTlsFramer tlsFramer() {
  kslibEapTlsFramer f;
  f.m_nType = 13;
  return f;
}

TEST(Framer, ReceiveClassifiesPackets) {
  struct Case {
    const char* what;
    Bytes typeData;
    int result;
  };
  // A set L flag is not taken at its word. {0x80, 0, 0} is refused as a cut-off length, while the
  // equally short 16 03 01 is recognised as the start of a TLS record and passed on as data.
  const Case cases[] = {
      {"no flags byte", {}, kslibEapTlsFramer::RX_EMPTY},
      {"flags only", {0x00}, kslibEapTlsFramer::RX_EMPTY},
      {"start", {0x20}, kslibEapTlsFramer::RX_START},
      {"whole message without L", {0x00, 0x16, 0x03, 0x01}, kslibEapTlsFramer::RX_COMPLETE},
      {"whole message with L", {0x80, 0, 0, 0, 2, 0x16, 0x03}, kslibEapTlsFramer::RX_COMPLETE},
      {"L length 0 is empty", {0x80, 0, 0, 0, 0}, kslibEapTlsFramer::RX_EMPTY},
      {"L with a short length", {0x80, 0, 0}, kslibEapTlsFramer::RX_REFUSED},
      {"L followed by a record is data", {0x80, 0x16, 0x03, 0x01}, kslibEapTlsFramer::RX_COMPLETE},
      {"M on a first fragment without L", {0x40, 0x16, 0x03}, kslibEapTlsFramer::RX_REFUSED},
      {"claims more than it brings", {0x80, 0, 0, 0, 9, 0x16, 0x03}, kslibEapTlsFramer::RX_REFUSED},
      {"brings more than it claims", {0x80, 0, 0, 0, 1, 0x16, 0x03}, kslibEapTlsFramer::RX_REFUSED},
      {"L and M with nothing after the length", {0xC0, 0, 0, 0, 4}, kslibEapTlsFramer::RX_REFUSED},
  };
  for (const Case& c : cases) {
    // A fresh framer for each row keeps one packet's state from affecting the next. The zero
    // m_nRemaining shows that a refused first fragment opens no reassembly.
    kslibEapTlsFramer f = tlsFramer();
    EXPECT_EQ(c.result, receive(f, c.typeData)) << c.what;
    EXPECT_EQ(0u, f.m_nRemaining) << c.what;
  }
}

TEST(Framer, ReassemblesFragmentsToTheAnnouncedLength) {
  kslibEapTlsFramer f = tlsFramer();
  Bytes data;
  // Announces 5 bytes and brings 2, so 3 remain. The refusals below are four bytes, then three
  // with M still set, then two without M.
  ASSERT_EQ(kslibEapTlsFramer::RX_FRAGMENT, receive(f, {0xC0, 0, 0, 0, 5, 1, 2}, &data));
  EXPECT_EQ((Bytes{1, 2}), data);
  // Too much for what remains: refused, and the reassembly is unchanged.
  EXPECT_EQ(kslibEapTlsFramer::RX_REFUSED, receive(f, {0x40, 3, 4, 5, 6}));
  EXPECT_EQ(3u, f.m_nRemaining);
  // The last fragment must not carry M, and must end exactly.
  EXPECT_EQ(kslibEapTlsFramer::RX_REFUSED, receive(f, {0x40, 3, 4, 5}));
  EXPECT_EQ(kslibEapTlsFramer::RX_REFUSED, receive(f, {0x00, 3, 4}));
  // The refused packets consumed nothing, so this single byte takes the remainder from 3 to 2 and
  // the next packet ends it exactly.
  ASSERT_EQ(kslibEapTlsFramer::RX_FRAGMENT, receive(f, {0x40, 3}, &data));
  ASSERT_EQ(kslibEapTlsFramer::RX_COMPLETE, receive(f, {0x00, 4, 5}, &data));
  // Receive hands out just the current fragment's bytes, not the message so far; joining them is
  // up to the caller.
  EXPECT_EQ((Bytes{4, 5}), data);
  EXPECT_EQ(0u, f.m_nRemaining);
}

TEST(Framer, VersionIsAgreedOnceAndKept) {
  kslibEapTlsFramer client;
  client.m_nType = 25;
  // The low flag bits carry the version, so this is a Start offering version 1. The client adopts
  // it, and later packets must repeat it.
  EXPECT_EQ(kslibEapTlsFramer::RX_START, receive(client, {0x20 | 1}));
  EXPECT_EQ(1, client.m_nVersion);
  EXPECT_EQ(kslibEapTlsFramer::RX_REFUSED, receive(client, {0x00, 0x16}));  // later version 0
  EXPECT_EQ(kslibEapTlsFramer::RX_COMPLETE, receive(client, {0x01, 0x16}));

  kslibEapTlsFramer high;
  high.m_nType = 43;
  EXPECT_EQ(kslibEapTlsFramer::RX_START, receive(high, {0x20 | 3}));
  EXPECT_EQ(1, high.m_nVersion);  // lowered to the highest accepted

  kslibEapTlsFramer low;
  // The Start offers version 0, below the lowest this client accepts, so it is refused instead of
  // being negotiated.
  low.m_nType = 25;
  low.m_nLowestVersion = 1;
  EXPECT_EQ(kslibEapTlsFramer::RX_REFUSED, receive(low, {0x20}));

  kslibEapTlsFramer server;
  server.m_bServer = 1;
  server.m_nType = 25;
  // A server framer refuses version 2 but takes 1 and then 0, whereas the client above refuses a
  // change to 0 once it has agreed on 1.
  EXPECT_EQ(kslibEapTlsFramer::RX_REFUSED, receive(server, {0x02, 0x16}));
  EXPECT_EQ(kslibEapTlsFramer::RX_COMPLETE, receive(server, {0x01, 0x16}));
  EXPECT_EQ(kslibEapTlsFramer::RX_COMPLETE,
            receive(server, {0x00, 0x16}));  // a version-0 peer of a v1 server
}

TEST(Framer, FragmentsAtTheCallersSize) {
  kslibEapTlsFramer f = tlsFramer();
  Bytes message(100);
  for (size_t i = 0; i < message.size(); ++i) message[i] = static_cast<byte>(i);
  f.m_output.Assign(message.data(), 100);
  byte buf[64];
  uint32_t n = 0;
  // A first fragment needs 10 bytes of headers: 4 for EAP, then type, flags and the four-byte
  // total. A size of 10 leaves no room for data and fails without consuming any, so size 11 still
  // sends byte 0.
  EXPECT_EQ(-1, f.NextFragment(2, 9, buf, 10, &n));
  ASSERT_EQ(0, f.NextFragment(2, 9, buf, 11, &n));
  EXPECT_EQ((Bytes{2, 9, 0, 11, 13, 0xC0, 0, 0, 0, 100, 0}), Bytes(buf, buf + n));
  Bytes got{buf[10]};
  int packets = 1;
  // Later fragments omit the total, so 40 bytes hold 6 of header and 34 of data. The 99 bytes left
  // go as 34, 34 and 31, which with the first packet makes four.
  while (!f.m_output.IsEmpty()) {
    ASSERT_EQ(0, f.NextFragment(2, 9, buf, 40, &n));
    ++packets;
    // The call that sends the final byte also empties m_output, so this must be read after
    // NextFragment to tell whether M should be clear.
    const bool last = f.m_output.IsEmpty();
    EXPECT_EQ(last ? 0x00 : 0x40, buf[5]);
    EXPECT_EQ(n, (buf[2] << 8u) | buf[3]);
    EXPECT_EQ(last ? 6u + 99u % 34u : 40u, n);
    got.insert(got.end(), buf + 6, buf + n);
  }
  EXPECT_EQ(message, got);
  EXPECT_EQ(4, packets);
  // The offset is back at zero, ready for the next message to start with a first fragment.
  EXPECT_EQ(0u, f.m_nSendOffset);
}

TEST(Framer, TunnelMessagesThatFitGoWithoutLength) {
  kslibEapTlsFramer f;
  f.m_nType = 25;
  f.m_nVersion = 1;
  const byte record[5] = {0x17, 3, 1, 0, 0};
  byte buf[64];
  uint32_t n = 0;
  f.m_output.Assign(record, 5);
  ASSERT_EQ(0, f.NextFragment(2, 1, buf, sizeof buf, &n));
  EXPECT_EQ(0x81, buf[5]);  // during the handshake: L, and the version bits
  // From here a message that fits whole drops L and its four length bytes, so the packet is 6 + 5
  // = 11 bytes and the flags hold just the version.
  f.m_bTunnelInUse = 1;
  f.m_output.Assign(record, 5);
  ASSERT_EQ(0, f.NextFragment(2, 1, buf, sizeof buf, &n));
  EXPECT_EQ(0x01, buf[5]);
  EXPECT_EQ(11u, n);
  f.m_output.Assign(record, 5);
  // With the length field the packet would need 15 bytes and have to be split. The fit is
  // therefore judged against the short header.
  ASSERT_EQ(0, f.NextFragment(2, 1, buf, 11, &n));  // 6 + 5 fits exactly
  EXPECT_EQ(0x01, buf[5]);
}

TEST(Framer, FastStartCarriesTheAuthorityId) {
  kslibEapTlsFramer f;
  f.m_bServer = 1;
  f.m_nType = 43;
  f.m_nVersion = 1;
  const byte aid[6] = {0, 4, 0, 2, 0xAB, 0xCD};
  f.m_authorityId.Assign(aid, sizeof aid);
  byte buf[16];
  uint32_t n = 0;
  // The authority ID follows the flags byte unchanged: 6 + 6 = 12 bytes. The flags are 0x20 for
  // Start plus version 1.
  ASSERT_EQ(0, f.BuildFlagsOnly(1, 5, kslibEapTlsFramer::FLAG_S, buf, sizeof buf, &n));
  EXPECT_EQ((Bytes{1, 5, 0, 12, 43, 0x21, 0, 4, 0, 2, 0xAB, 0xCD}), Bytes(buf, buf + n));
  // Ten bytes would hold the header but not the whole ID, and the call fails instead of cutting
  // it. Likewise a Nak needs six bytes: the header, type 3 and the wanted type.
  EXPECT_EQ(-1, f.BuildFlagsOnly(1, 5, kslibEapTlsFramer::FLAG_S, buf, 10, &n));
  EXPECT_EQ(-1, kslibEapTlsFramer::BuildNak(1, 13, buf, 5, &n));
}

// Session-level negotiation and limits, on a client identity with nothing loaded.
class SessionFraming : public ::testing::Test {
 protected:
  // Each handle is made from the one before it, so the order is fixed, and TearDown releases them
  // in reverse. Every test gets a new session with no methods added.
  void SetUp() override {
    KS_Initialize();
    ASSERT_EQ(0, KS_CryptoCreate(&crypto));
    ASSERT_EQ(0, KS_ClientCreate(crypto, &id));
    ASSERT_EQ(0, KS_ClientInitialize(id));
    ASSERT_EQ(0, KS_IdentityCreateSession(id, &session));
  }
  void TearDown() override {
    KS_SessionRelease(session);
    KS_IdentityRelease(id);
    KS_CryptoRelease(crypto);
    KS_Cleanup();
  }
  // Unlike receive() above, this takes a complete EAP packet, header included.
  int input(const Bytes& packet) {
    return KS_SessionProcessInput(session, packet.data(), static_cast<uint32_t>(packet.size()));
  }
  // The size is both the buffer and the packet limit given to the session. A failed build returns
  // an empty vector, and rc tells that apart from success.
  Bytes output(uint32_t size = 1020, int* rc = nullptr) {
    Bytes buf(size);
    uint32_t n = 0;
    const int r = KS_SessionBuildOutput(session, buf.data(), size, &n);
    if (rc != nullptr) *rc = r;
    buf.resize(r == 0 ? n : 0);
    return buf;
  }
  kslibCrypto* crypto = nullptr;
  kslibIdentity* id = nullptr;
  kslibSession* session = nullptr;
};

TEST_F(SessionFraming, MethodNamesAndCallsBeforeStart) {
  // An unknown method name gives 32 and a repeated one 33. "TTLS" counts as a repeat of "ttls", so
  // names are compared without regard to case.
  EXPECT_EQ(32, KS_SessionAddMethod(session, "md5"));
  EXPECT_EQ(0, KS_SessionAddMethod(session, "ttls"));
  EXPECT_EQ(33, KS_SessionAddMethod(session, "TTLS"));
  EXPECT_EQ(32, KS_SessionSetMethodType(session, "leap", 17));
  EXPECT_EQ(-1, input({1, 1, 0, 6, 21, 0x20}));
  int rc = 0;
  output(1020, &rc);
  EXPECT_EQ(-1, rc);
  EXPECT_EQ(-1, KS_SessionSetEapIdentifier(session, 3));
  uint8_t version = 9;
  EXPECT_EQ(-1, KS_SessionGetVersion(session, &version));
  // The failed call leaves the caller's variable as it was.
  EXPECT_EQ(9, version);
}

TEST_F(SessionFraming, UnofferedTypeIsAnsweredWithNaks) {
  ASSERT_EQ(0, KS_SessionAddMethod(session, "ttls"));
  ASSERT_EQ(0, KS_SessionStart(session));
  EXPECT_EQ(0, input({1, 4, 0, 6, 25, 0x21}));  // a PEAP Start
  // The reply is a Nak, type 3, naming 21, the one method added. A second PEAP Start is still
  // accepted as input but leaves nothing to send.
  EXPECT_EQ((Bytes{2, 4, 0, 6, 3, 21}), output());
  EXPECT_EQ(0, input({1, 5, 0, 6, 25, 0x21}));
  int rc = 0;
  output(1020, &rc);
  EXPECT_EQ(-1, rc);
  // Only Requests are taken.
  EXPECT_EQ(-1, input({2, 6, 0, 6, 21, 0x20}));
  // The length field claims 9 bytes and six are given.
  EXPECT_EQ(-1, input({1, 6, 0, 9, 21, 0x20}));
}

TEST_F(SessionFraming, StartProducesClientHelloAndFragmentsFollowAcks) {
  ASSERT_EQ(0, KS_SessionAddMethod(session, "tls"));
  ASSERT_EQ(0, KS_SessionStart(session));
  ASSERT_EQ(0, input({1, 7, 0, 6, 13, 0x20}));
  // A limit of 40 forces fragmentation: 10 header bytes, including the four-byte total, leave 30
  // bytes of the ClientHello.
  const Bytes first = output(40);
  ASSERT_EQ(40u, first.size());
  EXPECT_EQ(2, first[0]);
  EXPECT_EQ(7, first[1]);
  EXPECT_EQ(13, first[4]);
  EXPECT_EQ(0xC0, first[5]);
  EXPECT_EQ(0x16, first[10]);  // a handshake record
  const uint32_t total = (first[6] << 24u) | (first[7] << 16u) | (first[8] << 8u) | first[9];
  uint32_t sent = 30;
  // Each empty Request releases one more fragment, and the Response must echo its identifier. M
  // stays set until the running sum reaches the announced total.
  for (uint8_t id = 8; sent < total; ++id) {
    ASSERT_EQ(0, input({1, id, 0, 6, 13, 0x00}));  // acknowledgement
    const Bytes next = output(40);
    // Requires at least one data byte beyond the 6-byte header, so the sum grows on each pass and
    // the loop ends.
    ASSERT_GE(next.size(), 7u);
    EXPECT_EQ(id, next[1]);
    sent += static_cast<uint32_t>(next.size()) - 6;
    EXPECT_EQ(sent < total ? 0x40 : 0x00, next[5]);
  }
  EXPECT_EQ(total, sent);
  // Waiting for the server's answer: the output is an acknowledgement.
  ASSERT_EQ(0, input({1, 30, 0, 6, 13, 0x00}));
  EXPECT_EQ((Bytes{2, 30, 0, 6, 13, 0}), output());
}

TEST_F(SessionFraming, ReassemblyStopsAtTheMaximumDataSize) {
  ASSERT_EQ(0, KS_SessionAddMethod(session, "tls"));
  ASSERT_EQ(0, KS_SessionSetMaxDataSize(session, 3000));
  ASSERT_EQ(0, KS_SessionStart(session));
  ASSERT_EQ(0, input({1, 1, 0, 6, 13, 0x20}));
  output();
  // A message announced as 5000 bytes, sent in fragments of 1000.
  int refusedAt = 0;
  // The announced 0x1388 does not itself cause a refusal, though it is above 3000. Fragments with
  // identifiers 2 to 4 bring exactly 3000 bytes and pass; identifier 5 would make 4000, so
  // refusedAt becomes 5 - 1 = 4.
  for (uint8_t id = 2; id < 7 && refusedAt == 0; ++id) {
    Bytes packet = {1, id, 0, 0, 13, 0xC0, 0, 0, 0x13, 0x88};
    packet.insert(packet.end(), 1000, 0x17);
    packet[2] = static_cast<byte>(packet.size() >> 8);
    packet[3] = static_cast<byte>(packet.size());
    if (input(packet) != 0) refusedAt = id - 1;
    output();
  }
  EXPECT_EQ(4, refusedAt);
}

TEST_F(SessionFraming, GarbageIsRefusedWithoutHarm) {
  ASSERT_EQ(0, KS_SessionAddMethod(session, "peap"));
  ASSERT_EQ(0, KS_SessionStart(session));
  ASSERT_EQ(0, input({1, 1, 0, 6, 25, 0x21}));
  // The fixed seed gives the same packets on each run, so a failure can be repeated. One session
  // takes all 3000, so any state left by a bad packet meets the next ones.
  std::mt19937 rng(5216);
  for (int i = 0; i < 3000; ++i) {
    Bytes packet(rng() % 40);
    for (byte& b : packet) b = static_cast<byte>(rng());
    // Bytes up to index 5 are overwritten, hence the minimum size. Odd rounds stay fully random.
    if (packet.size() >= 6 && (i % 2) == 0) {
      // Mostly well-formed headers, so the flags and lengths get exercised.
      packet[0] = 1;
      packet[2] = 0;
      // Sizes stay below 40, so the low length byte is enough.
      packet[3] = static_cast<byte>(packet.size());
      packet[4] = 25;
      // Keeps the random L, M and S bits and sets version 1, matching the Start sent above.
      packet[5] = static_cast<byte>((packet[5] & 0xE0) | 1);
    }
    const int rc = input(packet);
    EXPECT_TRUE(rc == 0 || rc == -1);
    int out = 0;
    // Eleven is the smallest size that fits a first fragment with one data byte, so tight buffers
    // are tried as well.
    output(rng() % 2 ? 1020 : 11, &out);
    EXPECT_TRUE(out == 0 || out == -1);
  }
}

TEST(FramerReassembly, SixtyFourKilobytesInFragments) {
  kslibEapTlsFramer f = tlsFramer();
  const uint32_t total = 65536;
  Bytes whole;
  int result = 0;
  for (uint32_t sent = 0; sent < total;) {
    // 65536 bytes make 65 fragments of 1000 and a last one of 536, which alone lacks M.
    const uint32_t n = total - sent < 1000 ? total - sent : 1000;
    const bool more = sent + n < total;
    Bytes typeData = {static_cast<byte>((sent == 0 ? 0x80 : 0) | (more ? 0x40 : 0))};
    // The total is 0x00010000, so a length kept in 16 bits would read as zero.
    if (sent == 0) typeData.insert(typeData.end(), {0, 1, 0, 0});
    // The pattern repeats every 256 bytes and 1000 is not a multiple of that, so a lost or doubled
    // fragment would shift it and show up in the final comparison.
    for (uint32_t k = 0; k < n; ++k) typeData.push_back(static_cast<byte>((sent + k) * 7));
    Bytes data;
    result = receive(f, typeData, &data);
    ASSERT_EQ(more ? kslibEapTlsFramer::RX_FRAGMENT : kslibEapTlsFramer::RX_COMPLETE, result);
    whole.insert(whole.end(), data.begin(), data.end());
    sent += n;
  }
  ASSERT_EQ(total, whole.size());
  for (uint32_t k = 0; k < total; ++k) ASSERT_EQ(static_cast<byte>(k * 7), whole[k]);
}

}  // namespace
