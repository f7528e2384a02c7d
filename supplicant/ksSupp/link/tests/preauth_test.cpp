// The pre-authenticator on its own: one candidate at a time on the link's clock, its budget and
// its PAE machine's starts, the frames it takes from the target, and how it is stopped.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "kestraneSuppPreauthenticator.h"
#include "ksLog.h"
#include "link_fixture.h"

namespace {

using linktest::Bytes;

const Bytes kA = {0x02, 0x0A, 0, 0, 0, 1};
const Bytes kB = {0x02, 0x0B, 0, 0, 0, 2};
const Bytes kNone(6, 0);

struct Candidates : kestraneSuppPreauthenticatorObserver {
  std::deque<Bytes> left;
  int asked = 0;
  std::vector<Bytes> pmks;
  bool GetNextCandidate(byte* bssid) override {
    ++asked;
    if (left.empty()) return false;
    memcpy(bssid, left.front().data(), 6);
    left.pop_front();
    return true;
  }
  void SetPreauthPMK(const byte*, const byte* pmk, uint32_t length) override {
    pmks.emplace_back(pmk, pmk + length);
  }
};

// Frames and reports with the BSSID they were addressed to.
struct Link : linktest::Recorder {
  std::vector<std::pair<Bytes, Bytes>> frames;
  std::vector<Bytes> started;
  void TransmitEapol(const byte* target, const byte* frame, uint32_t length) override {
    frames.push_back(
        {target != nullptr ? Bytes(target, target + 6) : Bytes(), Bytes(frame, frame + length)});
  }
  void StartAuthentication(const byte* target) override {
    started.push_back(target != nullptr ? Bytes(target, target + 6) : Bytes());
  }
  size_t CountTo(const Bytes& target, uint8_t type) const {
    size_t n = 0;
    for (const auto& f : frames) n += f.first == target && f.second[1] == type ? 1 : 0;
    return n;
  }
};

struct LogLine {
  int level;
  int category;
  std::string text;
};
std::vector<LogLine> g_log;
void Sink(int level, int category, const char* text, const void*, uint32_t) {
  g_log.push_back({level, category, text});
}

class Preauth : public ::testing::Test {
 protected:
  void SetUp() override {
    identity.Attach(new kestraneSuppIdentity());
    identity->SetUserName("alice");
    identity->SetPassword("Secret-Alice1");
    identity->GetTypeList(0)->Assign({26});
    preauth.Auth().SetIdentity(identity.Get());
    g_log.clear();
    KSSTK_SetLogCallback(Sink);
    KSSTK_SetLogLevel(KS_LOG_INFO);
  }
  void TearDown() override {
    KSSTK_SetLogCallback(nullptr);
    KSSTK_SetLogLevel(0);
  }
  // As the link does on each pass: count the time off, then one step.
  void Advance(uint32_t ms) {
    preauth.ElapseTime(ms);
    preauth.Run();
  }
  Bytes Target() const { return Bytes(preauth.GetTarget(), preauth.GetTarget() + 6); }
  void Receive(const Bytes& source, const Bytes& frame) {
    preauth.ReceiveEapol(source.data(), frame.data(), static_cast<uint32_t>(frame.size()));
  }
  bool Logged(int category, const std::string& text) const {
    for (const auto& l : g_log) {
      if (l.category == category && l.text == text) return true;
    }
    return false;
  }

  Link link;
  Candidates candidates;
  kestraneSuppPreauthenticator preauth{&link, &candidates};
  dcfComPtr<kestraneSuppIdentity> identity;
};

// EAP-Request/Identity in an EAPOL frame of the given version.
Bytes IdentityRequest(uint8_t version = 2) {
  return {version, 0, 0, 5, 1, 1, 0, 5, 1};
}

TEST_F(Preauth, DisabledAsksForNoCandidate) {
  candidates.left = {kA};
  preauth.Run();
  Advance(20000);
  EXPECT_EQ(0, candidates.asked);
  EXPECT_TRUE(link.frames.empty());
  EXPECT_EQ(kestraneSuppPreauthenticator::kIdle, preauth.GetState());
}

TEST_F(Preauth, SilentCandidateIsLeftAfterItsStartsAndTheNextStartsInTheSameStep) {
  candidates.left = {kA, kB};
  preauth.Enable(true);
  preauth.Run();
  ASSERT_EQ(kA, Target());
  uint32_t wait = 60000;
  preauth.GetNextTimeout(&wait);
  EXPECT_EQ(20u, wait);  // the first start comes after 20 ms, not 2 s
  Advance(20);
  ASSERT_EQ(1u, link.CountTo(kA, 1));
  EXPECT_EQ(2, link.frames[0].second[0]);  // EAPOL version 2 for a new target
  Advance(2999);
  EXPECT_EQ(1u, link.CountTo(kA, 1));
  Advance(1);
  EXPECT_EQ(2u, link.CountTo(kA, 1));
  Advance(3000);
  EXPECT_EQ(3u, link.CountTo(kA, 1));
  EXPECT_EQ(kA, Target());
  // The PAE machine gives up 3 s after its third start, well within the 15 s.
  Advance(3000);
  EXPECT_EQ(3u, link.CountTo(kA, 1));
  EXPECT_EQ(kB, Target());
  EXPECT_EQ(kestraneSuppPreauthenticator::kAuthenticating, preauth.GetState());
  EXPECT_TRUE(candidates.pmks.empty());
  Advance(20);
  EXPECT_EQ(1u, link.CountTo(kB, 1));
}

TEST_F(Preauth, CandidateThatStopsAnsweringIsLeftAfter15Seconds) {
  candidates.left = {kA};
  preauth.Enable(true);
  preauth.Run();
  Advance(20);
  Receive(kA, IdentityRequest());
  ASSERT_EQ(1u, link.CountTo(kA, 0));  // the identity response, to the target
  EXPECT_EQ(std::vector<Bytes>{kA}, link.started);
  // The PAE machine would wait 30 s for the server; the candidate's budget ends first.
  Advance(14979);
  EXPECT_EQ(kA, Target());
  uint32_t wait = 60000;
  preauth.GetNextTimeout(&wait);
  EXPECT_EQ(1u, wait);
  // Time spent processing is given back to the budget.
  preauth.ExtendTimers(5);
  Advance(5);
  EXPECT_EQ(kA, Target());
  Advance(1);
  EXPECT_EQ(kNone, Target());
  EXPECT_EQ(kestraneSuppPreauthenticator::kIdle, preauth.GetState());
  EXPECT_EQ(2, candidates.asked);
  EXPECT_TRUE(candidates.pmks.empty());
}

TEST_F(Preauth, FramesNotFromTheTargetOrNotEapAreDiscarded) {
  candidates.left = {kA};
  preauth.Enable(true);
  preauth.Run();
  Advance(20);
  const size_t before = link.frames.size();
  struct Case {
    Bytes source;
    Bytes frame;
    int category;
    const char* text;
  } cases[] = {
      {kB, IdentityRequest(), 1, "Discarding EAPOL packet: unexpected BSSID\n"},
      {kA, {2, 0, 0}, 1, "Discarding EAPOL packet: too small to contain EAPOL header\n"},
      {kA,
       {2, 0, 0, 6, 1, 1, 0, 5, 1},
       1,
       "Discarding EAPOL packet: length requires longer message\n"},
      {kA, {2, 1, 0, 0}, 2, "Discarding EAPOL packet: unexpected packet type 1\n"},
  };
  for (const Case& c : cases) {
    g_log.clear();
    Receive(c.source, c.frame);
    char received[64];
    snprintf(received, sizeof received, "Received EAPOL packet, BSSID = %02X%02X%02X%02X%02X%02X\n",
             c.source[0], c.source[1], c.source[2], c.source[3], c.source[4], c.source[5]);
    EXPECT_TRUE(Logged(1, received)) << c.text;
    EXPECT_TRUE(Logged(c.category, c.text)) << c.text;
    EXPECT_EQ(before, link.frames.size()) << c.text;
  }
  // A later version is answered with version 2.
  Receive(kA, IdentityRequest(3));
  ASSERT_EQ(before + 1, link.frames.size());
  EXPECT_EQ(kA, link.frames.back().first);
  EXPECT_EQ(2, link.frames.back().second[0]);
  EXPECT_EQ(0, link.frames.back().second[1]);
}

TEST_F(Preauth, DisablingEndsTheTargetAtTheNextRunAndAbortAtOnce) {
  candidates.left = {kA, kB};
  preauth.Enable(true);
  preauth.Run();
  ASSERT_EQ(kA, Target());
  preauth.Enable(false);
  EXPECT_EQ(kA, Target());
  preauth.Run();
  EXPECT_EQ(kNone, Target());
  EXPECT_EQ(1, candidates.asked);
  Advance(20);
  EXPECT_TRUE(link.frames.empty());

  preauth.Enable(true);
  preauth.Run();
  ASSERT_EQ(kB, Target());
  preauth.Abort();
  EXPECT_EQ(kNone, Target());
  EXPECT_EQ(kestraneSuppPreauthenticator::kIdle, preauth.GetState());
  // Still enabled: the next step asks for the next candidate.
  preauth.Run();
  EXPECT_EQ(3, candidates.asked);
  EXPECT_TRUE(link.frames.empty());
}

}  // namespace
