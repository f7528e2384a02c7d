// The EAP session object: received packets into machine inputs, identity responses, repeated
// requests, notifications, the held verdicts and the FAST restart rule.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "kestraneSuppAuth.h"
#include "kestraneSuppLinkObserver.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct AuthRecorder : kestraneSuppAuthObserver {
  std::vector<Bytes> frames;
  std::vector<uint32_t> reported;
  std::vector<uint32_t> failures;
  int identityRequests = 0, authenticated = 0;
  std::vector<std::string> calls;  // the verdict and report calls, in order
  void OnAuthStateReport(const kestraneSuppAuthReport& r) override {
    reported.push_back(r.state);
    if (r.state == 3 || r.state == 7)
      calls.push_back("report " + std::to_string(r.state) + " " + std::to_string(r.authorized));
  }
  void TransmitEapolFrame(const byte* f, uint32_t n) override { frames.emplace_back(f, f + n); }
  bool GetPassword(char*, uint32_t) override { return false; }
  bool GetTokenResponse(const byte*, uint32_t, dcfSecurePrimitiveArray&) override { return false; }
  bool GetTokenCode(dcfSecurePrimitiveArray&) override { return false; }
  bool GetNewCredentials(const char*, char*, uint32_t, char*, uint32_t) override { return false; }
  int ValidateServerChain(kestraneSuppObject*, const KS_CERT_BLOB*, uint32_t) override { return 8; }
  void OnIdentityRequested() override { ++identityRequests; }
  void OnStartsExhausted() override {}
  void OnAuthenticated() override {
    ++authenticated;
    calls.push_back("authenticated");
  }
  void OnAuthenticationFailed(uint32_t v) override {
    failures.push_back(v);
    calls.push_back("failed");
  }
  void OnContextEvent(uint32_t) override {}
  bool GetCertificateKeyPassword(const byte*, char*, uint32_t) override { return false; }
  bool SignWithCertificate(int, int, const byte*, const byte*, int, const byte*, int, byte*, int,
                           int*) override {
    return false;
  }
  bool GetOwnerUserName(dcfCharString&) override { return false; }
  bool GetOwnerPassword(kestraneSecureChars32&) override { return false; }
  void StorePac(const char*, const char*, const byte*, uint32_t, const byte*, uint32_t,
                uint32_t) override {}
  bool FindPac(const char*, const char*, const byte*, uint32_t, dcfSecurePrimitiveArray&) override {
    return false;
  }
  void ReportPacResult(uint32_t, const char*, const char*, const byte*, uint32_t, const byte*,
                       uint32_t) override {}
  bool GetSubscriberString(uint32_t, uint32_t, dcfSecureCharString&, void*) override {
    return false;
  }
  bool RunSubscriberAlgorithm(uint32_t, void*, void*, void*) override { return false; }
  bool GetSubscriberValue(uint32_t, void*, void*) override { return false; }
  void StoreSubscriberString(uint32_t, uint32_t, const char*) override {}
  void StoreSubscriberData(uint32_t, void*) override {}
};

Bytes Packet(uint8_t code, uint8_t id, uint8_t type, const std::string& data) {
  Bytes p = {code, id, 0, 0};
  if (code <= 2) p.push_back(type);
  p.insert(p.end(), data.begin(), data.end());
  p[2] = static_cast<uint8_t>(p.size() >> 8);
  p[3] = static_cast<uint8_t>(p.size());
  return p;
}

struct Session {
  AuthRecorder r;
  kestraneSuppAuth auth{&r};
  dcfComPtr<kestraneSuppIdentity> identity;
  explicit Session(std::initializer_list<int> types, const char* outer = "") {
    identity.Attach(new kestraneSuppIdentity());
    identity->SetUserName("alice");
    identity->SetPassword("pw");
    identity->SetOuterIdentity(outer);
    identity->GetTypeList(0)->Assign(types);
    auth.SetIdentity(identity.Get());
    auth.SPAESM_SetPortEnabled(true);
  }
  void Feed(const Bytes& p) {
    auth.ProcessEapPacket(p.data(), static_cast<uint32_t>(p.size()));
    auth.SPAESM_Run();
  }
  // The EAP packet of the last frame sent.
  Bytes LastEap() const {
    return r.frames.empty() ? Bytes() : Bytes(r.frames.back().begin() + 4, r.frames.back().end());
  }
};

TEST(SuppAuth, IdentityResponseName) {
  struct Case {
    std::initializer_list<int> types;
    const char* outer;
    std::string sent;
  };
  const Case cases[] = {{{21}, "", "anonymous"},
                        {{21, 25}, "", "alice"},
                        {{26}, "outer@realm", "outer@realm"},
                        {{4}, "", "alice"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sent);
    Session s(c.types, c.outer);
    s.Feed(Packet(1, 5, 1, ""));
    EXPECT_EQ(s.LastEap(), Packet(2, 5, 1, c.sent));
    // An EAPOL frame of version 1, type 0, with the body's length.
    ASSERT_FALSE(s.r.frames.empty());
    EXPECT_EQ(s.r.frames.back()[0], 1);
    EXPECT_EQ(s.r.frames.back()[1], 0);
    EXPECT_EQ(s.r.identityRequests, 1);
  }
}

TEST(SuppAuth, IdentityRequestTextAndItems) {
  Session s({4});
  s.Feed(
      Packet(1, 1, 1, std::string("\0\0nasid=ap7,,portid=3\x01\x1f", 24) + std::string(2, '\0')));
  EXPECT_STREQ(s.auth.GetIdentityRequestText().CStr(), "nasid=ap7,,portid=3..");
  dcfDumbString v;
  EXPECT_TRUE(s.auth.GetIdentityRequestValue("nasid", v));
  EXPECT_STREQ(v.CStr(), "ap7");
  EXPECT_FALSE(s.auth.GetIdentityRequestValue("calling", v));
  EXPECT_STREQ(v.CStr(), "");
}

TEST(SuppAuth, RepeatedRequestGetsNoSecondResponse) {
  Session s({4});
  s.Feed(Packet(1, 1, 1, ""));
  const Bytes challenge = Packet(1, 2, 4, std::string("\x10", 1) + std::string(16, 'c'));
  s.Feed(challenge);
  const size_t sent = s.r.frames.size();
  EXPECT_EQ(s.LastEap()[4], 4);  // MD5 response
  s.Feed(challenge);
  EXPECT_EQ(s.r.frames.size(), sent);
}

TEST(SuppAuth, NotificationsJoined) {
  Session s({4});
  s.Feed(Packet(1, 1, 1, ""));
  s.Feed(Packet(1, 2, 2, "first"));
  EXPECT_EQ(s.LastEap(), Packet(2, 2, 2, ""));
  s.auth.OnSimNotification(1026);
  s.auth.OnSimNotification(7);
  EXPECT_STREQ(s.auth.GetNotificationText().CStr(),
               "first\nUser has been temporarily denied access to the requested service\n"
               "Unknown EAP-SIM notification code 7 received");
}

TEST(SuppAuth, SuccessWithoutSessionIgnoredAndFailureHolds) {
  Session s({4});
  s.Feed(Packet(3, 1, 0, ""));
  EXPECT_EQ(s.auth.GetStateMachine().state, kestraneSupplicantPAEStateMachine::kConnecting);
  s.Feed(Packet(1, 1, 1, ""));
  s.Feed(Packet(4, 1, 0, ""));
  EXPECT_EQ(s.auth.GetStateMachine().state, kestraneSupplicantPAEStateMachine::kHeld);
  ASSERT_EQ(s.r.failures.size(), 1u);
  // A method that never finished: reported as the server's reject.
  EXPECT_EQ(s.r.failures[0] & 0xFFF000u, 0xA000u);
}

TEST(SuppAuth, SuccessBeforeTheMethodFinishedIsVetoed) {
  Session s({4});
  s.Feed(Packet(1, 1, 1, ""));
  s.Feed(Packet(1, 2, 4, std::string("\x10", 1) + std::string(16, 'c')));
  // MD5 finishes on its response; a Success for it authorises. Without the challenge answered
  // (a GTC session waiting for its token) the success is refused.
  Session t({6});
  t.Feed(Packet(1, 1, 1, ""));
  t.Feed(Packet(3, 1, 0, ""));
  EXPECT_EQ(t.auth.GetStateMachine().state, kestraneSupplicantPAEStateMachine::kHeld);
  EXPECT_EQ(t.r.authenticated, 0);
  s.Feed(Packet(3, 2, 0, ""));
  EXPECT_EQ(s.auth.GetStateMachine().state, kestraneSupplicantPAEStateMachine::kAuthenticated);
  EXPECT_EQ(s.r.authenticated, 1);
}

TEST(SuppAuth, VerdictCallComesBeforeTheReportAndOnlyAFailurePrintsItsResult) {
  Session s({4});
  const Bytes challenge = Packet(1, 2, 4, std::string("\x10", 1) + std::string(16, 'c'));
  testing::internal::CaptureStdout();
  s.Feed(Packet(1, 1, 1, ""));
  s.Feed(challenge);
  s.Feed(Packet(3, 2, 0, ""));
  std::fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout().find("auth result"), std::string::npos);
  EXPECT_EQ(s.r.calls, (std::vector<std::string>{"authenticated", "report 7 1"}));

  Session f({4});
  testing::internal::CaptureStdout();
  f.Feed(Packet(1, 1, 1, ""));
  f.Feed(challenge);
  f.Feed(Packet(4, 2, 0, ""));
  std::fflush(stdout);
  const std::string out = testing::internal::GetCapturedStdout();
  ASSERT_EQ(f.r.failures.size(), 1u);
  char line[32];
  std::snprintf(line, sizeof line, "auth result %08X\n", f.r.failures[0]);
  EXPECT_NE(out.find(line), std::string::npos) << out;
  EXPECT_EQ(f.r.calls, (std::vector<std::string>{"failed", "report 3 0"}));
}

TEST(SuppAuth, NoIdentityHoldsWithNoSessionResult) {
  AuthRecorder r;
  kestraneSuppAuth auth(&r);
  auth.SPAESM_SetPortEnabled(true);
  const Bytes p = Packet(1, 1, 1, "");
  auth.ProcessEapPacket(p.data(), static_cast<uint32_t>(p.size()));
  auth.SPAESM_Run();
  EXPECT_EQ(auth.GetStateMachine().state, kestraneSupplicantPAEStateMachine::kHeld);
  EXPECT_EQ(auth.GetReport().result, 0x6000u);
  EXPECT_TRUE(r.frames.empty());
}

TEST(SuppAuth, MalformedPacketsDropped) {
  Session s({4});
  const Bytes bad[] = {{1}, {1, 1, 0, 9, 4}, {9, 1, 0, 4}, {1, 1, 0, 4}};
  for (const Bytes& b : bad) s.Feed(b);
  EXPECT_TRUE(s.r.frames.empty());
  EXPECT_EQ(s.auth.GetStateMachine().state, kestraneSupplicantPAEStateMachine::kConnecting);
}

TEST(SuppAuth, TimersAndEapolVersion) {
  Session s({4});
  uint32_t wait = 0xFFFFFFFFu;
  s.auth.GetNextTimeout(&wait);
  EXPECT_EQ(wait, 2000u);
  s.auth.ExtendAuthWhile(500);  // authWhile not running: nothing
  EXPECT_EQ(s.auth.GetStateMachine().authWhile, 0u);
  s.auth.SetEapolVersion(2);
  s.auth.ElapseTime(2000);
  s.auth.SPAESM_Run();
  ASSERT_FALSE(s.r.frames.empty());
  EXPECT_EQ(s.r.frames.back(), Bytes({2, 1, 0, 0}));  // EAPOL-Start
}

}  // namespace
