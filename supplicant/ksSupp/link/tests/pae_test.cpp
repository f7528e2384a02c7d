// The supplicant PAE machine alone: transitions as a table, the start sequence on a driven
// clock, the observer's veto.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kestraneSupplicantPAEStateMachine.h"

namespace {

using PAE = kestraneSupplicantPAEStateMachine;

struct Recorder : kestraneSupplicantPAEStateMachineObserver {
  PAE* machine = nullptr;
  std::vector<std::string> log;
  bool vetoAuthenticated = false;
  void txLogoff() override { log.push_back("logoff"); }
  void txStart() override { log.push_back("start"); }
  void txRspId(uint32_t id, uint32_t prev) override {
    log.push_back("rspId " + std::to_string(id) + "/" + std::to_string(prev));
  }
  void txRspAuth(uint32_t id, uint32_t prev) override {
    log.push_back("rspAuth " + std::to_string(id) + "/" + std::to_string(prev));
  }
  void OnStateEntered(uint32_t s) override {
    log.push_back("state " + std::to_string(s));
    if (s == PAE::kAuthenticated && vetoAuthenticated) machine->eapFail = 1;
  }
  void OnStartsExhausted() override { log.push_back("exhausted"); }
};

struct Fixture {
  Recorder r;
  PAE m{&r};
  Fixture() { r.machine = &m; }
  // Port up, past the first-start delay: CONNECTING with one start sent.
  void Connect() {
    m.portEnabled = 1;
    m.Run();
    m.startWhen = 0;
    m.Run();
    r.log.clear();
  }
  void Elapse(uint32_t ms) {
    for (uint32_t* t : {&m.heldWhile, &m.startWhen, &m.authWhile}) *t = *t > ms ? *t - ms : 0;
  }
};

TEST(Pae, FirstStepsWaitTheFirstStartDelay) {
  Fixture f;
  f.m.Run();
  EXPECT_EQ(f.r.log, std::vector<std::string>({"state 2"}));
  f.m.portEnabled = 1;
  f.m.Run();
  EXPECT_EQ(f.m.state, PAE::kConnecting);
  EXPECT_EQ(f.m.startWhen, 2000u);
  EXPECT_EQ(f.m.startCount, 0u);
  EXPECT_EQ(f.r.log.back(), "state 4");  // no EAPOL-Start yet
}

TEST(Pae, StartSequenceOnTheClock) {
  Fixture f;
  f.m.portEnabled = 1;
  f.m.Run();
  // Starts at 2 s, 32 s and 62 s; at 92 s the attempts are exhausted and begin again.
  std::vector<std::pair<uint32_t, std::string>> events;
  uint32_t now = 0;
  for (uint32_t step = 0; step < 130; ++step) {
    now += 1000;
    f.Elapse(1000);
    f.r.log.clear();
    f.m.Run();
    for (const std::string& e : f.r.log) events.push_back({now, e});
  }
  const std::vector<std::pair<uint32_t, std::string>> expected = {
      {2000, "start"}, {32000, "start"}, {62000, "start"}, {92000, "exhausted"}, {122000, "start"}};
  EXPECT_EQ(events, expected);
}

TEST(Pae, AssumedAuthenticationAfterExhaustedStarts) {
  Fixture f;
  f.m.assumeAuthenticated = 1;
  f.Connect();
  for (int i = 0; i < 3; ++i) {
    f.m.startWhen = 0;
    f.m.Run();
  }
  EXPECT_EQ(f.m.state, PAE::kAuthenticated);
  EXPECT_EQ(f.m.authenticatedWithoutEap, 1);
  EXPECT_EQ(f.m.suppStatus, 1);
}

struct Transition {
  const char* name;
  void (*arrange)(Fixture&);  // brings the machine to the starting state
  void (*input)(PAE&);
  uint32_t state;
  std::vector<std::string> log;
};

void ToAcquired(Fixture& f) {
  f.Connect();
  f.m.reqId = 1;
  f.m.receivedId = 7;
  f.m.Run();
  f.r.log.clear();
}
void ToAuthenticating(Fixture& f) {
  ToAcquired(f);
  f.m.reqAuth = 1;
  f.m.receivedId = 8;
  f.m.Run();
  f.r.log.clear();
}
void ToAuthenticated(Fixture& f) {
  ToAuthenticating(f);
  f.m.eapSuccess = 1;
  f.m.Run();
  f.r.log.clear();
}
void ToHeld(Fixture& f) {
  ToAuthenticating(f);
  f.m.eapFail = 1;
  f.m.Run();
  f.r.log.clear();
}

const Transition kTransitions[] = {
    {"port disabled re-enters DISCONNECTED",
     ToAuthenticated,
     [](PAE& m) { m.portEnabled = 0; },
     PAE::kDisconnected,
     {"state 2"}},
    {"identity request in CONNECTING",
     [](Fixture& f) { f.Connect(); },
     [](PAE& m) {
       m.reqId = 1;
       m.receivedId = 3;
     },
     PAE::kAcquired,
     {"state 5", "rspId 3/256"}},
    {"second identity request re-enters ACQUIRED",
     ToAcquired,
     [](PAE& m) {
       m.reqId = 1;
       m.receivedId = 9;
     },
     PAE::kAcquired,
     {"state 5", "rspId 9/7"}},
    {"method request in ACQUIRED",
     ToAcquired,
     [](PAE& m) {
       m.reqAuth = 1;
       m.receivedId = 8;
     },
     PAE::kAuthenticating,
     {"state 6", "rspAuth 8/7"}},
    {"success without a method exchange",
     ToAcquired,
     [](PAE& m) { m.eapSuccess = 1; },
     PAE::kAuthenticated,
     {"state 7"}},
    {"failure holds", ToAuthenticating, [](PAE& m) { m.eapFail = 1; }, PAE::kHeld, {"state 3"}},
    {"identity request while HELD",
     ToHeld,
     [](PAE& m) {
       m.reqId = 1;
       m.receivedId = 4;
     },
     PAE::kAcquired,
     {"state 5", "rspId 4/8"}},
    {"HELD lasts its period", ToHeld, [](PAE& m) { m.heldWhile = 1; }, PAE::kHeld, {}},
    {"HELD over", ToHeld, [](PAE& m) { m.heldWhile = 0; }, PAE::kConnecting, {"state 4", "start"}},
    {"logoff while authenticated",
     ToAuthenticated,
     [](PAE& m) { m.userLogoff = 1; },
     PAE::kLogoff,
     {"state 1", "logoff"}},
    {"restart while authenticated",
     ToAuthenticated,
     [](PAE& m) { m.restart = 1; },
     PAE::kConnecting,
     {"state 4", "start"}},
    {"auth timer runs out",
     ToAuthenticating,
     [](PAE& m) { m.authWhile = 0; },
     PAE::kConnecting,
     {"state 4", "start"}},
    {"initialize holds DISCONNECTED",
     ToAuthenticated,
     [](PAE& m) { m.initialize = 1; },
     PAE::kDisconnected,
     {"state 2"}},
};

TEST(Pae, Transitions) {
  for (const Transition& t : kTransitions) {
    SCOPED_TRACE(t.name);
    Fixture f;
    t.arrange(f);
    t.input(f.m);
    f.m.Run();
    EXPECT_EQ(f.m.state, t.state);
    EXPECT_EQ(f.r.log, t.log);
  }
}

TEST(Pae, LogoffClearedStartsAgainWithTheFirstStartDelay) {
  Fixture f;
  ToAuthenticated(f);
  f.m.userLogoff = 1;
  f.m.Run();
  f.m.Run();  // stays, one logoff only
  f.m.userLogoff = 0;
  f.m.Run();
  EXPECT_EQ(f.r.log, std::vector<std::string>({"state 1", "logoff", "state 2", "state 4"}));
  EXPECT_EQ(f.m.startWhen, 2000u);
}

TEST(Pae, ObserverVetoesAuthenticated) {
  Fixture f;
  ToAuthenticating(f);
  f.r.vetoAuthenticated = true;
  f.m.eapSuccess = 1;
  f.m.Run();
  EXPECT_EQ(f.m.state, PAE::kHeld);
  EXPECT_EQ(f.m.suppStatus, 0);
  EXPECT_EQ(f.r.log, std::vector<std::string>({"state 7", "state 3"}));
}

}  // namespace
