// MS-CHAP-V2 failures and password change, and LEAP, against the scripted servers; and a run
// with a known password that leaves no secret in the log.
#include "hs/testing/eap/scripted_servers.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "hs/testing/eap/driver.h"
#include "hs/testing/eap/mschap_reference.h"
#include "hs/testing/eap/observer.h"
#include "kestraneEapClientLeap.h"
#include "kestraneEapClientMsChapV2.h"
#include "kestraneEapLog.h"

using namespace hs::testing::eap;
namespace ref = hs::testing::eap::ref;

namespace {

struct Peer {
  TestObserver observer;
  dcfComPtr<kestraneSuppIdentity> identity;
  dcfComPtr<kestraneClientInfo> context;
  kestraneTypeList allowed;
  std::unique_ptr<kestraneEapClientSequencer> sequencer;

  Peer(const char* user, const char* password, std::vector<int> types) {
    identity.Attach(new kestraneSuppIdentity());
    identity->SetUserName(user);
    identity->SetPassword(password);
    context.Attach(new kestraneClientInfo(&observer));
    context->SetIdentity(identity.Get());
    context->LoadCredentials();
    for (int t : types) allowed.Add(t);
    sequencer = std::make_unique<kestraneEapClientSequencer>(&allowed, context.Get());
  }
  DriverResult run(EapServer& server, const char* user) {
    EapDriver driver(*context, *sequencer, user);
    return driver.run(server);
  }
  kestraneEapClientMsChapV2* mschap() {
    return dynamic_cast<kestraneEapClientMsChapV2*>(sequencer->GetMethod());
  }
};

using Mode = ScriptedMsChapV2Server::Mode;

TEST(ScriptedMsChapV2, OutcomesOfTheServersVerdict) {
  struct Case {
    const char* name;
    Mode mode;
    bool success;
    uint32_t lastStatus;
    uint32_t verdict;
    uint8_t lastOpcodeSent;  // 0: nothing after the Response
  } cases[] = {
      {"success", Mode::kSuccess, true, 0, 0x1000, 3},
      {"E=691 R=1 ends at once", Mode::kFailRetry, false, 0x0A00A000, 0x0A00A000, 2},
      {"E=691 R=0 is acknowledged", Mode::kFailNoRetry, false, 0, 0x0A00A000, 4},
      {"ten-digit fields are acknowledged", Mode::kFailTenDigits, false, 0, 0x0A00A000, 4},
      {"wrong authenticator response", Mode::kWrongAuthenticator, false, 0x0A009000, 0x0A009000, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Peer peer("carol", "carol-pw", {26});
    ScriptedMsChapV2Server server("carol", "carol-pw", c.mode);
    DriverResult r = peer.run(server, "carol");
    EXPECT_TRUE(server.responseVerified);
    EXPECT_EQ(r.serverSuccess, c.success) << server.error();
    EXPECT_EQ(r.lastStatus, c.lastStatus) << hex32(r.lastStatus);
    EXPECT_EQ(r.verdict, c.verdict) << hex32(r.verdict);
    const std::vector<uint8_t>& last = server.received.back();
    ASSERT_GE(last.size(), 6u);
    EXPECT_EQ(last[5], c.lastOpcodeSent);
    EXPECT_EQ(r.haveKeys, c.success);
    if (c.success) {
      EXPECT_EQ(r.msk, server.msk());
    }
  }
}

TEST(ScriptedMsChapV2, ExpiredPasswordIsChangedAndTheNewValuesChecked) {
  Peer peer("dave", "old-pass-1", {26});
  peer.observer.newCredentials =
      std::make_pair(std::string("old-pass-1"), std::string("New-Pass-2"));
  ScriptedMsChapV2Server server("dave", "old-pass-1", Mode::kExpired);
  DriverResult r = peer.run(server, "dave");
  EXPECT_EQ(server.changePacketSize, 5u + 586u);
  EXPECT_TRUE(server.changeVerified);
  EXPECT_EQ(server.changedPassword, "New-Pass-2");
  ASSERT_EQ(peer.observer.newCredentialMessages.size(), 1u);
  EXPECT_EQ(peer.observer.newCredentialMessages[0], "password expired");
  EXPECT_TRUE(r.serverSuccess) << server.error();
  EXPECT_EQ(r.verdict, 0x1000u) << hex32(r.verdict);
  ASSERT_TRUE(r.haveKeys);
  EXPECT_EQ(r.msk, server.msk());
  // The context now answers with the new password and its fresh hash.
  EXPECT_STREQ(peer.context->GetPassword(), "New-Pass-2");
  const ref::Bytes nt(peer.context->GetNtPasswordHash(), peer.context->GetNtPasswordHash() + 16);
  EXPECT_EQ(nt, ref::ntPasswordHash("New-Pass-2"));
}

TEST(ScriptedMsChapV2, DeclinedPasswordChange) {
  Peer peer("dave", "old-pass-1", {26});
  ScriptedMsChapV2Server server("dave", "old-pass-1", Mode::kExpired);
  DriverResult r = peer.run(server, "dave");
  EXPECT_EQ(r.lastStatus, 0x0A00F000u) << hex32(r.lastStatus);
  EXPECT_EQ(server.changePacketSize, 0u);
}

TEST(ScriptedLeap, ServerAndAccessPointProveThemselves) {
  Peer peer("erin", "erin-leap", {17});
  ScriptedLeapServer server("erin", "erin-leap");
  DriverResult r = peer.run(server, "erin");
  EXPECT_TRUE(server.peerVerified);
  EXPECT_TRUE(r.serverSuccess);
  // The peer's own Request carries the identifier of the EAP-Success.
  EXPECT_EQ(server.apRequestIdentifier, server.successIdentifier);
  EXPECT_EQ(r.verdict, 0x1000u) << hex32(r.verdict);
  EXPECT_EQ(peer.observer.serverVerifiedCalls, 1);
  ASSERT_TRUE(r.haveKeys);
  // Only the first 16 bytes are the LEAP key, recomputed over libcrypto by the server.
  EXPECT_EQ(std::vector<uint8_t>(r.msk.begin(), r.msk.begin() + 16), server.msk());
}

TEST(ScriptedLeap, WrongAccessPointAndWrongPassword) {
  {
    Peer peer("erin", "erin-leap", {17});
    ScriptedLeapServer server("erin", "erin-leap", ScriptedLeapServer::Mode::kWrongApResponse);
    DriverResult r = peer.run(server, "erin");
    EXPECT_EQ(r.lastStatus, 0x0C009000u) << hex32(r.lastStatus);
    EXPECT_FALSE(r.haveKeys);
    EXPECT_EQ(peer.observer.serverVerifiedCalls, 0);
  }
  {
    Peer peer("erin", "not-erins", {17});
    ScriptedLeapServer server("erin", "erin-leap");
    DriverResult r = peer.run(server, "erin");
    EXPECT_TRUE(r.serverFailure);
    EXPECT_EQ(r.lastStatus, 0x0C00A000u) << hex32(r.lastStatus);
    EXPECT_EQ(r.verdict, 0x0C00A000u);
  }
}

std::string* g_log = nullptr;
void collect(int level, const char* text) {
  *g_log += std::to_string(level) + " " + text + "\n";
}

TEST(EapLog, NoSecretReachesTheLog) {
  std::string log;
  g_log = &log;
  kestraneEapSetLogSink(collect);
  const std::string password = "Very-Secret-77";
  Peer peer("frank", password.c_str(), {4, 26});
  peer.observer.newCredentials = std::make_pair(password, std::string("Next-Secret-88"));
  ScriptedMsChapV2Server server("frank", password, Mode::kExpired);
  DriverResult r = peer.run(server, "frank");
  kestraneEapSetLogSink(nullptr);
  ASSERT_TRUE(r.haveKeys);
  EXPECT_FALSE(log.empty());
  const ref::Bytes hash = ref::ntPasswordHash(password);
  const ref::Bytes newHash = ref::ntPasswordHash("Next-Secret-88");
  std::vector<std::string> secrets = {password, "Next-Secret-88"};
  for (const ref::Bytes* b : std::vector<const ref::Bytes*>{&hash, &newHash, &r.msk}) {
    ref::Bytes head(b->begin(), b->begin() + 8);
    secrets.push_back(ref::toHex(head));
    secrets.push_back(ref::toHex(head, true));
    secrets.push_back(std::string(head.begin(), head.end()));
  }
  for (const std::string& s : secrets) EXPECT_EQ(log.find(s), std::string::npos);
}

}  // namespace
