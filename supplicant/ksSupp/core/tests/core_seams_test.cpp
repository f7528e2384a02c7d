// The identity the EAP context reads and the callback-record module's handle rules.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "hs/bytes.h"
#include "kestraneSuppIdentity.h"
#include "ksSuppCallbackRecord.h"

namespace {

TEST(SuppIdentity, ListsPasswordStateAndCryptoIdentities) {
  dcfComPtr<kestraneSuppIdentity> id;
  id.Attach(new kestraneSuppIdentity());
  EXPECT_EQ(id->GetPasswordState(), 0u);
  id->SetPassword(nullptr);
  EXPECT_EQ(id->GetPasswordState(), 1u);
  EXPECT_EQ(id->GetPassword(), nullptr);
  id->SetPassword("");
  EXPECT_EQ(id->GetPasswordState(), 2u);
  EXPECT_STREQ(id->GetPassword(), "");
  struct {
    uint32_t tunnel;
    byte flag;
  } lists[] = {{0, 0}, {21, 0}, {25, 1}, {43, 1}};
  for (const auto& l : lists) {
    ASSERT_NE(id->GetTypeList(l.tunnel), nullptr);
    EXPECT_EQ(id->GetTypeList(l.tunnel)->GetFlag(), l.flag) << l.tunnel;
  }
  EXPECT_EQ(id->GetTypeList(13), nullptr);
  EXPECT_EQ(id->GetTlsIdentity(true), nullptr);
  dcfComPtr<kestraneCryptoIdentity> crypto;
  crypto.Attach(new kestraneCryptoIdentity());
  crypto->SetStatus(0xC000);
  id->SetCryptoIdentity(true, crypto.Get());
  EXPECT_EQ(id->GetCryptoIdentityOption(true), 0xC000u);
  EXPECT_EQ(id->GetCryptoIdentityOption(false), 0u);
  EXPECT_EQ(crypto->GetThumbprint(), nullptr);
  const byte thumb[20] = {1, 2};
  crypto->SetThumbprint(thumb);
  ASSERT_NE(crypto->GetThumbprint(), nullptr);
  EXPECT_EQ(crypto->GetThumbprint()[1], 2);
}

struct Probe {
  uint32_t loanWord = 0;
  const void* seen = nullptr;
  uint32_t seenLength = 0;
  bool registerTwo = false;
};

int Handle(void* user, uint8_t* record) {
  Probe* p = static_cast<Probe*>(user);
  p->loanWord = hs::loadU32le(record + 16);
  p->seen = KSSTK_RECORD_Lookup(p->loanWord, &p->seenLength);
  if (p->registerTwo) {
    // One block becomes the answer; the other is never named and goes with the record.
    void* a = malloc(4);
    memcpy(a, "ans", 4);
    void* b = malloc(8);
    hs::storeU32le(record + 20, KSSTK_RECORD_RegisterAnswer(a, 4));
    KSSTK_RECORD_RegisterAnswer(b, 8);
  }
  return 0;
}

TEST(CallbackRecords, HeaderLoansAndAnswers) {
  int object = 0;
  const uint32_t issuer = ksRecordRegisterObject(&object);
  EXPECT_EQ(ksRecordFindObject(issuer), &object);
  const char text[] = "shown";
  Probe probe;
  probe.registerTwo = true;
  uint32_t outsideWord = 0;
  {
    ksCallbackRecord record(28, 4, issuer);
    hs::ByteReader r(record.Data(), record.Length());
    EXPECT_EQ(r.u32le(), 28u);
    EXPECT_EQ(r.u32le(), 4u);
    EXPECT_EQ(r.u32le(), issuer);
    EXPECT_EQ(r.u32le(), 0u);
    record.Lend(16, text, sizeof text);
    record.Issue(&Handle, &probe);
    EXPECT_EQ(probe.seen, text);
    EXPECT_EQ(probe.seenLength, sizeof text);
    // Outside the callback a loan names nothing.
    EXPECT_EQ(KSSTK_RECORD_Lookup(probe.loanWord, nullptr), nullptr);
    ksRecordAnswer answer = record.TakeAnswer(20);
    ASSERT_TRUE(answer.IsSet());
    EXPECT_STREQ(answer.Text(), "ans");
    EXPECT_FALSE(record.TakeAnswer(20).IsSet());  // taken once
    outsideWord = probe.loanWord;
  }
  // A loan of a finished record names nothing; an object word is no answer.
  EXPECT_EQ(KSSTK_RECORD_Lookup(outsideWord, nullptr), nullptr);
  ksCallbackRecord other(24, 5, issuer);
  other.PutU32(20, issuer);
  EXPECT_FALSE(other.TakeAnswer(20).IsSet());
  ksRecordUnregisterObject(issuer);
  EXPECT_EQ(ksRecordFindObject(issuer), nullptr);
  // Without a function the record is not shown to anyone.
  Probe silent;
  other.Issue(nullptr, &silent);
  EXPECT_EQ(silent.seen, nullptr);
}

}  // namespace
