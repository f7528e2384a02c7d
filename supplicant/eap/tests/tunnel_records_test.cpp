// The readers and writers of the tunnel methods' records: Diameter AVPs, EAP-FAST TLVs at their
// three levels, and the EAP-FAST variant of GTC.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hs/testing/eap/observer.h"
#include "kestraneClientInfo.h"
#include "kestraneEapClientFast.h"
#include "radDiameterParser.h"
#include "radEapFastTlv.h"

using Bytes = std::vector<uint8_t>;

namespace {

TEST(DiameterParser, WalksPaddedAndVendorAvps) {
  // User-Name "bob" (M, padded), MS-CHAP-Error of vendor 311 (V, M), Prompt integer 1 unpadded.
  const Bytes avps = {0, 0, 0, 1,    0x40, 0, 0, 11, 'b', 'o', 'b', 0,  0, 0, 0, 2,  0xC0, 0, 0, 13,
                      0, 0, 1, 0x37, 'E',  0, 0, 0,  0,   0,   0,   76, 0, 0, 0, 12, 0,    0, 0, 1};
  radDiameterParser in(avps.data(), static_cast<uint32_t>(avps.size()));
  ASSERT_TRUE(in.Next());
  EXPECT_EQ(in.GetCode(), 1u);
  EXPECT_EQ(in.GetFlags(), 0x4000000Bu);
  EXPECT_EQ(in.GetVendor(), 0u);
  EXPECT_EQ(Bytes(in.GetData(), in.GetData() + in.GetDataLength()), (Bytes{'b', 'o', 'b'}));
  ASSERT_TRUE(in.Next());
  EXPECT_EQ(in.GetCode(), 2u);
  EXPECT_EQ(in.GetVendor(), 311u);
  EXPECT_EQ(in.GetDataLength(), 1u);
  EXPECT_EQ(in.GetData()[0], 'E');
  ASSERT_TRUE(in.Next());
  uint32_t value = 0;
  EXPECT_TRUE(in.GetInteger(&value));
  EXPECT_EQ(value, 1u);
  EXPECT_TRUE(in.AtEnd());
  EXPECT_FALSE(in.Next());
}

TEST(DiameterParser, RefusesWhatIsNotAWholeAvp) {
  const struct {
    const char* name;
    Bytes avp;
  } cases[] = {
      {"shorter than a header", {0, 0, 0, 1, 0x40, 0, 0}},
      {"length past the end", {0, 0, 0, 1, 0x40, 0, 0, 12, 'a'}},
      {"length below the header", {0, 0, 0, 1, 0x40, 0, 0, 7}},
      {"vendor flag with a length below 12", {0, 0, 0, 1, 0xC0, 0, 0, 11, 0, 0, 1, 0x37}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    radDiameterParser in(c.avp.data(), static_cast<uint32_t>(c.avp.size()));
    EXPECT_FALSE(in.Next());
  }
  const Bytes shortInteger = {0, 0, 0, 76, 0, 0, 0, 10, 0, 1};
  radDiameterParser in(shortInteger.data(), static_cast<uint32_t>(shortInteger.size()));
  ASSERT_TRUE(in.Next());
  EXPECT_FALSE(in.GetInteger(nullptr));
}

TEST(DiameterParserDeathTest, AccessorWithoutCurrentAvpStops) {
  const Bytes none;
  radDiameterParser in(none.data(), 0);
  // The assertion text goes to standard output; the process ends.
  EXPECT_DEATH(in.GetCode(), "");
}

TEST(FastTlvs, SlotsLevelsAndTruncation) {
  // Result (M), a type above 12 (skipped), a PAC with PAC-Key and PAC-Info{A-ID, lifetime},
  // then a truncated TLV.
  const Bytes tlvs = {0x80, 0x03, 0, 2, 0, 1, 0x80, 0x14, 0,  1,    9,    0x00, 0x0B, 0, 24,
                      0,    1,    0, 2, 7, 7, 0,    9,    0,  14,   0,    4,    0,    2, 0xA1,
                      0xD0, 0,    3, 0, 4, 0, 0,    0,    60, 0x00, 0x07, 0,    9,    1};
  radEapFastTlvParser outer;
  EXPECT_FALSE(outer.Parse(tlvs.data(), static_cast<uint32_t>(tlvs.size())));
  uint16_t result = 0;
  ASSERT_TRUE(outer.GetU16(3, &result));
  EXPECT_EQ(result, 1);
  EXPECT_FALSE(outer.Has(7));  // the truncated one
  EXPECT_TRUE(outer.HasUnknownMandatory());
  outer.MarkUnderstood(3);
  EXPECT_FALSE(outer.HasUnknownMandatory());  // type 20 has no slot
  radEapFastTlvParser pac, info;
  ASSERT_TRUE(pac.ParseValue(outer, 11));
  EXPECT_EQ(pac.Value(1).length, 2u);
  ASSERT_TRUE(info.ParseValue(pac, 9));
  EXPECT_EQ(Bytes(info.Value(4).data, info.Value(4).data + 2), (Bytes{0xA1, 0xD0}));
  uint32_t lifetime = 0;
  ASSERT_TRUE(info.GetU32(3, &lifetime));
  EXPECT_EQ(lifetime, 60u);
  EXPECT_FALSE(info.GetU16(5, nullptr));
}

TEST(FastTlvs, WriterNestsThreeLevels) {
  radEapFastTlvFormatter out;
  out.Begin(0x800B);
  const byte key[2] = {7, 7};
  out.Begin(0x0001);
  out.Append(key, 2);
  out.End();
  out.Begin(0x0009);
  out.Begin(0x0004);
  out.Append(key, 1);
  out.End();
  out.End();
  out.End();
  out.AddU16(0x800A, 2);
  EXPECT_EQ(Bytes(out.GetData(), out.GetData() + out.GetLength()),
            (Bytes{0x80, 0x0B, 0, 15, 0, 1, 0,    2,    7, 7, 0, 9, 0,
                   5,    0,    4, 0,  1, 7, 0x80, 0x0A, 0, 2, 0, 2}));
}

struct GtcPeer {
  hs::testing::eap::TestObserver observer;
  dcfComPtr<kestraneSuppIdentity> identity;
  dcfComPtr<kestraneClientInfo> context;
  GtcPeer() {
    identity.Attach(new kestraneSuppIdentity());
    identity->SetUserName("alice");
    identity->SetPassword("pw");
    context.Attach(new kestraneClientInfo(&observer));
    context->SetIdentity(identity.Get());
    context->LoadCredentials();
  }
};

Bytes gtcRequest(const std::string& text) {
  Bytes p = {1, 5, 0, 0, 6};
  p.insert(p.end(), text.begin(), text.end());
  p[3] = static_cast<uint8_t>(p.size());
  return p;
}

Bytes responseOf(kestraneEapClient& m) {
  Bytes out(256);
  uint32_t n = 0;
  EXPECT_EQ(m.GetResponse(out.data(), 256, &n), 0u);
  out.resize(n);
  return out;
}

TEST(GtcFast, AnswersChallengeAndFailureTexts) {
  {
    GtcPeer p;
    kestraneEapClientGenericTokenCard_FAST gtc(p.context.Get(), 1);
    gtc.Start();
    const Bytes req = gtcRequest("CHALLENGE=Password:");
    ASSERT_EQ(gtc.Process(req.data(), static_cast<uint32_t>(req.size())), 0u);
    const std::string expected = std::string("RESPONSE=alice") + '\0' + "pw";
    Bytes want = {2, 5, 0, static_cast<uint8_t>(5 + expected.size()), 6};
    want.insert(want.end(), expected.begin(), expected.end());
    EXPECT_EQ(responseOf(gtc), want);
    EXPECT_EQ(gtc.GetResult(), 0x1000u);
  }
  {
    GtcPeer p;
    kestraneEapClientGenericTokenCard_FAST gtc(p.context.Get(), 0);
    gtc.Start();
    const Bytes req = gtcRequest("E=691 R=0 V=3 M=no");
    ASSERT_EQ(gtc.Process(req.data(), static_cast<uint32_t>(req.size())), 0u);
    EXPECT_EQ(responseOf(gtc), (Bytes{2, 5, 0, 5, 6}));
    EXPECT_EQ(gtc.GetState(), 4u);
    EXPECT_EQ(gtc.GetResult(), 0x0900A000u);
    EXPECT_EQ(gtc.Process(req.data(), static_cast<uint32_t>(req.size())), 0x0900A000u);
  }
  {
    // Without the saved-password flag the user is asked; a refusal is 0x6000.
    GtcPeer p;
    kestraneEapClientGenericTokenCard_FAST gtc(p.context.Get(), 0);
    gtc.Start();
    const Bytes req = gtcRequest("CHALLENGE=Token:");
    EXPECT_EQ(gtc.Process(req.data(), static_cast<uint32_t>(req.size())), 0x09006000u);
    EXPECT_EQ(p.observer.tokenChallenges, std::vector<std::string>{"Token:"});
  }
}

}  // namespace
