// The subscriber and PAC questions as records: each observer call's record bytes at their
// offsets (lent texts and blocks looked up through their words), the application's answer and
// what the caller gets back; the pre-authenticator's codes carry the target.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>

#include "hs/bytes.h"
#include "ksSuppLinkImp.h"
#include "ksSuppToolkit.h"

using namespace ksLayout;
using Bytes = std::vector<uint8_t>;

namespace {

uint32_t U32(const uint8_t* record, uint32_t offset) {
  return hs::ByteReader(record, offset + 4).u32leAt(offset);
}

// What the callback saw of one record, with the lent words resolved.
struct Seen {
  Bytes record;
  std::map<uint32_t, Bytes> lent;  // offset -> bytes the word there names
};

struct Answers {
  Bytes block;            // a heap data block answer, when not empty
  uint32_t blockAt = 0;   // its offset
  uint32_t result = 0;    // the result word
  uint32_t resultAt = 0;  // its offset (0: none)
  uint8_t found = 0;      // the PAC record's found flag
};

struct App {
  Answers answers;
  std::vector<Seen> seen;
};

int Callback(void* user, uint8_t* record) {
  App& app = *static_cast<App*>(user);
  const uint32_t length = U32(record, 0);
  Seen s;
  s.record.assign(record, record + length);
  for (uint32_t offset = 12; offset + 4 <= length; offset += 4) {
    uint32_t n = 0;
    const void* p = KSSTK_RECORD_Lookup(U32(record, offset), &n);
    if (p != nullptr && n > 0) {
      s.lent[offset].assign(static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n);
    }
  }
  app.seen.push_back(s);
  const Answers& a = app.answers;
  hs::ByteWriter w(record, length);
  if (!a.block.empty()) {
    KSSTK_DATA_BLOCK b{nullptr, 0};
    KSSTK_SetDataBlock(&b, a.block.data(), static_cast<uint32_t>(a.block.size()));
    w.u32leAt(a.blockAt, KSSTK_RECORD_RegisterAnswer(b.data, b.length));
    w.u32leAt(a.blockAt + 4, b.length);
  }
  if (a.resultAt != 0) w.u32leAt(a.resultAt, a.result);
  if (U32(record, 4) == KSSTK_CB_FIND_PAC || U32(record, 4) == KSSTK_CB_PREAUTH_FIND_PAC) {
    w.u8At(kFindPacFound, a.found);
  }
  return 0;
}

Bytes Text(const char* t) {
  return Bytes(t, t + strlen(t) + 1);
}

struct Case {
  const char* name;
  Answers answers;
  // Makes the call; answers its result and what the caller received.
  std::function<bool(ksSuppLinkImp&, const byte* target, Bytes* out)> call;
  uint32_t size, code, preauthCode;
  std::vector<std::pair<uint32_t, uint32_t>> words;  // offset, value
  std::map<uint32_t, Bytes> lent;
  bool result;
  Bytes out;
};

const byte kId[4] = {0xA1, 0xA2, 0xA3, 0xA4};
const byte kPac[6] = {0, 11, 0, 2, 0x55, 0x66};

TEST(SubscriberAndPacRecords, Table) {
  const dcfSecurePrimitiveArray input(Bytes{1, 2, 3}.data(), 3);
  const std::vector<Case> cases = {
      {"run subscriber algorithm",
       {Bytes{9, 8, 7, 6}, kRunAnswer, 0, kRunResult},
       [&](ksSuppLinkImp& l, const byte* t, Bytes* out) {
         dcfSecurePrimitiveArray output(Bytes{0xEE}.data(), 1);
         uint32_t result = 77;
         const bool r = l.RunSubscriberAlgorithm(
             t, 18, const_cast<dcfSecurePrimitiveArray*>(&input), &output, &result);
         out->assign(output.GetData(), output.GetData() + output.GetLength());
         out->push_back(static_cast<uint8_t>(result));
         return r;
       },
       40,
       33,
       41,
       {{kRunType, 18}, {kRunInput + 4, 3}},
       {{kRunInput, Bytes{1, 2, 3}}},
       true,
       Bytes{9, 8, 7, 6, 0}},
      {"run subscriber algorithm, no answer but a result word",
       {{}, 0, 0x6000, kRunResult},
       [&](ksSuppLinkImp& l, const byte* t, Bytes* out) {
         dcfSecurePrimitiveArray output(Bytes{0xEE}.data(), 1);
         uint32_t result = 0;
         const bool r = l.RunSubscriberAlgorithm(
             t, 23, const_cast<dcfSecurePrimitiveArray*>(&input), &output, &result);
         out->assign(output.GetData(), output.GetData() + output.GetLength());
         out->push_back(static_cast<uint8_t>(result >> 12));
         return r;
       },
       40,
       33,
       41,
       {{kRunType, 23}},
       {{kRunInput, Bytes{1, 2, 3}}},
       true,
       Bytes{6}},
      {"get subscriber value",
       {Bytes{4, 4}, kValueAnswer, 3, kValueResult},
       [](ksSuppLinkImp& l, const byte* t, Bytes* out) {
         dcfSecurePrimitiveArray output;
         uint32_t result = 0;
         const bool r = l.GetSubscriberValue(t, 23, &output, &result);
         out->assign(output.GetData(), output.GetData() + output.GetLength());
         out->push_back(static_cast<uint8_t>(result));
         return r;
       },
       32,
       34,
       42,
       {{kValueType, 23}},
       {},
       true,
       Bytes{4, 4, 3}},
      {"get subscriber value unanswered",
       {},
       [](ksSuppLinkImp& l, const byte* t, Bytes*) {
         dcfSecurePrimitiveArray output;
         uint32_t result = 0;
         return l.GetSubscriberValue(t, 18, &output, &result);
       },
       32,
       34,
       42,
       {{kValueType, 18}, {kValueAnswer, 0}, {kValueResult, 0}},
       {},
       false,
       {}},
      {"store subscriber data",
       {},
       [&](ksSuppLinkImp& l, const byte* t, Bytes*) {
         l.StoreSubscriberData(t, 18, const_cast<dcfSecurePrimitiveArray*>(&input));
         return true;
       },
       28,
       36,
       44,
       {{kStoreDataType, 18}, {kStoreDataBlock + 4, 3}},
       {{kStoreDataBlock, Bytes{1, 2, 3}}},
       true,
       {}},
      {"store PAC",
       {},
       [](ksSuppLinkImp& l, const byte* t, Bytes*) {
         l.StorePac(t, "alice", "lab server", kId, 4, kPac, 6, 86400);
         return true;
       },
       44,
       37,
       45,
       {{kStorePacId + 4, 4}, {kStorePacPac + 4, 6}, {kStorePacLifetime, 86400}},
       {{kStorePacUser, Text("alice")},
        {kStorePacInfo, Text("lab server")},
        {kStorePacId, Bytes(kId, kId + 4)},
        {kStorePacPac, Bytes(kPac, kPac + 6)}},
       true,
       {}},
      {"store PAC without a user name",
       {},
       [](ksSuppLinkImp& l, const byte* t, Bytes*) {
         l.StorePac(t, nullptr, "", kId, 4, kPac, 6, 0);
         return true;
       },
       44,
       37,
       45,
       {{kStorePacUser, 0}, {kStorePacInfo, 0}, {kStorePacLifetime, 0}},
       {{kStorePacId, Bytes(kId, kId + 4)}, {kStorePacPac, Bytes(kPac, kPac + 6)}},
       true,
       {}},
      {"find PAC found",
       {Bytes(kPac, kPac + 6), kFindPacAnswer, 0, 0, 1},
       [](ksSuppLinkImp& l, const byte* t, Bytes* out) {
         dcfSecurePrimitiveArray pac(Bytes{0xEE}.data(), 1);
         const bool r = l.FindPac(t, "alice", "lab server", kId, 4, pac);
         out->assign(pac.GetData(), pac.GetData() + pac.GetLength());
         return r;
       },
       44,
       38,
       46,
       {{kFindPacId + 4, 4}},
       {{kFindPacUser, Text("alice")},
        {kFindPacInfo, Text("lab server")},
        {kFindPacId, Bytes(kId, kId + 4)}},
       true,
       Bytes(kPac, kPac + 6)},
      {"find PAC: looked up, none",
       {{}, 0, 0, 0, 1},
       [](ksSuppLinkImp& l, const byte* t, Bytes* out) {
         dcfSecurePrimitiveArray pac(Bytes{0xEE}.data(), 1);
         const bool r = l.FindPac(t, nullptr, "x", kId, 4, pac);
         out->assign(pac.GetData(), pac.GetData() + pac.GetLength());
         return r;
       },
       44,
       38,
       46,
       {{kFindPacUser, 0}},
       {{kFindPacInfo, Text("x")}, {kFindPacId, Bytes(kId, kId + 4)}},
       true,
       {}},
      {"find PAC: a block without the found flag is no answer",
       {Bytes(kPac, kPac + 6), kFindPacAnswer, 0, 0, 0},
       [](ksSuppLinkImp& l, const byte* t, Bytes* out) {
         dcfSecurePrimitiveArray pac(Bytes{0xEE}.data(), 1);
         const bool r = l.FindPac(t, "alice", "x", kId, 4, pac);
         out->assign(pac.GetData(), pac.GetData() + pac.GetLength());
         return r;
       },
       44,
       38,
       46,
       {},
       {},
       false,
       Bytes{0xEE}},
      {"PAC result",
       {},
       [](ksSuppLinkImp& l, const byte* t, Bytes*) {
         l.ReportPacResult(t, 0xB000, "alice", "lab server", kId, 4, kPac, 6);
         return true;
       },
       44,
       39,
       47,
       {{kPacResultOutcome, 0xB000}, {kPacResultId + 4, 4}, {kPacResultPac + 4, 6}},
       {{kPacResultUser, Text("alice")},
        {kPacResultInfo, Text("lab server")},
        {kPacResultId, Bytes(kId, kId + 4)},
        {kPacResultPac, Bytes(kPac, kPac + 6)}},
       true,
       {}},
  };
  const byte target[6] = {2, 0x33, 0x44, 0x55, 0x66, 0x77};
  for (const Case& c : cases) {
    for (const byte* t : {static_cast<const byte*>(nullptr), target}) {
      SCOPED_TRACE(std::string(c.name) + (t != nullptr ? " (pre-authentication)" : ""));
      App app;
      app.answers = c.answers;
      ksSuppLinkSynchronous link;
      link.SetCallback(Callback, &app);
      Bytes out;
      EXPECT_EQ(c.call(link, t, &out), c.result);
      EXPECT_EQ(out, c.out);
      ASSERT_EQ(app.seen.size(), 1u);
      const Seen& s = app.seen[0];
      const uint8_t* r = s.record.data();
      ASSERT_EQ(s.record.size(), c.size);
      EXPECT_EQ(U32(r, 0), c.size);
      EXPECT_EQ(U32(r, 4), t != nullptr ? c.preauthCode : c.code);
      EXPECT_EQ(U32(r, 8), link.GetHandle());
      if (t != nullptr) {
        ASSERT_EQ(s.lent.count(12), 1u);
        EXPECT_EQ(s.lent.at(12), Bytes(target, target + 6));
      } else {
        EXPECT_EQ(U32(r, 12), 0u);
      }
      for (const auto& w : c.words) EXPECT_EQ(U32(r, w.first), w.second) << "at " << w.first;
      for (const auto& l : c.lent) {
        ASSERT_EQ(s.lent.count(l.first), 1u) << "nothing lent at " << l.first;
        EXPECT_EQ(s.lent.at(l.first), l.second) << "at " << l.first;
      }
    }
  }
}

TEST(SubscriberAndPacRecords, WithoutCallbackNothingIsFound) {
  ksSuppLinkSynchronous link;
  dcfSecurePrimitiveArray pac(Bytes{1}.data(), 1), out;
  uint32_t result = 5;
  EXPECT_FALSE(link.FindPac(nullptr, "alice", "x", kId, 4, pac));
  EXPECT_EQ(pac.GetLength(), 1u);  // untouched
  EXPECT_FALSE(link.GetSubscriberValue(nullptr, 18, &out, &result));
  EXPECT_EQ(result, 0u);
}

}  // namespace
