// TKRM fast-roaming keys: base keys after the first four-way handshake, the signed request
// element of a roam and the check of the access point's answer.
#include <cstring>

#include "crypto/dcfHMAC.h"
#include "dcfAESWrap.h"
#include "hs/bytes.h"
#include "kestraneSupplicantKeyRsnWpaBase.h"
#include "ksKeyDerivation.h"
#include "ksKeyLog.h"

namespace {

const char* StateText(uint32_t state) {
  switch (state) {
    case TKRM_STATE_FAST_HANDOFF:
      return "state is TKRM_STATE_FAST_HANDOFF\n";
    case TKRM_STATE_COMPLETE:
      return "state is TKRM_STATE_COMPLETE\n";
    default:
      return "state is TKRM_STATE_NONE\n";
  }
}

// HMAC-MD5 (version 1) or HMAC-SHA1 (version 2) under a 16-byte key; the first 8 bytes.
class TkrmMic {
 public:
  TkrmMic(uint32_t version, const byte* key16) : m_bSha1(version == 2) {
    if (m_bSha1) {
      m_oSha1.SetKey(key16, 16);
      m_oSha1.Init();
    } else {
      m_oMd5.SetKey(key16, 16);
      m_oMd5.Init();
    }
  }
  void Update(const void* p, size_t n) {
    if (m_bSha1) {
      m_oSha1.Update(p, n);
    } else {
      m_oMd5.Update(p, n);
    }
  }
  void Final8(byte* out8) {
    byte digest[20];
    if (m_bSha1) {
      m_oSha1.Final(digest);
    } else {
      m_oMd5.Final(digest);
    }
    memcpy(out8, digest, 8);
    dcfSecureZero(digest, sizeof(digest));
  }

 private:
  bool m_bSha1;
  dcfHMACSHA1 m_oSha1;
  dcfHMACMD5 m_oMd5;
};

}  // namespace

void kestraneSupplicantKeyRsnWpaBase::TKRM_DeriveBaseKeys() {
  byte data[76];
  hs::ByteWriter w(data, sizeof(data));
  w.bytes(m_abAA, 6);
  w.bytes(m_abSPA, 6);
  w.bytes(m_abSNonce, 32);
  w.bytes(m_abANonce, 32);
  dcfSecurePrimitiveArray keys;
  keys.SetLength(48);
  ksPRF(m_oPMK.GetData(), m_oPMK.GetLength(), "Fast-Roam Generate Base Key", -1, data, sizeof(data),
        keys.GetData(), 48);
  m_oTkrm.m_oKRK.Assign(keys.GetData(), 16);
  m_oTkrm.m_oBTK.Assign(keys.GetData() + 16, 32);
}

void kestraneSupplicantKeyRsnWpaBase::TKRM_DerivePTK(const byte* btk, uint32_t rn,
                                                     const byte* bssid, byte* out,
                                                     uint32_t outLength) {
  byte data[10];
  hs::ByteWriter w(data, sizeof(data));
  w.u32le(rn);
  w.bytes(bssid, 6);
  ksPRF(btk, 32, nullptr, 0, data, sizeof(data), out, outLength);
}

void kestraneSupplicantKeyRsnWpaBase::TKRM_Complete() {
  m_oTkrm.m_nState = TKRM_STATE_COMPLETE;
  if (m_pObserver != nullptr && m_oTkrm.m_oKRK.GetLength() == 16) {
    m_pObserver->InstallKey(0, m_oTkrm.m_oKRK.GetData(), 16, KS_KEY_INDEX_TKRM_KRK, m_abAA, 0);
  }
  m_oTkrm.m_nRN = 1;
  m_oTkrm.m_bInstalled = true;
  m_oTkrm.m_nInstalledRN = 1;
  memcpy(m_oTkrm.m_abInstalledBSSID, m_abAA, 6);
}

void kestraneSupplicantKeyRsnWpaBase::TKRM_ComputeRequestMIC(
    uint32_t version, const byte* krk, const byte* supplicantAddress, const byte* bssid,
    const dcfPrimitiveArrayBase<byte>& savedElement, byte* requestElement) {
  TkrmMic mic(version, krk);
  mic.Update(supplicantAddress, 6);
  mic.Update(bssid, 6);
  mic.Update(savedElement.GetData(), savedElement.GetLength());
  mic.Update(requestElement + 6, 8);
  mic.Update(requestElement + 14, 4);
  mic.Final8(requestElement + 18);
}

bool kestraneSupplicantKeyRsnWpaBase::TKRM_CheckResponseMIC(
    uint32_t version, const byte* kck, const byte* supplicantAddress,
    const dcfPrimitiveArrayBase<byte>& authenticatorElement, const byte* responseElement,
    uint32_t groupKeyLength) {
  TkrmMic mic(version, kck);
  mic.Update(supplicantAddress, 6);
  mic.Update(authenticatorElement.GetData(), authenticatorElement.GetLength());
  mic.Update(responseElement + 6, 16);
  mic.Update(responseElement + TKRM_RESPONSE_HEADER_SIZE, groupKeyLength);
  byte expected[8];
  mic.Final8(expected);
  return ksConstantTimeEqual(expected, responseElement + 22, 8);
}

bool kestraneSupplicantKeyRsnWpaBase::TKRM_TransformGroupKey(uint32_t mode, byte* out,
                                                             const byte* in, uint32_t length,
                                                             uint32_t rn, const byte* ptk) {
  if (mode == 1) {
    byte key[20];
    hs::storeU32le(key, rn);
    memcpy(key + 4, ptk + 16, 16);
    ksRc4Decrypt(out, in, length, key, sizeof(key));
    dcfSecureZero(key, sizeof(key));
    return true;
  }
  if (length <= 15) {
    KSK_ERROR("TKRM_TransformGroupKey: nSize incorrect!\n");
    return false;
  }
  dcfAESWrap wrap;
  wrap.SetKey(ptk + 16, 16);
  if (!wrap.Decrypt(out, length, in)) {
    KSK_ERROR("TKRM_TransformGroupKey: wrap.Decrypt incorrect!\n");
    return false;
  }
  return true;
}

void kestraneSupplicantKeyRsnWpaBase::TKRM_ProcessStart(const byte* ts, const byte* bssid) {
  KSK_DETAIL("Received TKRM Start (ts=%02X%02X%02X%02X%02X%02X%02X%02X, bssid=" KSK_MAC_FORMAT
             ")\n",
             ts[0], ts[1], ts[2], ts[3], ts[4], ts[5], ts[6], ts[7], KSK_MAC_ARGS(bssid));
  if (m_oTkrm.m_nState == TKRM_STATE_NONE || m_oTkrm.m_oKRK.GetLength() != 16) {
    KSK_INFO("%s", StateText(TKRM_STATE_NONE));
    KSK_INFO("TKRM Request: first-time association\n");
    m_oTkrm.m_nState = TKRM_STATE_NONE;
    if (m_pObserver != nullptr) m_pObserver->TkrmRequest(0, nullptr, 0);
    return;
  }
  KSK_INFO("%s", StateText(m_oTkrm.m_nState));
  ++m_oTkrm.m_nRN;
  byte element[TKRM_REQUEST_ELEMENT_SIZE];
  hs::ByteWriter w(element, sizeof(element));
  w.u8(ks80211Defs::IE_TKRM);
  w.u8(TKRM_REQUEST_ELEMENT_SIZE - 2);
  w.u32be(TKRM_ELEMENT_TYPE);
  w.bytes(ts, 8);
  w.u32le(m_oTkrm.m_nRN);
  w.zeros(8);
  TKRM_ComputeRequestMIC(m_nMode == MODE_RSN ? 2 : 1, m_oTkrm.m_oKRK.GetData(), m_abSPA, bssid,
                         m_oTkrm.m_oSupplicantIE, element);
  KSK_INFO("TKRM Request: fast handoff\n");
  m_oTkrm.m_nState = TKRM_STATE_FAST_HANDOFF;
  if (m_pObserver != nullptr) m_pObserver->TkrmRequest(1, element, sizeof(element));
}

bool kestraneSupplicantKeyRsnWpaBase::TKRM_ProcessReassocResponse(const byte* elements,
                                                                  uint32_t length) {
  if (!m_bTkrmAKM) {
    m_oTkrm.m_nState = TKRM_STATE_NONE;
    return false;
  }
  ks80211InformationElementParser parsed(elements, length);
  const auto& tkrm = parsed.GetTKRM();
  if (!tkrm.IsPresent()) {
    if (m_oTkrm.m_nState == TKRM_STATE_FAST_HANDOFF) KSK_WARN("TKRM response element not found\n");
    m_oTkrm.m_nState = TKRM_STATE_NONE;
    return false;
  }
  if (TKRM_CheckResponse(tkrm.GetData(), tkrm.GetSize())) {
    m_oTkrm.m_nState = TKRM_STATE_COMPLETE;
    return true;
  }
  if (m_oTkrm.m_nState == TKRM_STATE_FAST_HANDOFF) {
    KSK_ERROR("TKRM Result: fast handoff failed\n");
    if (m_pObserver != nullptr) m_pObserver->TkrmResult(1);
  } else if (m_pObserver != nullptr) {
    m_pObserver->ReportKeyFailure(KS_KEY_FAILURE_TKRM_INVALID);
  }
  m_oTkrm.m_nState = TKRM_STATE_NONE;
  return false;
}

bool kestraneSupplicantKeyRsnWpaBase::TKRM_CheckResponse(const byte* element, uint32_t size) {
  KSK_DETAIL_DATA(element, size, "TKRM Reassociation Response IE:\n");
  if (size < TKRM_RESPONSE_HEADER_SIZE) {
    KSK_ERROR("TKRM response element too short\n");
    return false;
  }
  if (m_oTkrm.m_oBTK.GetLength() != 32) return false;  // no first-time handshake yet
  hs::ByteReader r(element, size);
  if (m_oTkrm.m_nState == TKRM_STATE_NONE) {
    // The driver reassociated without a Start: its request element tells the RN.
    const auto& request = m_pSupplicantIE->GetTKRM();
    if (!request.IsPresent()) return false;
    if (request.GetSize() < TKRM_REQUEST_ELEMENT_SIZE) {
      KSK_ERROR("TKRM Reassociation Request not valid\n");
      return false;
    }
    m_oTkrm.m_nRN = hs::loadU32le(request.GetData() + 14);
  } else if (m_oTkrm.m_nState == TKRM_STATE_COMPLETE) {
    KSK_ERROR("TKRM Reassociation Response not expected\n");
    return false;
  }
  if (GetSupplicantIE() != m_oTkrm.m_oSupplicantIE) {
    KSK_ERROR("TKRM failure due to supplicant IE mismatch\n");
    return false;
  }
  r.seek(6);
  uint32_t rn = r.u32le();
  uint8_t pairwiseKeyId = r.u8();
  uint8_t groupKeyId = r.u8();
  uint64_t groupRsc = r.u64le();
  uint32_t L = r.u16le();
  if (size < L + TKRM_RESPONSE_HEADER_SIZE) {
    KSK_ERROR("TKRM Reassociation Response not long enough for group key\n");
    return false;
  }
  if (rn == 0 || rn != m_oTkrm.m_nRN) {
    KSK_ERROR("TKRM Reassociation Response contains invalid RN\n");
    return false;
  }
  // A replayed answer would put the key in use back with its packet counters reset.
  if (m_oTkrm.m_bInstalled && m_oTkrm.m_nInstalledRN == rn &&
      memcmp(m_oTkrm.m_abInstalledBSSID, m_abAA, 6) == 0) {
    KSK_ERROR("TKRM Reassociation Response would reinstall the pairwise key in use\n");
    return false;
  }
  dcfSecurePrimitiveArray ptk;
  ptk.SetLength(64);
  TKRM_DerivePTK(m_oTkrm.m_oBTK.GetData(), m_oTkrm.m_nRN, m_abAA, ptk.GetData(), 64);
  if (!TKRM_CheckResponseMIC(m_nMode == MODE_RSN ? 2 : 1, ptk.GetData(), m_abSPA,
                             GetAuthenticatorIE(), element, L)) {
    KSK_ERROR("TKRM Reassociation Response contains invalid MIC)\n");
    return false;
  }
  if (m_oTkrm.m_nKeyLength > 32) {
    KSK_ERROR("TKRM software failure (invalid saved key length - %d)\n",
              static_cast<int>(m_oTkrm.m_nKeyLength));
    return false;
  }
  // The group key first: a failed transform fails the hand-off before anything is installed.
  uint32_t mode = IsPairwiseCCMP() ? 2 : 1;
  uint32_t groupLength = L;
  if (mode == 2) groupLength = L >= 8 ? L - 8 : 0;
  dcfSecurePrimitiveArray groupKey;
  groupKey.SetLengthFill(groupLength, 0);
  if (!TKRM_TransformGroupKey(mode, groupKey.GetData(), element + TKRM_RESPONSE_HEADER_SIZE,
                              groupLength, m_oTkrm.m_nRN, ptk.GetData())) {
    return false;
  }
  m_oPTK = ptk;
  m_bHandshakeComplete = false;  // a fast hand-off key, not one of a four-way handshake
  m_oTkrm.m_bInstalled = true;
  m_oTkrm.m_nInstalledRN = m_oTkrm.m_nRN;
  memcpy(m_oTkrm.m_abInstalledBSSID, m_abAA, 6);
  KSK_INFO("TKRM Result: fast handoff successful\n");
  if (m_pObserver != nullptr) {
    m_pObserver->TkrmResult(0);
    m_pObserver->InstallKey(GetPairwiseSuite(), m_oPTK.GetData() + 32, m_oTkrm.m_nKeyLength,
                            pairwiseKeyId | KS_KEY_INDEX_PTK, m_abAA, 0);
    m_pObserver->InstallKey(GetGroupSuite(), groupKey.GetData(), groupLength,
                            groupKeyId | KS_KEY_INDEX_RSC_GIVEN, m_abAA, groupRsc);
  }
  return true;
}
