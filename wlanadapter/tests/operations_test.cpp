// The adapter operations against the simulated driver: request bytes out,
// reply bytes in, result.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <optional>

#include "hs/bytes.h"
#include "support/sim_fixture.h"
#include "wlanadapter/adapter.h"
#include "wlandrv/port.h"

using namespace wltest;

namespace {

// Gives each test an adapter of its own, acquired on "wlan0" and released afterwards. The tests
// set answers or failures on sim, call the adapter, and then read back the requests that sim
// recorded.
class OperationsTest : public SimTest {
 protected:
  void SetUp() override {
    // The base fixture comes up before the adapter is acquired and goes down after it is released,
    // so the adapter's whole life lies inside that of the base fixture. Keep this order when
    // adding steps.
    SimTest::SetUp();
    adapter = WL_AdapterAcquire("wlan0", 1);
    // A fatal assertion here keeps the test body from running, so the bodies can use adapter
    // without checking it.
    ASSERT_NE(nullptr, adapter);
  }
  void TearDown() override {
    // Released with the same second argument that the acquire call used, and before the base
    // fixture is torn down.
    WL_AdapterRelease(adapter, 1);
    SimTest::TearDown();
  }
  CWL_WLAN_AdapterAPI* adapter = nullptr;
};

// One driver request as the simulated driver should record it. The hand-written cases and the
// sweep over the operation list both describe their expectations in this form.
struct Expected {
  // Either kIoctlGet or kIoctlSetGet. In the expectations here, kIoctlGet goes with flags 1 and
  // kIoctlSetGet with the other flag values.
  unsigned long number;
  uint32_t code;
  // Direction bits: 1 when the driver only answers, 2 when the caller only sends, 3 for both, and
  // 0 for a bare command that carries no data.
  uint32_t flags;
  // Size of the request's data in bytes. For a pure query this is the room for the answer, such as
  // 6 for QueryBssid.
  uint32_t length;
  std::vector<uint8_t> input;  // compared when not empty
};

// Named operations and the shapes' corner cases, written out by hand.
TEST_F(OperationsTest, RequestsOfSingleOperations) {
  // Shared by the cases that need some caller memory. The largest block queried into it is the
  // 5120 bytes of slot 154, so a new case with a bigger answer needs a bigger buffer.
  uint8_t buf[8192] = {};
  uint32_t word = 0;
  // The first word of a key is its total length, which the operation takes as the request size: 32
  // is stored here, so 32 bytes are expected in the request. SetPmkidMap takes the same layout.
  std::vector<uint8_t> key(32, 0x11);
  hs::storeU32le(key.data(), 32);
  // Here the length word sits at offset 4 and counts only what follows the first 8 bytes: 8 + 10
  // gives the 18 bytes expected in the request.
  std::vector<uint8_t> tkrm(18, 0x22);
  hs::storeU32le(tkrm.data() + 4, 10);
  // The 16-bit length at offset 2 reads 0x0010, or 16, and 4 more bytes are sent with it, so 20
  // bytes go out. The vector holds 30 so that a request sized by anything but the length field
  // would show.
  std::vector<uint8_t> rec150(30, 0x33);
  rec150[2] = 0x10;
  rec150[3] = 0x00;
  // Same idea with a 32-bit length at offset 2: 6 + 4 makes a request of 10 bytes out of the 30
  // available.
  std::vector<uint8_t> rec151(30, 0x44);
  hs::storeU32le(rec151.data() + 2, 6);
  // Filled with a running pattern so that shifted or missing bytes would show in the comparison.
  // The request puts these 420 bytes first and the sub-code word 9 behind them, 424 bytes
  // together.
  std::vector<uint8_t> sub208(420);
  for (size_t i = 0; i < sub208.size(); ++i) sub208[i] = static_cast<uint8_t>(i);
  // A 16-byte Ethernet frame: two 6-byte addresses, the EtherType 0x888E of EAPOL, and the first
  // two bytes of the EAPOL header. SendEapol is expected to pass it on unchanged.
  std::vector<uint8_t> frame = bytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0x88, 0x8E, 1, 0});
  const unsigned long SG = wlandrv::kIoctlSetGet, G = wlandrv::kIoctlGet;
  // Each case holds a deferred call and the request it must cause. Several pin a conversion on the
  // way: SetEncryption turns 3 into 6 and 1 into 0, slot 191 cuts the size 0x10020 to its low 16
  // bits, 0x20, and SetSsid sends a length word, the name and zeros up to 36 bytes.
  struct Case {
    const char* what;
    // The lambdas capture the locals above by reference, so they must run while this test body is
    // still active.
    std::function<int()> call;
    Expected request;
  } cases[] = {
      {"QueryBssid", [&] { return adapter->QueryBssid(buf); }, {G, 0x222004, 1, 6, {}}},
      {"QueryMacAddress", [&] { return adapter->QueryMacAddress(buf); }, {G, 0x223838, 1, 6, {}}},
      {"QueryChannel", [&] { return adapter->QueryChannel(buf); }, {G, 0x222C0C, 1, 4, {}}},
      {"SetNetworkMode", [&] { return adapter->SetNetworkMode(1); }, {SG, 0x222034, 2, 4, u32(1)}},
      {"QuerySsid", [&] { return adapter->QuerySsid(buf); }, {G, 0x222010, 1, 36, {}}},
      {"SetSsid",
       [&] { return adapter->SetSsid("net"); },
       {SG, 0x222014, 2, 36, cat(cat(u32(3), bytes({'n', 'e', 't'})), std::vector<uint8_t>(29))}},
      {"SetEapType", [&] { return adapter->SetEapType(43); }, {SG, 0x223464, 2, 4, u32(43)}},
      {"SetEncryption 3", [&] { return adapter->SetEncryption(3); }, {SG, 0x223410, 2, 4, u32(6)}},
      {"SetEncryption 1", [&] { return adapter->SetEncryption(1); }, {SG, 0x223410, 2, 4, u32(0)}},
      {"AddKey", [&] { return adapter->AddKey(key.data()); }, {SG, 0x223434, 2, 32, key}},
      {"RemoveKey", [&] { return adapter->RemoveKey(buf); }, {SG, 0x223438, 2, 14, {}}},
      {"SetPmkidMap", [&] { return adapter->SetPmkidMap(key.data()); }, {SG, 0x2234A4, 2, 32, key}},
      {"SendTkrmRequest",
       [&] { return adapter->SendTkrmRequest(tkrm.data()); },
       {SG, 0x22347C, 2, 18, tkrm}},
      {"SendEapol",
       [&] { return adapter->SendEapol(frame.data(), 16); },
       {SG, 0x223444, 2, 16, frame}},
      {"slot 150",
       [&] { return adapter->SetRecord150(rec150.data()); },
       {SG, 0x22387C, 2, 20, std::vector<uint8_t>(rec150.begin(), rec150.begin() + 20)}},
      {"slot 151",
       [&] { return adapter->SetRecord151(rec151.data()); },
       {SG, 0x223884, 2, 10, std::vector<uint8_t>(rec151.begin(), rec151.begin() + 10)}},
      {"slot 26 low byte",
       [&] { return adapter->SetByte26(0x1234); },
       {SG, 0x223094, 2, 1, bytes({0x34})}},
      {"slot 73 constant", [&] { return adapter->SetConstant73(); }, {SG, 0x22381C, 2, 4, u32(1)}},
      {"slot 80 command", [&] { return adapter->Command80(); }, {SG, 0x22201C, 0, 0, {}}},
      {"slot 95 constant in",
       [&] { return adapter->ExchangeConstant95(buf); },
       {SG, 0x223804, 3, 8, cat(u32(110), u32(0))}},
      {"slot 42 value in",
       [&] { return adapter->ExchangeValue42(buf, 9); },
       {SG, 0x223878, 3, 656, {}}},
      {"slot 118 sends 8", [&] { return adapter->SetBuffer118(buf); }, {SG, 0x224450, 2, 8, {}}},
      {"slot 131 size first",
       [&] { return adapter->SetBuffer131(7, buf); },
       {SG, 0x224410, 2, 7, {}}},
      {"slot 191 size as 16 bits",
       [&] { return adapter->Query191(buf, 0x10020); },
       {G, 0x224808, 1, 0x20, {}}},
      {"slot 156 pair",
       [&] { return adapter->SetPair156(5, 6); },
       {SG, 0x223824, 2, 12, cat(cat(u32(4), u32(5)), u32(6))}},
      {"slot 155 pair exchange",
       [&] { return adapter->ExchangePair155(5, &word); },
       {SG, 0x223820, 3, 12, cat(cat(u32(4), u32(5)), u32(0))}},
      {"slot 208 sub-code",
       [&] { return adapter->SubCode208(sub208.data()); },
       {SG, 0x224C30, 3, 424, cat(sub208, bytes({9, 0, 0, 0}))}},
      {"slot 207 sub-code only",
       [&] { return adapter->SubCode207(); },
       {SG, 0x224C30, 3, 424, cat(std::vector<uint8_t>(420), bytes({8, 0, 0, 0}))}},
      {"slot 154 block", [&] { return adapter->QueryBlock154(buf); }, {G, 0x223880, 1, 5120, {}}},
  };
  // The cases share one adapter and one simulator. Clearing the record before each call makes the
  // count of exactly one request belong to that call alone.
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    sim.clearRequests();
    EXPECT_EQ(0, c.call());
    auto seen = sim.requests();
    // Must be fatal, because the checks below index the first request. A failure here also ends
    // the test, so later cases do not run.
    ASSERT_EQ(1u, seen.size());
    EXPECT_EQ(c.request.number, seen[0].number);
    EXPECT_EQ(c.request.code, seen[0].code);
    EXPECT_EQ(c.request.flags, seen[0].flags);
    EXPECT_EQ(c.request.length, seen[0].length);
    // An empty input in the table means the bytes are not compared, only the number, code, flags
    // and length. It does not mean that the request carries none, as RemoveKey with its 14 bytes
    // shows.
    if (!c.request.input.empty()) {
      EXPECT_EQ(c.request.input, seen[0].input);
    }
  }
}

// Covers what becomes of a driver's answer on the way to the caller: values passed through, values
// translated, and failures turned into results.
TEST_F(OperationsTest, AnswersAndTheirMapping) {
  uint32_t v = 0;
  EXPECT_EQ(0, adapter->QueryApiVersion(&v));
  EXPECT_EQ(0x00400002u, v);
  EXPECT_EQ(-1, adapter->QueryApiVersion(nullptr));
  // The version is answered without asking the driver. Nothing clears the record before this
  // check, so it also requires that acquiring the adapter left no request in it.
  EXPECT_TRUE(sim.requests().empty());

  // Driver states are folded into a smaller set: 6 becomes 5, 8 becomes 0, and 9 and 10 both
  // become 4. The remaining values listed, up to 11, come through unchanged.
  struct {
    uint32_t driver, mapped;
  } states[] = {{0, 0}, {1, 1}, {3, 3}, {4, 4}, {6, 5}, {8, 0}, {9, 4}, {10, 4}, {11, 11}};
  for (auto s : states) {
    sim.setAnswer(0x223864, u32(s.driver));
    EXPECT_EQ(0, adapter->QueryDriverState(&v));
    EXPECT_EQ(s.mapped, v) << s.driver;
  }
  // When the request fails, the output is set to 0 and does not keep its old value. The 99 stored
  // beforehand makes that visible.
  sim.setFailure(0x223864, -1);
  v = 99;
  EXPECT_EQ(-1, adapter->QueryDriverState(&v));
  EXPECT_EQ(0u, v);

  // The reverse of the translation in SetEncryption: there 3 is sent as 6, here a driver's 6 is
  // stored as 3. The driver value 2 has no counterpart, so the call gives -1 and stores nothing.
  struct {
    uint32_t driver;
    int result;
    uint32_t stored;
  } ciphers[] = {{0, 0, 1}, {1, 0, 0}, {4, 0, 2}, {6, 0, 3}, {2, -1, 77}};
  for (auto c : ciphers) {
    sim.setAnswer(0x22340C, u32(c.driver));
    // Reset before each call, so that a 77 afterwards proves the output was left alone. This
    // differs from QueryDriverState, which writes 0 on failure.
    v = 77;
    EXPECT_EQ(c.result, adapter->QueryEncryption(&v)) << c.driver;
    EXPECT_EQ(c.stored, v) << c.driver;
  }
  // A null output gives -4 here, while QueryApiVersion and QueryDriverState give -1. Callers that
  // tell the codes apart depend on the difference.
  EXPECT_EQ(-4, adapter->QueryEncryption(nullptr));

  // The reply has the same three words as the request: 4, the value 5 that was passed in, and the
  // result. Only the third word reaches the caller.
  sim.setAnswer(0x223820, cat(cat(u32(4), u32(5)), u32(0xABCD)));
  EXPECT_EQ(0, adapter->ExchangePair155(5, &v));
  EXPECT_EQ(0xABCDu, v);

  // This operation returns just the low 8 bits of its result, so the driver's -1 arrives as 255. A
  // test for a negative result would miss the failure.
  uint8_t low[2];
  sim.setFailure(0x22307C, -1);
  EXPECT_EQ(255, adapter->Query21(low));
  EXPECT_EQ(1, adapter->QueryMode4x(0));
}

// Checks who owns the memory and how much is copied when an operation returns a block of its own
// or writes into the caller's.
TEST_F(OperationsTest, BuffersHandedToTheCaller) {
  // Starts with a bogus pointer and size on purpose. The operation must overwrite both without
  // reading or freeing what was there, since address 1 is no valid block.
  WL_BUFFER list{reinterpret_cast<void*>(1), 5};
  sim.setAnswer(0x22200C, bytes({1, 2, 3}));
  ASSERT_EQ(0, adapter->QueryBssidList(&list));
  ASSERT_NE(nullptr, list.data);
  // The size is that of the whole block requested, not of the 3 bytes the driver supplied. The
  // fourth byte compared below must read 0, so the rest of the block is not left with stray
  // contents there.
  EXPECT_EQ(40000u, list.size);
  EXPECT_EQ(bytes({1, 2, 3, 0}), std::vector<uint8_t>(static_cast<uint8_t*>(list.data),
                                                      static_cast<uint8_t*>(list.data) + 4));
  // The block now belongs to the caller, who gives it back with std::free.
  std::free(list.data);
  // Although this is a query, it is sent as an exchange, with both direction bits set.
  EXPECT_EQ(3u, requestsWith(sim, 0x22200C).at(0).flags);

  // A request that succeeds but reports 0 bytes counts as a failure: the result is -1 and no block
  // is handed over, so there is nothing to free.
  sim.setReportedLength(0x222020, 0);
  WL_BUFFER info{nullptr, 0};
  EXPECT_EQ(-1, adapter->QueryAssociationInfo(&info));
  EXPECT_EQ(nullptr, info.data);
  EXPECT_EQ(-1, adapter->QueryAssociationInfo(nullptr));

  // Slot 58: the count in front of the block, the entries to the caller.
  uint32_t entries[3] = {};
  // The driver's reply is the count 3 followed by the entries 7, 8 and 9. The caller's array
  // receives the entries without the count, so entries[0] is 7.
  sim.setAnswer(0x222024, cat(u32(3), cat(u32(7), cat(u32(8), u32(9)))));
  EXPECT_EQ(0, adapter->QueryCountedList58(entries, 3));
  EXPECT_EQ(7u, entries[0]);
  EXPECT_EQ(9u, entries[2]);
  // One count word and three entries of 4 bytes each: 4 + 3 * 4 = 16.
  EXPECT_EQ(16u, requestsWith(sim, 0x222024).at(0).length);
  EXPECT_EQ(-4, adapter->QueryCountedList58(nullptr, 3));
  // 0x40000000 entries of 4 bytes come to 2 to the power of 32, which wraps to 0 in 32 bits. The
  // count must be refused before a size is built from it.
  EXPECT_EQ(-4, adapter->QueryCountedList58(entries, 0x40000000));

  // Sub-code answers come back into the caller's bytes.
  uint8_t four[4] = {1, 2, 3, 4};
  // A sub-code reply is as long as its request, 424 bytes, but only as many bytes as the
  // operation's own data go back to the caller: 4 for this one.
  std::vector<uint8_t> answer(424, 0);
  answer[0] = 0xAA;
  sim.setAnswer(0x224C30, answer);
  EXPECT_EQ(0, adapter->SubCode204(four));
  EXPECT_EQ(0xAA, four[0]);
  EXPECT_EQ(-1, adapter->SubCode204(nullptr));
}

// The operation sends one start request and then repeats a second request code until the answer is
// something other than busy, which is 42 here.
TEST_F(OperationsTest, PollingUntilTheDriverIsNoLongerBusy) {
  uint8_t buf[12] = {1, 2, 3};
  // The two pushed answers are used up first and the set answer 0 stays in force after them. The
  // polls therefore see 42, 42 and 0, which gives the three requests counted below.
  sim.pushAnswer(0x224C38, u32(42));
  sim.pushAnswer(0x224C38, u32(42));
  sim.setAnswer(0x224C38, u32(0));
  EXPECT_EQ(0, adapter->PollSubCode209(buf));
  auto start = requestsWith(sim, 0x224C34);
  ASSERT_EQ(1u, start.size());
  // The start request has the sub-code layout: the caller's bytes from offset 0 and the sub-code,
  // 10 for this operation, at offset 420.
  EXPECT_EQ(10, start[0].input.at(420));
  EXPECT_EQ(1, start[0].input.at(0));
  EXPECT_EQ(3u, requestsWith(sim, 0x224C38).size());
  EXPECT_EQ(-1, adapter->PollSubCode209(nullptr));
  // Only the polling code is made to fail, so this covers an error after the start request has
  // gone out. The call must end with -1 and not keep on polling.
  sim.setFailure(0x224C38, -1);
  EXPECT_EQ(-1, adapter->PollSubCode209(buf));
}

// Arguments are checked before anything reaches the driver: null pointers, zero lengths and, for
// SetEapType, the value 0.
TEST_F(OperationsTest, RefusedArgumentsSendNothing) {
  uint32_t* none = nullptr;
  std::vector<uint8_t> bad(8, 0);  // length word 0
  EXPECT_EQ(-1, adapter->QueryBssid(nullptr));
  EXPECT_EQ(-1, adapter->QueryChannel(none));
  EXPECT_EQ(-1, adapter->QueryDriverState(nullptr));
  EXPECT_EQ(-1, adapter->SetEapType(0));
  EXPECT_EQ(-1, adapter->AddKey(nullptr));
  EXPECT_EQ(-1, adapter->AddKey(bad.data()));
  EXPECT_EQ(-1, adapter->SetPmkidMap(bad.data()));
  // Pointer and length are refused independently: a null frame with a length of 10 here, a real
  // buffer with length 0 in the next line.
  EXPECT_EQ(-1, adapter->SendEapol(nullptr, 10));
  EXPECT_EQ(-1, adapter->SendEapol(bad.data(), 0));
  EXPECT_EQ(-1, adapter->SendTkrmRequest(nullptr));
  EXPECT_EQ(-1, adapter->SetBuffer45(nullptr));
  EXPECT_EQ(-1, adapter->SetBuffer47(bad.data(), 0));
  EXPECT_EQ(-1, adapter->Exchange119(nullptr));
  EXPECT_EQ(-1, adapter->ExchangePair155(1, nullptr));
  EXPECT_EQ(-1, adapter->ExchangeValue193(nullptr, 1));
  // The one refusal in this test that gives -4 and not -1.
  EXPECT_EQ(-4, adapter->AddWepKey(nullptr));
  // A single check at the end covers the calls above together. If it fails, the recorded request
  // codes tell which call got through.
  EXPECT_TRUE(sim.requests().empty());
}

// Every generated operation, from the operation list itself: one request,
// with its line's code, in the direction and size of its shape.
struct Sweep {
  // Has no initializer, so whoever creates a Sweep must clear it. The test does so and then writes
  // a length field for the shapes that read one.
  uint8_t buffer[8192];
  uint32_t word = 0;
  // Filled by the QUERY_BUFFER operations with a block that the test has to free.
  WL_BUFFER list{nullptr, 0};
  WL_RECORD101 record{};
};

// clang-format off
#define CALL_SET_VALUE(op) a->op(0x01020304)
// Passes the same wide value as the four-byte form, so the test can see that only the low byte, 4,
// is sent.
#define CALL_SET_BYTE(op) a->op(0x01020304)
#define CALL_SET_CONST(op) a->op()
#define CALL_COMMAND(op) a->op()
#define CALL_GET_NULL(op) a->op(s.buffer)
#define CALL_GET_VALID(op) a->op(s.buffer)
// The forms that take a size get 16, and expectedFor() must name the same number. Change both
// together.
#define CALL_GET_VALID_N(op) a->op(s.buffer, 16)
#define CALL_GET_VALID_N16(op) a->op(s.buffer, 16)
#define CALL_GET_NOCHK(op) a->op(s.buffer)
#define CALL_GET_NOCHK_LOW8(op) a->op(s.buffer)
#define CALL_SET_BUF(op) a->op(s.buffer)
#define CALL_SET_BUF_N16(op) a->op(s.buffer, 16)
#define CALL_SET_BUF_NULL(op) a->op(s.buffer)
#define CALL_SET_BUF_VALID(op) a->op(s.buffer)
#define CALL_SET_BUF_VALID_N(op) a->op(s.buffer, 16)
// Size first, buffer second, the other way round from the forms above.
#define CALL_SET_BUF_VALID_SN(op) a->op(16, s.buffer)
#define CALL_EXCH(op) a->op(s.buffer)
#define CALL_EXCH_VALID(op) a->op(s.buffer)
#define CALL_EXCH_WORD0(op) a->op(s.buffer)
#define CALL_SET_LEN16_AT2(op) a->op(s.buffer)
#define CALL_SET_LEN32_AT2(op) a->op(s.buffer)
#define CALL_GET_BLOCK(op) a->op(s.buffer)
// The arguments 1 and 2 return in expectedFor() as the second and third words of the request. The
// exchange form below passes only the 1 and receives the third word in s.word.
#define CALL_REC3_SET(op) a->op(1, 2)
#define CALL_REC3_EXCH(op) a->op(1, &s.word)
#define CALL_VALUE_TO_BUF_VALID(op) a->op(s.buffer, 1)
#define CALL_VALUE_TO_BUF_NULL(op) a->op(s.buffer, 1)
#define CALL_CONST_TO_BUF(op) a->op(s.buffer)
#define CALL_SUBCODE_BUF(op) a->op(s.buffer)
#define CALL_SUBCODE_VALUE(op) a->op(1)
#define CALL_SUBCODE_NONE(op) a->op()
#define CALL_QUERY_BUFFER(op) a->op(&s.list)
#define CALL_RECORD101(op) a->op(s.record)
// clang-format on
#define CALL_HAND(op) 0

// Turns the operation list into a switch over the slot number, with sample arguments chosen by
// shape. The generated flag tells the caller whether an operation was really called, since a plain
// 0 could mean either.
int callGenerated(CWL_WLAN_AdapterAPI* a, Sweep& s, uint16_t slot, bool* generated) {
  *generated = true;
  switch (slot) {
// Receives one line of the list and pastes its shape into a macro name. The line for slot 97
// becomes case 97, returning a->RemoveKey(s.buffer) by way of CALL_OF_SET_BUF_VALID. Two lines
// with the same slot would not compile, because the case labels would clash.
#define CASE_OF(slot, name, shape, code, x, y) \
  case slot:                                   \
    return CALL_OF_##shape(name);
// Shapes starting with C_ are not swept. The comma expression clears the flag and yields 0, so it
// still fits behind the return in CASE_OF, and the method itself is not called.
#define CALL_OF_C_RESULT(op) (*generated = false, 0)
// This and the similar lines below name the other macro without arguments. The preprocessor scans
// the result again and picks up the parenthesized name that follows it in CASE_OF.
#define CALL_OF_C_TEXT CALL_OF_C_RESULT
#define CALL_OF_C_NONE CALL_OF_C_RESULT
#define CALL_OF_C_VALUE CALL_OF_C_RESULT
#define CALL_OF_C_UNUSED CALL_OF_C_RESULT
#define CALL_OF_C_CREDENTIALS CALL_OF_C_RESULT
#define CALL_OF_C_HASH CALL_OF_C_RESULT
#define CALL_OF_C_CERTIFICATE CALL_OF_C_RESULT
#define CALL_OF_C_BUFFER CALL_OF_C_RESULT
#define CALL_OF_C_REGISTRATION CALL_OF_C_RESULT
#define CALL_OF_C_FRAME CALL_OF_C_RESULT
#define CALL_OF_C_BUF_COUNT CALL_OF_C_RESULT
#define CALL_OF_C_POLL CALL_OF_C_RESULT
// From here on, one line links each swept shape to its call form. A new shape in the list needs a
// line here, or its pasted name stays an undeclared identifier and the build stops.
#define CALL_OF_SET_VALUE CALL_SET_VALUE
#define CALL_OF_SET_BYTE CALL_SET_BYTE
#define CALL_OF_SET_CONST CALL_SET_CONST
#define CALL_OF_COMMAND CALL_COMMAND
#define CALL_OF_GET_NULL CALL_GET_NULL
#define CALL_OF_GET_VALID CALL_GET_VALID
#define CALL_OF_GET_VALID_N CALL_GET_VALID_N
#define CALL_OF_GET_VALID_N16 CALL_GET_VALID_N16
#define CALL_OF_GET_NOCHK CALL_GET_NOCHK
#define CALL_OF_GET_NOCHK_LOW8 CALL_GET_NOCHK_LOW8
#define CALL_OF_SET_BUF CALL_SET_BUF
#define CALL_OF_SET_BUF_N16 CALL_SET_BUF_N16
#define CALL_OF_SET_BUF_NULL CALL_SET_BUF_NULL
#define CALL_OF_SET_BUF_VALID CALL_SET_BUF_VALID
#define CALL_OF_SET_BUF_VALID_N CALL_SET_BUF_VALID_N
#define CALL_OF_SET_BUF_VALID_SN CALL_SET_BUF_VALID_SN
#define CALL_OF_EXCH CALL_EXCH
#define CALL_OF_EXCH_VALID CALL_EXCH_VALID
#define CALL_OF_EXCH_WORD0 CALL_EXCH_WORD0
#define CALL_OF_SET_LEN16_AT2 CALL_SET_LEN16_AT2
#define CALL_OF_SET_LEN32_AT2 CALL_SET_LEN32_AT2
#define CALL_OF_GET_BLOCK CALL_GET_BLOCK
#define CALL_OF_REC3_SET CALL_REC3_SET
#define CALL_OF_REC3_EXCH CALL_REC3_EXCH
#define CALL_OF_VALUE_TO_BUF_VALID CALL_VALUE_TO_BUF_VALID
#define CALL_OF_VALUE_TO_BUF_NULL CALL_VALUE_TO_BUF_NULL
#define CALL_OF_CONST_TO_BUF CALL_CONST_TO_BUF
#define CALL_OF_SUBCODE_BUF CALL_SUBCODE_BUF
#define CALL_OF_SUBCODE_VALUE CALL_SUBCODE_VALUE
#define CALL_OF_SUBCODE_NONE CALL_SUBCODE_NONE
#define CALL_OF_QUERY_BUFFER CALL_QUERY_BUFFER
#define CALL_OF_RECORD101 CALL_RECORD101
    // Expands to one case per listed operation, each of which returns. The code behind the switch
    // is reached only for a slot that has no case.
    WL_ADAPTER_OPERATIONS(CASE_OF)
  }
  *generated = false;
  return 0;
}

// Direction (flags) and length of each shape's request, from its line.
Expected expectedFor(const WL_OperationInfo& op) {
  const unsigned long SG = wlandrv::kIoctlSetGet, G = wlandrv::kIoctlGet;
  // Requests that carry data both ways are at least 8 bytes long. Slot 104 has a size of 1 and
  // sends 8, while slot 105 keeps its 117.
  auto atLeast8 = [](uint32_t n) { return std::max(n, 8u); };
  switch (op.shape) {
    case WL_Shape::SET_VALUE:
      // The value 0x01020304 from callGenerated() in little-endian byte order.
      return {SG, op.code, 2, 4, bytes({4, 3, 2, 1})};
    case WL_Shape::SET_BYTE:
      return {SG, op.code, 2, 1, bytes({4})};
    case WL_Shape::SET_CONST:
      return {SG, op.code, 2, 4, u32(op.a)};
    case WL_Shape::COMMAND:
      return {SG, op.code, 0, 0, {}};
    case WL_Shape::GET_NULL:
    case WL_Shape::GET_VALID:
    case WL_Shape::GET_NOCHK:
    case WL_Shape::GET_NOCHK_LOW8:
    case WL_Shape::GET_BLOCK:
      // For these shapes the list's first size is the room for the answer.
      return {G, op.code, 1, op.a, {}};
    case WL_Shape::GET_VALID_N:
    case WL_Shape::GET_VALID_N16:
      return {G, op.code, 1, 16, {}};
    case WL_Shape::SET_BUF:
    case WL_Shape::SET_BUF_NULL:
      return {SG, op.code, 2, op.a, {}};
    case WL_Shape::SET_BUF_VALID:
      // This shape sends its second size, not the first. They can differ: slot 118 has 16 and 8,
      // and 8 bytes go out.
      return {SG, op.code, 2, op.b, {}};
    case WL_Shape::SET_BUF_N16:
    case WL_Shape::SET_BUF_VALID_N:
    case WL_Shape::SET_BUF_VALID_SN:
      return {SG, op.code, 2, 16, {}};
    case WL_Shape::EXCH:
    case WL_Shape::EXCH_VALID:
    case WL_Shape::QUERY_BUFFER:
      return {SG, op.code, 3, atLeast8(op.a), {}};
    case WL_Shape::EXCH_WORD0:
      // The length comes from the first word of the buffer, where the test stores 12.
      return {SG, op.code, 3, 12, {}};
    case WL_Shape::SET_LEN16_AT2:
    case WL_Shape::SET_LEN32_AT2:
      // The test stores 12 in the length field at offset 2, and the operation adds 4, so 16 bytes
      // are expected for both field widths.
      return {SG, op.code, 2, 12 + 4, {}};
    case WL_Shape::REC3_SET:
      return {SG, op.code, 2, 12, cat(cat(u32(4), u32(1)), u32(2))};
    case WL_Shape::REC3_EXCH:
      // The third word goes out as 0, since it is the place where the driver puts its answer.
      return {SG, op.code, 3, 12, cat(cat(u32(4), u32(1)), u32(0))};
    case WL_Shape::VALUE_TO_BUF_VALID:
    case WL_Shape::VALUE_TO_BUF_NULL:
      // The bytes are not compared for these two shapes, so the value passed in is checked only by
      // length and direction.
      return {SG, op.code, 3, atLeast8(op.a), {}};
    case WL_Shape::CONST_TO_BUF:
      // The constant goes out in the first word and the second is 0. For slot 95 that is 110, then
      // 0.
      return {SG, op.code, 3, 8, cat(u32(op.a), u32(0))};
    case WL_Shape::SUBCODE_BUF:
    case WL_Shape::SUBCODE_VALUE:
    case WL_Shape::SUBCODE_NONE:
      // 420 bytes of data and a sub-code word, whatever the size of the operation's own data. The
      // test checks the sub-code separately.
      return {SG, op.code, 3, 424, {}};
    case WL_Shape::RECORD101:
      return {SG, op.code, 2, 101, {}};
    default:
      // Reached for shapes without a row above. The test skips the C_ shapes before asking for an
      // expectation. For a swept shape that was forgotten here, the zeros would fail the
      // comparison.
      return {0, 0, 0, 0, {}};
  }
}

// Walks the operation list at run time and compares what callGenerated() caused with what
// expectedFor() derives from the same entry. A wrong code in the list itself would pass here; the
// pinned table further down catches that.
TEST_F(OperationsTest, EveryGeneratedOperationSendsItsRequest) {
  int generatedCount = 0;
  for (const auto& op : WL_kOperations) {
    SCOPED_TRACE(op.name);
    // A fresh Sweep for each operation, so that no answer or block from the previous one is
    // carried over.
    Sweep s;
    std::memset(s.buffer, 0, sizeof s.buffer);
    // Three shapes take their request size from the buffer itself. With the zeros left by memset
    // they would have no usable length, so each gets 12 where it looks for it.
    if (op.shape == WL_Shape::EXCH_WORD0) hs::storeU32le(s.buffer, 12);
    if (op.shape == WL_Shape::SET_LEN16_AT2) hs::storeU16le(s.buffer + 2, 12);
    if (op.shape == WL_Shape::SET_LEN32_AT2) hs::storeU32le(s.buffer + 2, 12);
    sim.clearRequests();
    bool generated = false;
    int r = callGenerated(adapter, s, op.slot, &generated);
    // Leaves before any check, because no call was made and there is no request to look at.
    if (!generated) continue;
    ++generatedCount;
    EXPECT_EQ(0, r);
    auto seen = sim.requests();
    ASSERT_EQ(1u, seen.size());
    Expected e = expectedFor(op);
    EXPECT_EQ(e.number, seen[0].number);
    EXPECT_EQ(op.code, seen[0].code);
    EXPECT_EQ(e.flags, seen[0].flags);
    EXPECT_EQ(e.length, seen[0].length);
    if (!e.input.empty()) {
      // Must be fatal: std::equal below reads as many bytes from the recorded input as are
      // expected. It compares only that leading part, and the full length is checked above.
      ASSERT_GE(seen[0].input.size(), e.input.size());
      EXPECT_TRUE(std::equal(e.input.begin(), e.input.end(), seen[0].input.begin()));
    }
    if (op.shape == WL_Shape::SUBCODE_BUF || op.shape == WL_Shape::SUBCODE_VALUE ||
        op.shape == WL_Shape::SUBCODE_NONE) {
      // The list keeps the sub-code in its second number, and it must appear right behind the 420
      // data bytes. For slot 204 that is a 5.
      EXPECT_EQ(op.b, seen[0].input.at(420));
    }
    // Set only by the operations that hand out a block. For the others the pointer is still null,
    // and std::free ignores that.
    std::free(s.list.data);
  }
  // Guards against a sweep that passes because it skipped every operation.
  EXPECT_GT(generatedCount, 0);
}

// The operation list against the driver's request table, written out
// independently: slot, name where the operation has a fixed one, request
// code, shape and the shape's sizes (-1: not pinned).
struct Pinned {
  uint16_t slot;
  // Null where the name is not pinned, which leaves the operation free to be renamed.
  const char* name;
  uint32_t code;
  // Empty where the shape is not pinned, so only the slot, the code and any name or sizes given
  // are compared.
  std::optional<WL_Shape> shape;
  // Signed and wider than the 32-bit codes, so that -1 can mean "not pinned" while 0 stays a value
  // to compare, as in slot 74. The first number is not always a size: for slot 209 it is the
  // second request code, used for polling.
  int64_t a, b;
};
// Rows must stand in the order of WL_kOperations, since the two are compared by position. Codes
// need not be unique: slots 39 and 40 share one, and the sub-code operations share 0x224C30 and
// differ in their last number. Slot 2 has code 0 because it sends no request.
const Pinned kPinnedOperations[] = {
    // clang-format off
    {2, "QueryApiVersion", 0x000000, std::nullopt, -1, -1},
    {3, "QueryBssid", 0x222004, WL_Shape::GET_VALID, 6, -1},
    {4, nullptr, 0x222008, WL_Shape::SET_BUF, 6, -1},
    {5, "QueryBssidList", 0x22200C, WL_Shape::QUERY_BUFFER, 40000, -1},
    {6, nullptr, 0x22204C, WL_Shape::QUERY_BUFFER, 40000, -1},
    {7, "QueryMacAddress", 0x223838, WL_Shape::GET_VALID, 6, -1},
    {8, nullptr, 0x222C08, WL_Shape::SET_VALUE, -1, -1},
    {9, nullptr, 0x222C04, WL_Shape::GET_NULL, 4, -1},
    {10, "QueryChannel", 0x222C0C, WL_Shape::GET_NULL, 4, -1},
    {11, nullptr, 0x222808, WL_Shape::GET_NULL, 4, -1},
    {12, nullptr, 0x222810, WL_Shape::GET_NULL, 4, -1},
    {13, nullptr, 0x222408, WL_Shape::SET_VALUE, -1, -1},
    {14, nullptr, 0x222404, WL_Shape::GET_NULL, 4, -1},
    {15, "SetNetworkMode", 0x222034, WL_Shape::SET_VALUE, -1, -1},
    {16, "QueryNetworkMode", 0x222030, WL_Shape::GET_VALID, 4, -1},
    {17, nullptr, 0x22242C, WL_Shape::SET_VALUE, -1, -1},
    {18, nullptr, 0x222424, WL_Shape::GET_NULL, 4, -1},
    {19, nullptr, 0x223040, WL_Shape::SET_VALUE, -1, -1},
    {20, nullptr, 0x223078, WL_Shape::SET_BUF, 2, -1},
    {21, nullptr, 0x22307C, WL_Shape::GET_NOCHK_LOW8, 2, -1},
    {22, nullptr, 0x223080, WL_Shape::SET_BUF, 1, -1},
    {23, nullptr, 0x223084, WL_Shape::GET_NOCHK_LOW8, 1, -1},
    {24, nullptr, 0x223088, WL_Shape::SET_VALUE, -1, -1},
    {25, nullptr, 0x22308C, WL_Shape::GET_NOCHK_LOW8, 1, -1},
    {26, nullptr, 0x223094, WL_Shape::SET_BYTE, -1, -1},
    {27, nullptr, 0x223090, WL_Shape::GET_NOCHK_LOW8, 1, -1},
    {28, nullptr, 0x22309C, WL_Shape::SET_VALUE, -1, -1},
    {29, nullptr, 0x223098, WL_Shape::GET_NOCHK_LOW8, 4, -1},
    {30, nullptr, 0x2230A4, WL_Shape::SET_BYTE, -1, -1},
    {31, nullptr, 0x2230A0, WL_Shape::GET_NOCHK, 1, -1},
    {32, nullptr, 0x222410, WL_Shape::SET_VALUE, -1, -1},
    {33, nullptr, 0x22240C, WL_Shape::GET_NULL, 4, -1},
    {34, nullptr, 0x222418, WL_Shape::SET_VALUE, -1, -1},
    {35, nullptr, 0x222414, WL_Shape::GET_NULL, 4, -1},
    {36, nullptr, 0x222420, WL_Shape::SET_VALUE, -1, -1},
    {37, nullptr, 0x22241C, WL_Shape::GET_NULL, 4, -1},
    {38, "SetSsid", 0x222014, std::nullopt, -1, -1},
    {39, nullptr, 0x222010, WL_Shape::GET_VALID, 36, -1},
    {40, "QuerySsid", 0x222010, WL_Shape::GET_VALID, 36, -1},
    {41, nullptr, 0x223810, WL_Shape::GET_VALID, 314, -1},
    {42, nullptr, 0x223878, WL_Shape::VALUE_TO_BUF_NULL, 656, -1},
    {43, nullptr, 0x2238AC, WL_Shape::SET_VALUE, -1, -1},
    {44, nullptr, 0x2238B8, WL_Shape::GET_NOCHK, 20, -1},
    {45, nullptr, 0x2238B0, WL_Shape::SET_BUF_NULL, 75, -1},
    {46, nullptr, 0x2238B4, WL_Shape::SET_BUF_NULL, 75, -1},
    {47, nullptr, 0x22280C, WL_Shape::SET_BUF_VALID_N, -1, -1},
    {48, nullptr, 0x222804, WL_Shape::GET_VALID_N, -1, -1},
    {49, nullptr, 0x223844, WL_Shape::GET_VALID, 28, -1},
    {50, nullptr, 0x22243C, WL_Shape::SET_VALUE, -1, -1},
    {51, nullptr, 0x222438, WL_Shape::GET_NULL, 4, -1},
    {52, "QueryDriverState", 0x223864, std::nullopt, -1, -1},
    {53, nullptr, 0x222434, WL_Shape::SET_VALUE, -1, -1},
    {54, nullptr, 0x222430, WL_Shape::GET_NULL, 4, -1},
    {55, nullptr, 0x223010, WL_Shape::SET_BYTE, -1, -1},
    {56, nullptr, 0x22300C, WL_Shape::GET_NULL, 20, -1},
    {57, nullptr, 0x22303C, WL_Shape::GET_NULL, 1, -1},
    {58, nullptr, 0x222024, WL_Shape::C_BUF_COUNT, -1, -1},
    {59, nullptr, 0x22202C, WL_Shape::SET_VALUE, -1, -1},
    {60, nullptr, 0x222028, WL_Shape::GET_NULL, 4, -1},
    {61, nullptr, 0x223014, WL_Shape::GET_NULL, 4, -1},
    {62, nullptr, 0x223028, WL_Shape::SET_BUF, 5, -1},
    {63, nullptr, 0x222C24, WL_Shape::SET_BYTE, -1, -1},
    {64, nullptr, 0x222C28, WL_Shape::SET_BYTE, -1, -1},
    {65, nullptr, 0x222C2C, WL_Shape::GET_NULL, 1, -1},
    {66, nullptr, 0x222C30, WL_Shape::GET_NULL, 1, -1},
    {67, nullptr, 0x222C38, WL_Shape::RECORD101, 101, -1},
    {68, nullptr, 0x222C34, WL_Shape::GET_NULL, 3, -1},
    {69, nullptr, 0x222C40, WL_Shape::RECORD101, 101, -1},
    {70, nullptr, 0x222C3C, WL_Shape::GET_NULL, 3, -1},
    {71, nullptr, 0x222C44, WL_Shape::SET_VALUE, -1, -1},
    {72, nullptr, 0x222C48, WL_Shape::GET_NULL, 4, -1},
    {73, nullptr, 0x22381C, WL_Shape::SET_CONST, 1, -1},
    {74, nullptr, 0x22381C, WL_Shape::SET_CONST, 0, -1},
    {75, nullptr, 0x22384C, WL_Shape::SET_CONST, 0, -1},
    {76, "StartSupplicantForwarding", 0x000000, std::nullopt, -1, -1},
    {77, "StopSupplicantForwarding", 0x000000, std::nullopt, -1, -1},
    {78, nullptr, 0x22302C, WL_Shape::GET_VALID, 4, -1},
    {79, nullptr, 0x223064, WL_Shape::GET_VALID, 4, -1},
    {80, nullptr, 0x22201C, WL_Shape::COMMAND, -1, -1},
    {81, "SetAuthenticationMode", 0x222040, WL_Shape::SET_VALUE, -1, -1},
    {82, "QueryAuthenticationMode", 0x22203C, WL_Shape::GET_NULL, 4, -1},
    {83, "SetEapType", 0x223464, std::nullopt, -1, -1},
    {84, nullptr, 0x2234BC, WL_Shape::SET_VALUE, -1, -1},
    {85, nullptr, 0x2234B8, WL_Shape::GET_NOCHK, 4, -1},
    {86, "SetEncryption", 0x223410, std::nullopt, -1, -1},
    {87, "QueryEncryption", 0x22340C, std::nullopt, -1, -1},
    {88, "SetUserCredentials", 0x223468, std::nullopt, 0x22346C, -1},
    {89, "SetPassphrase", 0x223460, std::nullopt, -1, -1},
    {90, "SetKeyManagement", 0x223488, WL_Shape::SET_VALUE, -1, -1},
    {91, "SetClientCertificateHash", 0x223470, std::nullopt, -1, -1},
    {92, "SetClientCertificate", 0x22349C, std::nullopt, 0x2234C0, -1},
    {93, "AddWepKey", 0x223404, std::nullopt, -1, -1},
    {94, nullptr, 0x223408, WL_Shape::SET_VALUE, -1, -1},
    {95, nullptr, 0x223804, WL_Shape::CONST_TO_BUF, 110, 4},
    {96, "AddKey", 0x223434, std::nullopt, -1, -1},
    {97, "RemoveKey", 0x223438, WL_Shape::SET_BUF_VALID, 14, 14},
    {98, nullptr, 0x223448, WL_Shape::SET_VALUE, -1, -1},
    {99, nullptr, 0x22344C, WL_Shape::GET_NULL, 4, -1},
    {100, "SetPmkidMap", 0x2234A4, std::nullopt, -1, -1},
    {101, "QueryAssociationInfo", 0x222020, WL_Shape::QUERY_BUFFER, 10000, -1},
    {102, "RegisterEvent", 0x22382C, std::nullopt, -1, -1},
    {103, "UnregisterEvent", 0x223830, std::nullopt, -1, -1},
    {104, nullptr, 0x22385C, WL_Shape::EXCH, 1, -1},
    {105, nullptr, 0x223860, WL_Shape::EXCH, 117, -1},
    {106, nullptr, 0x2238A0, WL_Shape::EXCH_WORD0, -1, -1},
    {107, nullptr, 0x223894, WL_Shape::SET_BUF_VALID, 12, -1},
    {108, nullptr, 0x223898, WL_Shape::EXCH, 12, -1},
    {109, nullptr, 0x22389C, WL_Shape::SET_VALUE, -1, -1},
    {110, nullptr, 0x224004, WL_Shape::SET_BUF, 460, -1},
    {111, nullptr, 0x224008, WL_Shape::COMMAND, -1, -1},
    {112, nullptr, 0x22400C, WL_Shape::SET_BUF_N16, -1, -1},
    {113, "QueryApList", 0x224010, WL_Shape::GET_NOCHK, 2948, -1},
    {114, "QueryCurrentAp", 0x224014, WL_Shape::GET_NOCHK, 2948, -1},
    {115, nullptr, 0x22440C, WL_Shape::COMMAND, -1, -1},
    {116, nullptr, 0x224448, WL_Shape::SET_VALUE, -1, -1},
    {117, nullptr, 0x224408, WL_Shape::SET_BUF_VALID, 16, -1},
    {118, nullptr, 0x224450, WL_Shape::SET_BUF_VALID, 16, 8},
    {119, nullptr, 0x22441C, WL_Shape::EXCH_VALID, 24, -1},
    {120, nullptr, 0x224420, WL_Shape::GET_NOCHK, 8, -1},
    {121, nullptr, 0x224424, WL_Shape::SET_BUF, 32, -1},
    {122, nullptr, 0x224428, WL_Shape::EXCH, 32, -1},
    {123, nullptr, 0x22442C, WL_Shape::SET_BUF, 8, -1},
    {124, nullptr, 0x224430, WL_Shape::EXCH, 12, -1},
    {125, nullptr, 0x224434, WL_Shape::SET_BUF, 12, -1},
    {126, nullptr, 0x224438, WL_Shape::SET_BUF, 12, -1},
    {127, nullptr, 0x22443C, WL_Shape::EXCH, 12, -1},
    {128, nullptr, 0x224440, WL_Shape::EXCH, 12, -1},
    {129, nullptr, 0x22444C, WL_Shape::GET_NOCHK, 20, -1},
    {130, nullptr, 0x224444, WL_Shape::EXCH_VALID, 20, -1},
    {131, nullptr, 0x224410, WL_Shape::SET_BUF_VALID_SN, -1, -1},
    {132, nullptr, 0x224414, WL_Shape::SET_BUF_NULL, 12, -1},
    {133, nullptr, 0x224418, WL_Shape::GET_NOCHK, 8, -1},
    {134, "QueryMode4x", 0x000000, std::nullopt, -1, -1},
    {135, nullptr, 0x223840, WL_Shape::GET_NOCHK, 4, -1},
    {136, nullptr, 0x223034, WL_Shape::SET_VALUE, -1, -1},
    {137, nullptr, 0x223030, WL_Shape::GET_NOCHK, 4, -1},
    {138, "SetEncryptionStatus", 0x223410, WL_Shape::SET_VALUE, -1, -1},
    {139, "QueryEncryptionStatus", 0x22340C, WL_Shape::GET_NULL, 4, -1},
    {140, nullptr, 0x222048, WL_Shape::SET_BUF_VALID, 32, -1},
    {141, nullptr, 0x222044, WL_Shape::GET_VALID, 32, -1},
    {142, nullptr, 0x223418, WL_Shape::SET_VALUE, -1, -1},
    {143, nullptr, 0x223414, WL_Shape::GET_NULL, 4, -1},
    {144, nullptr, 0x222818, WL_Shape::SET_VALUE, -1, -1},
    {145, nullptr, 0x222814, WL_Shape::GET_NULL, 4, -1},
    {146, nullptr, 0x22480C, WL_Shape::GET_NOCHK, 60, -1},
    {147, nullptr, 0x2238A4, WL_Shape::SET_BYTE, -1, -1},
    {148, nullptr, 0x2238A8, WL_Shape::GET_NULL, 1, -1},
    {149, nullptr, 0x223818, WL_Shape::GET_VALID, 4, -1},
    {150, nullptr, 0x22387C, WL_Shape::SET_LEN16_AT2, -1, -1},
    {151, nullptr, 0x223884, WL_Shape::SET_LEN32_AT2, -1, -1},
    {152, nullptr, 0x223888, WL_Shape::SET_LEN16_AT2, -1, -1},
    {153, nullptr, 0x223890, WL_Shape::SET_LEN16_AT2, -1, -1},
    {154, nullptr, 0x223880, WL_Shape::GET_BLOCK, 5120, -1},
    {155, nullptr, 0x223820, WL_Shape::REC3_EXCH, -1, -1},
    {156, nullptr, 0x223824, WL_Shape::REC3_SET, -1, -1},
    {157, nullptr, 0x223814, WL_Shape::COMMAND, -1, -1},
    {158, "ProbeDriverChannel", 0x000000, std::nullopt, -1, -1},
    {159, nullptr, 0x223868, WL_Shape::SET_VALUE, -1, -1},
    {160, nullptr, 0x22386C, WL_Shape::SET_BUF, 13, -1},
    {161, nullptr, 0x223870, WL_Shape::SET_BUF, 112, -1},
    {162, nullptr, 0x223874, WL_Shape::GET_NOCHK, 112, -1},
    {163, nullptr, 0x223C08, WL_Shape::GET_VALID_N, -1, -1},
    {164, nullptr, 0x223C28, WL_Shape::SET_BUF_VALID, 53, -1},
    {165, nullptr, 0x223C2C, WL_Shape::GET_NULL, 53, -1},
    {166, nullptr, 0x223C30, WL_Shape::SET_BUF_VALID, 12, -1},
    {167, nullptr, 0x223C34, WL_Shape::GET_NULL, 12, -1},
    {168, nullptr, 0x223C40, WL_Shape::SET_VALUE, -1, -1},
    {169, nullptr, 0x223C44, WL_Shape::GET_NULL, 4, -1},
    {170, nullptr, 0x223C3C, WL_Shape::SET_VALUE, -1, -1},
    {171, nullptr, 0x223C1C, WL_Shape::SET_BUF_VALID_N, -1, -1},
    {172, "SetPqxOption3", 0x2234AC, WL_Shape::SET_VALUE, -1, -1},
    {173, "QueryPqxOption3", 0x2234A8, WL_Shape::GET_VALID, 4, -1},
    {174, nullptr, 0x222C18, WL_Shape::GET_VALID, 17, -1},
    {175, nullptr, 0x22380C, WL_Shape::GET_VALID, 8, -1},
    {176, nullptr, 0x223008, WL_Shape::SET_VALUE, -1, -1},
    {177, nullptr, 0x223004, WL_Shape::GET_NOCHK, 4, -1},
    {178, nullptr, 0x223058, WL_Shape::SET_VALUE, -1, -1},
    {179, nullptr, 0x22305C, WL_Shape::GET_NOCHK, 4, -1},
    {180, nullptr, 0x223054, WL_Shape::SET_VALUE, -1, -1},
    {181, nullptr, 0x223050, WL_Shape::GET_NOCHK, 4, -1},
    {182, nullptr, 0x223070, WL_Shape::SET_VALUE, -1, -1},
    {183, nullptr, 0x22306C, WL_Shape::GET_NOCHK, 4, -1},
    {184, nullptr, 0x223060, WL_Shape::SET_VALUE, -1, -1},
    {185, nullptr, 0x223068, WL_Shape::GET_NOCHK, 1, -1},
    {186, nullptr, 0x22343C, WL_Shape::COMMAND, -1, -1},
    {187, nullptr, 0x223440, WL_Shape::COMMAND, -1, -1},
    {188, "SendEapol", 0x223444, std::nullopt, -1, -1},
    {189, nullptr, 0x224804, WL_Shape::SET_BUF_N16, -1, -1},
    {190, nullptr, 0x2238BC, WL_Shape::SET_BUF_VALID, 12, -1},
    {191, nullptr, 0x224808, WL_Shape::GET_VALID_N16, -1, -1},
    {192, nullptr, 0x2238C0, WL_Shape::GET_NOCHK, 24, -1},
    {193, nullptr, 0x224C08, WL_Shape::VALUE_TO_BUF_VALID, 4, -1},
    {194, nullptr, 0x224C04, WL_Shape::REC3_SET, -1, -1},
    {195, nullptr, 0x224C0C, WL_Shape::COMMAND, -1, -1},
    {196, nullptr, 0x224C10, WL_Shape::COMMAND, -1, -1},
    {197, nullptr, 0x224C14, WL_Shape::COMMAND, -1, -1},
    {198, nullptr, 0x224C18, WL_Shape::GET_VALID, 20, -1},
    {199, nullptr, 0x224C1C, WL_Shape::SET_BUF, 4, -1},
    {200, nullptr, 0x224C20, WL_Shape::SET_BUF, 36, -1},
    {201, nullptr, 0x224C24, WL_Shape::COMMAND, -1, -1},
    {202, nullptr, 0x224C2C, WL_Shape::EXCH_VALID, 276, -1},
    {203, nullptr, 0x224C28, WL_Shape::SET_BUF, 276, -1},
    {204, nullptr, 0x224C30, WL_Shape::SUBCODE_BUF, 4, 5},
    {205, nullptr, 0x224C30, WL_Shape::SUBCODE_VALUE, 4, 6},
    {206, nullptr, 0x224C30, WL_Shape::SUBCODE_BUF, 4, 7},
    {207, nullptr, 0x224C30, WL_Shape::SUBCODE_NONE, 0, 8},
    {208, nullptr, 0x224C30, WL_Shape::SUBCODE_BUF, 420, 9},
    {209, nullptr, 0x224C34, WL_Shape::C_POLL, 0x224C38, 10},
    {210, nullptr, 0x224C30, WL_Shape::SUBCODE_BUF, 4, 11},
    {211, "ReportRogueAps", 0x223478, WL_Shape::SET_BUF, 6, -1},
    {212, "AddRogueAp", 0x223474, WL_Shape::SET_BUF, 24, -1},
    {213, "NotifyAuthSuccess", 0x2234A0, WL_Shape::SET_BUF, 42, -1},
    {214, "SendTkrmRequest", 0x22347C, std::nullopt, -1, -1},
    {215, "SetTkrmResult", 0x223480, WL_Shape::SET_VALUE, -1, -1},
    {216, "SetPqxOption1", 0x22348C, WL_Shape::SET_VALUE, -1, -1},
    {217, "QueryPqxOption1", 0x223490, WL_Shape::GET_NOCHK, 4, -1},
    {218, "SetPqxOption2", 0x223494, WL_Shape::SET_VALUE, -1, -1},
    {219, "QueryPqxOption2", 0x223498, WL_Shape::GET_NOCHK, 4, -1},
    {220, nullptr, 0x224A04, WL_Shape::SET_VALUE, -1, -1},
    {221, nullptr, 0x224AC4, WL_Shape::SET_VALUE, -1, -1},
    {222, nullptr, 0x224A08, WL_Shape::SET_VALUE, -1, -1},
    // clang-format on
};

// Needs neither adapter nor simulator, because it compares two constant tables. When an operation
// is added or changed, its row above has to be edited by hand as well.
TEST(OperationTable, MatchesTheDriversRequestTable) {
  // Fatal, because the loop runs to the list's count and indexes the pinned table with it. A
  // missing row would otherwise be read past the end.
  ASSERT_EQ(std::size(kPinnedOperations), WL_kOperationCount);
  for (size_t i = 0; i < WL_kOperationCount; ++i) {
    const WL_OperationInfo& op = WL_kOperations[i];
    const Pinned& pin = kPinnedOperations[i];
    SCOPED_TRACE(op.name);
    EXPECT_EQ(pin.slot, op.slot);
    if (pin.name) {
      EXPECT_STREQ(pin.name, op.name);
    }
    EXPECT_EQ(pin.code, op.code);
    if (pin.shape) {
      // Compared as integers, so a mismatch is reported as two plain numbers.
      EXPECT_EQ(static_cast<int>(*pin.shape), static_cast<int>(op.shape));
    }
    // Zero counts as pinned and only a negative number skips the check. Slots 73 and 74 differ in
    // nothing but this value, 1 and 0.
    if (pin.a >= 0) {
      EXPECT_EQ(pin.a, static_cast<int64_t>(op.a));
    }
    if (pin.b >= 0) {
      EXPECT_EQ(pin.b, static_cast<int64_t>(op.b));
    }
  }
}

}  // namespace
