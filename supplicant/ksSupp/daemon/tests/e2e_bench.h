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

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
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
constexpr const char* kTlsUser = "tina";
// The pass phrase of the client's PKCS#12 key, given to the daemon as the password.
constexpr const char* kKeyPassphrase = "key-Pass-7";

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
    const bool pkiOk =
        hs::testing::eap::makePki(s->dir + "/pki", &s->pki) &&
        hs::testing::eap::makeClientCerts(s->pki) &&
        hs::testing::eap::runProgram({"openssl", "pkcs12", "-export", "-in", s->pki.clientCert(),
                                      "-inkey", s->pki.clientKey(), "-out", s->dir + "/client.pfx",
                                      "-passout", std::string("pass:") + kKeyPassphrase});
    const std::vector<hs::testing::eap::RadiusUser> users = {
        {kUser, kPassword, "PEAP,FAST", "MSCHAPV2,GTC"},
        {kGtcUser, kGtcPassword, "PEAP,FAST", "GTC"},
        {kTlsUser, "unused-tls", "TLS", ""},
        // The daemon's outer identity for EAP-FAST.
        {"anonymous", "unused-outer", "FAST", ""},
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
  uint32_t encryption = 3;     // handsetui's values: 1 WEP, 2 TKIP, 3 AES
  uint32_t keyManagement = 1;  // 0 pre-shared, 1 802.1X
  uint32_t eapType = 25;
  std::string user = kUser, password = kPassword, passphrase;
  // The client certificate: its path and ".pfx" selector, or a thumbprint.
  std::string certPath, certSelector;
  Bytes thumbprint;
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
    if (HasFailure() && getenv("WSUPD_E2E_LOG") && TheServer() && TheServer()->server) {
      FILE* f = std::fopen(getenv("WSUPD_E2E_LOG"), "w");
      if (f) {
        std::fputs(TheServer()->server->log().c_str(), f);
        std::fclose(f);
      }
    }
    if (HasFailure()) {
      std::fprintf(stderr, "--- wsupd's console:\n%s\n", Console().c_str());
      if (TheServer() && TheServer()->server)
        std::fprintf(stderr, "--- server:\n%s\n", TheServer()->server->logTail(60).c_str());
    }
  }

  std::string Console() { return root.readFile("/dev/console"); }

  static Bytes Sha1(const Bytes& data) {
    Bytes h(20);
    SHA1(data.data(), data.size(), h.data());
    return h;
  }
  static std::string Hex(const Bytes& b) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (unsigned char v : b) {
      s += digits[v >> 4];
      s += digits[v & 15];
    }
    return s;
  }

  // The server's root in the daemon's "root" store, under its thumbprint.
  void TrustServerRoot() {
    Bytes der = Der(TheServer()->pki.caCert());
    ASSERT_FALSE(der.empty());
    root.writeFile("/etc/wsupd/root/" + Hex(Sha1(der)) + ".cer",
                   std::string(der.begin(), der.end()));
  }

  // The client certificate in the "my" store: "my/<thumbprint>.cer" and its ".pfx" beside it.
  // Returns the thumbprint.
  Bytes InstallClientCertificate() {
    Bytes der = Der(TheServer()->pki.clientCert());
    EXPECT_FALSE(der.empty());
    Bytes thumbprint = Sha1(der);
    root.writeFile("/etc/wsupd/my/" + Hex(thumbprint) + ".cer",
                   std::string(der.begin(), der.end()));
    std::ifstream pfx(TheServer()->dir + "/client.pfx", std::ios::binary);
    std::string key((std::istreambuf_iterator<char>(pfx)), {});
    EXPECT_FALSE(key.empty());
    root.writeFile("/etc/wsupd/my/" + Hex(thumbprint) + ".pfx", key);
    return thumbprint;
  }

  // EAP-TLS with the client certificate chosen by its ".pfx" selector or by its thumbprint.
  Network TlsNetwork(bool byThumbprint) {
    Bytes thumbprint = InstallClientCertificate();
    Network n;
    n.ssid = "corp";
    n.eapType = 13;
    n.user = kTlsUser;
    n.password = kKeyPassphrase;
    if (byThumbprint) {
      n.certPath = "my/none.cer";  // the thumbprint wins over a name
      n.thumbprint = thumbprint;
    } else {
      n.certPath = "my/" + Hex(thumbprint) + ".cer";
      n.certSelector = "my/" + Hex(thumbprint) + ".pfx";
    }
    return n;
  }
  void TlsAuthenticates(bool byThumbprint, SimSecurity security = SimSecurity::wpa2Eap,
                        uint32_t authMode = 6, uint32_t encryption = 3) {
    if (!Radius()) return;
    Network n = TlsNetwork(byThumbprint);
    n.authMode = authMode;
    n.encryption = encryption;
    Authenticates(security, n);
  }

  // An access point of the world with a test access point behind it.
  // `adjust` changes the access point's configuration before it is made.
  std::shared_ptr<SimApPeerAdapter> AddAccessPoint(
      const std::string& ssid, uint8_t last, int rssi, SimSecurity security,
      const std::string& passphrase = "", const std::function<void(ApConfig&)>& adjust = nullptr) {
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
    c.dynamicWep = security == SimSecurity::wep;
    c.passphrase = passphrase;
    c.ssid.assign(ssid.begin(), ssid.end());
    c.bssid.assign(ap.bssid.begin(), ap.bssid.end());
    if (!c.psk && TheServer() && TheServer()->server) {
      c.radiusPort = TheServer()->server->port();
      c.radiusSecret = TheServer()->server->secret();
    }
    if (adjust) adjust(c);
    auto peer = std::make_shared<SimApPeerAdapter>(c);
    hs::testing::TestAccessPoint reference(c);
    sim.addAccessPoint(ap, peer, reference.AuthenticatorElement());
    peers_.emplace_back(ap.bssid, peer);
    return peer;
  }

  void StartDaemon() {
    std::string program = hs::testing::binaryDir() + "/bin/wsupd";
    ASSERT_EQ(0, access(program.c_str(), X_OK)) << program;
    // A socket file left by an earlier daemon is not this one's.
    ::unlink(root.path("/var/run/echo_server").c_str());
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
    if (!n.certPath.empty()) {
      EXPECT_EQ(
          0, ui->SetClientCertificate(n.certPath.c_str(), 1,
                                      n.certSelector.empty() ? nullptr : n.certSelector.c_str()));
    }
    if (!n.thumbprint.empty()) {
      EXPECT_EQ(0, ui->SetClientCertificateHash(n.thumbprint.data(), 1));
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

  // The station associated with the element of the access point's suites (as configured).
  void ExpectStationElementOf(SimApPeerAdapter& ap, SimSecurity security) {
    const SimCipher cipher = security == SimSecurity::wpaEap || security == SimSecurity::wpaPsk
                                 ? SimCipher::tkip
                                 : SimCipher::ccmp;
    EXPECT_EQ(ap.AssociationElement(), wlandrv::simSecurityElement(security, cipher));
  }

  // The daemon reported the authentication to the driver (0x2234A0) for the joined network.
  void ExpectAuthReport(const std::string& ssid) {
    ASSERT_TRUE(waitFor([&] { return !sim.authReports().empty(); }));
    auto r = sim.authReports().back();
    EXPECT_EQ(std::string(r.ssid.begin(), r.ssid.end()), ssid);
    EXPECT_EQ(r.bssid, sim.currentBssid());
  }

  // Neither the secrets nor the access point's keys (in hex, either case) are in the output.
  void ExpectNoSecretShown(const std::vector<std::string>& secrets,
                           SimApPeerAdapter* keysOf = nullptr) {
    std::string console = Console();
    for (const std::string& s : secrets) EXPECT_EQ(console.find(s), std::string::npos) << s;
    if (!keysOf) return;
    for (char& c : console) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const Bytes& key : {keysOf->PairwiseKey(), keysOf->GroupKey()}) {
      if (key.size() < 8) continue;
      // Any 8 bytes of the key would already say too much.
      const std::string hex = Hex(Bytes(key.begin(), key.begin() + 8));
      EXPECT_EQ(console.find(hex), std::string::npos) << "a key in the output";
    }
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
    ExpectStationElementOf(*ap, security);
    ExpectAuthReport(n.ssid);
    ExpectNoSecretShown({n.password}, ap.get());
    if (innerMark) {
      EXPECT_NE(TheServer()->server->log().find(innerMark), std::string::npos) << innerMark;
    }
  }

  // Legacy 802.1X: after EAP-TLS the access point sends WEP keys in RC4 key descriptors; the
  // driver holds exactly those.
  void DynamicWepAuthenticates() {
    if (!Radius()) return;
    TrustServerRoot();
    Network n = TlsNetwork(false);
    n.ssid = "legacy";
    n.authMode = 0;    // open
    n.encryption = 1;  // WEP
    auto ap = AddAccessPoint(n.ssid, 1, -50, SimSecurity::wep);
    StartDaemon();
    Configure(n);
    ASSERT_TRUE(waitFor([&] { return ap->Keyed() && sim.wepKeys().size() >= 2; }, 15000))
        << ap->Error();
    std::vector<Bytes> held;
    for (auto& k : sim.wepKeys()) held.push_back(k.key);
    EXPECT_EQ(held.size(), 2u);
    EXPECT_NE(std::find(held.begin(), held.end(), ap->WepUnicastKey()), held.end());
    EXPECT_NE(std::find(held.begin(), held.end(), ap->WepBroadcastKey()), held.end());
    EXPECT_TRUE(sim.installedKeys().empty());
    ExpectNoSecretShown({n.password});
  }

  // PEAP with MS-CHAP-V2 over RSN-CCMP or WPA-TKIP.
  void PeapAuthenticates(bool rsn) {
    Network n;
    n.ssid = "corp";
    if (!rsn) {
      n.authMode = 3;
      n.encryption = 2;
    }
    Authenticates(rsn ? SimSecurity::wpa2Eap : SimSecurity::wpaEap, n);
  }
  // PEAP with GTC inside; serverMark: the server's log line that shows GTC ran.
  void PeapGtcAuthenticates(const char* serverMark) {
    Network n;
    n.ssid = "corp";
    n.user = kGtcUser;
    n.password = kGtcPassword;
    Authenticates(SimSecurity::wpa2Eap, n, serverMark);
  }
  void WrongPasswordRefused() {
    Network n;
    n.ssid = "corp";
    n.password = "not-the-password";
    Refused(true, n);
    if (HasFatalFailure() || !Radius()) return;
    // The station reports the access point whose server refused it (reason 3) to the driver.
    ASSERT_TRUE(waitFor([&] { return !sim.rogueReports().empty(); }));
    EXPECT_EQ(sim.rogueReports().back().reason, 3);
    EXPECT_EQ(sim.rogueReports().back().bssid, sim.currentBssid());
  }
  void UntrustedServerRefused() {
    Network n;
    n.ssid = "corp";
    Refused(false, n);
  }

  // A pre-shared key: no server, the four-way handshake from the pass phrase.
  std::shared_ptr<SimApPeerAdapter> PskAuthenticates(SimSecurity security, Network n) {
    n.keyManagement = 0;
    auto ap = AddAccessPoint(n.ssid, 1, -50, security, n.passphrase);
    StartDaemon();
    Configure(n);
    ExpectKeysOf(*ap);
    ExpectStationElementOf(*ap, security);
    ExpectNoSecretShown({n.passphrase}, ap.get());
    return ap;
  }

  // A second association with the same access point names the cached PMKSA by its PMKID
  // and goes to the keys without EAP.
  void ReconnectsFromCachedPmksa() {
    Network n;
    n.ssid = "corp";
    Authenticates(SimSecurity::wpa2Eap, n);
    if (HasFatalFailure() || !Radius()) return;
    const wlandrv::SimMac bssid = sim.currentBssid();
    auto ap = Peer(bssid);
    const Bytes pmkid = ap->CachedPmkid(StationMac());
    ASSERT_EQ(pmkid.size(), 16u);
    ASSERT_TRUE(waitFor([&] { return HeldPmkid(bssid) == pmkid; }))
        << "the station gave the driver no PMKID for the access point";
    sim.disassociate();
    ASSERT_TRUE(sim.join(bssid));
    ExpectKeysOf(*ap, 2);
    EXPECT_EQ(ap->CachedAssociations(), 1);
    EXPECT_FALSE(ap->EapAccepted()) << "no EAP on the second association";
  }

  // Pre-authentication with the second access point of the network, then a roam there that
  // goes to the keys by the pre-authenticated PMKSA.
  void PreauthenticatesThenRoams() {
    if (!Radius()) return;
    TrustServerRoot();
    Network n;
    n.ssid = "corp";
    auto first = AddAccessPoint(n.ssid, 1, -45, SimSecurity::wpa2Eap);
    auto second = AddAccessPoint(n.ssid, 2, -65, SimSecurity::wpa2Eap);
    StartDaemon();
    Configure(n);
    ExpectKeysOf(*first);
    ASSERT_TRUE(waitFor([&] { return second->Preauthenticated(); }, 15000))
        << "no pre-authentication with the second access point";
    const wlandrv::SimMac target = {0x02, 0x0A, 0x0B, 0x0C, 0x0D, 2};
    const Bytes pmkid = second->CachedPmkid(StationMac());
    ASSERT_EQ(pmkid.size(), 16u);
    ASSERT_TRUE(waitFor([&] { return HeldPmkid(target) == pmkid; }))
        << "the pre-authenticated PMKID did not reach the driver";
    ASSERT_TRUE(sim.roam(target));
    ExpectKeysOf(*second, 2);
    EXPECT_EQ(second->CachedAssociations(), 1);
    EXPECT_FALSE(second->EapAccepted()) << "the roam needed EAP";
  }

  // The driver's MAC address (the station's), and the PMKID its map holds for a BSSID.
  wlandrv::SimMac StationMac() { return sim.stationMac(); }
  Bytes HeldPmkid(const wlandrv::SimMac& bssid) {
    for (auto& e : sim.pmkidMap())
      if (e.bssid == bssid) return Bytes(e.pmkid.begin(), e.pmkid.end());
    return {};
  }

  std::shared_ptr<SimApPeerAdapter> Peer(const wlandrv::SimMac& bssid) {
    for (auto& p : peers_)
      if (p.first == bssid) return p.second;
    return nullptr;
  }
  std::vector<std::pair<wlandrv::SimMac, std::shared_ptr<SimApPeerAdapter>>> peers_;

  // EAP-FAST: the first association provisions a PAC (kept in the daemon's PAC file) and
  // authenticates under it; after a restart the daemon reads the PAC back and the server
  // opens the tunnel with it, without provisioning.
  void FastProvisionsThenUsesTheKeptPac() {
    if (!Radius()) return;
    Network n;
    n.ssid = "corp";
    n.eapType = 43;
    n.user = kGtcUser;
    n.password = kGtcPassword;
    auto ap = AddAccessPoint(n.ssid, 1, -50, SimSecurity::wpa2Eap);
    StartDaemon();
    Configure(n);
    ExpectKeysOf(*ap);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(waitFor([&] { return root.exists("/voice/eap-fast-pacs"); }));
    const std::string pacs = root.readFile("/voice/eap-fast-pacs");
    EXPECT_EQ(pacs.find(kGtcPassword), std::string::npos);
    const size_t provisioned = Count(TheServer()->server->log(), kProvisioningMark);
    EXPECT_GE(provisioned, 1u);

    ASSERT_TRUE(StopDaemon());
    sim.disassociate();
    // The restarted daemon holds no PMKSA: the access point's has expired as well, so the
    // second association runs EAP-FAST again, now under the PAC.
    ap->ForgetPmksa();
    const size_t installs = Keys(true).size();
    root.writeFile("/dev/console", "");
    StartDaemon();
    Configure(n);
    ExpectKeysOf(*ap, installs + 1);
    EXPECT_EQ(Count(TheServer()->server->log(), kProvisioningMark), provisioned)
        << "provisioned again after the restart";
    ExpectNoSecretShown({kGtcPassword});
  }
  static constexpr const char* kProvisioningMark = "EAP-FAST: Add PAC TLV";
  static size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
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
    EXPECT_TRUE(waitFor([&] { return ap->EapRejected() || !sim.rogueReports().empty(); }, 15000))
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

// The cases every server runs, as tests of the suite `Suite` (a WsupdBench).
#define WSUPD_SERVER_CASES(Suite)                       \
  TEST_F(Suite, PeapMschapv2OverRsnCcmp) {              \
    PeapAuthenticates(true);                            \
  }                                                     \
  TEST_F(Suite, PeapMschapv2OverWpaTkip) {              \
    PeapAuthenticates(false);                           \
  }                                                     \
  TEST_F(Suite, WrongPasswordGivesNoKeys) {             \
    WrongPasswordRefused();                             \
  }                                                     \
  TEST_F(Suite, ServerWhoseRootIsNotTrustedIsRefused) { \
    UntrustedServerRefused();                           \
  }                                                     \
  TEST_F(Suite, ReconnectsByCachedPmksaWithoutEap) {    \
    ReconnectsFromCachedPmksa();                        \
  }                                                     \
  TEST_F(Suite, PreauthenticatesThenRoamsWithoutEap) {  \
    PreauthenticatesThenRoams();                        \
  }                                                     \
  TEST_F(Suite, TlsOverDynamicWep) {                    \
    DynamicWepAuthenticates();                          \
  }
