// The test access point on its own clock: unanswered key messages go out again with the next
// replay counter, a fixed number of times, then it deauthenticates; a silent RADIUS server
// makes it turn to the next one. The station's side is built here from the key derivation.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "hs/testing/test_ap.h"

namespace {

using hs::testing::ApConfig;
using hs::testing::Bytes;
using hs::testing::KeyMessage;
using hs::testing::KeyMessageOf;
using hs::testing::TestAccessPoint;

constexpr uint16_t kPairwise = 0x0008, kMic = 0x0100, kSecure = 0x0200;

uint64_t ReplayOf(const Bytes& f) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = v << 8 | f[9 + i];
  return v;
}
Bytes NonceOf(const Bytes& f) {
  return Bytes(f.begin() + 17, f.begin() + 49);
}

// The station's replies: the PTK from the pass phrase and both nonces, the MIC under its KCK.
struct Station {
  ApConfig config;
  Bytes sNonce = Bytes(32, 0x5A);
  Bytes ptk;

  Bytes Reply(const Bytes& from, uint16_t keyInfo, const Bytes& keyData) const {
    Bytes f(99 + keyData.size(), 0);
    f[0] = 2;
    f[1] = 3;
    f[2] = static_cast<uint8_t>((f.size() - 4) >> 8);
    f[3] = static_cast<uint8_t>(f.size() - 4);
    f[4] = config.rsn ? 2 : 254;
    f[5] = static_cast<uint8_t>(keyInfo >> 8);
    f[6] = static_cast<uint8_t>(keyInfo);
    std::copy(from.begin() + 7, from.begin() + 17, f.begin() + 7);  // key length, counter
    std::copy(sNonce.begin(), sNonce.end(), f.begin() + 17);
    f[97] = static_cast<uint8_t>(keyData.size() >> 8);
    f[98] = static_cast<uint8_t>(keyData.size());
    std::copy(keyData.begin(), keyData.end(), f.begin() + 99);
    const Bytes kck(ptk.begin(), ptk.begin() + 16);
    Bytes mic = config.rsn ? keyauth::HmacSha1(kck, f) : keyauth::HmacMd5(kck, f);
    std::copy(mic.begin(), mic.begin() + 16, f.begin() + 81);
    return f;
  }
  Bytes Message2(const Bytes& message1, const Bytes& element) {
    const Bytes pmk = keyauth::PassphraseToPmk(config.passphrase, config.ssid);
    ptk = keyauth::PairwiseExpansion(pmk, config.bssid, config.station, NonceOf(message1), sNonce,
                                     config.rsn ? 48 : 64);
    return Reply(message1, Version() | kPairwise | kMic, element);
  }
  Bytes Message4(const Bytes& message3, bool secure) const {
    return Reply(message3,
                 static_cast<uint16_t>(Version() | kPairwise | kMic | (secure ? kSecure : 0)), {});
  }
  uint16_t Version() const { return config.rsn ? 2 : 1; }
};

ApConfig Psk(bool rsn) {
  ApConfig c;
  c.rsn = rsn;
  c.psk = true;
  c.passphrase = "correct horse battery";
  return c;
}

// Runs the clock on by whole time-outs, collecting what the access point sends.
std::vector<Bytes> Timeouts(TestAccessPoint& ap, int timeouts) {
  std::vector<Bytes> out;
  for (int i = 0; i < timeouts; ++i)
    for (Bytes& f : ap.Elapse(hs::testing::kKeyRetransmitMs)) out.push_back(f);
  return out;
}

TEST(TestApTimers, UnansweredMessage1IsSentAgainThenTheStationDeauthenticated) {
  TestAccessPoint ap(Psk(true));
  const std::vector<Bytes> first = ap.Associate();
  ASSERT_EQ(first.size(), 1u);
  EXPECT_TRUE(ap.Elapse(hs::testing::kKeyRetransmitMs - 1).empty());
  std::vector<Bytes> again = ap.Elapse(1);
  for (Bytes& f : Timeouts(ap, hs::testing::kKeyMessageSends - 2)) again.push_back(f);
  ASSERT_EQ(again.size(), static_cast<size_t>(hs::testing::kKeyMessageSends - 1));
  uint64_t counter = ReplayOf(first[0]);
  for (const Bytes& f : again) {
    EXPECT_EQ(KeyMessageOf(f), KeyMessage::message1);
    EXPECT_EQ(ReplayOf(f), ++counter);
    EXPECT_EQ(NonceOf(f), NonceOf(first[0])) << "a retransmission keeps its ANonce";
  }
  EXPECT_FALSE(ap.Deauthenticated());
  EXPECT_TRUE(Timeouts(ap, 1).empty());
  EXPECT_TRUE(ap.Deauthenticated());
  EXPECT_TRUE(Timeouts(ap, 3).empty());
}

// One long step of the clock is every time-out within it: the retransmissions, then the end.
TEST(TestApTimers, OneLongStepRunsEveryTimeOutWithinIt) {
  TestAccessPoint ap(Psk(true));
  const Bytes first = ap.Associate().at(0);
  const std::vector<Bytes> again =
      ap.Elapse(hs::testing::kKeyRetransmitMs * hs::testing::kKeyMessageSends);
  ASSERT_EQ(again.size(), static_cast<size_t>(hs::testing::kKeyMessageSends - 1));
  for (size_t i = 0; i < again.size(); ++i) EXPECT_EQ(ReplayOf(again[i]), ReplayOf(first) + i + 1);
  EXPECT_TRUE(ap.Deauthenticated());
}

class Handshake : public ::testing::TestWithParam<bool> {};

TEST_P(Handshake, Message3AndTheGroupMessageAreSentAgainUntilAnswered) {
  const bool rsn = GetParam();
  Station sta;
  sta.config = Psk(rsn);
  TestAccessPoint ap(sta.config);
  const Bytes m1 = ap.Associate().at(0);
  std::vector<Bytes> out = ap.Receive(sta.Message2(m1, ap.StationElement()));
  ASSERT_EQ(out.size(), 1u) << ap.Error();
  const Bytes m3 = out[0];
  ASSERT_EQ(KeyMessageOf(m3), KeyMessage::message3);
  // Message 3 lost: it comes again under the next counter and the message 4 of that one counts.
  out = Timeouts(ap, 1);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(KeyMessageOf(out[0]), KeyMessage::message3);
  EXPECT_EQ(ReplayOf(out[0]), ReplayOf(m3) + 1);
  EXPECT_TRUE(ap.Receive(sta.Message4(m3, rsn)).empty());
  EXPECT_FALSE(ap.Keyed()) << "a message 4 of the older counter";
  // The secure bit: set in RSN's message 4, clear in WPA's.
  EXPECT_TRUE(ap.Receive(sta.Message4(out[0], !rsn)).empty());
  EXPECT_FALSE(ap.Keyed());
  EXPECT_NE(ap.Error().find("key information bits"), std::string::npos) << ap.Error();
  out = ap.Receive(sta.Message4(out[0], rsn));
  if (!rsn) {
    ASSERT_EQ(out.size(), 1u) << ap.Error();
    EXPECT_EQ(KeyMessageOf(out[0]), KeyMessage::group);
    ASSERT_EQ(Timeouts(ap, 1).size(), 1u);
    EXPECT_TRUE(ap.Receive(sta.Reply(ap.RetransmitLast(), 1 | kMic | kSecure, {})).empty());
  }
  ASSERT_TRUE(ap.Keyed()) << ap.Error();
  EXPECT_TRUE(Timeouts(ap, hs::testing::kKeyMessageSends + 1).empty()) << "nothing left to send";
  // A group rekey is retransmitted as well, then given up on.
  const Bytes group = ap.RekeyGroup();
  ASSERT_EQ(KeyMessageOf(group), KeyMessage::group);
  out = Timeouts(ap, hs::testing::kKeyMessageSends);
  ASSERT_EQ(out.size(), static_cast<size_t>(hs::testing::kKeyMessageSends - 1));
  EXPECT_EQ(ReplayOf(out.back()), ReplayOf(group) + out.size());
  EXPECT_TRUE(ap.Deauthenticated());
}

INSTANTIATE_TEST_SUITE_P(TestApTimers, Handshake, ::testing::Bool(),
                         [](const auto& i) { return std::string(i.param ? "rsn" : "wpa"); });

// A UDP port on loopback that takes requests and never answers.
struct SilentServer {
  int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  int port = 0;
  SilentServer() {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    port = ntohs(a.sin_port);
  }
  ~SilentServer() { ::close(fd); }
};

TEST(TestApTimers, SilentServerMakesItTurnToTheNextOneThenGiveUp) {
  SilentServer first, second;
  ApConfig c;
  c.radiusPort = first.port;
  c.secondRadiusPort = second.port;
  c.radiusReplyWaitMs = 20;
  TestAccessPoint ap(c);
  ASSERT_EQ(KeyMessageOf(ap.Associate().at(0)), KeyMessage::eap);
  const Bytes identity = {2, 0, 0, 10, 2, 1, 0, 10, 1, 'a', 'l', 'i', 'c', 'e'};
  EXPECT_TRUE(ap.Receive(identity).empty());
  EXPECT_TRUE(ap.Elapse(hs::testing::kServerTimeoutMs - 1).empty());
  std::vector<Bytes> restart = ap.Elapse(1);
  ASSERT_EQ(restart.size(), 1u);
  EXPECT_EQ(KeyMessageOf(restart[0]), KeyMessage::eap);
  EXPECT_EQ(restart[0][4], 1) << "an EAP-Request";
  EXPECT_EQ(restart[0][8], 1) << "for the identity";
  EXPECT_TRUE(ap.Receive(identity).empty());
  EXPECT_TRUE(ap.Elapse(hs::testing::kServerTimeoutMs).empty());
  EXPECT_TRUE(ap.Deauthenticated());
}

}  // namespace
