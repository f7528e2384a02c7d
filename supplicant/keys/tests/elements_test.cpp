// The element parser: routing, validity and the SKEV continuation chain.
#include <gtest/gtest.h>
#include <unistd.h>

#include "key_fixtures.h"
#include "ks80211InformationElement.h"

namespace {

Bytes Vendor(uint32_t selector, size_t bodyLength, uint8_t fill = 0x11) {
  Bytes e = {221,
             static_cast<uint8_t>(4 + bodyLength),
             static_cast<uint8_t>(selector >> 24),
             static_cast<uint8_t>(selector >> 16),
             static_cast<uint8_t>(selector >> 8),
             static_cast<uint8_t>(selector)};
  e.insert(e.end(), bodyLength, fill);
  return e;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

enum Member {
  kRSN,
  kSecondRSN,
  kWPA,
  kGTK,
  kPMKID,
  kTKRM,
  kSSID,
  kMKCID,
  kUpdate,
  kDetails,
  kAdvertisement
};

const ksIE_Base& Get(const ks80211InformationElementParser& p, Member m) {
  switch (m) {
    case kRSN:
      return p.GetRSN();
    case kSecondRSN:
      return p.GetSecondRSNMember();
    case kWPA:
      return p.GetWPA();
    case kGTK:
      return p.GetGTK();
    case kPMKID:
      return p.GetPMKID();
    case kTKRM:
      return p.GetTKRM();
    case kSSID:
      return p.GetSSIDMember();
    case kMKCID:
      return p.GetSkevMKCID();
    case kUpdate:
      return p.GetSkevUpdate();
    case kDetails:
      return p.GetUmoApDetails();
    case kAdvertisement:
      return p.GetSkevAdvertisementMember();
  }
  return p.GetRSN();
}

struct PresenceCase {
  const char* name;
  Bytes list;
  Member member;
  bool present;
  bool valid;
};

TEST(Elements, PresenceAndValidityTable) {
  Bytes rsn = keyauth::RsnElement(0x000FAC04, 0x000FAC04, 0x000FAC01);
  Bytes rsnTwoPmkidsShort = rsn;
  rsnTwoPmkidsShort.insert(rsnTwoPmkidsShort.end(), {2, 0});
  rsnTwoPmkidsShort.insert(rsnTwoPmkidsShort.end(), 20, 0xAB);
  rsnTwoPmkidsShort[1] = static_cast<uint8_t>(rsnTwoPmkidsShort.size() - 2);
  Bytes ssid33 = {0, 33};
  ssid33.insert(ssid33.end(), 33, 'x');
  Bytes tkrm = {156, 4, 0x0A, 0x3D, 0x71, 0x00};
  Bytes tkrmOtherType = {156, 4, 0x0A, 0x3D, 0x71, 0x01};
  PresenceCase cases[] = {
      {"empty list", {}, kRSN, false, false},
      {"one byte", {48}, kRSN, false, false},
      {"minimal RSN", {48, 2, 1, 0}, kRSN, true, true},
      {"RSN announcing 2 PMKIDs with 20 bytes", rsnTwoPmkidsShort, kRSN, true, false},
      {"RSN with group cut short", {48, 4, 1, 0, 0, 0x0F}, kRSN, true, false},
      {"second RSN", Cat({rsn, {48, 2, 1, 0}}), kSecondRSN, true, true},
      {"WPA type 1", keyauth::WpaElement(0x0050F202, 0x0050F202, 0x0050F201), kWPA, true, true},
      {"WPA OUI type 2 ignored", Vendor(0x0050F202, 4), kWPA, false, false},
      {"vendor element of 5 bytes ignored", {221, 3, 0x00, 0x0F, 0xAC}, kGTK, false, false},
      {"GTK of 8 bytes valid", Vendor(0x000FAC01, 2), kGTK, true, true},
      {"GTK of 7 bytes not valid", Vendor(0x000FAC01, 1), kGTK, true, false},
      {"PMKID of 21 bytes not valid", Vendor(0x000FAC04, 15), kPMKID, true, false},
      {"PMKID of 22 bytes valid", Vendor(0x000FAC04, 16), kPMKID, true, true},
      {"SSID of 33 bytes not valid", ssid33, kSSID, true, false},
      {"TKRM element", tkrm, kTKRM, true, true},
      {"TKRM other type ignored", tkrmOtherType, kTKRM, false, false},
      {"SKEV MKCID empty body", Vendor(0x0697E303, 0), kMKCID, true, false},
      {"SKEV MKCID 1 byte", Vendor(0x0697E303, 1), kMKCID, true, true},
      {"SKEV update 29 bytes", Vendor(0x0697E305, 23), kUpdate, true, false},
      {"SKEV update 30 bytes", Vendor(0x0697E305, 24), kUpdate, true, true},
      {"AP details 18 bytes", Vendor(0x0E52A4FA, 12), kDetails, true, false},
      {"AP details 19 bytes", Vendor(0x0E52A4FA, 13), kDetails, true, true},
      {"SKEV advertisement 12 bytes", Vendor(0x0697E301, 6), kAdvertisement, true, true},
      {"SKEV type 12 ignored", Vendor(0x0697E30C, 30), kUpdate, false, false},
      {"SKEV type 0 ignored", Vendor(0x0697E300, 30), kUpdate, false, false},
  };
  for (const auto& c : cases) {
    ks80211InformationElementParser p(c.list.data(), static_cast<uint32_t>(c.list.size()));
    EXPECT_EQ(c.present, Get(p, c.member).IsPresent()) << c.name;
    EXPECT_EQ(c.valid, Get(p, c.member).IsValid()) << c.name;
  }
}

TEST(Elements, RsnDefaultsAndEmptyLists) {
  Bytes minimal = {48, 2, 1, 0};
  ks80211InformationElementParser p(minimal.data(), 4);
  const ksIE_RSN& rsn = p.GetRSN();
  EXPECT_EQ(1, rsn.GetVersion());
  EXPECT_EQ(0x000FAC04u, rsn.GetGroupSuite());
  ASSERT_EQ(1u, rsn.GetPairwiseSuites().GetLength());
  EXPECT_EQ(0x000FAC04u, rsn.GetPairwiseSuites()[0]);
  ASSERT_EQ(1u, rsn.GetAKMSuites().GetLength());
  EXPECT_EQ(0x000FAC01u, rsn.GetAKMSuites()[0]);
  EXPECT_EQ(0, rsn.GetCapabilities());
  EXPECT_EQ(0u, rsn.GetPMKIDList().GetLength());

  Bytes zeroPairwise = {48, 8, 1, 0, 0x00, 0x0F, 0xAC, 0x02, 0, 0};
  ks80211InformationElementParser q(zeroPairwise.data(), 10);
  EXPECT_TRUE(q.GetRSN().IsValid());
  EXPECT_EQ(0u, q.GetRSN().GetPairwiseSuites().GetLength());
  EXPECT_EQ(0x000FAC02u, q.GetRSN().GetGroupSuite());
  EXPECT_EQ(1u, q.GetRSN().GetAKMSuites().GetLength());
}

TEST(Elements, RsnPmkidListAndLaterWpaReplacesEarlier) {
  Bytes rsn = keyauth::RsnElement(0x000FAC02, 0x000FAC04, 0x000FAC01, 0x000C);
  rsn.insert(rsn.end(), {1, 0});
  Bytes pmkid = keyauth::RandomBytes(16);
  rsn.insert(rsn.end(), pmkid.begin(), pmkid.end());
  rsn[1] = static_cast<uint8_t>(rsn.size() - 2);
  Bytes wpa1 = keyauth::WpaElement(0x0050F202, 0x0050F202, 0x0050F201);
  Bytes wpa2 = keyauth::WpaElement(0x0050F204, 0x0050F204, 0x0050F202);
  Bytes list = Cat({rsn, wpa1, wpa2});
  ks80211InformationElementParser p(list.data(), static_cast<uint32_t>(list.size()));
  EXPECT_EQ(0x000Cu, p.GetRSN().GetCapabilities());
  EXPECT_EQ(0x000FAC02u, p.GetRSN().GetGroupSuite());
  EXPECT_EQ(pmkid,
            Bytes(p.GetRSN().GetPMKIDList().GetData(), p.GetRSN().GetPMKIDList().GetData() + 16));
  ASSERT_EQ(1u, p.GetWPA().GetPairwiseSuites().GetLength());
  EXPECT_EQ(0x0050F204u, p.GetWPA().GetPairwiseSuites()[0]);
  EXPECT_EQ(0x0050F202u, p.GetWPA().GetAKMSuites()[0]);
  EXPECT_EQ(wpa2, Bytes(p.GetWPA().GetData(), p.GetWPA().GetData() + p.GetWPA().GetSize()));
}

TEST(Elements, TruncatedTailKeepsEarlierElementsAndThirdRsnIsIgnored) {
  Bytes list = Cat({{48, 2, 1, 0}, {48, 2, 2, 0}, {48, 2, 3, 0}, {0, 10, 'a'}});
  ks80211InformationElementParser p;
  const byte* tail = p.ParseList(list.data(), static_cast<uint32_t>(list.size()));
  ASSERT_NE(nullptr, tail);
  EXPECT_EQ(list.data() + 12, tail);
  EXPECT_EQ(1, p.GetRSN().GetVersion());
  EXPECT_TRUE(p.GetSecondRSNMember().IsPresent());
  EXPECT_FALSE(p.GetSSIDMember().IsPresent());
  EXPECT_EQ(nullptr, p.ParseList(list.data(), 12));
}

TEST(Elements, GtkAndPmkidFields) {
  Bytes gtk = Vendor(0x000FAC01, 2 + 16, 0x33);
  gtk[6] = 0x06;  // key id 2, transmit
  Bytes list = Cat({gtk, Vendor(0x000FAC04, 16, 0x44)});
  ks80211InformationElementParser p(list.data(), static_cast<uint32_t>(list.size()));
  EXPECT_EQ(2, p.GetGTK().GetKeyId());
  EXPECT_TRUE(p.GetGTK().IsTx());
  EXPECT_EQ(16u, p.GetGTK().GetGTKLength());
  EXPECT_EQ(Bytes(16, 0x44), Bytes(p.GetPMKID().GetPMKID(), p.GetPMKID().GetPMKID() + 16));
}

TEST(Elements, ContinuationsExtendOnlyTheDirectlyPrecedingExtensible) {
  Bytes request = Vendor(0x0697E306, 3, 0xA1);
  Bytes c1 = Vendor(0x0697E30B, 2, 0xB2);
  Bytes c2 = Vendor(0x0697E30B, 1, 0xC3);
  struct Case {
    const char* name;
    Bytes list;
    Bytes expected;
  } cases[] = {
      {"two continuations", Cat({request, c1, c2}), Cat({request, {0xB2, 0xB2}, {0xC3}})},
      {"continuation after SSID", Cat({request, {0, 1, 'x'}, c1}), request},
      {"continuation first", Cat({c1, request}), request},
  };
  for (const auto& c : cases) {
    ks80211InformationElementParser p(c.list.data(), static_cast<uint32_t>(c.list.size()));
    const ksIE_Base& m = p.GetReinstantiationRequestMember();
    EXPECT_TRUE(m.IsValid()) << c.name;
    EXPECT_EQ(c.expected, Bytes(m.GetData(), m.GetData() + m.GetSize())) << c.name;
  }
}

// Set's caller must hand over exactly one whole element; the report names the header's line.
void SetWithOneByteShort() {
  dup2(2, 1);
  ksIE_Blob<2u, 0u, 255u> probe;
  const byte element[] = {0, 3, 'a', 'b', 'c'};
  probe.Set(element, 4);
}

TEST(ElementsDeathTest, SetWithASizeOtherThanTheElementsStops) {
  EXPECT_DEATH(SetWithOneByteShort(),
               "ASSERTION FAILED at inc/ks80211InformationElement:57:\nnSize == \\(p\\[1\\] "
               "\\+ 2\\)");
}

}  // namespace
