// 802.11 information elements: one member object per kind of element, each recording whether
// an element of its kind occurred ("present") and whether it decoded ("valid").
#pragma once

#include <cstdint>

#include "dcf/dcfAssert.h"
#include "dcf/dcfPrimitiveArray.h"
#include "dcf/dcfTypes.h"

// A cipher or AKM suite: the OUI in the upper 24 bits, the suite type in the low 8 bits.
typedef uint32_t SuiteSelector;

struct ks80211Defs {
  enum : uint8_t {
    IE_SSID = 0,
    IE_SUPPORTED_RATES = 1,
    IE_DS_PARAMETER_SET = 3,
    IE_RSN = 48,
    IE_TKRM = 156,
    IE_VENDOR = 221
  };
};

struct ksRSNDefs : ks80211Defs {
  static constexpr SuiteSelector RSN_SUITE_NONE = 0x000FAC00;
  static constexpr SuiteSelector RSN_AKM_8021X = 0x000FAC01;
  static constexpr SuiteSelector RSN_CIPHER_TKIP = 0x000FAC02;
  static constexpr SuiteSelector RSN_CIPHER_CCMP = 0x000FAC04;
  static constexpr SuiteSelector RSN_KDE_GTK = 0x000FAC01;
  static constexpr SuiteSelector RSN_KDE_PMKID = 0x000FAC04;
};

struct ksWPADefs {
  static constexpr SuiteSelector WPA_SUITE_NONE = 0x0050F200;
  static constexpr SuiteSelector WPA_ELEMENT_TYPE = 0x0050F201;
  static constexpr SuiteSelector WPA_AKM_8021X = 0x0050F201;
  static constexpr SuiteSelector WPA_CIPHER_TKIP = 0x0050F202;
  static constexpr SuiteSelector WPA_CIPHER_CCMP = 0x0050F204;
};

struct ksPQXDefs {
  static constexpr SuiteSelector TKRM_ELEMENT_TYPE = 0x0A3D7100;
  static constexpr SuiteSelector TKRM_AKM = 0x0A3D7100;
};

struct ksSKEVDefs {
  static constexpr SuiteSelector SKEV_OUI = 0x0697E300;
  enum : uint8_t {
    SKEV_TYPE_ADVERTISEMENT = 1,
    SKEV_TYPE_2 = 2,
    SKEV_TYPE_MKCID = 3,
    SKEV_TYPE_4 = 4,
    SKEV_TYPE_UPDATE = 5,
    SKEV_TYPE_REINSTANTIATION_REQUEST = 6,
    SKEV_TYPE_REINSTANTIATION_RESPONSE = 7,
    SKEV_TYPE_REKEY_REQUEST = 8,
    SKEV_TYPE_REKEY_RESPONSE = 9,
    SKEV_TYPE_PRIOR_PMKSA = 10,
    SKEV_TYPE_CONTINUATION = 11
  };
  static constexpr SuiteSelector UMO_AP_DETAILS_SELECTOR = 0x0E52A4FA;

  // Fixed bodies: only their minimum sizes are checked; readers take fields in place.
  struct SKEV_ADVERTISEMENT {
    enum { kMinBody = 6 };
  };
  struct SKEV_UPDATE {
    enum { kMinBody = 24, kValueOffset = 22 };  // big-endian 32-bit value at data[22..25]
  };
  struct SKEV_PRIOR_PMKSA {
    enum { kMinBody = 23 };
  };
  struct UMO_AP_DETAILS {
    enum { kMinBody = 13, kMobilityGroupOffset = 7, kMobilityGroupSize = 8 };
  };
  struct SKEV_REINSTANTIATION_REQUEST {};
  struct SKEV_REINSTANTIATION_RESPONSE {};
  struct SKEV_REKEY_REQUEST {};
  struct SKEV_REKEY_RESPONSE {};
};

class ksIE_Base : public ksRSNDefs, public ksWPADefs, public ksPQXDefs, public ksSKEVDefs {
 public:
  ksIE_Base() : m_bPresent(0), m_bValid(0) {}
  virtual ~ksIE_Base() {}
  ksIE_Base(const ksIE_Base&) = delete;
  ksIE_Base& operator=(const ksIE_Base&) = delete;

  // Decodes the whole element (header included); answers whether it is valid.
  virtual bool Parse(const byte* data, uint32_t size) = 0;

  // Stores one whole element (size must be data[1] + 2) and answers its valid flag.
  bool Set(const byte* data, uint32_t size);
  // Adds bytes to the raw element without decoding again.
  void Append(const byte* data, uint32_t size) { m_oRaw.Append(data, size); }

  bool IsPresent() const { return m_bPresent != 0; }
  bool IsValid() const { return m_bValid != 0; }
  const byte* GetData() const { return m_oRaw.GetData(); }
  uint32_t GetSize() const { return m_oRaw.GetLength(); }
  const dcfPrimitiveArrayBase<byte>& GetRaw() const { return m_oRaw; }
  // The raw bytes when valid, else null.
  const byte* GetValidData() const { return m_bValid ? m_oRaw.GetData() : nullptr; }

 protected:
  // Zeroing: key data elements carry group keys.
  dcfSecurePrimitiveArray m_oRaw;
  uint8_t m_bPresent;
  uint8_t m_bValid;
};

class ksIE_RSNorWPA : public ksIE_Base {
 public:
  uint16_t GetVersion() const { return m_nVersion; }
  SuiteSelector GetGroupSuite() const { return m_nGroupSuite; }
  const dcfPrimitiveArray<SuiteSelector>& GetPairwiseSuites() const { return m_oPairwise; }
  const dcfPrimitiveArray<SuiteSelector>& GetAKMSuites() const { return m_oAKM; }
  uint16_t GetCapabilities() const { return m_nCapabilities; }

 protected:
  struct Defaults {
    SuiteSelector group;
    SuiteSelector pairwise;
    SuiteSelector akm;
  };
  // Decodes the suites from offset `start` (after the version) to the end of the element.
  // When wantPMKIDs, the PMKID list follows the capabilities.
  bool ParseBody(const byte* data, uint32_t size, uint32_t start, const Defaults& d,
                 dcfPrimitiveArray<byte>* pmkids);

  uint16_t m_nVersion = 0;
  SuiteSelector m_nGroupSuite = 0;
  dcfPrimitiveArray<SuiteSelector> m_oPairwise;
  dcfPrimitiveArray<SuiteSelector> m_oAKM;
  uint16_t m_nCapabilities = 0;
};

class ksIE_RSN : public ksIE_RSNorWPA {
 public:
  bool Parse(const byte* data, uint32_t size) override;
  // 16 bytes per PMKID.
  const dcfPrimitiveArray<byte>& GetPMKIDList() const { return m_oPMKIDs; }

 private:
  dcfPrimitiveArray<byte> m_oPMKIDs;
};

class ksIE_WPA : public ksIE_RSNorWPA {
 public:
  bool Parse(const byte* data, uint32_t size) override;
};

// The GTK key-data encapsulation.
class ksIE_GTK : public ksIE_Base {
 public:
  bool Parse(const byte* data, uint32_t size) override;
  uint8_t GetKeyId() const { return m_nKeyIdByte & 0x03; }
  bool IsTx() const { return (m_nKeyIdByte & 0x04) != 0; }
  const byte* GetGTK() const { return GetData() + 8; }
  uint32_t GetGTKLength() const { return IsValid() ? GetSize() - 8 : 0; }

 private:
  uint8_t m_nKeyIdByte = 0;
};

// The PMKID key-data encapsulation.
class ksIE_PMKID : public ksIE_Base {
 public:
  bool Parse(const byte* data, uint32_t size) override;
  const byte* GetPMKID() const { return m_abPMKID; }

 private:
  byte m_abPMKID[16] = {};
};

// H header bytes (2 standard, 6 vendor), then a body of MIN to MAX bytes.
template <unsigned H, unsigned MIN, unsigned MAX>
class ksIE_Blob : public ksIE_Base {
 public:
  bool Parse(const byte* data, uint32_t size) override {
    m_oBody.Clear();
    if (size < H + MIN || size > H + MAX) return false;
    m_oBody.Assign(data + H, size - H);
    return true;
  }
  const dcfPrimitiveArray<byte>& GetBody() const { return m_oBody; }

 private:
  dcfPrimitiveArray<byte> m_oBody;
};

// A vendor element whose body is the fixed structure X, read in place.
template <class X>
class ksIE_Struct : public ksIE_Base {
 public:
  bool Parse(const byte*, uint32_t size) override { return size >= 6u + X::kMinBody; }
};

// A vendor element whose body may go on in continuation elements.
template <class X>
class ksIE_SkevExtensible : public ksIE_Base {
 public:
  bool Parse(const byte*, uint32_t) override { return true; }
};

class ks80211InformationElementParserBase : public ksRSNDefs,
                                            public ksWPADefs,
                                            public ksPQXDefs,
                                            public ksSKEVDefs {
 public:
  virtual ~ks80211InformationElementParserBase() {}
  virtual void ParseElement(const byte*, uint32_t) {}
};

class ks80211InformationElementParser : public ks80211InformationElementParserBase {
 public:
  ks80211InformationElementParser() {}
  ks80211InformationElementParser(const byte* data, uint32_t length);
  ks80211InformationElementParser(const ks80211InformationElementParser&) = delete;
  ks80211InformationElementParser& operator=(const ks80211InformationElementParser&) = delete;

  // Files every whole element; answers the left-over bytes, or null when the list was used up.
  const byte* ParseList(const byte* data, uint32_t length);
  void ParseElement(const byte* data, uint32_t size) override;

  const ksIE_RSN& GetRSN() const { return m_oRSN; }
  const ksIE_WPA& GetWPA() const { return m_oWPA; }
  const ksIE_PMKID& GetPMKID() const { return m_oPMKID; }
  const ksIE_GTK& GetGTK() const { return m_oGTK; }
  const ksIE_Blob<6u, 0u, 255u>& GetTKRM() const { return m_oTKRM; }
  const ksIE_Blob<6u, 1u, 255u>& GetSkevMKCID() const { return m_oSkevMKCID; }
  const ksIE_Struct<SKEV_UPDATE>& GetSkevUpdate() const { return m_oSkevUpdate; }
  const ksIE_Struct<UMO_AP_DETAILS>& GetUmoApDetails() const { return m_oUmoApDetails; }

  // Members without a use elsewhere, reachable for checks of the routing.
  const ksIE_Base& GetSSIDMember() const { return m_oSSID; }
  const ksIE_Base& GetSecondRSNMember() const { return m_oSecondRSN; }
  const ksIE_Base& GetReinstantiationRequestMember() const { return m_oReinstRequest; }
  const ksIE_Base& GetSkevAdvertisementMember() const { return m_oSkevAdvertisement; }

 private:
  ksIE_Base* RouteVendor(SuiteSelector selector, bool& extensible, bool& continuation);

  ksIE_Blob<2u, 0u, 32u> m_oSSID;
  ksIE_Blob<2u, 0u, 255u> m_oSupportedRates;
  ksIE_Blob<2u, 1u, 255u> m_oDSParameterSet;
  ksIE_RSN m_oRSN;
  ksIE_RSN m_oSecondRSN;
  ksIE_WPA m_oWPA;
  ksIE_PMKID m_oPMKID;
  ksIE_GTK m_oGTK;
  ksIE_Blob<6u, 0u, 255u> m_oTKRM;
  ksIE_Struct<SKEV_ADVERTISEMENT> m_oSkevAdvertisement;
  ksIE_Blob<6u, 1u, 255u> m_oSkevType2;
  ksIE_Blob<6u, 1u, 255u> m_oSkevMKCID;
  ksIE_Blob<6u, 16u, 255u> m_oSkevType4;
  ksIE_Struct<SKEV_UPDATE> m_oSkevUpdate;
  ksIE_SkevExtensible<SKEV_REINSTANTIATION_REQUEST> m_oReinstRequest;
  ksIE_SkevExtensible<SKEV_REINSTANTIATION_RESPONSE> m_oReinstResponse;
  ksIE_SkevExtensible<SKEV_REKEY_REQUEST> m_oRekeyRequest;
  ksIE_SkevExtensible<SKEV_REKEY_RESPONSE> m_oRekeyResponse;
  ksIE_Struct<SKEV_PRIOR_PMKSA> m_oSkevPriorPMKSA;
  ksIE_Struct<UMO_AP_DETAILS> m_oUmoApDetails;
  ksIE_Base* m_pLastExtensible = nullptr;
  uint8_t m_bContinuationAllowed = 0;
};

// The place the assertion names, fixed so that reports from every build read alike.
constexpr int kIESetAssertLine = 57;

inline bool ksIE_Base::Set(const byte* p, uint32_t nSize) {
  if (!(nSize == static_cast<uint32_t>(p[1] + 2))) {
    dcfAssertionFailed(dcfAssertPlain, "inc/ks80211InformationElement", kIESetAssertLine,
                       "nSize == (p[1] + 2)");
  }
  m_bPresent = 1;
  m_oRaw.Assign(p, nSize);
  m_bValid = Parse(m_oRaw.GetData(), m_oRaw.GetLength()) ? 1 : 0;
  return m_bValid != 0;
}
