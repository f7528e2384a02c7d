// wsupd behind the simulated driver with a faulty air between it and its access point: frames
// lost, duplicated, delayed, reordered or rewritten, the access point retransmitting and giving
// up on its own clock, which the test runs on. Each case ends with the keys the driver holds
// equal to the access point's and every key installed once.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <map>
#include <mutex>
#include <ostream>
#include <utility>

#include "e2e_bench.h"

namespace wsupde2e {

using hs::testing::Delivery;
using hs::testing::KeyMessage;
using hs::testing::KeyMessageOf;
using hs::testing::Leg;

// The air of one case: what it has carried so far, and whether the access point is out of
// reach (every frame lost).
struct Air {
  std::mutex lock;
  std::map<std::pair<Leg, KeyMessage>, int> seen;
  std::vector<Bytes> message3s;  // as the access point sent them
  bool gone = false;
  bool faulted = false;  // the case's fault has happened

  int Seen(Leg leg, KeyMessage kind) {
    std::lock_guard<std::mutex> l(lock);
    return seen[{leg, kind}];
  }
};

// What the air does with the nth frame of its kind on a leg (counted from 1); the rule sets
// air.faulted when it changes anything. Called under air.lock.
using Rule = std::function<std::vector<Delivery>(Air& air, Leg leg, KeyMessage kind, int nth,
                                                 const Bytes& frame)>;

inline std::vector<Delivery> Pass(const Bytes& frame) {
  return {Delivery{frame, 0}};
}

// The first frame of a kind on a leg is lost.
inline Rule LoseFirst(Leg on, KeyMessage what) {
  return [on, what](Air& air, Leg leg, KeyMessage kind, int nth, const Bytes& f) {
    if (leg != on || kind != what || nth != 1) return Pass(f);
    air.faulted = true;
    return std::vector<Delivery>{};
  };
}

// Every EAPOL-Key frame arrives twice.
inline Rule DuplicateKeyFrames() {
  return [](Air& air, Leg, KeyMessage kind, int, const Bytes& f) {
    if (kind == KeyMessage::eap || kind == KeyMessage::start || kind == KeyMessage::other)
      return Pass(f);
    air.faulted = true;
    return std::vector<Delivery>{{f, 0}, {f, 0}};
  };
}

// The first frame of a kind on a leg arrives `ms` late, after what was sent behind it.
inline Rule DelayFirst(Leg on, KeyMessage what, uint32_t ms) {
  return [on, what, ms](Air& air, Leg leg, KeyMessage kind, int nth, const Bytes& f) {
    if (leg != on || kind != what || nth != 1) return Pass(f);
    air.faulted = true;
    return std::vector<Delivery>{{f, ms}};
  };
}

// The first frame of a kind on a leg arrives with one byte of its MIC changed.
inline Rule CorruptFirstMic(Leg on, KeyMessage what) {
  return [on, what](Air& air, Leg leg, KeyMessage kind, int nth, const Bytes& f) {
    if (leg != on || kind != what || nth != 1) return Pass(f);
    air.faulted = true;
    Bytes bad = f;
    bad[81] ^= 0x01;
    return std::vector<Delivery>{{bad, 0}};
  };
}

// Before the first message 1 a copy of it arrives that names a PMKID nobody holds (message 1
// carries no MIC, so anyone can send one).
inline Rule StrayMessage1WithUnknownPmkid() {
  return [](Air& air, Leg leg, KeyMessage kind, int nth, const Bytes& f) {
    // The PMKID key-data element: 221, 20, 00-0F-AC:4, then the 16 bytes.
    if (leg != Leg::toStation || kind != KeyMessage::message1 || nth != 1 || f.size() != 121 ||
        f[99] != 221)
      return Pass(f);
    air.faulted = true;
    Bytes stray = f;
    for (size_t i = 105; i < 121; ++i) stray[i] ^= 0xA5;
    return std::vector<Delivery>{{stray, 0}, {f, 0}};
  };
}

// Every group message to the station is lost (the pairwise handshake goes through).
inline Rule LoseEveryGroupMessage() {
  return [](Air& air, Leg leg, KeyMessage kind, int, const Bytes& f) {
    if (leg != Leg::toStation || kind != KeyMessage::group) return Pass(f);
    air.faulted = true;
    return std::vector<Delivery>{};
  };
}

// The EAP-Success is lost: message 1 right behind it is the station's first sign of success.
inline Rule LoseTheEapSuccess() {
  return [](Air& air, Leg leg, KeyMessage kind, int, const Bytes& f) {
    if (leg != Leg::toStation || kind != KeyMessage::eap || f.size() < 5 || f[4] != 3 ||
        air.faulted)
      return Pass(f);
    air.faulted = true;
    return std::vector<Delivery>{};
  };
}

// After message 2 the access point is out of reach in both directions.
inline Rule GoneAfterMessage2() {
  return [](Air& air, Leg leg, KeyMessage kind, int, const Bytes& f) {
    if (leg == Leg::toAccessPoint && kind == KeyMessage::message2 && !air.faulted) {
      air.faulted = true;
      air.gone = true;
    }
    return air.gone ? std::vector<Delivery>{} : Pass(f);
  };
}

class FaultBench : public WsupdBench {
 public:
  wlandrv::SimDriver& Sim() { return sim; }
  size_t GroupKeys() const { return Keys(false).size(); }

  std::shared_ptr<Air> air = std::make_shared<Air>();

  void InstallAir(SimApPeerAdapter& ap, Rule rule) {
    std::shared_ptr<Air> a = air;
    ap.SetAirFault([a, rule](Leg leg, const Bytes& f) {
      std::lock_guard<std::mutex> l(a->lock);
      const KeyMessage kind = KeyMessageOf(f);
      const int nth = ++a->seen[{leg, kind}];
      if (leg == Leg::toStation && kind == KeyMessage::message3) a->message3s.push_back(f);
      if (a->gone) return std::vector<Delivery>{};
      return rule ? rule(*a, leg, kind, nth, f) : Pass(f);
    });
  }

  // Waits until `done`, or until the driver and the station have been quiet for a moment:
  // whatever the station does about the last frame it got, it has done.
  bool DoneOrQuiet(const std::function<bool()>& done) {
    using Clock = std::chrono::steady_clock;
    constexpr auto kQuiet = std::chrono::milliseconds(200);
    size_t frames = sim.stationFrames().size();
    auto since = Clock::now();
    while (true) {
      sim.settle(2000);
      if (done()) return true;
      const size_t n = sim.stationFrames().size();
      if (n != frames) {
        frames = n;
        since = Clock::now();
      } else if (Clock::now() - since >= kQuiet) {
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  // Runs the access points' clock on, one step at a time while the station is quiet, until
  // `done`; false when it never came within `steps`.
  bool Drive(const std::function<bool()>& done, int steps = 2 * hs::testing::kKeyMessageSends,
             uint32_t stepMs = hs::testing::kKeyRetransmitMs) {
    for (int i = 0;; ++i) {
      if (DoneOrQuiet(done)) return true;
      if (i == steps) return false;
      sim.advanceClock(stepMs);
    }
  }

  // Why the access point has no keys yet.
  std::string Why(SimApPeerAdapter& ap) {
    return "access point: " + ap.Error() + (ap.Deauthenticated() ? " (gave up)" : "") +
           ", station frames: " + std::to_string(sim.stationFrames().size());
  }

  // Time goes on after the keys: frames the air held back arrive late, and nothing the access
  // point still sends or gets may change the keys.
  void LetLateFramesArrive(SimApPeerAdapter& ap) {
    sim.advanceClock(2 * hs::testing::kKeyRetransmitMs);
    DoneOrQuiet([] { return false; });
    EXPECT_EQ(ap.HeldFrames(), 0u);
  }

  bool KeyedWith(SimApPeerAdapter& ap, size_t groupKeys) {
    return ap.Keyed() && Keys(false).size() >= groupKeys;
  }

  // The driver holds the access point's keys, each installed once: `pairwiseInstalls`
  // pairwise keys (one per handshake) and `groupInstalls` group keys in all.
  void ExpectHeldKeys(SimApPeerAdapter& ap, size_t groupInstalls, size_t pairwiseInstalls = 1) {
    auto pairwise = Keys(true), group = Keys(false);
    ASSERT_EQ(pairwise.size(), pairwiseInstalls) << "pairwise key installs";
    ASSERT_EQ(group.size(), groupInstalls) << "group key installs";
    EXPECT_EQ(pairwise.back().key, ap.PairwiseKey());
    EXPECT_EQ(pairwise.back().bssid, sim.currentBssid());
    EXPECT_EQ(group.back().key, ap.GroupKey());
    for (size_t i = 1; i < pairwise.size(); ++i)
      EXPECT_NE(pairwise[i].key, pairwise[i - 1].key) << "a pairwise key installed twice";
    for (size_t i = 1; i < group.size(); ++i)
      EXPECT_NE(group[i].key, group[i - 1].key) << "a group key installed twice";
  }
};

// One case of the table: the air's rule, what the test does on the way, and what it expects.
struct FaultCase {
  const char* name = "";
  bool rsn = true;
  Rule rule = nullptr;
  // Runs before the daemon starts (may be empty).
  std::function<void(SimApPeerAdapter&)> prepare = nullptr;
  // Runs after the daemon was configured, before the wait for the keys (may be empty).
  std::function<void(FaultBench&, SimApPeerAdapter&)> during = nullptr;
  // Runs once the station has its keys (may be empty).
  std::function<void(FaultBench&, SimApPeerAdapter&)> after = nullptr;
  size_t groupInstalls = 1;
  size_t pairwiseInstalls = 1;
  int deauthentications = 0;
  // The access point's configuration beyond the bench's.
  std::function<void(ApConfig&)> adjust = nullptr;
};

// A UDP port on loopback that takes RADIUS requests and never answers, open for the process.
inline int SilentRadiusPort() {
  static const int port = [] {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n) != 0)
      return 0;
    return static_cast<int>(ntohs(a.sin_port));
  }();
  return port;
}

// The 802.1X cases: PEAP through the executable's RADIUS server, message 1 naming the PMKSA.
class EapFaults : public FaultBench, public ::testing::WithParamInterface<FaultCase> {
 protected:
  void Run() {
    const FaultCase& c = GetParam();
    if (!Radius()) return;
    TrustServerRoot();
    Network n;
    n.ssid = "corp";
    auto ap = AddAccessPoint(n.ssid, 1, -50, SimSecurity::wpa2Eap, "", [&](ApConfig& a) {
      a.pmkidAfterEap = true;
      if (c.adjust) c.adjust(a);
    });
    InstallAir(*ap, c.rule);
    if (c.prepare) c.prepare(*ap);
    StartDaemon();
    Configure(n);
    if (c.during) {
      c.during(*this, *ap);
      if (HasFatalFailure()) return;
    }
    ASSERT_TRUE(Drive([&] { return KeyedWith(*ap, 1); })) << Why(*ap);
    EXPECT_TRUE(ap->EapAccepted());
    if (c.after) {
      c.after(*this, *ap);
      if (HasFatalFailure()) return;
    }
    LetLateFramesArrive(*ap);
    if (c.rule) {
      EXPECT_TRUE(air->faulted) << "the fault never happened";
    }
    ExpectHeldKeys(*ap, c.groupInstalls);
    EXPECT_EQ(sim.deauthentications(), c.deauthentications);
    EXPECT_EQ(ap->Associations(), 1);
    // The PMKSA of this EAP run is the one the driver is told to name.
    const Bytes pmkid = ap->CachedPmkid(StationMac());
    ASSERT_EQ(pmkid.size(), 16u);
    EXPECT_TRUE(waitFor([&] { return HeldPmkid(sim.currentBssid()) == pmkid; }))
        << "the station does not name the fresh PMKSA";
    ExpectNoSecretShown({n.password}, ap.get());
  }
};

// A silent first server: the access point gives up on it after its time-out and starts again
// with the second one, which the station then authenticates with.
inline void WaitOutTheSilentServer(FaultBench& t, SimApPeerAdapter& ap) {
  ASSERT_FALSE(t.DoneOrQuiet([&] { return ap.EapAccepted(); }));
  EXPECT_NE(ap.Error().find("no reply"), std::string::npos) << ap.Error();
  EXPECT_TRUE(t.Sim().installedKeys().empty());
  ASSERT_TRUE(t.Drive([&] { return ap.EapAccepted(); }, 2, hs::testing::kServerTimeoutMs))
      << "access point: " << ap.Error();
}

inline std::vector<FaultCase> EapCases() {
  std::vector<FaultCase> c;
  auto add = [&](FaultCase f) { c.push_back(std::move(f)); };
  add({.name = "FreshPmkidInMessage1AfterEap"});
  // Answered with the PMKSA of the EAP run: no EAP run again.
  add({.name = "StrayMessage1WithUnknownPmkid",
       .rule = StrayMessage1WithUnknownPmkid(),
       .after = [](FaultBench& t, SimApPeerAdapter&) {
         EXPECT_EQ(t.air->Seen(Leg::toAccessPoint, KeyMessage::start), 0) << "EAPOL-Start";
       }});
  add({.name = "Message1NamesAPmkidTheStationLacks",
       .prepare = [](SimApPeerAdapter& ap) { ap.BelievePmksa(keyauth::RandomBytes(32)); },
       .after =
           [](FaultBench& t, SimApPeerAdapter&) {
             EXPECT_GE(t.air->Seen(Leg::toAccessPoint, KeyMessage::start), 1) << "no EAPOL-Start";
           }});
  add({.name = "EapSuccessLost", .rule = LoseTheEapSuccess()});
  add({.name = "RadiusServerNeverAnswers",
       .during = WaitOutTheSilentServer,
       .adjust = [](ApConfig& a) {
         a.secondRadiusPort = a.radiusPort;
         a.radiusPort = SilentRadiusPort();
         a.radiusReplyWaitMs = 100;
       }});
  return c;
}

inline void PrintTo(const FaultCase& c, std::ostream* os) {
  *os << c.name;
}

inline std::string CaseName(const ::testing::TestParamInfo<FaultCase>& info) {
  return info.param.name;
}

}  // namespace wsupde2e
