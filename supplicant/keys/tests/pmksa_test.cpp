// PMKSA caching around the RSN handshake, the PMKID map and pre-authentication candidates.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>

#include "kestraneSupplicantKeyRSN.h"
#include "key_fixtures.h"
#include "station_setup.h"

namespace {

Bytes Address(uint8_t last) {
  return {0x02, 0xAA, 0x00, 0x00, 0x00, last};
}
const Bytes kSPA = {0x02, 0x66, 0x77, 0x88, 0x99, 0xAA};
const uint32_t kEightHours = 28800000;

Bytes ApDetails(const Bytes& group) {
  Bytes e = {221, 17, 0x0E, 0x52, 0xA4, 0xFA, 0x00};
  e.insert(e.end(), group.begin(), group.end());
  e.insert(e.end(), 4, 0);
  return e;
}

class Pmksa : public ::testing::Test {
 protected:
  void SetUp() override {
    ie = keyauth::RsnElement(keyauth::kRsnCcmp, keyauth::kRsnCcmp, keyauth::kRsnAkm8021X);
    station.SetClock(&clock);
    obs.onRequestMasterKeys = [this] {
      if (!eapKey.empty()) station.SetPMK(eapKey.data(), 32);
      eapKey.clear();
    };
  }

  // A new association with the access point, with extra beacon elements.
  void Associate(const Bytes& aa, const Bytes& extraBeacon = {}) {
    Bytes beacon = ie;
    beacon.insert(beacon.end(), extraBeacon.begin(), extraBeacon.end());
    keytest::Associate(station, aa, beacon, ie, kSPA);
  }

  keyauth::Config Config(const Bytes& aa, const Bytes& pmk) {
    return keytest::AuthConfig(true, 2, keyauth::kRsnCcmp, keyauth::kRsnCcmp, pmk, ie, aa, kSPA);
  }

  bool Feed(const Bytes& f) { return keytest::Feed(station, f); }

  // Runs the four-way handshake; false at the first refusal.
  bool FourWay(keyauth::Authenticator& auth) {
    if (!Feed(auth.Message1())) return false;
    if (!auth.CheckMessage2(obs.sent.back())) return false;
    if (!Feed(auth.Message3())) return false;
    return auth.CheckMessage4(obs.sent.back());
  }

  // A full 802.1X authentication at the access point: EAP's key arrives at message 1.
  Bytes Authenticate(const Bytes& aa, const Bytes& extraBeacon = {}) {
    Associate(aa, extraBeacon);
    Bytes pmk = keyauth::RandomBytes(32);
    eapKey = pmk;
    station.DiscardPendingPMKSA();
    keyauth::Authenticator auth(Config(aa, pmk));
    EXPECT_TRUE(FourWay(auth)) << auth.Error();
    return pmk;
  }

  Bytes Candidates(const std::vector<Bytes>& bssids, uint8_t flags) {
    Bytes list;
    for (const auto& b : bssids) {
      list.insert(list.end(), b.begin(), b.end());
      list.push_back(flags);
      list.push_back(0);
    }
    return list;
  }

  // The map's entries as (BSSID, PMKID) pairs.
  std::vector<std::pair<Bytes, Bytes>> LastMap() const {
    std::vector<std::pair<Bytes, Bytes>> entries;
    const Bytes& m = obs.maps.back();
    for (size_t i = 0; i + 24 <= m.size(); i += 24) {
      entries.emplace_back(Bytes(m.begin() + i, m.begin() + i + 6),
                           Bytes(m.begin() + i + 6, m.begin() + i + 22));
    }
    return entries;
  }

  FakeClock clock;
  RecordingObserver obs;
  kestraneSupplicantKeyRSN station{&obs};
  Bytes ie;
  Bytes eapKey;
};

TEST_F(Pmksa, EapAuthenticationIsCachedAndACachedPmkidSkipsEap) {
  Bytes a = Address(1);
  Bytes pmk = Authenticate(a);
  EXPECT_EQ(1, obs.pmksaEstablished);
  ASSERT_EQ(1u, station.GetPMKSACache().GetCount());
  const ksPMKSA* e = station.GetPMKSACache().First();
  EXPECT_EQ(keyauth::Pmkid(pmk, a, kSPA), Bytes(e->m_abPMKID, e->m_abPMKID + 16));

  // Reassociation: message 1 names the PMKID, no EAP key is handed over.
  Associate(a);
  keyauth::Config c = Config(a, pmk);
  c.pmkidInMessage1 = true;
  keyauth::Authenticator auth(c);
  ASSERT_TRUE(FourWay(auth)) << auth.Error();
  EXPECT_EQ(1, obs.pmkidMatched);
  EXPECT_EQ(2, obs.pmksaEstablished);
  EXPECT_EQ(1u, station.GetPMKSACache().GetCount());
  EXPECT_EQ(Bytes(auth.Ptk().begin() + 32, auth.Ptk().begin() + 48), obs.installed[2].key);
}

TEST_F(Pmksa, CachedEntryFollowsAChangedAuthenticatorAddress) {
  Bytes a = Address(1), b = Address(2);
  Bytes pmk = Authenticate(a);
  Associate(b);
  keyauth::Config c = Config(b, pmk);
  c.pmkidInMessage1 = true;
  c.message1Pmkid = keyauth::Pmkid(pmk, a, kSPA);
  keyauth::Authenticator auth(c);
  ASSERT_TRUE(FourWay(auth)) << auth.Error();
  ASSERT_EQ(1u, station.GetPMKSACache().GetCount());
  EXPECT_EQ(b, Bytes(station.GetPMKSACache().First()->m_abAA,
                     station.GetPMKSACache().First()->m_abAA + 6));
}

TEST_F(Pmksa, UnknownPmkidIsDiscardedAndTheMapSentAgain) {
  // Without any PMK for the access point only a new EAP run helps: it is asked for at once.
  Associate(Address(1));
  keyauth::Config c = Config(Address(1), keyauth::RandomBytes(32));
  c.pmkidInMessage1 = true;
  keyauth::Authenticator auth(c);
  size_t maps = obs.maps.size();
  {
    LogCapture log(1);
    EXPECT_FALSE(Feed(auth.Message1()));
    EXPECT_TRUE(
        log.Contains("EAPOL-Key handshake message 1 discarded: PMKID not found in cache\n"));
  }
  EXPECT_TRUE(obs.sent.empty());
  EXPECT_EQ(maps + 1, obs.maps.size());
  EXPECT_EQ(1, obs.authenticationRequests);

  // With a cached PMKSA for the access point the map is sent again and nothing else.
  Authenticate(Address(1));
  Associate(Address(1));
  size_t sent = obs.sent.size();
  maps = obs.maps.size();
  EXPECT_FALSE(Feed(auth.Message1()));
  EXPECT_EQ(sent, obs.sent.size());
  EXPECT_EQ(maps + 1, obs.maps.size());
  EXPECT_EQ(1, obs.authenticationRequests);
  EXPECT_EQ(1u, station.GetPMKSACache().GetCount());
}

TEST_F(Pmksa, StrayMessage1KeepsThePmksaOfTheEapRun) {
  Bytes a = Address(1);
  for (bool pmkidInCleanMessage1 : {false, true}) {
    Associate(a);
    Bytes pmk = keyauth::RandomBytes(32);
    eapKey = pmk;
    station.DiscardPendingPMKSA();
    keyauth::Config strayConfig = Config(a, keyauth::RandomBytes(32));
    strayConfig.pmkidInMessage1 = true;
    keyauth::Authenticator stray(strayConfig);
    size_t sent = obs.sent.size();
    // Answered with the new PMKSA, which the stray sender cannot check.
    EXPECT_TRUE(Feed(stray.Message1()));
    ASSERT_EQ(sent + 1, obs.sent.size());
    EXPECT_FALSE(stray.CheckMessage2(obs.sent.back()));
    EXPECT_TRUE(station.HasPendingPMKSA());

    keyauth::Config clean = Config(a, pmk);
    clean.pmkidInMessage1 = pmkidInCleanMessage1;
    keyauth::Authenticator auth(clean);
    ASSERT_TRUE(FourWay(auth)) << auth.Error() << pmkidInCleanMessage1;
    EXPECT_EQ(Bytes(auth.Ptk().begin() + 32, auth.Ptk().begin() + 48),
              obs.installed[obs.installed.size() - 2].key);
    const ksPMKSA* e = station.GetPMKSACache().FindByMAC(a.data());
    ASSERT_NE(nullptr, e);
    EXPECT_EQ(keyauth::Pmkid(pmk, a, kSPA), Bytes(e->m_abPMKID, e->m_abPMKID + 16));
  }
  EXPECT_EQ(0, obs.authenticationRequests);
}

TEST_F(Pmksa, BorrowedEntryReturnsWhenTheHandshakeIsAbandoned) {
  Bytes a = Address(1);
  Bytes pmk = Authenticate(a);
  keyauth::Config c = Config(a, pmk);
  c.pmkidInMessage1 = true;
  for (int how = 0; how < 2; ++how) {
    Associate(a);
    keyauth::Authenticator auth(c);
    ASSERT_TRUE(Feed(auth.Message1()));
    EXPECT_EQ(0u, station.GetPMKSACache().GetCount());
    EXPECT_TRUE(station.HasPendingPMKSA());
    if (how == 0) {
      station.DiscardPendingPMKSA();
    } else {
      station.Reset();
    }
    EXPECT_EQ(1u, station.GetPMKSACache().GetCount()) << how;
  }
  // A fresh EAP key that never saw message 3 is dropped, not cached.
  Associate(a);
  Bytes fresh = keyauth::RandomBytes(32);
  station.SetPMK(fresh.data(), 32);
  station.DiscardPendingPMKSA();
  EXPECT_EQ(1u, station.GetPMKSACache().GetCount());
  EXPECT_EQ(nullptr, station.GetPMKSACache().FindByPMKID(keyauth::Pmkid(fresh, a, kSPA).data()));
}

TEST_F(Pmksa, SizeLimitAndLifetime) {
  Associate(Address(0));
  Bytes pmk = keyauth::RandomBytes(32);
  for (int i = 1; i <= 65; ++i) {
    Bytes bssid = {0x02, 0xBB, 0, 0, static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i)};
    station.AddPreauthPMKSA(bssid.data(), pmk.data(), 32);
    clock.ms += 1;
  }
  EXPECT_EQ(64u, station.GetPMKSACache().GetCount());
  Bytes oldest = {0x02, 0xBB, 0, 0, 0, 1}, second = {0x02, 0xBB, 0, 0, 0, 2};
  EXPECT_EQ(nullptr, station.GetPMKSACache().FindByMAC(oldest.data()));
  EXPECT_NE(nullptr, station.GetPMKSACache().FindByMAC(second.data()));

  station.FlushPMKSACache();
  station.AddPreauthPMKSA(oldest.data(), pmk.data(), 32);
  clock.ms += kEightHours;
  station.SetPMKIDCandidates(0, nullptr);
  EXPECT_EQ(1u, station.GetPMKSACache().GetCount());
  clock.ms += 1;
  station.SetPMKIDCandidates(0, nullptr);
  EXPECT_EQ(0u, station.GetPMKSACache().GetCount());
}

TEST_F(Pmksa, OpportunisticEntriesAndPreauthCandidates) {
  Bytes a = Address(1), b = Address(2), c = Address(3);
  Bytes pmk = Authenticate(a);
  Bytes list = Candidates({a, b, c}, 1);
  list[6 + 8 + 8] = 0;  // c does not allow pre-authentication
  station.SetPMKIDCandidates(3, list.data());
  auto map = LastMap();
  ASSERT_EQ(3u, map.size());
  EXPECT_EQ(a, map[0].first);
  EXPECT_EQ(keyauth::Pmkid(pmk, a, kSPA), map[0].second);
  EXPECT_EQ(b, map[1].first);
  EXPECT_EQ(keyauth::Pmkid(pmk, b, kSPA), map[1].second);
  EXPECT_EQ(1, station.GetCandidateDone(0));
  EXPECT_EQ(0, station.GetCandidateDone(1));
  byte next[6];
  ASSERT_TRUE(station.GetNextPreauthCandidate(next));
  EXPECT_EQ(b, Bytes(next, next + 6));
  EXPECT_FALSE(station.GetNextPreauthCandidate(next));
  // Pre-authentication at b replaces the opportunistic entry by a primary one.
  Bytes pmkB = keyauth::RandomBytes(32);
  station.AddPreauthPMKSA(b.data(), pmkB.data(), 32);
  map = LastMap();
  ASSERT_EQ(3u, map.size());
  EXPECT_EQ(keyauth::Pmkid(pmkB, b, kSPA), map[1].second);
  EXPECT_EQ(1, station.GetCandidateDone(1));
}

TEST_F(Pmksa, TwentyCandidatesGiveSixteenEntries) {
  Authenticate(Address(1));
  std::vector<Bytes> bssids;
  for (uint8_t i = 0; i < 20; ++i) bssids.push_back(Address(static_cast<uint8_t>(0x40 + i)));
  Bytes list = Candidates(bssids, 1);
  station.SetPMKIDCandidates(20, list.data());
  EXPECT_EQ(16u, LastMap().size());
  for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(0, station.GetCandidateDone(i));
}

TEST_F(Pmksa, MobilityGroupTurnsOlderEntriesSecondary) {
  Bytes group = {1, 2, 3, 4, 5, 6, 7, 8};
  Bytes a = Address(1), b = Address(2), c = Address(3);
  Authenticate(a, ApDetails(group));
  Authenticate(c, ApDetails({9, 9, 9, 9, 9, 9, 9, 9}));
  Authenticate(b, ApDetails(group));
  EXPECT_TRUE(station.GetPMKSACache().FindByMAC(a.data())->m_bSecondary);
  EXPECT_FALSE(station.GetPMKSACache().FindByMAC(c.data())->m_bSecondary);
  EXPECT_EQ(3u, station.GetPMKSACache().GetCount());
  // Not offered in the next map: purged at the one after.
  station.SetPMKIDCandidates(0, nullptr);
  station.SetPMKIDCandidates(0, nullptr);
  EXPECT_EQ(nullptr, station.GetPMKSACache().FindByMAC(a.data()));
  EXPECT_EQ(2u, station.GetPMKSACache().GetCount());
}

TEST_F(Pmksa, FlushSendsAnEmptyMap) {
  Bytes a = Address(1);
  Authenticate(a);
  Bytes list = Candidates({a}, 1);
  station.SetPMKIDCandidates(1, list.data());
  EXPECT_EQ(1u, LastMap().size());
  station.FlushPMKSACache();
  EXPECT_EQ(0u, station.GetPMKSACache().GetCount());
  EXPECT_TRUE(obs.maps.back().empty());
}

// Run under ASan: the entry named in message 1 was once read after the trim had freed it.
TEST_F(Pmksa, ExpiredPmksaNamedInMessage1IsRefused) {
  Bytes a = Address(1);
  Bytes pmk = Authenticate(a);
  keyauth::Config c = Config(a, pmk);
  c.pmkidInMessage1 = true;
  // Exactly 8 hours old: still usable.
  Associate(a);
  clock.ms += kEightHours - (clock.ms - station.GetPMKSACache().First()->m_nCreated);
  {
    keyauth::Authenticator auth(c);
    ASSERT_TRUE(FourWay(auth)) << auth.Error();
  }
  Associate(a);
  clock.ms += 1;
  keyauth::Authenticator auth(c);
  size_t sent = obs.sent.size(), installed = obs.installed.size();
  LogCapture log(2);
  EXPECT_FALSE(FourWay(auth));
  EXPECT_TRUE(log.Contains("PMKSA named in handshake message 1 has expired\n"));
  EXPECT_EQ(sent, obs.sent.size());
  EXPECT_EQ(installed, obs.installed.size());
  // The map sent again has trimmed it, so nothing is left for the access point: EAP again.
  EXPECT_EQ(0u, station.GetPMKSACache().GetCount());
  EXPECT_EQ(1, obs.authenticationRequests);
}

TEST_F(Pmksa, PmksaInUseSurvivesItsLifetimeUntilTheAssociationEnds) {
  Bytes a = Address(1), b = Address(2);
  Bytes pmk = Authenticate(a);
  clock.ms += kEightHours + 1;
  Bytes list = Candidates({b}, 1);
  station.SetPMKIDCandidates(1, list.data());
  ASSERT_NE(nullptr, station.GetPMKSACache().FindByMAC(a.data()));
  // The access point rekeys with the PMKID of the association.
  keyauth::Config c = Config(a, pmk);
  c.pmkidInMessage1 = true;
  keyauth::Authenticator rekey(c);
  while (rekey.ReplayCounter() < station.GetReplayCounter()) rekey.Message1();
  ASSERT_TRUE(FourWay(rekey)) << rekey.Error();
  station.SetPMKIDCandidates(1, list.data());
  EXPECT_NE(nullptr, station.GetPMKSACache().FindByMAC(a.data()));
  // A new association ends it; the next trim deletes it.
  Associate(b);
  station.SetPMKIDCandidates(0, nullptr);
  EXPECT_EQ(nullptr, station.GetPMKSACache().FindByMAC(a.data()));
}

TEST_F(Pmksa, OpportunisticPmksaBecomesPrimaryOnceValidated) {
  Bytes a = Address(1), b = Address(2);
  Bytes pmk = Authenticate(a);
  Bytes list = Candidates({a, b}, 1);
  station.SetPMKIDCandidates(2, list.data());
  ASSERT_TRUE(station.GetPMKSACache().FindByMAC(b.data())->m_bSecondary);
  // Roam to b, which names the opportunistic PMKID.
  Associate(b);
  keyauth::Config c = Config(b, pmk);
  c.pmkidInMessage1 = true;
  keyauth::Authenticator auth(c);
  ASSERT_TRUE(FourWay(auth)) << auth.Error();
  const ksPMKSA* e = station.GetPMKSACache().FindByMAC(b.data());
  ASSERT_NE(nullptr, e);
  EXPECT_FALSE(e->m_bSecondary);
  // b stays a candidate: it is done and not offered for pre-authentication.
  station.SetPMKIDCandidates(2, list.data());
  EXPECT_EQ(1, station.GetCandidateDone(1));
  byte next[6];
  EXPECT_FALSE(station.GetNextPreauthCandidate(next));
  // b leaves the candidate list: its entry stays.
  station.SetPMKIDCandidates(0, nullptr);
  station.SetPMKIDCandidates(0, nullptr);
  EXPECT_NE(nullptr, station.GetPMKSACache().FindByMAC(b.data()));
}

TEST_F(Pmksa, CandidateListBeforeMessage3DoesNotOfferTheAssociatedAccessPoint) {
  Bytes b = Address(2);
  // The first EAP run (no PMK to offer yet), then one at another access point, which the
  // list gets an opportunistic entry for.
  for (int run = 0; run < 2; ++run) {
    Bytes a = Address(run == 0 ? 1 : 3);
    Bytes list = Candidates({a, b}, 1);
    Associate(a);
    Bytes pmk = keyauth::RandomBytes(32);
    eapKey = pmk;
    station.DiscardPendingPMKSA();
    station.SetPMKIDCandidates(2, list.data());
    EXPECT_EQ(0, station.GetCandidateDone(0)) << run;
    keyauth::Authenticator auth(Config(a, pmk));
    ASSERT_TRUE(FourWay(auth)) << auth.Error();
    EXPECT_EQ(1, station.GetCandidateDone(0)) << run;
    byte next[6];
    ASSERT_TRUE(station.GetNextPreauthCandidate(next)) << run;
    EXPECT_EQ(b, Bytes(next, next + 6)) << run;
    EXPECT_FALSE(station.GetNextPreauthCandidate(next)) << run;
  }
}

TEST_F(Pmksa, FlushDuringAHandshakeDropsTheBorrowedPmksa) {
  Bytes a = Address(1);
  enum { kAbandoned, kCompletes, kStrayMessage1 };
  for (int how : {kAbandoned, kCompletes, kStrayMessage1}) {
    Bytes pmk = Authenticate(a);
    ASSERT_EQ(1u, station.GetPMKSACache().GetCount());
    Associate(a);
    keyauth::Config c = Config(a, pmk);
    c.pmkidInMessage1 = true;
    keyauth::Authenticator auth(c);
    ASSERT_TRUE(Feed(auth.Message1()));
    ASSERT_TRUE(auth.CheckMessage2(obs.sent.back()));
    station.FlushPMKSACache();
    if (how == kCompletes) {
      // The handshake in progress finishes on the PMK the access point holds.
      size_t installed = obs.installed.size();
      ASSERT_TRUE(Feed(auth.Message3()));
      EXPECT_TRUE(auth.CheckMessage4(obs.sent.back())) << auth.Error();
      EXPECT_EQ(installed + 2, obs.installed.size());
    } else if (how == kStrayMessage1) {
      // A message 1 naming another PMKID does not start a handshake on the flushed PMK:
      // nothing is left for the access point, so EAP is asked for.
      keyauth::Config strayConfig = Config(a, keyauth::RandomBytes(32));
      strayConfig.pmkidInMessage1 = true;
      keyauth::Authenticator stray(strayConfig);
      size_t sent = obs.sent.size();
      int requests = obs.authenticationRequests;
      EXPECT_FALSE(Feed(stray.Message1()));
      EXPECT_EQ(sent, obs.sent.size());
      EXPECT_EQ(requests + 1, obs.authenticationRequests);
    } else {
      station.Reset();
    }
    EXPECT_EQ(0u, station.GetPMKSACache().GetCount()) << how;
    EXPECT_FALSE(station.HasPendingPMKSA()) << how;
  }
}

// Hours of roaming, pre-authentication, candidate lists and rekeys in one run, checked under
// ASan for entries read after a trim or an insert freed them. A cached PMKSA the cache still
// calls usable must carry a handshake, and the association's own PMKSA every rekey.
TEST_F(Pmksa, LongRunKeepsTheCacheConsistent) {
  std::mt19937 random(44);
  auto pick = [&random](uint32_t n) { return static_cast<uint32_t>(random() % n); };
  auto ap = [](uint32_t i) { return Bytes{0x02, 0xCC, 0, 0, 0, static_cast<uint8_t>(i)}; };
  const ksPMKSACache& cache = station.GetPMKSACache();
  Bytes current, currentPmk;
  int rekeys = 0, reuses = 0;
  for (int step = 0; step < 3000 && !HasFatalFailure(); ++step) {
    switch (pick(10)) {
      case 0:
        current = ap(pick(150));
        currentPmk = Authenticate(current);
        break;
      case 1: {
        // Roam to an access point that names a cached PMKID.
        uint32_t n = cache.GetCount();
        if (n == 0) break;
        const ksPMKSA* e = cache.First();
        for (uint32_t k = pick(n); k > 0; --k) e = cache.Next(e);
        const bool usable = !cache.IsExpired(e);
        Bytes aa(e->m_abAA, e->m_abAA + 6), pmk(e->m_oPMK.GetData(), e->m_oPMK.GetData() + 32);
        Associate(aa);
        keyauth::Config c = Config(aa, pmk);
        c.pmkidInMessage1 = true;
        keyauth::Authenticator auth(c);
        ASSERT_EQ(usable, FourWay(auth)) << step;
        current.clear();
        if (usable) {
          current = aa, currentPmk = pmk;
          ++reuses;
        }
        break;
      }
      case 2:
      case 3: {
        std::vector<Bytes> bssids;
        for (uint32_t k = pick(21); k > 0; --k) bssids.push_back(ap(pick(150)));
        if (!current.empty() && pick(2) == 0) bssids.insert(bssids.begin(), current);
        Bytes list = Candidates(bssids, static_cast<uint8_t>(pick(2)));
        station.SetPMKIDCandidates(static_cast<uint32_t>(bssids.size()), list.data());
        byte next[6];
        while (station.GetNextPreauthCandidate(next)) {
          ASSERT_NE(current, Bytes(next, next + 6)) << step;
          if (pick(3) != 0) {
            Bytes pmk = keyauth::RandomBytes(32);
            station.AddPreauthPMKSA(next, pmk.data(), 32);
          }
        }
        break;
      }
      case 4:
        clock.ms += pick(3600 * 1000);
        break;
      case 5:
        clock.ms += pick(4 * 3600 * 1000);
        break;
      case 6:
        if (pick(40) == 0) {
          station.FlushPMKSACache();
          current.clear();
        }
        break;
      default:
        // The access point of the association rekeys on its PMKSA, however old.
        if (current.empty()) break;
        keyauth::Config c = Config(current, currentPmk);
        c.pmkidInMessage1 = true;
        keyauth::Authenticator rekey(c);
        while (rekey.ReplayCounter() < station.GetReplayCounter()) rekey.Message1();
        ASSERT_TRUE(FourWay(rekey)) << step << rekey.Error();
        ++rekeys;
        break;
    }
    uint32_t primary = 0;
    for (const ksPMKSA* e = cache.First(); e != nullptr; e = cache.Next(e)) {
      const ksPMKSA* byPmkid = cache.FindByPMKID(e->m_abPMKID);
      ASSERT_NE(nullptr, byPmkid);
      ASSERT_EQ(0, memcmp(byPmkid->m_abPMKID, e->m_abPMKID, 16));
      if (!e->m_bSecondary) {
        ASSERT_EQ(e, cache.FindByMAC(e->m_abAA)) << step;
        if (!e->m_bInMap) ++primary;
      }
    }
    // The limit, and the association's own entry beside it.
    ASSERT_LE(primary, 65u) << step;
  }
  EXPECT_GT(rekeys, 100);
  EXPECT_GT(reuses, 20);
}

TEST_F(Pmksa, SkevUpdateRecordsAFastRoamingPmksa) {
  Bytes a = Address(1);
  Bytes mkcidElement = {221, 7, 0x06, 0x97, 0xE3, 0x03, 0xC1, 0xC2, 0xC3};
  Associate(a, mkcidElement);
  Bytes pmk = keyauth::RandomBytes(32);
  eapKey = pmk;
  keyauth::Config c = Config(a, pmk);
  Bytes update = {221, 28, 0x06, 0x97, 0xE3, 0x05};
  update.resize(30, 0);
  update[22] = 0x12, update[23] = 0x34, update[24] = 0x56, update[25] = 0x78;
  c.message3IE = ie;
  c.message3IE.insert(c.message3IE.end(), update.begin(), update.end());
  c.authenticatorIE = ie;
  keyauth::Authenticator auth(c);
  // message 3 signs the RSN element followed by the update element; the element check reads
  // only the RSN element.
  ASSERT_TRUE(FourWay(auth)) << auth.Error();
  Bytes mkcid = {0x00, 0xC1, 0xC2, 0xC3};
  dcfPrimitiveArrayBase<byte> key(mkcid.data(), 4);
  const ksSkevPMKSA* e = station.GetSkevPMKSACache().Find(key);
  ASSERT_NE(nullptr, e);
  EXPECT_EQ(0x12345678u, e->m_nValue);
  EXPECT_EQ(clock.seconds, e->m_nCreated);
}

}  // namespace
