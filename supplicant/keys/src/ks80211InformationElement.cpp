#include "ks80211InformationElement.h"

#include "hs/bytes.h"

namespace {

// A count and count suites, appended to the list; false when cut short.
bool ReadSuiteList(hs::ByteReader& r, dcfPrimitiveArray<SuiteSelector>& list,
                   SuiteSelector fallback) {
  if (r.remaining() == 0) {
    list.Add(fallback);
    return true;
  }
  if (r.remaining() < 2) return false;
  uint16_t count = r.u16le();
  if (r.remaining() / 4 < count) return false;
  for (uint16_t i = 0; i < count; ++i) list.Add(r.u32be());
  return r.ok();
}

}  // namespace

bool ksIE_RSNorWPA::ParseBody(const byte* data, uint32_t size, uint32_t start, const Defaults& d,
                              dcfPrimitiveArray<byte>* pmkids) {
  // Every decoding starts from empty lists: a later element replaces an earlier one.
  m_oPairwise.Clear();
  m_oAKM.Clear();
  m_nGroupSuite = d.group;
  m_nCapabilities = 0;
  if (pmkids != nullptr) pmkids->Clear();

  hs::ByteReader r(data, size);
  if (!r.seek(start)) return false;
  if (r.remaining() == 0) {
    m_oPairwise.Add(d.pairwise);
    m_oAKM.Add(d.akm);
    return true;
  }
  if (r.remaining() < 4) return false;
  m_nGroupSuite = r.u32be();
  if (!ReadSuiteList(r, m_oPairwise, d.pairwise)) return false;
  if (!ReadSuiteList(r, m_oAKM, d.akm)) return false;
  if (r.remaining() == 0) return true;
  if (r.remaining() < 2) return false;
  m_nCapabilities = r.u16le();
  if (pmkids == nullptr || r.remaining() == 0) return true;
  if (r.remaining() < 2) return false;
  uint16_t count = r.u16le();
  if (r.remaining() / 16 < count) return false;
  pmkids->Assign(r.current(), static_cast<uint32_t>(count) * 16u);
  return true;
}

bool ksIE_RSN::Parse(const byte* data, uint32_t size) {
  hs::ByteReader r(data, size);
  m_oPairwise.Clear();
  m_oAKM.Clear();
  m_oPMKIDs.Clear();
  if (size < 4 || r.u8At(0) != IE_RSN || size < static_cast<uint32_t>(r.u8At(1)) + 2u) {
    return false;
  }
  m_nVersion = r.u16leAt(2);
  return ParseBody(data, size, 4, {RSN_CIPHER_CCMP, RSN_CIPHER_CCMP, RSN_AKM_8021X}, &m_oPMKIDs);
}

bool ksIE_WPA::Parse(const byte* data, uint32_t size) {
  hs::ByteReader r(data, size);
  m_oPairwise.Clear();
  m_oAKM.Clear();
  if (size < 8 || r.u8At(0) != IE_VENDOR || size < static_cast<uint32_t>(r.u8At(1)) + 2u) {
    return false;
  }
  r.seek(2);
  if (r.u32be() != WPA_ELEMENT_TYPE) return false;
  m_nVersion = r.u16le();
  return ParseBody(data, size, 8, {WPA_CIPHER_TKIP, WPA_CIPHER_TKIP, WPA_AKM_8021X}, nullptr);
}

bool ksIE_GTK::Parse(const byte* data, uint32_t size) {
  hs::ByteReader r(data, size);
  m_nKeyIdByte = 0;
  if (size < 8) return false;
  m_nKeyIdByte = r.u8At(6);
  return true;
}

bool ksIE_PMKID::Parse(const byte* data, uint32_t size) {
  hs::ByteReader r(data, size);
  if (size < 22) return false;
  r.seek(6);
  return r.bytes(m_abPMKID, sizeof(m_abPMKID));
}

ks80211InformationElementParser::ks80211InformationElementParser(const byte* data,
                                                                 uint32_t length) {
  if (length != 0) ParseList(data, length);
}

const byte* ks80211InformationElementParser::ParseList(const byte* data, uint32_t length) {
  hs::ByteReader r(data, length);
  while (r.remaining() > 1) {
    uint32_t size = static_cast<uint32_t>(r.u8At(r.pos() + 1)) + 2u;
    if (size > r.remaining()) break;
    const byte* element = r.current();
    r.skip(size);
    ParseElement(element, size);
  }
  return r.remaining() == 0 ? nullptr : r.current();
}

ksIE_Base* ks80211InformationElementParser::RouteVendor(SuiteSelector selector, bool& extensible,
                                                        bool& continuation) {
  extensible = false;
  continuation = false;
  switch (selector) {
    case WPA_ELEMENT_TYPE:
      return &m_oWPA;
    case RSN_KDE_GTK:
      return &m_oGTK;
    case RSN_KDE_PMKID:
      return &m_oPMKID;
    case UMO_AP_DETAILS_SELECTOR:
      return &m_oUmoApDetails;
    default:
      break;
  }
  if ((selector & 0xFFFFFF00u) != SKEV_OUI) return nullptr;
  switch (selector & 0xFF) {
    case SKEV_TYPE_ADVERTISEMENT:
      return &m_oSkevAdvertisement;
    case SKEV_TYPE_2:
      return &m_oSkevType2;
    case SKEV_TYPE_MKCID:
      return &m_oSkevMKCID;
    case SKEV_TYPE_4:
      return &m_oSkevType4;
    case SKEV_TYPE_UPDATE:
      return &m_oSkevUpdate;
    case SKEV_TYPE_PRIOR_PMKSA:
      return &m_oSkevPriorPMKSA;
    case SKEV_TYPE_REINSTANTIATION_REQUEST:
      extensible = true;
      return &m_oReinstRequest;
    case SKEV_TYPE_REINSTANTIATION_RESPONSE:
      extensible = true;
      return &m_oReinstResponse;
    case SKEV_TYPE_REKEY_REQUEST:
      extensible = true;
      return &m_oRekeyRequest;
    case SKEV_TYPE_REKEY_RESPONSE:
      extensible = true;
      return &m_oRekeyResponse;
    case SKEV_TYPE_CONTINUATION:
      continuation = true;
      return nullptr;
    default:
      return nullptr;
  }
}

void ks80211InformationElementParser::ParseElement(const byte* data, uint32_t size) {
  // A continuation counts only right after an extensible element or another continuation.
  if (!m_bContinuationAllowed) m_pLastExtensible = nullptr;
  m_bContinuationAllowed = 0;

  hs::ByteReader r(data, size);
  ksIE_Base* member = nullptr;
  switch (r.u8At(0)) {
    case IE_SSID:
      member = &m_oSSID;
      break;
    case IE_SUPPORTED_RATES:
      member = &m_oSupportedRates;
      break;
    case IE_DS_PARAMETER_SET:
      member = &m_oDSParameterSet;
      break;
    case IE_RSN:
      if (!m_oRSN.IsPresent()) {
        member = &m_oRSN;
      } else if (!m_oSecondRSN.IsPresent()) {
        member = &m_oSecondRSN;
      }
      break;
    case IE_TKRM:
      if (size > 5 && r.seek(2) && r.u32be() == TKRM_ELEMENT_TYPE) member = &m_oTKRM;
      break;
    case IE_VENDOR: {
      if (size <= 5) break;
      r.seek(2);
      SuiteSelector selector = r.u32be();
      bool extensible = false;
      bool continuation = false;
      member = RouteVendor(selector, extensible, continuation);
      if (continuation) {
        if (m_pLastExtensible != nullptr) {
          m_pLastExtensible->Append(data + 6, size - 6);
          m_bContinuationAllowed = 1;
        }
        return;
      }
      if (member != nullptr && extensible) {
        member->Set(data, size);
        m_pLastExtensible = member;
        m_bContinuationAllowed = 1;
        return;
      }
      break;
    }
    default:
      break;
  }
  if (member != nullptr) member->Set(data, size);
}
