// Supplicant configuration datagrams, as a test socket at
// "/var/run/echo_server" receives them, and the server side's transport.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <mutex>
#include <string>

#include "hs/bytes.h"
#include "hs/path.h"
#include "hs/testing/datagram_peer.h"
#include "support/sim_fixture.h"
#include "wlanadapter/adapter.h"
#include "wlanadapter/supplicant_ipc.h"

using namespace wltest;

namespace {

// A datagram socket standing in for the supplicant daemon.
class FakeServer {
 public:
  // Every datagram received since the last look.
  std::vector<std::vector<uint8_t>> take() { return peer_.drain(); }

 private:
  hs::testing::DatagramPeer peer_{"/var/run/echo_server"};
};

std::vector<uint8_t> text(const char* s, bool nul = true) {
  return std::vector<uint8_t>(s, s + std::strlen(s) + (nul ? 1 : 0));
}

class ConfigTest : public SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    adapter = WL_AdapterAcquire("wlan0", 1);
  }
  void TearDown() override {
    WL_AdapterRelease(adapter, 1);
    SimTest::TearDown();
  }
  CWL_WLAN_AdapterAPI* adapter = nullptr;
  FakeServer server;
};

TEST_F(ConfigTest, ForwardingStartsOnceAndDivertsOnlyTheSupplicantCodes) {
  EXPECT_EQ(0, adapter->StartSupplicantForwarding());
  EXPECT_EQ(-1, adapter->StartSupplicantForwarding());
  auto got = server.take();
  ASSERT_EQ(1u, got.size());
  EXPECT_EQ(cat(u32(0x223458), text("wlan0")), got[0]);
  EXPECT_TRUE(root.exists("/var/run/echo_client"));
  struct stat st;
  ASSERT_EQ(0, stat(root.path("/var/run/echo_client").c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 0777);

  EXPECT_EQ(0, adapter->SetEapType(25));
  uint8_t bssid[6];
  EXPECT_EQ(0, adapter->QueryBssid(bssid));
  got = server.take();
  ASSERT_EQ(1u, got.size());
  EXPECT_EQ(cat(u32(0x223464), u32(25)), got[0]);
  EXPECT_TRUE(requestsWith(sim, 0x223464).empty());
  EXPECT_EQ(1u, requestsWith(sim, 0x222004).size());

  EXPECT_EQ(0, adapter->StopSupplicantForwarding());
  EXPECT_EQ(-1, adapter->StopSupplicantForwarding());
  EXPECT_FALSE(root.exists("/var/run/echo_client"));
  EXPECT_EQ(0, adapter->SetEapType(25));
  EXPECT_TRUE(server.take().empty());
  ASSERT_EQ(1u, requestsWith(sim, 0x223464).size());
  EXPECT_EQ(u32(25), requestsWith(sim, 0x223464)[0].input);
}

TEST_F(ConfigTest, PayloadsOfTheConfigurationCodes) {
  ASSERT_EQ(0, adapter->StartSupplicantForwarding());
  server.take();
  std::vector<uint8_t> hash(20);
  for (int i = 0; i < 20; ++i) hash[i] = static_cast<uint8_t>(i + 1);
  std::vector<uint8_t> wep(44, 0x5A);
  std::vector<uint8_t> ssid36(36, 0);
  hs::storeU32le(ssid36.data(), 32);
  std::memcpy(ssid36.data() + 4, "0123456789012345678901234567890123456789", 32);
  struct Case {
    const char* what;
    std::function<int()> call;
    std::vector<std::vector<uint8_t>> datagrams;
  } cases[] = {
      {"ssid cut at 32",
       [&] { return adapter->SetSsid("0123456789012345678901234567890123456789"); },
       {cat(u32(0x222014), ssid36)}},
      {"empty user name, password",
       [&] { return adapter->SetUserCredentials("", "secret"); },
       {cat(u32(0x22346C), text("secret"))}},
      {"null user name, empty password",
       [&] { return adapter->SetUserCredentials(nullptr, ""); },
       {u32(0x223468)}},
      {"pass phrase cleared", [&] { return adapter->SetPassphrase(nullptr); }, {u32(0x223460)}},
      {"pass phrase",
       [&] { return adapter->SetPassphrase("pass phrase"); },
       {cat(u32(0x223460), text("pass phrase"))}},
      {"certificate and selector",
       [&] { return adapter->SetClientCertificate("/a/b.c", 1, "x"); },
       {cat(cat(u32(0x22349C), u32(1)), text("/a/b.c")), cat(u32(0x2234C0), text("x"))}},
      {"certificate without selector",
       [&] { return adapter->SetClientCertificate(nullptr, 0, nullptr); },
       {u32(0x2234C0)}},
      {"certificate hash",
       [&] { return adapter->SetClientCertificateHash(hash.data(), 7); },
       {cat(cat(u32(0x223470), u32(7)), hash)}},
      {"encryption TKIP", [&] { return adapter->SetEncryption(2); }, {cat(u32(0x223410), u32(4))}},
      {"encryption unknown choice",
       [&] { return adapter->SetEncryption(7); },
       {cat(u32(0x223410), u32(1))}},
      {"encryption status",
       [&] { return adapter->SetEncryptionStatus(6); },
       {cat(u32(0x223410), u32(6))}},
      {"network mode", [&] { return adapter->SetNetworkMode(1); }, {cat(u32(0x222034), u32(1))}},
      {"authentication mode",
       [&] { return adapter->SetAuthenticationMode(7); },
       {cat(u32(0x222040), u32(7))}},
      {"key management",
       [&] { return adapter->SetKeyManagement(1); },
       {cat(u32(0x223488), u32(1))}},
      {"wep key", [&] { return adapter->AddWepKey(wep.data()); }, {cat(u32(0x223404), wep)}},
      {"pqx 1", [&] { return adapter->SetPqxOption1(3); }, {cat(u32(0x22348C), u32(3))}},
      {"pqx 2", [&] { return adapter->SetPqxOption2(4); }, {cat(u32(0x223494), u32(4))}},
      {"pqx 3", [&] { return adapter->SetPqxOption3(5); }, {cat(u32(0x2234AC), u32(5))}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(0, c.call());
    EXPECT_EQ(c.datagrams, server.take());
  }
  // Refused arguments send nothing.
  EXPECT_EQ(-1, adapter->SetUserCredentials("", ""));
  EXPECT_EQ(-1, adapter->SetEapType(0));
  EXPECT_EQ(-1, adapter->SetSsid(nullptr));
  EXPECT_EQ(-4, adapter->SetClientCertificateHash(nullptr, 1));
  EXPECT_EQ(-4, adapter->AddWepKey(nullptr));
  EXPECT_TRUE(server.take().empty());
  EXPECT_TRUE(sim.requests().empty());
}

TEST_F(ConfigTest, FailedSendIsReportedAsFailed) {
  ASSERT_EQ(0, adapter->StartSupplicantForwarding());
  unlink(root.path("/var/run/echo_server").c_str());
  testing::internal::CaptureStdout();
  EXPECT_EQ(-1, adapter->SetEapType(13));
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(std::string::npos, out.find("---ipc_send_tosuppl():  Error sending message - "));
  EXPECT_FALSE(root.exists("/var/run/echo_client"));
  EXPECT_TRUE(requestsWith(sim, 0x223464).empty());
}

TEST_F(ConfigTest, StartWithoutDaemonReportsFailure) {
  unlink(root.path("/var/run/echo_server").c_str());
  testing::internal::CaptureStdout();
  EXPECT_EQ(-1, adapter->StartSupplicantForwarding());
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(adapter->Forwarding());
}

// ---- Server side ----

std::mutex g_mutex;
std::vector<std::vector<uint8_t>> g_received;
int g_shortCalls = 0;

int onConfig(const uint8_t* datagram, uint32_t length, IPC_CONFIG_HANDLER_RECORD* record) {
  std::lock_guard<std::mutex> lock(g_mutex);
  EXPECT_EQ(&onConfig, record->handler);
  g_received.emplace_back(datagram, datagram + length);
  return 0;
}

int onConfigShort(const uint8_t*, uint32_t) {
  std::lock_guard<std::mutex> lock(g_mutex);
  ++g_shortCalls;
  return 0;
}

size_t receivedCount() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_received.size();
}

class ConfigServerTest : public SimTest {};

TEST_F(ConfigServerTest, DatagramsReachTheHandlerOnTheEventThread) {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_received.clear();
  }
  ASSERT_EQ(0, TiConfigServerOpen());
  struct stat st;
  ASSERT_EQ(0, stat(root.path("/var/run/echo_server").c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 0777);
  IPC_CONFIG_HANDLER_RECORD record;
  record.handler = onConfig;
  ASSERT_EQ(0, ipc_RegisterConfigHandler(&record, 9));

  CWL_WLAN_AdapterAPI adapter("wlan0");
  ASSERT_EQ(0, adapter.StartSupplicantForwarding());
  ASSERT_EQ(0, adapter.SetPassphrase(nullptr));
  ASSERT_TRUE(waitFor([] { return receivedCount() == 2; }));
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    EXPECT_EQ(cat(u32(0x223458), text("wlan0")), g_received[0]);
    EXPECT_EQ(u32(0x223460), g_received[1]);
  }

  // A sender of another user cannot get a message through.
  pid_t child = fork();
  if (child == 0) {
    if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0) _exit(2);
    int fd = socket(AF_UNIX, SOCK_DGRAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::string p = hs::resolvePath("/var/run/echo_server");
    std::strncpy(a.sun_path, p.c_str(), sizeof a.sun_path - 1);
    uint8_t msg[4] = {0x5C, 0x34, 0x22, 0};
    sendto(fd, msg, 4, 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
    _exit(0);
  }
  waitpid(child, nullptr, 0);
  ASSERT_EQ(0, adapter.SetEapType(43));
  ASSERT_TRUE(waitFor([] { return receivedCount() == 3; }));
  std::lock_guard<std::mutex> lock(g_mutex);
  EXPECT_EQ(cat(u32(0x223464), u32(43)), g_received[2]);
}

TEST_F(ConfigServerTest, ShortHandlerAndReopenedServer) {
  // A server bound again after the event thread started is served too.
  ASSERT_EQ(0, TiConfigServerOpen());
  ASSERT_EQ(0, TiConfigServerOpen());
  ipc_RegisterConfigHandler(onConfigShort);
  CWL_WLAN_AdapterAPI adapter("wlan0");
  ASSERT_EQ(0, adapter.StartSupplicantForwarding());
  ASSERT_TRUE(waitFor([] {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_shortCalls == 1;
  }));
}

TEST_F(ConfigServerTest, BindFailureIsReported) {
  // No directory for the socket.
  std::string dir = root.path("/var/run");
  ASSERT_EQ(0, rmdir(dir.c_str()));
  testing::internal::CaptureStderr();
  EXPECT_EQ(-1, TiConfigServerOpen());
  EXPECT_NE(std::string::npos, testing::internal::GetCapturedStderr().find(
                                   "--Server: error binding to server socket - err "));
}

}  // namespace
