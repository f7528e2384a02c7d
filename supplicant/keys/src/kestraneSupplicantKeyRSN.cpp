#include "kestraneSupplicantKeyRSN.h"

#include <cstring>

#include "hs/bytes.h"
#include "ksKeyDerivation.h"
#include "ksKeyLog.h"

kestraneSupplicantKeyRSN::kestraneSupplicantKeyRSN(kestraneSupplicantKeyObserver* observer)
    : kestraneSupplicantKeyRsnWpaBase(MODE_RSN, observer),
      m_oPMKSACache(PMKSA_CACHE_ENTRIES, PMKSA_LIFETIME_MS) {}

kestraneSupplicantKeyRSN::~kestraneSupplicantKeyRSN() {
  m_pPendingPMKSA.reset();
  m_oSkevPMKSACache.Flush();
}

void kestraneSupplicantKeyRSN::SetClock(ksKeyClock* clock) {
  kestraneSupplicantKeyRsnWpaBase::SetClock(clock);
  m_oPMKSACache.SetClock(m_pClock);
}

bool kestraneSupplicantKeyRSN::SendEapolKey(uint8_t eapolVersion, uint32_t descriptorVersion,
                                            const byte* micKey, uint16_t keyInfo,
                                            uint16_t keyLength, uint64_t replayCounter,
                                            const byte* nonce, const byte* iv, uint64_t rsc,
                                            const byte* keyData, uint32_t keyDataLength) {
  return BuildAndSendEapolKey(DESCRIPTOR_RSN, eapolVersion, descriptorVersion, micKey, keyInfo,
                              keyLength, replayCounter, nonce, iv, rsc, keyData, keyDataLength);
}

void kestraneSupplicantKeyRSN::Reset() {
  kestraneSupplicantKeyRsnWpaBase::Reset();
  DropPendingPMKSA();
  m_nCandidates = 0;
  m_bLivePMKSA = false;
}

void kestraneSupplicantKeyRSN::DiscardPendingPMKSA() {
  DropPendingPMKSA();
}

void kestraneSupplicantKeyRSN::DropPendingPMKSA() {
  if (m_pPendingPMKSA == nullptr) return;
  ksPMKSA* p = m_pPendingPMKSA.release();
  if (m_bPendingFromCache) {
    // A cached PMKSA that this handshake only borrowed stays usable.
    memcpy(p->m_abAA, m_abPendingOriginalAA, 6);
    if (m_oPMKSACache.FindByMAC(p->m_abAA) == nullptr) {
      m_oPMKSACache.Insert(p);
      p = nullptr;
    }
  }
  delete p;
  m_bPendingFromCache = false;
  m_bPendingFlushed = false;
}

ksPMKSA* kestraneSupplicantKeyRSN::FindUsablePMKSA(const byte* pmkid) {
  ksPMKSA* e = m_oPMKSACache.FindByPMKID(pmkid);
  if (e != nullptr && e != LivePMKSA() && m_oPMKSACache.IsExpired(e)) {
    // Its next trim deletes it; a handshake must not start on it.
    KSK_WARN("PMKSA named in handshake message 1 has expired\n");
    return nullptr;
  }
  return e;
}

const ksPMKSA* kestraneSupplicantKeyRSN::LivePMKSA() const {
  return m_bLivePMKSA ? m_oPMKSACache.FindByPMKID(m_abLivePMKID) : nullptr;
}

void kestraneSupplicantKeyRSN::SetPendingPMKSA(ksPMKSA* p, bool fromCache, const byte* originalAA) {
  DropPendingPMKSA();
  m_pPendingPMKSA.reset(p);
  m_bPendingFromCache = fromCache;
  if (originalAA != nullptr) memcpy(m_abPendingOriginalAA, originalAA, 6);
}

void kestraneSupplicantKeyRSN::SetPMK(const byte* pmk, uint32_t length) {
  if (GetAKMSuite() != RSN_AKM_8021X) {
    KSK_DETAIL("Setting PMK:\n");
    m_oPMK.Assign(pmk, length);
    return;
  }
  if (length == 0) return;
  SetPendingPMKSA(ComputePMKSA(pmk, length, m_abAA, m_pClock->NowMs(), false), false, nullptr);
}

bool kestraneSupplicantKeyRSN::ProcessEapolKey(const byte* frame, uint32_t length) {
  ksEapolKeyFrame f;
  if (!AcceptFrame(frame, length, DESCRIPTOR_RSN, "RSN", f)) return false;
  if ((f.keyInfo & KI_PAIRWISE) == 0) return ProcessGroupMessage(f);
  if ((f.keyInfo & KI_MIC) == 0) return ProcessMessage1(f);
  return ProcessMessage3(f);
}

bool kestraneSupplicantKeyRSN::KeyDataStep(const ksEapolKeyFrame& f,
                                           const dcfSecurePrimitiveArray& ptk,
                                           ks80211InformationElementParser& parser) {
  if (f.keyDataLength == 0) return true;
  if ((f.keyInfo & KI_ENCRYPTED_KEY_DATA) == 0) {
    parser.ParseList(f.keyData, f.keyDataLength);
    return true;
  }
  if (ptk.GetLength() < 32) return false;
  dcfSecurePrimitiveArray plain;
  if (!ksDecryptKeyData(plain, f.Version(), f.iv, ptk.GetData(), f.keyData, f.keyDataLength)) {
    return false;
  }
  KSK_DETAIL_DATA(f.keyData, f.keyDataLength, "Encrypted Key Data:\n");
  KSK_DETAIL("Decrypted Key Data:\n");
  parser.ParseList(plain.GetData(), plain.GetLength());
  return true;
}

bool kestraneSupplicantKeyRSN::ProcessGroupMessage(const ksEapolKeyFrame& f) {
  if (!VerifyGroupMessage(f)) return false;
  uint32_t version = f.Version();
  if ((f.keyInfo & KI_ENCRYPTED_KEY_DATA) == 0) {
    KSK_ERROR("EAPOL-Key group key message 1 discarded: unencrypted GTK\n");
    ReportKeyFailure(KS_KEY_FAILURE_GTK_MISSING);
    return false;
  }
  ks80211InformationElementParser keyData;
  if (!KeyDataStep(f, m_oPTK, keyData)) {
    KSK_ERROR("EAPOL-Key group key message 1 discarded: error decrypting KeyData\n");
    ReportKeyFailure(KS_KEY_FAILURE_DECRYPT);
    return false;
  }
  const ksIE_GTK& gtk = keyData.GetGTK();
  if (!gtk.IsPresent()) {
    KSK_ERROR("EAPOL-Key group key message 1 discarded: GTK IE not found\n");
    ReportKeyFailure(KS_KEY_FAILURE_GTK_MISSING);
    return false;
  }
  if (!gtk.IsValid()) {
    KSK_ERROR("EAPOL-Key group key message 1 discarded: error parsing GTK\n");
    ReportKeyFailure(KS_KEY_FAILURE_GTK_MISSING);
    return false;
  }
  uint32_t keyIndexWord = gtk.GetKeyId() | KS_KEY_INDEX_RSC_GIVEN;
  if (gtk.IsTx()) keyIndexWord |= KS_KEY_INDEX_TRANSMIT;
  InstallGroupKey(gtk.GetGTK(), gtk.GetGTKLength(), keyIndexWord, f.rsc);
  if (f.keyInfo & KI_SECURE) m_bSecure = true;
  KSK_INFO("Sending EAPOL-Key group key acknowledgement\n");
  SendEapolKey(ReplyEapolVersion(f), version, m_oPTK.GetData(),
               static_cast<uint16_t>((f.keyInfo & 0x0207) | KI_MIC), f.keyLength, f.replayCounter,
               nullptr, nullptr, 0, nullptr, 0);
  return true;
}

bool kestraneSupplicantKeyRSN::ProcessMessage1(const ksEapolKeyFrame& f) {
  KSK_INFO("Processing EAPOL-Key 4-way handshake message 1\n");
  LogMessage1Elements("RSN");
  ks80211InformationElementParser keyData;
  if (!KeyDataStep(f, m_oPTK, keyData)) {
    KSK_ERROR("EAPOL-Key handshake message 1 discarded: invalid Key Data\n");
    return false;
  }
  if (m_pObserver != nullptr) m_pObserver->RequestMasterKeys();

  if (GetAKMSuite() == RSN_AKM_8021X) {
    const ksIE_PMKID& pmkid = keyData.GetPMKID();
    const byte* P = pmkid.IsPresent() && pmkid.IsValid() ? pmkid.GetPMKID() : nullptr;
    if (P == nullptr) {
      KSK_WARN("No PMKID found in handshake message 1\n");
    } else {
      KSK_DETAIL_DATA(P, 16, "PMKID from handshake message 1:\n");
      bool matched = true;
      if (m_pPendingPMKSA != nullptr && memcmp(m_pPendingPMKSA->m_abPMKID, P, 16) != 0) {
        if (!m_bPendingFromCache && !m_bPendingFlushed && FindUsablePMKSA(P) == nullptr) {
          // A stray or stale message 1 must not cost the PMKSA the EAP run just made: the
          // access point that ran it knows that one. One borrowed before a flush only finishes
          // the handshake that named it.
          KSK_WARN("PMKID from handshake message 1 not in cache: answering with the new PMKSA\n");
          matched = false;
        } else {
          DropPendingPMKSA();
        }
      }
      if (m_pPendingPMKSA == nullptr) {
        ksPMKSA* e = FindUsablePMKSA(P);
        if (e == nullptr) {
          KSK_ERROR("EAPOL-Key handshake message 1 discarded: PMKID not found in cache\n");
          SendPMKIDMap();
          if (m_oPMKSACache.FindByMAC(m_abAA) == nullptr && m_pObserver != nullptr) {
            m_pObserver->RequestAuthentication();
          }
          return false;
        }
        KSK_DETAIL("PMKID found in cache\n");
        m_oPMKSACache.Remove(e);
        byte originalAA[6];
        memcpy(originalAA, e->m_abAA, 6);
        if (memcmp(e->m_abAA, m_abAA, 6) != 0) {
          KSK_DETAIL("PMKID Authenticator MAC has changed!\n");
          memcpy(e->m_abAA, m_abAA, 6);
        }
        SetPendingPMKSA(e, true, originalAA);
      }
      if (matched && m_pObserver != nullptr) m_pObserver->PmkidMatched();
    }
    if (m_pPendingPMKSA != nullptr) m_oPMK = m_pPendingPMKSA->m_oPMK;
    if (m_oPMK.IsEmpty()) {
      KSK_ERROR("EAPOL-Key handshake message 1 discarded: no PMK or PMKID for lookup\n");
      return false;
    }
  } else if (m_oPMK.IsEmpty()) {
    KSK_ERROR("EAPOL-Key handshake message 1 discarded: no pre-shared key\n");
    return false;
  }
  ComputePTK(f.nonce, f.keyLength);
  SendMessage2(f);
  return true;
}

bool kestraneSupplicantKeyRSN::ProcessMessage3(const ksEapolKeyFrame& f) {
  if (IsRetransmittedMessage3(f)) return AnswerRetransmittedMessage3(f, "handshake");
  if (!VerifyMessage3(f, "handshake")) return false;
  uint32_t version = f.Version();
  ks80211InformationElementParser keyData;
  if (!KeyDataStep(f, m_oTPTK, keyData)) {
    KSK_ERROR("EAPOL-Key handshake message 3 discarded: error decrypting KeyData\n");
    ReportKeyFailure(KS_KEY_FAILURE_DECRYPT);
    return false;
  }
  if (!m_bAuthenticatorIEAvailable) {
    KSK_WARN(
        "Authenticator information element from beacon/probe not available - cannot "
        "validate\n");
  } else {
    const ksIE_RSN& rsn = keyData.GetRSN();
    if (!rsn.IsPresent()) {
      KSK_ERROR("EAPOL-Key handshake message 3 discarded: did not receive authenticator IE\n");
      ReportKeyFailure(KS_KEY_FAILURE_IE_MISMATCH);
      return false;
    }
    if (rsn.GetRaw() != GetAuthenticatorIE()) {
      RejectAuthenticatorIE("handshake", rsn.GetData(), rsn.GetSize());
      return false;
    }
    KSK_DETAIL("Authenticator IE has been validated\n");
  }
  const ksIE_GTK& gtk = keyData.GetGTK();
  if (!gtk.IsPresent()) {
    if (GetGroupSuite() != RSN_SUITE_NONE) KSK_WARN("Warning: Handshake 3 did not contain a GTK\n");
  } else if ((f.keyInfo & KI_ENCRYPTED_KEY_DATA) == 0) {
    KSK_ERROR("EAPOL-Key handshake message 3 discarded: unencrypted GTK\n");
    ReportKeyFailure(KS_KEY_FAILURE_GTK_MISSING);
    return false;
  } else if (!gtk.IsValid()) {
    KSK_ERROR("EAPOL-Key handshake message 3 discarded: error parsing GTK\n");
    ReportKeyFailure(KS_KEY_FAILURE_GTK_MISSING);
    return false;
  }
  CompleteHandshake(version, f.keyLength);
  RecordSkevPMKSA(keyData);
  if (GetAKMSuite() == RSN_AKM_8021X) {
    ValidatePendingPMKSA();
    if (m_pObserver != nullptr) m_pObserver->PmksaEstablished();
  }
  SendMessage4(f);
  if ((f.keyInfo & KI_INSTALL) == 0) {
    KSK_WARN("Install bit in Key Information not set: pairwise key will not be used\n");
  } else if (m_pObserver != nullptr) {
    m_pObserver->InstallKey(GetPairwiseSuite(), m_oPTK.GetData() + 32, f.keyLength,
                            KS_KEY_INDEX_PTK, m_abAA, 0);
  }
  if (gtk.IsPresent() && gtk.IsValid()) {
    uint32_t keyIndexWord = gtk.GetKeyId() | KS_KEY_INDEX_RSC_GIVEN;
    if (gtk.IsTx()) keyIndexWord |= KS_KEY_INDEX_TRANSMIT;
    InstallGroupKey(gtk.GetGTK(), gtk.GetGTKLength(), keyIndexWord, f.rsc);
  }
  if (f.keyInfo & KI_SECURE) {
    m_bSecure = true;
  } else {
    KSK_WARN("Warning: Handshake 3 Key Information did not have the Secure bit set\n");
  }
  return true;
}

void kestraneSupplicantKeyRSN::RecordSkevPMKSA(const ks80211InformationElementParser& keyData) {
  const auto& update = keyData.GetSkevUpdate();
  if (!update.IsPresent() || !update.IsValid()) return;
  KSK_DETAIL("********************************************************\n");
  KSK_DETAIL("[SKEV] Received SKEV Update element in handshake\n");
  KSK_DETAIL("********************************************************\n");
  KSK_DETAIL_DATA(update.GetData(), update.GetSize(), "SKEV Update element:\n");
  dcfPrimitiveArray<byte> mkcid;
  const auto& mkcidElement = m_pAuthenticatorIE->GetSkevMKCID();
  const auto& details = m_pAuthenticatorIE->GetUmoApDetails();
  if (mkcidElement.IsValid()) {
    mkcid.AppendByte(0x00);
    mkcid.Append(mkcidElement.GetBody());
    KSK_DETAIL_DATA(mkcidElement.GetBody().GetData(), mkcidElement.GetBody().GetLength(),
                    "[SKEV] Using MKCID:\n");
  } else if (details.IsValid()) {
    const byte* group = details.GetData() + UMO_AP_DETAILS::kMobilityGroupOffset;
    mkcid.AppendByte(0x02);
    mkcid.Append(group, UMO_AP_DETAILS::kMobilityGroupSize);
    KSK_DETAIL_DATA(group, UMO_AP_DETAILS::kMobilityGroupSize,
                    "[SKEV] Using MobilityGroupIdentifier as MKCID:\n");
  } else {
    KSK_DETAIL("[SKEV] MKCID not found\n");
    return;
  }
  if (m_oPMK.IsEmpty()) return;
  uint32_t value = hs::loadU32be(update.GetData() + SKEV_UPDATE::kValueOffset);
  m_oSkevPMKSACache.Insert(new ksSkevPMKSA(mkcid.GetData(), mkcid.GetLength(), m_oPMK.GetData(),
                                           m_oPMK.GetLength(), m_pClock->WallSeconds(), value));
  KSK_DETAIL("[SKEV] SKEV PMKSA added to cache\n");
}

ksPMKSA* kestraneSupplicantKeyRSN::ComputePMKSA(const byte* pmk, uint32_t length,
                                                const byte* authenticatorAddress, uint32_t created,
                                                bool secondary) {
  byte pmkid[16];
  ksComputePMKID(pmkid, pmk, length, authenticatorAddress, m_abSPA);
  KSK_DETAIL("Computing PMKSA...\n");
  KSK_DETAIL_DATA(authenticatorAddress, 6, "Authenticator MAC:\n");
  KSK_DETAIL_DATA(m_abSPA, 6, "Supplicant MAC:\n");
  KSK_DETAIL("PMK:\n");
  KSK_DETAIL_DATA(pmkid, 16, secondary ? "PMKID (opportunistic):\n" : "PMKID:\n");
  return new ksPMKSA(pmkid, pmk, length, authenticatorAddress, created, secondary);
}

void kestraneSupplicantKeyRSN::AddPreauthPMKSA(const byte* bssid, const byte* pmk,
                                               uint32_t length) {
  if (length == 0) return;
  m_oPMKSACache.Insert(ComputePMKSA(pmk, length, bssid, m_pClock->NowMs(), false));
  SendPMKIDMap();
}

void kestraneSupplicantKeyRSN::ValidatePendingPMKSA() {
  if (m_pPendingPMKSA == nullptr) return;
  ksPMKSA* p = m_pPendingPMKSA.release();
  const bool flushed = m_bPendingFlushed;
  m_bPendingFromCache = false;
  m_bPendingFlushed = false;
  if (flushed) {
    // Borrowed before the flush: it belongs to the credentials the flush dropped.
    delete p;
    KSK_DETAIL("PMK SA validated; not cached, the cache was flushed during the handshake\n");
    return;
  }
  // Validated means primary, also for an opportunistic entry: age and the size limit apply
  // from now on, and its access point is no longer offered for pre-authentication.
  p->m_bSecondary = false;
  const auto& details = m_pAuthenticatorIE->GetUmoApDetails();
  if (details.IsValid()) {
    p->m_oMobilityGroup.Assign(details.GetData() + UMO_AP_DETAILS::kMobilityGroupOffset,
                               UMO_AP_DETAILS::kMobilityGroupSize);
    m_oPMKSACache.MarkMobilityGroup(p->m_oMobilityGroup);
  }
  m_oLastPMK = p->m_oPMK;
  m_nLastPMKSATime = p->m_nCreated;
  memcpy(m_abLivePMKID, p->m_abPMKID, 16);
  m_bLivePMKSA = true;
  // A candidate list that came before this message still shows the access point without a
  // primary PMKSA: it must not be offered for pre-authentication now.
  for (uint32_t j = 0; j < m_nCandidates; ++j) {
    if (memcmp(m_aCandidates[j], p->m_abAA, 6) == 0) m_aCandidates[j][7] = 1;
  }
  m_oPMKSACache.Insert(p);
  m_oPMKSACache.Trim(p);
  KSK_DETAIL("PMK SA validated and cached\n");
}

void kestraneSupplicantKeyRSN::SendPMKIDMap() {
  m_oPMKSACache.PurgeSecondary();
  m_oPMKSACache.ClearMapFlags();
  m_oPMKSACache.Trim(LivePMKSA());
  byte map[MAX_CANDIDATES * MAP_ENTRY_SIZE] = {};
  hs::ByteWriter w(map, sizeof(map));
  uint32_t n = 0;
  for (uint32_t j = 0; j < m_nCandidates; ++j) {
    byte* candidate = m_aCandidates[j];
    if (n > 15) {
      candidate[7] = 1;
      continue;
    }
    ksPMKSA* e = m_oPMKSACache.FindByMAC(candidate);
    if (e != nullptr && e->m_bSecondary && e->m_oPMK != m_oLastPMK) {
      m_oPMKSACache.RemoveFromMACIndex(e);
      e = nullptr;
    }
    if (e == nullptr && !m_oLastPMK.IsEmpty()) {
      e = ComputePMKSA(m_oLastPMK.GetData(), m_oLastPMK.GetLength(), candidate, m_nLastPMKSATime,
                       true);
      m_oPMKSACache.Insert(e);
    }
    candidate[7] = e != nullptr && !e->m_bSecondary ? 1 : 0;
    if (e != nullptr) {
      e->m_bInMap = true;
      w.bytes(e->m_abAA, 6);
      w.bytes(e->m_abPMKID, 16);
      w.zeros(2);
      ++n;
    }
  }
  KSK_DETAIL_DATA(map, n * MAP_ENTRY_SIZE, "Setting PMKID Map, %d items\n", static_cast<int>(n));
  if (m_pObserver != nullptr) m_pObserver->SetPMKIDMap(n, map);
}

void kestraneSupplicantKeyRSN::SetPMKIDCandidates(uint32_t count, const byte* entries) {
  for (uint32_t i = 0; i < count; ++i) {
    const byte* e = entries + i * CANDIDATE_SIZE;
    KSK_DETAIL("PMKID Candidate: " KSK_MAC_FORMAT ", flags = %d\n", KSK_MAC_ARGS(e),
               static_cast<int>(e[6]));
  }
  if (count > MAX_CANDIDATES) count = MAX_CANDIDATES;
  m_nCandidates = count;
  m_nNextCandidate = 0;
  if (count > 0) memcpy(m_aCandidates, entries, count * CANDIDATE_SIZE);
  SendPMKIDMap();
}

bool kestraneSupplicantKeyRSN::GetNextPreauthCandidate(byte* bssid) {
  while (m_nNextCandidate < m_nCandidates) {
    const byte* c = m_aCandidates[m_nNextCandidate++];
    if ((c[6] & 0x1) == 0 || c[7] != 0) continue;
    memcpy(bssid, c, 6);
    return true;
  }
  return false;
}

void kestraneSupplicantKeyRSN::FlushPMKSACache() {
  m_oTkrm.m_nState = TKRM_STATE_NONE;
  if (m_pPendingPMKSA != nullptr && m_bPendingFromCache) {
    m_bPendingFromCache = false;
    m_bPendingFlushed = true;
  }
  m_bLivePMKSA = false;
  m_oPMKSACache.Flush();
  SetPMKIDCandidates(0, nullptr);
}
