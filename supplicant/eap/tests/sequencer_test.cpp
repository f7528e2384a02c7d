// The sequencer's conversation rules and the password methods' packet handling, bytes in and
// bytes out.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "hs/testing/eap/observer.h"
#include "kestraneClientInfo.h"
#include "kestraneEapClientLeap.h"
#include "kestraneEapClientSequencer.h"

using hs::testing::eap::TestObserver;
using Bytes = std::vector<uint8_t>;

namespace {

Bytes packet(uint8_t code, uint8_t id, std::vector<uint8_t> body = {}) {
  Bytes p;
  p.reserve(4 + body.size());
  p.push_back(code);
  p.push_back(id);
  p.push_back(0);
  p.push_back(0);
  p.insert(p.end(), body.begin(), body.end());
  p[2] = static_cast<uint8_t>(p.size() >> 8);
  p[3] = static_cast<uint8_t>(p.size());
  return p;
}
Bytes request(uint8_t id, uint8_t type, std::vector<uint8_t> data = {}) {
  data.insert(data.begin(), type);
  return packet(1, id, data);
}
Bytes md5Challenge(uint8_t id) {
  Bytes d = {16};
  for (int i = 0; i < 16; ++i) d.push_back(static_cast<uint8_t>(i));
  return request(id, 4, d);
}

// A method whose Start fails, to see the sequencer end with its status.
class FailingStartMethod : public kestraneEapClientBase {
 public:
  FailingStartMethod() : kestraneEapClientBase(nullptr, 0x0B000000u) {}
  uint32_t Start() override { return MakeStatus(0x6000); }
  const char* GetName() override { return "failing"; }
  bool GetSessionKeys(byte*) override { return false; }
  uint32_t Process(const byte*, uint32_t) override { return 0; }
  uint32_t GetResponse(byte*, uint32_t, uint32_t* n) override { return *n = 0; }
};

class TestSequencer : public kestraneEapClientSequencer {
 public:
  using kestraneEapClientSequencer::kestraneEapClientSequencer;
  kestraneEapClient* CreateMethod(uint8_t type) override {
    ++created;
    if (type == 25) return new FailingStartMethod();
    return kestraneEapClientSequencer::CreateMethod(type);
  }
  int created = 0;
};

struct Fixture {
  TestObserver observer;
  dcfComPtr<kestraneSuppIdentity> identity;
  dcfComPtr<kestraneClientInfo> context;
  kestraneTypeList list;
  std::unique_ptr<TestSequencer> seq;
  uint8_t out[1400];
  uint32_t outLength = 0;

  explicit Fixture(std::initializer_list<int> types, const char* password = "pw") {
    identity.Attach(new kestraneSuppIdentity());
    identity->SetUserName("DOMAIN\\user");
    identity->SetPassword(password);
    context.Attach(new kestraneClientInfo(&observer));
    context->SetIdentity(identity.Get());
    context->LoadCredentials();
    list.Assign(types);
    seq = std::make_unique<TestSequencer>(&list, context.Get());
  }
  uint32_t feed(const Bytes& p, uint32_t capacity = 1400) {
    return seq->ProcessRequest(p.data(), static_cast<uint32_t>(p.size()), out, capacity,
                               &outLength);
  }
  Bytes response() const { return Bytes(out, out + outLength); }
};

TEST(Sequencer, ConversationRules) {
  {
    SCOPED_TRACE("Nak walk");
    Fixture f({25, 13});
    EXPECT_EQ(f.feed(md5Challenge(1)), 0u);
    EXPECT_EQ(f.response(), Bytes({2, 1, 0, 6, 3, 25}));
    EXPECT_EQ(f.feed(md5Challenge(2)), 0u);
    EXPECT_EQ(f.response(), Bytes({2, 2, 0, 6, 3, 13}));
    EXPECT_EQ(f.feed(md5Challenge(3)), 0x0700D000u);
    EXPECT_EQ(f.outLength, 0u);
    EXPECT_EQ(f.seq->GetState(), 3u);
  }
  {
    SCOPED_TRACE("Notifications: any state, empty text without the observer");
    Fixture f({4});
    EXPECT_EQ(f.feed(request(7, 2, {'h', 'i'})), 0u);
    EXPECT_EQ(f.response(), Bytes({2, 7, 0, 5, 2}));
    EXPECT_EQ(f.feed(request(8, 2)), 0u);
    ASSERT_EQ(f.observer.notifications.size(), 1u);
    EXPECT_EQ(f.observer.notifications[0], "hi");
    EXPECT_EQ(f.seq->GetState(), 0u);
    EXPECT_EQ(f.feed(md5Challenge(9)), 0u);
    EXPECT_EQ(f.feed(request(10, 2, {'x'})), 0u);
    EXPECT_EQ(f.seq->GetState(), 1u);
    EXPECT_EQ(f.feed(request(11, 2, {'y'}), 4), 0x07007000u);
  }
  {
    SCOPED_TRACE("Success to a method that takes none");
    Fixture f({4});
    f.feed(md5Challenge(1));
    EXPECT_EQ(f.feed(packet(3, 2)), 0x07008000u);
  }
  {
    SCOPED_TRACE("failing Start");
    Fixture f({25});
    EXPECT_EQ(f.feed(request(1, 25, {0x21})), 0x0B006000u);
    EXPECT_EQ(f.seq->GetAuthResult(), 0x0B006000u);
  }
  {
    SCOPED_TRACE("fresh sequencer");
    Fixture f({4});
    EXPECT_EQ(f.seq->GetStatus(), 0x07004000u);
    EXPECT_EQ(f.seq->GetAuthResult(), 0x07004000u);
    EXPECT_EQ(f.seq->GetState(), 3u);
  }
  {
    SCOPED_TRACE("type 33 stays with the running method; another type restarts");
    Fixture f({6, 4});
    f.observer.tokenResponses = {"one", "two"};
    EXPECT_EQ(f.feed(request(1, 6, {'?'})), 0u);
    EXPECT_EQ(f.feed(request(2, 33, {1})), 0u);  // handed to GTC, which answers it
    EXPECT_EQ(f.seq->GetCurrentType(), 6);
    EXPECT_EQ(f.seq->created, 1);
    // The server switches to MD5, an allowed type it could have offered first.
    EXPECT_EQ(f.feed(md5Challenge(3)), 0u);
    EXPECT_EQ(f.seq->GetCurrentType(), 4);
    EXPECT_EQ(f.seq->created, 2);
    EXPECT_EQ(f.response().size(), 22u);
  }
  {
    SCOPED_TRACE("switch to a type not allowed is Naked");
    Fixture f({4});
    f.feed(md5Challenge(1));
    EXPECT_EQ(f.feed(request(2, 26, {1, 2, 0, 5, 16})), 0u);
    EXPECT_EQ(f.response(), Bytes({2, 2, 0, 6, 3, 4}));
    EXPECT_EQ(f.seq->GetState(), 0u);
  }
  {
    SCOPED_TRACE("malformed, identity and verdicts");
    Fixture f({4});
    EXPECT_EQ(f.feed({1, 2, 0}), 0x07005000u);
    Fixture g({4});
    EXPECT_EQ(g.feed(request(1, 1)), 0u);  // Identity is a type like any other: Nak
    EXPECT_EQ(g.response(), Bytes({2, 1, 0, 6, 3, 4}));
    EXPECT_EQ(g.feed(md5Challenge(2)), 0u);
    EXPECT_EQ(g.seq->CheckMethodResult(), 0u);
    EXPECT_EQ(g.seq->GetState(), 2u);
    EXPECT_STREQ(g.seq->GetName(), "EAP-MD5Challenge");
    EXPECT_EQ(g.feed(md5Challenge(3)), 0x07008000u);
    EXPECT_EQ(g.feed(md5Challenge(4)), 0x07008000u);  // repeats its recorded status
  }
}

TEST(PasswordMethods, Md5AndGtcPackets) {
  {
    Fixture f({4}, "");
    EXPECT_EQ(f.feed(md5Challenge(5)), 0u);  // an empty password is digested as no bytes
    Bytes r = f.response();
    ASSERT_EQ(r.size(), 22u);
    EXPECT_EQ(Bytes(r.begin(), r.begin() + 6), Bytes({2, 5, 0, 22, 4, 16}));
    Fixture g({4});
    Bytes bad = request(6, 4, {17, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
    EXPECT_EQ(g.feed(bad), 0x08005000u);
    Fixture h({4}, nullptr);
    EXPECT_EQ(h.feed(md5Challenge(7)), 0x08006000u);  // the observer has no password either
    EXPECT_EQ(h.observer.passwordCalls, 1);
  }
  {
    Fixture f({6});
    f.observer.tokenResponses = {"123456"};
    EXPECT_EQ(f.feed(request(1, 6)), 0u);  // an empty challenge still prompts
    EXPECT_EQ(f.response(), Bytes({2, 1, 0, 11, 6, '1', '2', '3', '4', '5', '6'}));
    ASSERT_EQ(f.observer.tokenChallenges.size(), 1u);
    EXPECT_EQ(f.observer.tokenChallenges[0], "");
    EXPECT_EQ(f.feed(request(2, 6, {'P', ':'})), 0x09006000u);  // no further answer
  }
  {
    // Inside PEAP the list's flag is 1: the first challenge takes the stored password.
    Fixture f({6});
    f.list.SetFlag(1);
    f.observer.tokenResponses = {"tok"};
    EXPECT_EQ(f.feed(request(1, 6, {'?'})), 0u);
    EXPECT_EQ(f.response(), Bytes({2, 1, 0, 7, 6, 'p', 'w'}));
    EXPECT_EQ(f.feed(request(2, 6, {'?'})), 0u);
    EXPECT_EQ(f.response(), Bytes({2, 2, 0, 8, 6, 't', 'o', 'k'}));
  }
}

TEST(PasswordMethods, MsChapV2PacketRules) {
  auto challenge = [](uint8_t id, uint16_t msLength, uint8_t valueSize) {
    Bytes d = {1, 0x33, static_cast<uint8_t>(msLength >> 8), static_cast<uint8_t>(msLength),
               valueSize};
    for (int i = 0; i < 16; ++i) d.push_back(static_cast<uint8_t>(0xA0 + i));
    while (d.size() < msLength) d.push_back('s');
    return request(id, 26, d);
  };
  Fixture f({26});
  EXPECT_EQ(f.feed(challenge(1, 20, 16)), 0x0A005000u);
  Fixture g({26});
  EXPECT_EQ(g.feed(challenge(1, 21, 16)), 0u);
  // User name "user" (after the domain): 54 + 4 MS-CHAP-V2 bytes, 59 + 4 EAP bytes.
  Bytes r = g.response();
  ASSERT_EQ(r.size(), 63u);
  EXPECT_EQ(r[7], 0);
  EXPECT_EQ(r[8], 58);
  EXPECT_EQ(Bytes(r.end() - 4, r.end()), Bytes({'u', 's', 'e', 'r'}));
  Fixture h({26});
  EXPECT_EQ(h.feed(challenge(1, 21, 8)), 0x0A008000u);
  byte keys[64];
  Fixture k({26});
  k.feed(challenge(1, 21, 16));
  EXPECT_FALSE(k.seq->GetSessionKeys(keys));  // no verified Success yet
}

TEST(PasswordMethods, LeapSteps) {
  Fixture f({17});
  Bytes challenge = request(3, 17, {1, 0, 8, 1, 2, 3, 4, 5, 6, 7, 8, 'u'});
  EXPECT_EQ(f.feed(challenge), 0u);
  const std::string name = "DOMAIN\\user";
  EXPECT_EQ(f.outLength, 5u + 3u + 24u + name.size());
  byte keys[64];
  EXPECT_FALSE(f.seq->GetSessionKeys(keys));
  EXPECT_EQ(f.feed(packet(3, 4)), 0u);
  Bytes own = f.response();
  ASSERT_GE(own.size(), 16u);
  EXPECT_EQ(own[0], 1);  // a Request from the peer
  EXPECT_EQ(own[1], 4);  // with the identifier of the EAP-Success
  // A Response of another type is not the access point's: nothing is sent.
  EXPECT_EQ(f.feed(packet(2, 4, {4, 16})), 0u);
  EXPECT_EQ(f.outLength, 0u);
  auto* leap = dynamic_cast<kestraneEapClientLeap*>(f.seq->GetMethod());
  ASSERT_NE(leap, nullptr);
  EXPECT_EQ(leap->GetStep(), 3u);
  Bytes wrongCount = packet(2, 4, {17, 1, 0, 8, 1, 2, 3, 4, 5, 6, 7, 8});
  EXPECT_EQ(f.feed(wrongCount), 0x0C008000u);

  Fixture g({17});
  g.feed(challenge);
  EXPECT_EQ(g.feed(packet(4, 4)), 0x0C00A000u);
  EXPECT_EQ(g.seq->GetAuthResult(), 0x0C00A000u);
}

}  // namespace
