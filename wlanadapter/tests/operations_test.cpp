// The adapter operations against the simulated driver: request bytes out,
// reply bytes in, result.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "hs/bytes.h"
#include "support/sim_fixture.h"
#include "wlanadapter/adapter.h"
#include "wlandrv/port.h"

using namespace wltest;

namespace {

class OperationsTest : public SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    adapter = WL_AdapterAcquire("wlan0", 1);
    ASSERT_NE(nullptr, adapter);
  }
  void TearDown() override {
    WL_AdapterRelease(adapter, 1);
    SimTest::TearDown();
  }
  CWL_WLAN_AdapterAPI* adapter = nullptr;
};

struct Expected {
  unsigned long number;
  uint32_t code;
  uint32_t flags;
  uint32_t length;
  std::vector<uint8_t> input;  // compared when not empty
};

// Named operations and the shapes' corner cases, written out by hand.
TEST_F(OperationsTest, RequestsOfSingleOperations) {
  uint8_t buf[8192] = {};
  uint32_t word = 0;
  std::vector<uint8_t> key(32, 0x11);
  hs::storeU32le(key.data(), 32);
  std::vector<uint8_t> tkrm(18, 0x22);
  hs::storeU32le(tkrm.data() + 4, 10);
  std::vector<uint8_t> rec150(30, 0x33);
  rec150[2] = 0x10;
  rec150[3] = 0x00;
  std::vector<uint8_t> rec151(30, 0x44);
  hs::storeU32le(rec151.data() + 2, 6);
  std::vector<uint8_t> sub208(420);
  for (size_t i = 0; i < sub208.size(); ++i) sub208[i] = static_cast<uint8_t>(i);
  std::vector<uint8_t> frame = bytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0x88, 0x8E, 1, 0});
  const unsigned long SG = wlandrv::kIoctlSetGet, G = wlandrv::kIoctlGet;
  struct Case {
    const char* what;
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
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    sim.clearRequests();
    EXPECT_EQ(0, c.call());
    auto seen = sim.requests();
    ASSERT_EQ(1u, seen.size());
    EXPECT_EQ(c.request.number, seen[0].number);
    EXPECT_EQ(c.request.code, seen[0].code);
    EXPECT_EQ(c.request.flags, seen[0].flags);
    EXPECT_EQ(c.request.length, seen[0].length);
    if (!c.request.input.empty()) {
      EXPECT_EQ(c.request.input, seen[0].input);
    }
  }
}

TEST_F(OperationsTest, AnswersAndTheirMapping) {
  uint32_t v = 0;
  EXPECT_EQ(0, adapter->QueryApiVersion(&v));
  EXPECT_EQ(0x00400002u, v);
  EXPECT_EQ(-1, adapter->QueryApiVersion(nullptr));
  EXPECT_TRUE(sim.requests().empty());

  struct {
    uint32_t driver, mapped;
  } states[] = {{0, 0}, {1, 1}, {3, 3}, {4, 4}, {6, 5}, {8, 0}, {9, 4}, {10, 4}, {11, 11}};
  for (auto s : states) {
    sim.setAnswer(0x223864, u32(s.driver));
    EXPECT_EQ(0, adapter->QueryDriverState(&v));
    EXPECT_EQ(s.mapped, v) << s.driver;
  }
  sim.setFailure(0x223864, -1);
  v = 99;
  EXPECT_EQ(-1, adapter->QueryDriverState(&v));
  EXPECT_EQ(0u, v);

  struct {
    uint32_t driver;
    int result;
    uint32_t stored;
  } ciphers[] = {{0, 0, 1}, {1, 0, 0}, {4, 0, 2}, {6, 0, 3}, {2, -1, 77}};
  for (auto c : ciphers) {
    sim.setAnswer(0x22340C, u32(c.driver));
    v = 77;
    EXPECT_EQ(c.result, adapter->QueryEncryption(&v)) << c.driver;
    EXPECT_EQ(c.stored, v) << c.driver;
  }
  EXPECT_EQ(-4, adapter->QueryEncryption(nullptr));

  sim.setAnswer(0x223820, cat(cat(u32(4), u32(5)), u32(0xABCD)));
  EXPECT_EQ(0, adapter->ExchangePair155(5, &v));
  EXPECT_EQ(0xABCDu, v);

  uint8_t low[2];
  sim.setFailure(0x22307C, -1);
  EXPECT_EQ(255, adapter->Query21(low));
  EXPECT_EQ(1, adapter->QueryMode4x(0));
}

TEST_F(OperationsTest, BuffersHandedToTheCaller) {
  WL_BUFFER list{reinterpret_cast<void*>(1), 5};
  sim.setAnswer(0x22200C, bytes({1, 2, 3}));
  ASSERT_EQ(0, adapter->QueryBssidList(&list));
  ASSERT_NE(nullptr, list.data);
  EXPECT_EQ(40000u, list.size);
  EXPECT_EQ(bytes({1, 2, 3, 0}), std::vector<uint8_t>(static_cast<uint8_t*>(list.data),
                                                      static_cast<uint8_t*>(list.data) + 4));
  std::free(list.data);
  EXPECT_EQ(3u, requestsWith(sim, 0x22200C).at(0).flags);

  sim.setReportedLength(0x222020, 0);
  WL_BUFFER info{nullptr, 0};
  EXPECT_EQ(-1, adapter->QueryAssociationInfo(&info));
  EXPECT_EQ(nullptr, info.data);
  EXPECT_EQ(-1, adapter->QueryAssociationInfo(nullptr));

  // Slot 58: the count in front of the block, the entries to the caller.
  uint32_t entries[3] = {};
  sim.setAnswer(0x222024, cat(u32(3), cat(u32(7), cat(u32(8), u32(9)))));
  EXPECT_EQ(0, adapter->QueryCountedList58(entries, 3));
  EXPECT_EQ(7u, entries[0]);
  EXPECT_EQ(9u, entries[2]);
  EXPECT_EQ(16u, requestsWith(sim, 0x222024).at(0).length);
  EXPECT_EQ(-4, adapter->QueryCountedList58(nullptr, 3));
  EXPECT_EQ(-4, adapter->QueryCountedList58(entries, 0x40000000));

  // Sub-code answers come back into the caller's bytes.
  uint8_t four[4] = {1, 2, 3, 4};
  std::vector<uint8_t> answer(424, 0);
  answer[0] = 0xAA;
  sim.setAnswer(0x224C30, answer);
  EXPECT_EQ(0, adapter->SubCode204(four));
  EXPECT_EQ(0xAA, four[0]);
  EXPECT_EQ(-1, adapter->SubCode204(nullptr));
}

TEST_F(OperationsTest, PollingUntilTheDriverIsNoLongerBusy) {
  uint8_t buf[12] = {1, 2, 3};
  sim.pushAnswer(0x224C38, u32(42));
  sim.pushAnswer(0x224C38, u32(42));
  sim.setAnswer(0x224C38, u32(0));
  EXPECT_EQ(0, adapter->PollSubCode209(buf));
  auto start = requestsWith(sim, 0x224C34);
  ASSERT_EQ(1u, start.size());
  EXPECT_EQ(10, start[0].input.at(420));
  EXPECT_EQ(1, start[0].input.at(0));
  EXPECT_EQ(3u, requestsWith(sim, 0x224C38).size());
  EXPECT_EQ(-1, adapter->PollSubCode209(nullptr));
  sim.setFailure(0x224C38, -1);
  EXPECT_EQ(-1, adapter->PollSubCode209(buf));
}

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
  EXPECT_EQ(-1, adapter->SendEapol(nullptr, 10));
  EXPECT_EQ(-1, adapter->SendEapol(bad.data(), 0));
  EXPECT_EQ(-1, adapter->SendTkrmRequest(nullptr));
  EXPECT_EQ(-1, adapter->SetBuffer45(nullptr));
  EXPECT_EQ(-1, adapter->SetBuffer47(bad.data(), 0));
  EXPECT_EQ(-1, adapter->Exchange119(nullptr));
  EXPECT_EQ(-1, adapter->ExchangePair155(1, nullptr));
  EXPECT_EQ(-1, adapter->ExchangeValue193(nullptr, 1));
  EXPECT_EQ(-4, adapter->AddWepKey(nullptr));
  EXPECT_TRUE(sim.requests().empty());
}

// Every generated operation, from the operation list itself: one request,
// with its line's code, in the direction and size of its shape.
struct Sweep {
  uint8_t buffer[8192];
  uint32_t word = 0;
  WL_BUFFER list{nullptr, 0};
  WL_RECORD101 record{};
};

// clang-format off
#define CALL_SET_VALUE(op) a->op(0x01020304)
#define CALL_SET_BYTE(op) a->op(0x01020304)
#define CALL_SET_CONST(op) a->op()
#define CALL_COMMAND(op) a->op()
#define CALL_GET_NULL(op) a->op(s.buffer)
#define CALL_GET_VALID(op) a->op(s.buffer)
#define CALL_GET_VALID_N(op) a->op(s.buffer, 16)
#define CALL_GET_VALID_N16(op) a->op(s.buffer, 16)
#define CALL_GET_NOCHK(op) a->op(s.buffer)
#define CALL_GET_NOCHK_LOW8(op) a->op(s.buffer)
#define CALL_SET_BUF(op) a->op(s.buffer)
#define CALL_SET_BUF_N16(op) a->op(s.buffer, 16)
#define CALL_SET_BUF_NULL(op) a->op(s.buffer)
#define CALL_SET_BUF_VALID(op) a->op(s.buffer)
#define CALL_SET_BUF_VALID_N(op) a->op(s.buffer, 16)
#define CALL_SET_BUF_VALID_SN(op) a->op(16, s.buffer)
#define CALL_EXCH(op) a->op(s.buffer)
#define CALL_EXCH_VALID(op) a->op(s.buffer)
#define CALL_EXCH_WORD0(op) a->op(s.buffer)
#define CALL_SET_LEN16_AT2(op) a->op(s.buffer)
#define CALL_SET_LEN32_AT2(op) a->op(s.buffer)
#define CALL_GET_BLOCK(op) a->op(s.buffer)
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

int callGenerated(CWL_WLAN_AdapterAPI* a, Sweep& s, uint16_t slot, bool* generated) {
  *generated = true;
  switch (slot) {
#define CASE_OF(slot, name, shape, code, x, y) \
  case slot:                                   \
    return CALL_OF_##shape(name);
#define CALL_OF_C_RESULT(op) (*generated = false, 0)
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
    WL_ADAPTER_OPERATIONS(CASE_OF)
  }
  *generated = false;
  return 0;
}

// Direction (flags) and length of each shape's request, from its line.
Expected expectedFor(const WL_OperationInfo& op) {
  const unsigned long SG = wlandrv::kIoctlSetGet, G = wlandrv::kIoctlGet;
  auto atLeast8 = [](uint32_t n) { return std::max(n, 8u); };
  switch (op.shape) {
    case WL_Shape::SET_VALUE:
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
      return {G, op.code, 1, op.a, {}};
    case WL_Shape::GET_VALID_N:
    case WL_Shape::GET_VALID_N16:
      return {G, op.code, 1, 16, {}};
    case WL_Shape::SET_BUF:
    case WL_Shape::SET_BUF_NULL:
      return {SG, op.code, 2, op.a, {}};
    case WL_Shape::SET_BUF_VALID:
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
      return {SG, op.code, 3, 12, {}};
    case WL_Shape::SET_LEN16_AT2:
    case WL_Shape::SET_LEN32_AT2:
      return {SG, op.code, 2, 12 + 4, {}};
    case WL_Shape::REC3_SET:
      return {SG, op.code, 2, 12, cat(cat(u32(4), u32(1)), u32(2))};
    case WL_Shape::REC3_EXCH:
      return {SG, op.code, 3, 12, cat(cat(u32(4), u32(1)), u32(0))};
    case WL_Shape::VALUE_TO_BUF_VALID:
    case WL_Shape::VALUE_TO_BUF_NULL:
      return {SG, op.code, 3, atLeast8(op.a), {}};
    case WL_Shape::CONST_TO_BUF:
      return {SG, op.code, 3, 8, cat(u32(op.a), u32(0))};
    case WL_Shape::SUBCODE_BUF:
    case WL_Shape::SUBCODE_VALUE:
    case WL_Shape::SUBCODE_NONE:
      return {SG, op.code, 3, 424, {}};
    case WL_Shape::RECORD101:
      return {SG, op.code, 2, 101, {}};
    default:
      return {0, 0, 0, 0, {}};
  }
}

TEST_F(OperationsTest, EveryGeneratedOperationSendsItsRequest) {
  int generatedCount = 0;
  for (const auto& op : WL_kOperations) {
    SCOPED_TRACE(op.name);
    Sweep s;
    std::memset(s.buffer, 0, sizeof s.buffer);
    if (op.shape == WL_Shape::EXCH_WORD0) hs::storeU32le(s.buffer, 12);
    if (op.shape == WL_Shape::SET_LEN16_AT2) hs::storeU16le(s.buffer + 2, 12);
    if (op.shape == WL_Shape::SET_LEN32_AT2) hs::storeU32le(s.buffer + 2, 12);
    sim.clearRequests();
    bool generated = false;
    int r = callGenerated(adapter, s, op.slot, &generated);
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
      ASSERT_GE(seen[0].input.size(), e.input.size());
      EXPECT_TRUE(std::equal(e.input.begin(), e.input.end(), seen[0].input.begin()));
    }
    if (op.shape == WL_Shape::SUBCODE_BUF || op.shape == WL_Shape::SUBCODE_VALUE ||
        op.shape == WL_Shape::SUBCODE_NONE) {
      EXPECT_EQ(op.b, seen[0].input.at(420));
    }
    std::free(s.list.data);
  }
  EXPECT_GT(generatedCount, 0);
}

}  // namespace
