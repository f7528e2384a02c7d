// TKRM fast roaming: first-time keys, request elements and response checks, with every key and
// MIC recomputed from the element layouts on libcrypto.
#include <gtest/gtest.h>

#include <memory>

#include "kestraneSupplicantKeyRSN.h"
#include "kestraneSupplicantKeyWPA.h"
#include "key_fixtures.h"
#include "station_setup.h"

namespace {

const Bytes kAA = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
const Bytes kB = {0x02, 0x11, 0x22, 0x33, 0x44, 0x66};
const Bytes kSPA = {0x02, 0x66, 0x77, 0x88, 0x99, 0xAA};
const Bytes kTimestamp = {1, 2, 3, 4, 5, 6, 7, 8};
constexpr uint32_t kTkrmAkm = 0x0A3D7100;

void Append(Bytes& to, const Bytes& b) {
  to.insert(to.end(), b.begin(), b.end());
}

Bytes Le32(uint32_t v) {
  return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 24)};
}

Bytes Mic8(bool sha1, const Bytes& key16, const Bytes& data) {
  Bytes m = sha1 ? keyauth::HmacSha1(key16, data) : keyauth::HmacMd5(key16, data);
  m.resize(8);
  return m;
}

struct Response {
  explicit Response(uint32_t n) : rn(n) {}
  uint32_t rn;
  uint8_t pairwiseKeyId = 0;
  uint8_t groupKeyId = 1;
  uint64_t rsc = 0x0102030405;
  Bytes encryptedGroupKey;
  int16_t lengthField = -1;  // -1: the encrypted key's length
  bool corruptMic = false;
};

class Tkrm : public ::testing::TestWithParam<bool> {
 public:
  void SetUp() override { Init(GetParam(), keyauth::kRsnCcmp); }

  void Init(bool rsn, uint32_t pairwise) {
    this->rsn = rsn;
    if (!rsn) pairwise = pairwise == keyauth::kRsnCcmp ? keyauth::kWpaCcmp : keyauth::kWpaTkip;
    this->pairwise = pairwise;
    uint32_t group = pairwise;
    ie = rsn ? keyauth::RsnElement(group, pairwise, kTkrmAkm)
             : keyauth::WpaElement(group, pairwise, kTkrmAkm);
    pmk = keyauth::RandomBytes(32);
    obs = RecordingObserver();
    station = keytest::MakeStation(rsn, &obs);
    Associate(kAA, ie);
    station->SetPMK(pmk.data(), 32);
    keyauth::Config c = keytest::AuthConfig(rsn, rsn ? 2 : (pairwise == keyauth::kWpaCcmp ? 2 : 1),
                                            pairwise, group, pmk, ie, kAA, kSPA);
    c.tkrm = true;
    auth = std::make_unique<keyauth::Authenticator>(c);
  }

  void Associate(const Bytes& aa, const Bytes& ownElements) {
    keytest::Associate(*station, aa, ie, ownElements, kSPA);
  }

  bool Feed(const Bytes& f) { return keytest::Feed(*station, f); }

  void FirstTime() {
    ASSERT_TRUE(Feed(auth->Message1()));
    ASSERT_TRUE(auth->CheckMessage2(obs.sent.back())) << auth->Error();
    ASSERT_TRUE(Feed(auth->Message3()));
    ASSERT_TRUE(auth->CheckMessage4(obs.sent.back())) << auth->Error();
  }

  // The element of a response, signed under the PTK of rn at bssid.
  Bytes BuildResponse(const Response& r, const Bytes& bssid) {
    Bytes e = {156, 0, 0x0A, 0x3D, 0x71, 0x00};
    Append(e, Le32(r.rn));
    e.push_back(r.pairwiseKeyId);
    e.push_back(r.groupKeyId);
    for (int i = 0; i < 8; ++i) e.push_back(static_cast<uint8_t>(r.rsc >> (8 * i)));
    uint16_t L = r.lengthField >= 0 ? static_cast<uint16_t>(r.lengthField)
                                    : static_cast<uint16_t>(r.encryptedGroupKey.size());
    e.push_back(static_cast<uint8_t>(L));
    e.push_back(static_cast<uint8_t>(L >> 8));
    Bytes ptk = keyauth::TkrmPtk(auth->Btk(), r.rn, bssid, 64);
    Bytes data = kSPA;
    Append(data, ie);
    data.insert(data.end(), e.begin() + 6, e.begin() + 22);
    Append(data, r.encryptedGroupKey);
    Bytes mic = Mic8(rsn, Bytes(ptk.begin(), ptk.begin() + 16), data);
    if (r.corruptMic) mic[0] ^= 1;
    Append(e, mic);
    Append(e, r.encryptedGroupKey);
    e[1] = static_cast<uint8_t>(e.size() - 2);
    return e;
  }

  Bytes WrapGroupKey(uint32_t rn, const Bytes& bssid, const Bytes& gtk) {
    Bytes ptk = keyauth::TkrmPtk(auth->Btk(), rn, bssid, 64);
    Bytes kek(ptk.begin() + 16, ptk.begin() + 32);
    if (pairwise == keyauth::kRsnCcmp || pairwise == keyauth::kWpaCcmp) {
      return keyauth::AesWrap(kek, gtk);
    }
    Bytes key = Le32(rn);
    Append(key, kek);
    return keyauth::Rc4(key, gtk, 256);
  }

  // Start at kB, then the reassociation: fast hand-off survives the reset.
  void StartRoam() {
    station->TKRM_ProcessStart(kTimestamp.data(), kB.data());
    Associate(kB, ie);
  }

  bool Respond(const Bytes& element) {
    return station->TKRM_ProcessReassocResponse(element.data(),
                                                static_cast<uint32_t>(element.size()));
  }

  bool rsn = true;
  uint32_t pairwise = 0;
  RecordingObserver obs;
  std::unique_ptr<kestraneSupplicantKeyRsnWpaBase> station;
  std::unique_ptr<keyauth::Authenticator> auth;
  Bytes ie, pmk;
};

// Fixed vectors, computed apart from this code and from the test authenticator.
TEST(TkrmVectors, PtkOfARequestNumberAndTheRequestAndResponseMics) {
  Bytes btk(32);
  for (size_t i = 0; i < 32; ++i) btk[i] = static_cast<uint8_t>(i);
  Bytes bssid = HexBytes("021122334466"), spa = HexBytes("026677889aab");
  Bytes ptk(64);
  kestraneSupplicantKeyRsnWpaBase::TKRM_DerivePTK(btk.data(), 2, bssid.data(), ptk.data(), 64);
  EXPECT_EQ(HexBytes("69972a9bc4e101be5df2430ef220eb845635486c3aec268d8475348cc3a3bd1a"
                     "6d8003cb6580050f1ee65309fea918c207dce48a34b8680d85ce81eabf0ab850"),
            ptk);

  Bytes krk(16);
  for (size_t i = 0; i < 16; ++i) krk[i] = static_cast<uint8_t>(0x40 + i);
  Bytes saved = HexBytes("30140100000fac040100000fac0401000a3d71000000");
  dcfPrimitiveArray<byte> savedElement(saved.data(), static_cast<uint32_t>(saved.size()));
  Bytes request = {156, 24, 0x0A, 0x3D, 0x71, 0x00, 1, 2, 3, 4, 5, 6, 7, 8, 2, 0, 0, 0};
  request.resize(26, 0);
  Bytes aie = HexBytes("30140100000fac040100000fac0401000a3d71000c00");
  dcfPrimitiveArray<byte> authenticatorElement(aie.data(), static_cast<uint32_t>(aie.size()));
  Bytes groupKey(24);
  for (size_t i = 0; i < 24; ++i) groupKey[i] = static_cast<uint8_t>(0xA0 + i);
  Bytes response = {156, 52, 0x0A, 0x3D, 0x71, 0x00, 2, 0, 0, 0,  0,
                    1,   5,  4,    3,    2,    1,    0, 0, 0, 24, 0};
  struct Case {
    uint32_t version;
    const char* requestMic;
    const char* responseMic;
  } cases[] = {{1, "82feff195c689691", "3b2143acbc042a1b"},
               {2, "0c040f22aa97258a", "64c76bb05f08110b"}};
  for (const auto& c : cases) {
    kestraneSupplicantKeyRsnWpaBase::TKRM_ComputeRequestMIC(
        c.version, krk.data(), spa.data(), bssid.data(), savedElement, request.data());
    EXPECT_EQ(HexBytes(c.requestMic), Bytes(request.begin() + 18, request.end())) << c.version;
    Bytes e = response;
    Append(e, HexBytes(c.responseMic));
    Append(e, groupKey);
    EXPECT_TRUE(kestraneSupplicantKeyRsnWpaBase::TKRM_CheckResponseMIC(
        c.version, ptk.data(), spa.data(), authenticatorElement, e.data(), 24))
        << c.version;
    e[22] ^= 1;
    EXPECT_FALSE(kestraneSupplicantKeyRsnWpaBase::TKRM_CheckResponseMIC(
        c.version, ptk.data(), spa.data(), authenticatorElement, e.data(), 24))
        << c.version;
  }
}

TEST_P(Tkrm, FirstTimeHandshakeDerivesKrkBtkAndPtk) {
  FirstTime();
  ASSERT_GE(obs.installed.size(), 2u);
  EXPECT_EQ(0u, obs.installed[0].cipher);
  EXPECT_EQ(auth->Krk(), obs.installed[0].key);
  EXPECT_EQ(0xFFFFFFFFu, obs.installed[0].index);
  const Bytes& ptk = auth->Ptk();
  EXPECT_EQ(ptk, Bytes(station->GetPTK().GetData(), station->GetPTK().GetData() + ptk.size()));
  EXPECT_EQ(Bytes(ptk.begin() + 32, ptk.begin() + 48), obs.installed[1].key);
  EXPECT_EQ(TKRM_STATE_COMPLETE, station->GetTkrmState());
  EXPECT_EQ(1u, station->GetTkrmRN());
}

TEST_P(Tkrm, RequestElementsCountUpAndCarryTheSavedElementsMic) {
  FirstTime();
  station->TKRM_ProcessStart(kTimestamp.data(), kB.data());
  station->TKRM_ProcessStart(kTimestamp.data(), kB.data());
  ASSERT_EQ(2u, obs.tkrmRequests.size());
  for (uint32_t i = 0; i < 2; ++i) {
    const auto& [mode, e] = obs.tkrmRequests[i];
    EXPECT_EQ(1u, mode);
    ASSERT_EQ(26u, e.size());
    EXPECT_EQ(Bytes({156, 24, 0x0A, 0x3D, 0x71, 0x00}), Bytes(e.begin(), e.begin() + 6));
    EXPECT_EQ(kTimestamp, Bytes(e.begin() + 6, e.begin() + 14));
    EXPECT_EQ(Le32(2 + i), Bytes(e.begin() + 14, e.begin() + 18));
    Bytes data = kSPA;
    Append(data, kB);
    Append(data, ie);
    Append(data, kTimestamp);
    Append(data, Le32(2 + i));
    EXPECT_EQ(Mic8(rsn, auth->Krk(), data), Bytes(e.begin() + 18, e.end()));
  }
  EXPECT_EQ(TKRM_STATE_FAST_HANDOFF, station->GetTkrmState());
}

TEST_P(Tkrm, FastHandoffInstallsThePtkOfTheRequestNumberAndTheGroupKey) {
  FirstTime();
  StartRoam();
  Bytes gtk = keyauth::RandomBytes(16);
  Response r(2);
  r.encryptedGroupKey = WrapGroupKey(2, kB, gtk);
  obs.installed.clear();
  ASSERT_TRUE(Respond(BuildResponse(r, kB)));
  EXPECT_EQ(std::vector<uint32_t>{0}, obs.tkrmResults);
  ASSERT_EQ(2u, obs.installed.size());
  Bytes ptk = keyauth::TkrmPtk(auth->Btk(), 2, kB, 64);
  EXPECT_EQ(Bytes(ptk.begin() + 32, ptk.begin() + 48), obs.installed[0].key);
  EXPECT_EQ(0xE0000000u, obs.installed[0].index);
  EXPECT_EQ(gtk, obs.installed[1].key);
  EXPECT_EQ(1u | 0x20000000u, obs.installed[1].index);
  EXPECT_EQ(r.rsc, obs.installed[1].rsc);
  EXPECT_EQ(kB, obs.installed[1].bssid);
  EXPECT_EQ(TKRM_STATE_COMPLETE, station->GetTkrmState());
  // The hand-off's success is the result report; the link, not the handler, forces the
  // authentication from it.
  EXPECT_TRUE(obs.linkOnly.empty()) << obs.linkOnly.front();
}

TEST_P(Tkrm, FailedResponses) {
  struct Case {
    const char* name;
    std::function<Bytes(Tkrm&)> element;
    const char* text;
  } cases[] = {
      {"wrong RN",
       [](Tkrm& t) {
         Response r(3);
         r.encryptedGroupKey = t.WrapGroupKey(3, kB, Bytes(16, 1));
         return t.BuildResponse(r, kB);
       },
       "TKRM Reassociation Response contains invalid RN\n"},
      {"bad MIC",
       [](Tkrm& t) {
         Response r(2);
         r.encryptedGroupKey = t.WrapGroupKey(2, kB, Bytes(16, 1));
         r.corruptMic = true;
         return t.BuildResponse(r, kB);
       },
       "TKRM Reassociation Response contains invalid MIC)\n"},
      {"too short",
       [](Tkrm&) {
         return Bytes({156, 8, 0x0A, 0x3D, 0x71, 0x00, 2, 0, 0, 0});
       },
       "TKRM response element too short\n"},
      {"L past the element",
       [](Tkrm& t) {
         Response r(2);
         r.lengthField = 40;
         r.encryptedGroupKey = t.WrapGroupKey(2, kB, Bytes(16, 1));
         return t.BuildResponse(r, kB);
       },
       "TKRM Reassociation Response not long enough for group key\n"},
      {"wrapped key of 20 bytes",
       [](Tkrm& t) {
         Response r(2);
         r.encryptedGroupKey = Bytes(20, 7);
         return t.BuildResponse(r, kB);
       },
       "TKRM_TransformGroupKey: nSize incorrect!\n"},
  };
  for (const auto& c : cases) {
    Init(GetParam(), keyauth::kRsnCcmp);
    FirstTime();
    StartRoam();
    obs.installed.clear();
    LogCapture log(1);
    Bytes element = c.element(*this);
    EXPECT_FALSE(Respond(element)) << c.name;
    EXPECT_TRUE(log.Contains(c.text)) << c.name;
    EXPECT_EQ(std::vector<uint32_t>{1}, obs.tkrmResults) << c.name;
    EXPECT_TRUE(obs.installed.empty()) << c.name;
    EXPECT_EQ(TKRM_STATE_NONE, station->GetTkrmState()) << c.name;
  }
}

TEST_P(Tkrm, ResponseWhileCompleteIsReason6AndMissingElementOnlyWarns) {
  FirstTime();
  Response r(1);
  r.encryptedGroupKey = WrapGroupKey(1, kAA, Bytes(16, 1));
  LogCapture log(2);
  EXPECT_FALSE(Respond(BuildResponse(r, kAA)));
  EXPECT_TRUE(log.Contains("TKRM Reassociation Response not expected\n"));
  EXPECT_EQ(std::vector<uint32_t>{6}, obs.failures);
  EXPECT_TRUE(obs.tkrmResults.empty());

  Init(GetParam(), keyauth::kRsnCcmp);
  FirstTime();
  StartRoam();
  EXPECT_FALSE(Respond({0, 1, 'x'}));
  EXPECT_TRUE(log.Contains("TKRM response element not found\n"));
  EXPECT_TRUE(obs.tkrmResults.empty());
  EXPECT_EQ(TKRM_STATE_NONE, station->GetTkrmState());
}

TEST_P(Tkrm, ChangedAssociationElementFailsTheHandoff) {
  FirstTime();
  station->TKRM_ProcessStart(kTimestamp.data(), kB.data());
  Bytes other = rsn ? keyauth::RsnElement(keyauth::kRsnCcmp, keyauth::kRsnCcmp, kTkrmAkm, 1)
                    : keyauth::WpaElement(keyauth::kWpaCcmp, keyauth::kWpaTkip, kTkrmAkm);
  Associate(kB, other);
  Response r(2);
  r.encryptedGroupKey = WrapGroupKey(2, kB, Bytes(16, 1));
  LogCapture log(1);
  EXPECT_FALSE(Respond(BuildResponse(r, kB)));
  EXPECT_TRUE(log.Contains("TKRM failure due to supplicant IE mismatch\n"));
}

TEST_P(Tkrm, DriverMadeRequestInStateNoneAndNoReinstall) {
  FirstTime();
  // The driver reassociated on its own with a request element carrying RN 2.
  Bytes request = {156, 24, 0x0A, 0x3D, 0x71, 0x00};
  Append(request, kTimestamp);
  Append(request, Le32(2));
  request.resize(26, 0);
  Bytes own = ie;
  Append(own, request);
  Associate(kB, own);
  EXPECT_EQ(TKRM_STATE_NONE, station->GetTkrmState());
  Response r(2);
  r.encryptedGroupKey = WrapGroupKey(2, kB, Bytes(16, 1));
  Bytes element = BuildResponse(r, kB);
  ASSERT_TRUE(Respond(element));
  EXPECT_EQ(std::vector<uint32_t>{0}, obs.tkrmResults);
  // The same answer again would put the key in use back: refused.
  Associate(kB, own);
  size_t installed = obs.installed.size();
  EXPECT_FALSE(Respond(element));
  EXPECT_EQ(installed, obs.installed.size());
  EXPECT_EQ(std::vector<uint32_t>{6}, obs.failures);
  // RN 0 fails even when the request carried RN 0.
  Bytes zero = request;
  std::fill(zero.begin() + 14, zero.begin() + 18, 0);
  Bytes ownZero = ie;
  Append(ownZero, zero);
  Associate(kB, ownZero);
  Response r0(0);
  r0.encryptedGroupKey = WrapGroupKey(0, kB, Bytes(16, 1));
  EXPECT_FALSE(Respond(BuildResponse(r0, kB)));
}

TEST_P(Tkrm, StartInStateNoneAsksForAFirstTimeAssociation) {
  station->TKRM_ProcessStart(kTimestamp.data(), kB.data());
  ASSERT_EQ(1u, obs.tkrmRequests.size());
  EXPECT_EQ(0u, obs.tkrmRequests[0].first);
  EXPECT_TRUE(obs.tkrmRequests[0].second.empty());
}

INSTANTIATE_TEST_SUITE_P(RsnAndWpa, Tkrm, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& i) {
                           return std::string(i.param ? "Rsn" : "Wpa");
                         });

class TkrmRc4 : public Tkrm {
 protected:
  void SetUp() override { Init(false, keyauth::kRsnTkip); }
};

TEST_F(TkrmRc4, EmptyGroupKeyOfExactly30BytesAndAnRc4GroupKey) {
  FirstTime();
  StartRoam();
  Response r(2);
  Bytes element = BuildResponse(r, kB);
  ASSERT_EQ(30u, element.size());
  obs.installed.clear();
  ASSERT_TRUE(Respond(element));
  ASSERT_EQ(2u, obs.installed.size());
  EXPECT_EQ(32u, obs.installed[0].key.size());
  EXPECT_TRUE(obs.installed[1].key.empty());
  // A TKIP group key under RC4 keyed with the request number and the KEK.
  Init(false, keyauth::kRsnTkip);
  FirstTime();
  StartRoam();
  Bytes gtk = keyauth::RandomBytes(32);
  Response r2(2);
  r2.encryptedGroupKey = WrapGroupKey(2, kB, gtk);
  obs.installed.clear();
  ASSERT_TRUE(Respond(BuildResponse(r2, kB)));
  ASSERT_EQ(2u, obs.installed.size());
  EXPECT_EQ(gtk, obs.installed[1].key);
}

}  // namespace
