// The subscriber gateway as hostapd meets it: triplets and vectors for listed subscribers, a
// failure answer for others, silence for requests that do not parse, resynchronisation by AUTS.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "hs/testing/eap/mschap_reference.h"
#include "hs/testing/eap/process.h"
#include "hs/testing/eap/subscriber.h"
#include "hs/unix_socket.h"

using namespace hs::testing::eap;

namespace {

class Gateway : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/eap-gateway-XXXXXX";
    dir_ = mkdtemp(pattern);
    for (int i = 0; i < 16; ++i) {
      k_[i] = static_cast<uint8_t>(i);
      opc_[i] = static_cast<uint8_t>(0xF0 | i);
    }
    std::ofstream(dir_ + "/subscribers")
        << "SIM 001010000000001 the secret\n"
        << "AKA 001010000000002 " << ref::toHex(ref::Bytes(k_.begin(), k_.end())) << " "
        << ref::toHex(ref::Bytes(opc_.begin(), opc_.end())) << " 8000 100\n";
    const char* bin = getenv("HANDSET_BINARY_DIR");
    ASSERT_TRUE(gateway_.start({std::string(bin ? bin : ".") + "/fakes/sim_gateway",
                                dir_ + "/gw.sock", dir_ + "/subscribers"},
                               dir_ + "/gw.log"));
    ASSERT_TRUE(gateway_.waitForLog("gateway ready", 5000)) << gateway_.log();
    fd_ = socket(AF_UNIX, SOCK_DGRAM, 0);
    sockaddr_un me{};
    socklen_t len = 0;
    ASSERT_TRUE(hs::unixAddress(dir_ + "/me.sock", me, len));
    ASSERT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&me), len), 0);
    timeval tv{0, 300000};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  }
  void TearDown() override {
    gateway_.stop();
    close(fd_);
    std::filesystem::remove_all(dir_);
  }
  // The answer line, empty when none came.
  std::string ask(const std::string& line) {
    sockaddr_un to{};
    socklen_t len = 0;
    hs::unixAddress(dir_ + "/gw.sock", to, len);
    sendto(fd_, line.data(), line.size(), 0, reinterpret_cast<sockaddr*>(&to), len);
    char buffer[2048];
    ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
  }
  static std::vector<std::string> split(const std::string& s, char c) {
    std::vector<std::string> out;
    std::stringstream ss(s);
    for (std::string part; std::getline(ss, part, c);) out.push_back(part);
    return out;
  }

  std::string dir_;
  ServerProcess gateway_;
  int fd_ = -1;
  Block16 k_{}, opc_{};
};

TEST_F(Gateway, AnswersTheInterface) {
  // Triplets from the test SIM's formula, distinct RANDs, at most the count asked for.
  std::vector<std::string> t = split(ask("SIM-REQ-AUTH 001010000000001 2"), ' ');
  ASSERT_EQ(t.size(), 4u);
  EXPECT_EQ(t[0], "SIM-RESP-AUTH");
  EXPECT_EQ(t[1], "001010000000001");
  for (size_t i = 2; i < 4; ++i) {
    std::vector<std::string> f = split(t[i], ':');
    ASSERT_EQ(f.size(), 3u);
    const ref::Bytes rand = ref::fromHex(f[2]);
    ASSERT_EQ(rand.size(), 16u);
    const std::vector<uint8_t> a = testSimAnswer("the secret", rand.data());
    EXPECT_EQ(f[0], ref::toHex(ref::Bytes(a.begin() + 4, a.end())));
    EXPECT_EQ(f[1], ref::toHex(ref::Bytes(a.begin(), a.begin() + 4)));
  }
  EXPECT_NE(split(t[2], ':')[2], split(t[3], ':')[2]);
  // The IMSI with the method digit in front is the same subscriber.
  EXPECT_EQ(split(ask("SIM-REQ-AUTH 1001010000000001 3"), ' ').size(), 5u);

  // A UMTS vector a USIM accepts; the sequence number advances.
  t = split(ask("AKA-REQ-AUTH 001010000000002"), ' ');
  ASSERT_EQ(t.size(), 7u);
  TestUsim usim(k_, opc_, 100);
  std::vector<uint8_t> input = ref::fromHex(t[2] + t[3]), out;
  ASSERT_EQ(usim.run(input.data(), &out), TestUsim::kOk);
  EXPECT_EQ(ref::toHex(ref::Bytes(out.begin(), out.begin() + 8)), t[6]);
  EXPECT_EQ(ref::toHex(ref::Bytes(out.begin() + 8, out.begin() + 24)), t[5]);   // CK
  EXPECT_EQ(ref::toHex(ref::Bytes(out.begin() + 24, out.begin() + 40)), t[4]);  // IK
  EXPECT_EQ(usim.sqn(), 101u);

  // Resynchronisation: a USIM far ahead hands out AUTS; the next vector is fresh for it.
  TestUsim ahead(k_, opc_, 5000);
  t = split(ask("AKA-REQ-AUTH 001010000000002"), ' ');
  input = ref::fromHex(t[2] + t[3]);
  ASSERT_EQ(ahead.run(input.data(), &out), TestUsim::kSyncFailure);
  EXPECT_EQ(ask("AKA-AUTS 001010000000002 " + ref::toHex(out) + " " + t[2]), "");
  t = split(ask("AKA-REQ-AUTH 001010000000002"), ' ');
  input = ref::fromHex(t[2] + t[3]);
  EXPECT_EQ(ahead.run(input.data(), &out), TestUsim::kOk);

  // Unknown subscribers fail; requests that do not parse get no answer.
  EXPECT_EQ(ask("SIM-REQ-AUTH 999990000000000 3"), "SIM-RESP-AUTH 999990000000000 FAILURE");
  EXPECT_EQ(ask("AKA-REQ-AUTH 999990000000000"), "AKA-RESP-AUTH 999990000000000 FAILURE");
  for (const char* bad : {"SIM-REQ-AUTH", "SIM-REQ-AUTH 0010x0000000001 3", "AKA-REQ-AUTH a b",
                          "HELLO 1", "SIM-REQ-AUTH 001010000000001 3 4 5 6 7 8 9 10"}) {
    EXPECT_EQ(ask(bad), "") << bad;
  }
  EXPECT_EQ(ask(std::string(1500, 'A')), "");
  // Still serving.
  EXPECT_EQ(split(ask("SIM-REQ-AUTH 001010000000001 1"), ' ').size(), 3u);
}

}  // namespace
