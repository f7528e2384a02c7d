// Whole authentications through the link: EAP relayed by the test access point to hostapd and
// FreeRADIUS on loopback, then the four-way handshake with the PMK from the RADIUS keys; the
// keys the link installs must be the ones the access point derived.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>

#include "hs/testing/eap/process.h"
#include "hs/testing/eap/radius_servers.h"
#include "hs/testing/eap/scripted_servers.h"
#include "ksLog.h"
#include "link_fixture.h"

using namespace hs::testing;
using namespace linktest;

namespace {

struct Servers {
  std::string dir;
  eap::Pki pki;
  std::unique_ptr<eap::RadiusServer> server[2];
  bool ready[2] = {false, false};
  std::string problem[2];
};
Servers* g_servers = nullptr;

class Environment : public ::testing::Environment {
 public:
  void SetUp() override {
    g_servers = new Servers();
    char pattern[] = "/tmp/link-servers-XXXXXX";
    g_servers->dir = mkdtemp(pattern);
    g_servers->server[0] = std::make_unique<eap::HostapdServer>();
    g_servers->server[1] = std::make_unique<eap::FreeRadiusServer>("md5");
    const bool pkiOk = eap::makePki(g_servers->dir + "/pki", &g_servers->pki);
    const std::vector<eap::RadiusUser> users = {{"alice", "Secret-Alice1", "MD5,GTC,MSCHAPV2", ""}};
    for (int i = 0; i < 2; ++i) {
      g_servers->problem[i] =
          eap::startForTest(*g_servers->server[i], g_servers->dir, g_servers->pki, pkiOk, users);
      g_servers->ready[i] = g_servers->problem[i].empty();
    }
  }
  void TearDown() override {
    for (auto& s : g_servers->server) s->stop();
    std::filesystem::remove_all(g_servers->dir);
    delete g_servers;
  }
};
const ::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new Environment());

struct Case {
  const char* name;
  bool rsn;
  int method;
  const char* password;
  bool accept;
};

class LinkServers : public ::testing::TestWithParam<std::tuple<int, Case>> {
 protected:
  eap::RadiusServer* server() {
    const int i = std::get<0>(GetParam());
    if (!g_servers->ready[i]) {
      if (eap::missingPeerIsFailure()) {
        ADD_FAILURE() << g_servers->server[i]->name() << ": " << g_servers->problem[i];
      } else {
        GTEST_LOG_(INFO) << "skipped: " << g_servers->problem[i];
      }
      return nullptr;
    }
    return g_servers->server[i].get();
  }
};

TEST_P(LinkServers, AuthenticatesAndInstallsTheAccessPointsKeys) {
  eap::RadiusServer* s = server();
  if (s == nullptr) return;
  const Case& c = std::get<1>(GetParam());
  ApConfig config;
  config.rsn = c.rsn;
  config.radiusPort = s->port();
  config.radiusSecret = s->secret();
  TestAccessPoint ap(config);

  FakeClock clock;
  Recorder r;
  if (getenv("LINK_LOG")) {
    KSSTK_SetLogLevel(4);
    KSSTK_SetLogCallback(
        [](int, int, const char* text, const void*, uint32_t) { fputs(text, stderr); });
  }
  kestraneSuppLink link(&r, &clock);
  dcfComPtr<kestraneSuppIdentity> identity;
  identity.Attach(new kestraneSuppIdentity());
  identity->SetUserName("alice");
  identity->SetPassword(c.password);
  identity->GetTypeList(0)->Assign({c.method});
  link.SetIdentity(identity.Get());
  dcfComPtr<kestraneSuppNetworkInfo> info;
  info.Attach(
      MakeNetwork(ap, config, KS_802_11_KEY_TYPE_DYNAMIC, KS_802_11_AUTHENTICATION_TYPE_8021X));
  link.SetNetworkInfo(info.Get());
  link.Start();
  link.PortUp();
  EXPECT_EQ(link.GetLinkState(), kestraneSuppLink::kAuthenticating);
  Pump(link, r, ap, ap.Associate());
  link.Process();

  if (!c.accept) {
    // hostapd rejects; FreeRADIUS offers a retry, which the method declines by sending nothing.
    EXPECT_FALSE(ap.EapAccepted());
    EXPECT_TRUE(r.keys.empty());
    ASSERT_FALSE(r.rogue.empty());
    EXPECT_EQ(r.rogue.back(), 3);
    ASSERT_FALSE(r.reports.empty());
    EXPECT_EQ(r.reports.back().state, 3u);
    return;
  }
  ASSERT_TRUE(ap.EapAccepted()) << ap.Error() << "\n" << s->logTail();
  EXPECT_TRUE(ap.Keyed()) << ap.Error();
  EXPECT_EQ(link.GetLinkState(), kestraneSuppLink::kKeyed);
  EXPECT_EQ(r.states, std::vector<uint32_t>({1, 2, 3, 4}));
  ASSERT_EQ(r.keys.size(), 2u);
  EXPECT_EQ(r.keys[0].key, ap.PairwiseKey());
  EXPECT_EQ(r.keys[1].key, ap.GroupKey());
  EXPECT_EQ(r.successes, 1);
  EXPECT_TRUE(r.errors.empty());
}

const Case kCases[] = {
    {"mschapv2_rsn", true, 26, "Secret-Alice1", true},
    {"mschapv2_wpa", false, 26, "Secret-Alice1", true},
    {"mschapv2_wrong_password", true, 26, "wrong", false},
};

INSTANTIATE_TEST_SUITE_P(Servers, LinkServers,
                         ::testing::Combine(::testing::Values(0, 1), ::testing::ValuesIn(kCases)),
                         [](const auto& i) {
                           return std::string(std::get<0>(i.param) == 0 ? "hostapd_"
                                                                        : "freeradius_") +
                                  std::get<1>(i.param).name;
                         });

}  // namespace

namespace {

class LinkScenarios : public LinkServers {
 protected:
  struct Station {
    FakeClock clock;
    Recorder r;
    kestraneSuppLink link{&r, &clock};
    dcfComPtr<kestraneSuppIdentity> identity;
    dcfComPtr<kestraneSuppNetworkInfo> info;
  };
  void Setup(Station& s, const ApConfig& config, TestAccessPoint& ap) {
    s.identity.Attach(new kestraneSuppIdentity());
    s.identity->SetUserName("alice");
    s.identity->SetPassword("Secret-Alice1");
    s.identity->GetTypeList(0)->Assign({26});
    s.link.SetIdentity(s.identity.Get());
    s.info.Attach(
        MakeNetwork(ap, config, KS_802_11_KEY_TYPE_DYNAMIC, KS_802_11_AUTHENTICATION_TYPE_8021X));
    s.link.SetNetworkInfo(s.info.Get());
    s.link.Start();
  }
  // Offers the second access point as a pre-authentication candidate and relays the
  // pre-authentication until it accepted (or gave up).
  void Preauthenticate(Station& st, TestAccessPoint& other, const ApConfig& otherConfig) {
    byte candidate[8] = {};
    memcpy(candidate, otherConfig.bssid.data(), 6);
    candidate[6] = 1;  // pre-authentication allowed
    st.link.SetPmkidCandidates(1, candidate);
    for (int i = 0; i < 200 && !other.EapAccepted(); ++i) {
      st.clock.now += 20;
      st.link.Process();
      while (!st.r.preauthSent.empty()) {
        Bytes frame = st.r.preauthSent.front();
        st.r.preauthSent.erase(st.r.preauthSent.begin());
        for (Bytes& answer : other.Receive(frame)) {
          if (answer[1] != 0) continue;  // the key handshake belongs to a later association
          st.link.ReceivePreauthEapol(otherConfig.bssid.data(), answer.data(),
                                      static_cast<uint32_t>(answer.size()));
        }
      }
    }
  }
  // The PMK the link cached for the access point (empty when none).
  static Bytes CachedPmk(Station& st, const ApConfig& config) {
    ksPMKSA* entry = st.link.KeyMgr().Rsn().GetPMKSACache().FindByMAC(config.bssid.data());
    if (entry == nullptr) return {};
    return Bytes(entry->m_oPMK.GetData(), entry->m_oPMK.GetData() + entry->m_oPMK.GetLength());
  }
  ApConfig Config(eap::RadiusServer* s) {
    ApConfig c;
    c.radiusPort = s->port();
    c.radiusSecret = s->secret();
    return c;
  }
};

TEST_P(LinkScenarios, ReconnectFromCachedPmksaSkipsEap) {
  eap::RadiusServer* s = server();
  if (s == nullptr) return;
  ApConfig config = Config(s);
  TestAccessPoint first(config);
  Station st;
  Setup(st, config, first);
  st.link.PortUp();
  Pump(st.link, st.r, first, first.Associate());
  ASSERT_TRUE(first.Keyed()) << first.Error();
  st.link.PortDown();
  st.r.states.clear();
  st.r.keys.clear();
  const int eapStarts = st.r.startAuthentications;

  ApConfig again = config;
  again.pmkidInMessage1 = true;
  TestAccessPoint cached(again);
  cached.SetPmk(first.Pmk());
  st.link.PortUp();
  Pump(st.link, st.r, cached, cached.Associate());
  EXPECT_TRUE(cached.Keyed()) << cached.Error();
  EXPECT_EQ(st.r.states, std::vector<uint32_t>({2, 5, 4}));
  EXPECT_EQ(st.r.startAuthentications, eapStarts);
  ASSERT_EQ(st.r.keys.size(), 2u);
  EXPECT_EQ(st.r.keys[0].key, cached.PairwiseKey());
}

TEST_P(LinkScenarios, ReconnectWithoutMessage3TimesOut) {
  eap::RadiusServer* s = server();
  if (s == nullptr) return;
  ApConfig config = Config(s);
  TestAccessPoint first(config);
  Station st;
  Setup(st, config, first);
  st.link.PortUp();
  Pump(st.link, st.r, first, first.Associate());
  ASSERT_TRUE(first.Keyed()) << first.Error();
  st.link.PortDown();
  ApConfig again = config;
  again.pmkidInMessage1 = true;
  TestAccessPoint cached(again);
  cached.SetPmk(first.Pmk());
  st.link.PortUp();
  for (Bytes& f : cached.Associate()) {
    st.link.ReceiveEapol(f.data(), static_cast<uint32_t>(f.size()));  // message 1 only
  }
  EXPECT_EQ(st.link.GetLinkState(), kestraneSuppLink::kRsnReconnect);
  st.clock.now += 10000;
  st.link.Process();
  EXPECT_EQ(st.r.errors, std::vector<uint32_t>({1}));
  EXPECT_EQ(st.link.GetLinkState(), kestraneSuppLink::kDown);
}

TEST_P(LinkScenarios, LostEapSuccessIsCompletedByTheKeys) {
  eap::RadiusServer* s = server();
  if (s == nullptr) return;
  ApConfig config = Config(s);
  TestAccessPoint ap(config);
  Station st;
  Setup(st, config, ap);
  st.link.PortUp();
  std::vector<Bytes> toStation = ap.Associate();
  for (int i = 0; i < 100; ++i) {
    for (Bytes& f : toStation) {
      if (f.size() > 4 && f[1] == 0 && f[4] == 3) continue;  // the EAP-Success is lost
      st.link.ReceiveEapol(f.data(), static_cast<uint32_t>(f.size()));
    }
    toStation.clear();
    if (st.r.sent.empty()) break;
    Bytes frame = st.r.sent.front();
    st.r.sent.pop_front();
    toStation = ap.Receive(frame);
  }
  EXPECT_TRUE(ap.Keyed()) << ap.Error();
  EXPECT_EQ(st.link.GetLinkState(), kestraneSuppLink::kKeyed);
  ASSERT_EQ(st.r.keys.size(), 2u);
  EXPECT_EQ(st.r.keys[0].key, ap.PairwiseKey());
}

TEST_P(LinkScenarios, PreauthenticatesASecondAccessPoint) {
  eap::RadiusServer* s = server();
  if (s == nullptr) return;
  ApConfig config = Config(s);
  TestAccessPoint ap(config);
  Station st;
  Setup(st, config, ap);
  st.link.PortUp();
  Pump(st.link, st.r, ap, ap.Associate());
  ASSERT_TRUE(ap.Keyed()) << ap.Error();

  ApConfig otherConfig = config;
  otherConfig.bssid = {0x02, 0x66, 0x77, 0x88, 0x99, 0xAA};
  TestAccessPoint other(otherConfig);
  Preauthenticate(st, other, otherConfig);
  ASSERT_TRUE(other.EapAccepted()) << other.Error();
  EXPECT_EQ(CachedPmk(st, otherConfig), other.Pmk());
}

TEST_P(LinkScenarios, PreauthenticatesWithLeapBehindTheSecondAccessPoint) {
  eap::RadiusServer* s = server();
  if (s == nullptr) return;
  ApConfig config = Config(s);
  TestAccessPoint ap(config);
  Station st;
  Setup(st, config, ap);
  st.identity->GetTypeList(0)->Assign({26, 17});
  st.link.PortUp();
  Pump(st.link, st.r, ap, ap.Associate());
  ASSERT_TRUE(ap.Keyed()) << ap.Error();

  ApConfig otherConfig = config;
  otherConfig.bssid = {0x02, 0x66, 0x77, 0x88, 0x99, 0xAB};
  auto leap = std::make_shared<eap::ScriptedLeapServer>("alice", "Secret-Alice1");
  otherConfig.eapServer = leap;
  TestAccessPoint other(otherConfig);
  Preauthenticate(st, other, otherConfig);
  ASSERT_TRUE(other.EapAccepted()) << other.Error();
  EXPECT_TRUE(leap->peerVerified);
  ASSERT_EQ(other.Pmk().size(), 16u);
  EXPECT_EQ(CachedPmk(st, otherConfig), other.Pmk());
}

TEST_P(LinkScenarios, TkrmFastHandoffWithoutEap) {
  eap::RadiusServer* s = server();
  if (s == nullptr) return;
  for (bool rsn : {true, false}) {
    SCOPED_TRACE(rsn ? "RSN" : "WPA");
    ApConfig config = Config(s);
    config.rsn = rsn;
    config.tkrm = true;
    TestAccessPoint first(config);
    Station st;
    Setup(st, config, first);
    st.link.PortUp();
    Pump(st.link, st.r, first, first.Associate());
    ASSERT_TRUE(first.Keyed()) << first.Error();
    // The first-time handshake: the key request key (unindexed), then the TKRM PTK's keys.
    ASSERT_EQ(st.r.keys.size(), 3u);
    EXPECT_EQ(st.r.keys[0].index, 0xFFFFFFFFu);
    EXPECT_EQ(st.r.keys[0].key, first.Keys()->Krk());
    EXPECT_EQ(st.r.keys[1].key, first.PairwiseKey());
    EXPECT_EQ(st.r.keys[2].key, first.GroupKey());

    ApConfig nextConfig = config;
    nextConfig.bssid = {0x02, 0x66, 0x77, 0x88, 0x99, 0xAC};
    TestAccessPoint next(nextConfig);
    next.SetTkrmKeys(first.Keys()->Krk(), first.Keys()->Btk(), first.StationElement());
    const byte timestamp[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    st.link.StartTkrm(timestamp, nextConfig.bssid.data());
    ASSERT_EQ(st.r.tkrmRequests.size(), 1u);
    EXPECT_EQ(st.r.tkrmRequests[0].first, 1u);  // fast hand-off
    const Bytes response = next.TkrmResponse(st.r.tkrmRequests[0].second);
    ASSERT_FALSE(response.empty()) << next.Error();
    EXPECT_EQ(response[6], 2);  // the request number after the first-time key's 1

    // The reassociation: its response carries the element; no EAP, no four-way handshake.
    const int eapStarts = st.r.startAuthentications;
    st.r.keys.clear();
    st.r.states.clear();
    dcfComPtr<kestraneSuppNetworkInfo> info;
    info.Attach(MakeNetwork(next, nextConfig, KS_802_11_KEY_TYPE_DYNAMIC,
                            KS_802_11_AUTHENTICATION_TYPE_8021X));
    info->SetAssociationResponseIEs(response.data(), static_cast<uint32_t>(response.size()));
    st.link.SetNetworkInfo(info.Get());
    st.link.PortUp();
    EXPECT_EQ(st.r.tkrmResults, std::vector<uint32_t>({0}));
    EXPECT_EQ(st.r.startAuthentications, eapStarts);
    EXPECT_TRUE(st.r.sent.empty());
    ASSERT_FALSE(st.r.states.empty());
    EXPECT_EQ(st.r.states.back(), 8u);
    ASSERT_EQ(st.r.keys.size(), 2u);
    EXPECT_EQ(st.r.keys[0].key, next.PairwiseKey());
    EXPECT_EQ(st.r.keys[0].index, 0xE0000000u);
    EXPECT_EQ(st.r.keys[1].key, next.GroupKey());
    EXPECT_EQ(st.r.keys[1].index, 0x20000001u);
  }
}

TEST_P(LinkScenarios, Md5OnAnOpen8021XPort) {
  eap::RadiusServer* s = server();
  if (s == nullptr) return;
  ApConfig config = Config(s);
  TestAccessPoint ap(config);
  Station st;
  st.identity.Attach(new kestraneSuppIdentity());
  st.identity->SetUserName("alice");
  st.identity->SetPassword("Secret-Alice1");
  st.identity->GetTypeList(0)->Assign({4});
  st.link.SetIdentity(st.identity.Get());
  st.info.Attach(new kestraneSuppNetworkInfo());
  st.info->SetKeyManagementMode(2);
  st.info->SetAuthenticationMode(KS_AUTH_MODE_OPEN);
  st.info->SetAuthenticationType(KS_802_11_AUTHENTICATION_TYPE_8021X);
  st.info->SetAuthenticatorAddress(config.bssid.data());
  st.link.SetNetworkInfo(st.info.Get());
  st.link.Start();
  st.link.PortUp();
  Pump(st.link, st.r, ap, ap.Associate());
  EXPECT_TRUE(ap.EapAccepted()) << ap.Error();
  EXPECT_EQ(st.link.GetLinkState(), kestraneSuppLink::kKeyed);
  EXPECT_EQ(st.r.states, std::vector<uint32_t>({1, 2, 4}));
  EXPECT_TRUE(st.r.keys.empty());
  ASSERT_FALSE(st.r.reports.empty());
  EXPECT_EQ(st.r.reports.back().state, 7u);
  EXPECT_EQ(st.r.reports.back().result & 0xFFF000u, 0x1000u);
}

INSTANTIATE_TEST_SUITE_P(Servers, LinkScenarios,
                         ::testing::Combine(::testing::Values(0, 1), ::testing::Values(kCases[0])),
                         [](const auto& i) {
                           return std::string(std::get<0>(i.param) == 0 ? "hostapd" : "freeradius");
                         });

}  // namespace
