// wsupd as a process behind the simulated driver: the test serves the driver, whose access
// points are test access points relaying EAP to a real RADIUS server on loopback; wsupd runs
// as a child configured through the adapter with forwarding on, as handsetui does.
#pragma once

#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/sha.h>
#include <openssl/x509.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "hs/testing/eap/radius_servers.h"
#include "hs/testing/sim_ap_peer.h"
#include "hs/testing/temp_root.h"
#include "support/daemon_fixture.h"
#include "wlanadapter/adapter.h"
#include "wlanadapter/supplicant_ipc.h"
#include "wlandrv/sim_driver.h"
#include "wlandrv/sim_link.h"

namespace wsupde2e {

using Bytes = std::vector<uint8_t>;
using hs::testing::ApConfig;
using hs::testing::SimApPeerAdapter;
using wsupdtest::waitFor;

constexpr const char* kUser = "alice";
constexpr const char* kPassword = "Secret-Alice1";
constexpr const char* kGtcUser = "gail";
constexpr const char* kGtcPassword = "Secret-Gail2";

// One RADIUS server for the whole executable, and the certificates it uses.
struct Server {
  std::string dir;
  hs::testing::eap::Pki pki;
  std::unique_ptr<hs::testing::eap::RadiusServer> server;
  std::string problem;
};
inline Server*& TheServer() {
  static Server* s = nullptr;
  return s;
}

class ServerEnvironment : public ::testing::Environment {
 public:
  explicit ServerEnvironment(std::unique_ptr<hs::testing::eap::RadiusServer> s)
      : server_(std::move(s)) {}
  void SetUp() override {
    auto* s = new Server();
    char pattern[] = "/tmp/wsupd-e2e-XXXXXX";
    s->dir = mkdtemp(pattern);
    s->server = std::move(server_);
    const bool pkiOk = hs::testing::eap::makePki(s->dir + "/pki", &s->pki);
    const std::vector<hs::testing::eap::RadiusUser> users = {
        {kUser, kPassword, "PEAP,FAST", "MSCHAPV2,GTC"},
        {kGtcUser, kGtcPassword, "PEAP,FAST", "GTC"},
    };
    s->problem = hs::testing::eap::startForTest(*s->server, s->dir, s->pki, pkiOk, users);
    TheServer() = s;
  }
  void TearDown() override {
    Server* s = TheServer();
    s->server->stop();
    std::filesystem::remove_all(s->dir);
    delete s;
    TheServer() = nullptr;
  }

 private:
  std::unique_ptr<hs::testing::eap::RadiusServer> server_;
};

// What handsetui sends for one network.
struct Network {
  std::string ssid;
  uint32_t authMode = 6;       // adapter values: 3 WPA, 4 WPA-PSK, 6 WPA2, 7 WPA2-PSK
  uint32_t encryption = 6;     // 4 TKIP, 6 AES
  uint32_t keyManagement = 1;  // 0 pre-shared, 1 802.1X
  uint32_t eapType = 25;
  std::string user = kUser, password = kPassword, passphrase;
};

inline Bytes Der(const std::string& pemPath) {
  Bytes der;
  FILE* f = std::fopen(pemPath.c_str(), "r");
  if (!f) return der;
  X509* x = PEM_read_X509(f, nullptr, nullptr, nullptr);
  std::fclose(f);
  if (!x) return der;
  int n = i2d_X509(x, nullptr);
  if (n > 0) {
    der.resize(static_cast<size_t>(n));
    unsigned char* p = der.data();
    i2d_X509(x, &p);
  }
  X509_free(x);
  return der;
}

class WsupdBench : public ::testing::Test {
 protected:
  hs::testing::TempRoot root;
  wlandrv::SimDriver sim;
  volatile bool stop = false;
  std::thread server;
  pid_t daemon = -1;
  CWL_WLAN_AdapterAPI* ui = nullptr;

  // Null (with the case skipped or failed) when the server is not there.
  hs::testing::eap::RadiusServer* Radius() {
    Server* s = TheServer();
    if (!s || !s->problem.empty()) {
      const std::string why = s ? s->problem : "no server";
      if (hs::testing::eap::missingPeerIsFailure()) {
        ADD_FAILURE() << why;
      } else {
        GTEST_LOG_(INFO) << "skipped: " << why;
      }
      return nullptr;
    }
    return s->server.get();
  }

  void SetUp() override {
    root.makeDirs("/var/run");
    root.makeDirs("/voice");
    root.makeDirs("/etc/wsupd/my");
    root.makeDirs("/etc/wsupd/ca");
    root.makeDirs("/etc/wsupd/root");
    root.writeFile("/dev/console", "");
    server = std::thread([this] { wlandrv::serveSimDriver(sim, wlandrv::kSimSocketPath, stop); });
    ASSERT_TRUE(waitFor([&] { return root.exists("/dev/wlandrv"); }));
  }
  void TearDown() override {
    if (ui) {
      ui->StopSupplicantForwarding();
      WL_AdapterRelease(ui, 1);
      ui = nullptr;
    }
    unsetenv("HANDSET_WLAN_DRIVER");
    if (daemon > 0) {
      kill(daemon, SIGKILL);
      waitpid(daemon, nullptr, 0);
    }
    stop = true;
    server.join();
    if (HasFailure()) {
      std::fprintf(stderr, "--- wsupd's console:\n%s\n", Console().c_str());
      if (TheServer() && TheServer()->server)
        std::fprintf(stderr, "--- server:\n%s\n", TheServer()->server->logTail(60).c_str());
    }
  }

  std::string Console() { return root.readFile("/dev/console"); }

  // The server's root in the daemon's "root" store, under its thumbprint.
  void TrustServerRoot() {
    Bytes der = Der(TheServer()->pki.caCert());
    ASSERT_FALSE(der.empty());
    unsigned char h[20];
    SHA1(der.data(), der.size(), h);
    std::string name;
    static const char* digits = "0123456789abcdef";
    for (unsigned char v : h) {
      name += digits[v >> 4];
      name += digits[v & 15];
    }
    root.writeFile("/etc/wsupd/root/" + name + ".cer", std::string(der.begin(), der.end()));
  }

  // An access point of the world with a test access point behind it.
  std::shared_ptr<SimApPeerAdapter> AddAccessPoint(const std::string& ssid, uint8_t last, int rssi,
                                                   SimSecurity security,
                                                   const std::string& passphrase = "") {
    SimAp ap;
    ap.ssid = ssid;
    ap.bssid = {0x02, 0x0A, 0x0B, 0x0C, 0x0D, last};
    ap.rssi = rssi;
    ap.channel = 6;
    ap.security = security;
    const bool rsn = security == SimSecurity::wpa2Eap || security == SimSecurity::wpa2Psk;
    ap.cipher = rsn ? SimCipher::ccmp : SimCipher::tkip;
    ApConfig c;
    c.rsn = rsn;
    c.psk = security == SimSecurity::wpaPsk || security == SimSecurity::wpa2Psk;
    c.passphrase = passphrase;
    c.ssid.assign(ssid.begin(), ssid.end());
    c.bssid.assign(ap.bssid.begin(), ap.bssid.end());
    if (!c.psk && TheServer() && TheServer()->server) {
      c.radiusPort = TheServer()->server->port();
      c.radiusSecret = TheServer()->server->secret();
    }
    auto peer = std::make_shared<SimApPeerAdapter>(c);
    hs::testing::TestAccessPoint reference(c);
    sim.addAccessPoint(ap, peer, reference.AuthenticatorElement());
    return peer;
  }

  void StartDaemon() {
    std::string program = hs::testing::binaryDir() + "/bin/wsupd";
    ASSERT_EQ(0, access(program.c_str(), X_OK)) << program;
    daemon = fork();
    if (daemon == 0) {
      setenv("HANDSET_WLAN_DRIVER", "sim", 1);
      setenv("HANDSET_WSUPD_STORES", "/etc/wsupd", 1);
      execl(program.c_str(), "wsupd", static_cast<char*>(nullptr));
      _exit(127);
    }
    ASSERT_TRUE(waitFor([&] { return root.exists("/var/run/echo_server"); }));
  }

  // handsetui's side: an adapter of its own with forwarding on.
  void Configure(const Network& n) {
    setenv("HANDSET_WLAN_DRIVER", "sim", 1);
    wlandrv::setActivePort(nullptr);
    if (!ui) {
      ui = WL_AdapterAcquire("wlan0", 1);
      ASSERT_EQ(0, ui->StartSupplicantForwarding());
    }
    EXPECT_EQ(0, ui->SetAuthenticationMode(n.authMode));
    EXPECT_EQ(0, ui->SetEncryption(n.encryption));
    EXPECT_EQ(0, ui->SetKeyManagement(n.keyManagement));
    if (!n.passphrase.empty()) {
      EXPECT_EQ(0, ui->SetPassphrase(n.passphrase.c_str()));
    }
    if (n.keyManagement == 1) {
      EXPECT_EQ(0, ui->SetEapType(n.eapType));
      EXPECT_EQ(0, ui->SetUserCredentials(n.user.c_str(), n.password.c_str()));
    }
    EXPECT_EQ(0, ui->SetSsid(n.ssid.c_str()));
  }

  // Stops the daemon with the stop code, as the adapter's forwarding would, and waits.
  bool StopDaemon() {
    if (ui) {
      ui->StopSupplicantForwarding();
      WL_AdapterRelease(ui, 1);
      ui = nullptr;
    }
    {
      WL_IPC_Supplicant client(nullptr);
      config_ipc_init();
      client.Send(WL_CFG_STOP, nullptr, 0);
    }
    int status = 0;
    bool done = waitFor([&] { return waitpid(daemon, &status, WNOHANG) == daemon; }, 10000);
    if (done) daemon = -1;
    return done;
  }

  std::vector<wlandrv::SimKey> Keys(bool pairwise) const {
    std::vector<wlandrv::SimKey> out;
    for (auto& k : sim.installedKeys())
      if (k.pairwise() == pairwise) out.push_back(k);
    return out;
  }

  // The access point has its keys (its port is authorized) and the driver holds exactly them:
  // `installs` pairwise and group keys so far, the last ones the access point's.
  void ExpectKeysOf(SimApPeerAdapter& ap, size_t installs = 1) {
    ASSERT_TRUE(waitFor([&] { return ap.Keyed() && Keys(false).size() >= installs; }, 15000))
        << "access point: " << ap.Error();
    auto pairwise = Keys(true), group = Keys(false);
    ASSERT_EQ(pairwise.size(), installs);
    ASSERT_EQ(group.size(), installs);
    EXPECT_EQ(pairwise.back().key, ap.PairwiseKey());
    EXPECT_EQ(pairwise.back().bssid, sim.currentBssid());
    EXPECT_EQ(group.back().key, ap.GroupKey());
  }

  // The daemon reported the authentication to the driver (0x2234A0) for the joined network.
  void ExpectAuthReport(const std::string& ssid) {
    ASSERT_TRUE(waitFor([&] { return !sim.authReports().empty(); }));
    auto r = sim.authReports().back();
    EXPECT_EQ(std::string(r.ssid.begin(), r.ssid.end()), ssid);
    EXPECT_EQ(r.bssid, sim.currentBssid());
  }

  void ExpectNoSecretShown(const std::vector<std::string>& secrets) {
    const std::string console = Console();
    for (const std::string& s : secrets) EXPECT_EQ(console.find(s), std::string::npos) << s;
  }

  // One whole authentication: associated, EAP through the server, the keys.
  // innerMark: a line of the server's log that shows the inner method ran.
  void Authenticates(SimSecurity security, const Network& n, const char* innerMark = nullptr) {
    if (!Radius()) return;
    TrustServerRoot();
    auto ap = AddAccessPoint(n.ssid, 1, -50, security);
    StartDaemon();
    Configure(n);
    ExpectKeysOf(*ap);
    EXPECT_TRUE(ap->EapAccepted());
    ExpectAuthReport(n.ssid);
    ExpectNoSecretShown({n.password});
    if (innerMark) {
      EXPECT_NE(TheServer()->server->log().find(innerMark), std::string::npos) << innerMark;
    }
  }

  // The authentication fails: the access point never gets keys, nor does the driver.
  void Refused(bool trustRoot, const Network& n) {
    if (!Radius()) return;
    if (trustRoot) TrustServerRoot();
    auto ap = AddAccessPoint(n.ssid, 1, -50, SimSecurity::wpa2Eap);
    StartDaemon();
    Configure(n);
    // The server's refusal reaches the access point as an EAP-Failure, or the station gives
    // up and reports the access point to the driver (0x223474).
    EXPECT_TRUE(waitFor(
        [&] {
          if (ap->EapRejected()) return true;
          for (auto& r : sim.requests())
            if (r.code == 0x223474) return true;
          return false;
        },
        15000))
        << ap->Error();
    sim.settle(2000);
    EXPECT_FALSE(ap->EapAccepted());
    EXPECT_FALSE(ap->Keyed());
    EXPECT_TRUE(sim.installedKeys().empty());
    EXPECT_TRUE(sim.authReports().empty());
    ExpectNoSecretShown({n.password});
  }
};

}  // namespace wsupde2e
