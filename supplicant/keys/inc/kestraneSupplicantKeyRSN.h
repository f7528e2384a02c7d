// The RSN (802.11i) four-way and group-key handshakes, and the PMKSA caching around them.
#pragma once

#include <cstdint>
#include <memory>

#include "kestraneSupplicantKeyRsnWpaBase.h"
#include "ksPMKSACache.h"

class kestraneSupplicantKeyRSN : public kestraneSupplicantKeyRsnWpaBase,
                                 public ksRSNDefs,
                                 public ksSKEVDefs {
 public:
  enum : uint32_t {
    PMKSA_CACHE_ENTRIES = 64,
    PMKSA_LIFETIME_MS = 28800000,
    MAX_CANDIDATES = 16,
    CANDIDATE_SIZE = 8,
    MAP_ENTRY_SIZE = 24
  };

  explicit kestraneSupplicantKeyRSN(kestraneSupplicantKeyObserver* observer);
  ~kestraneSupplicantKeyRSN() override;

  void SetClock(ksKeyClock* clock);
  bool ProcessEapolKey(const byte* frame, uint32_t length) override;
  void SetPMK(const byte* pmk, uint32_t length) override;
  void Reset() override;
  void DiscardPendingPMKSA();
  void SetLinkOption(uint32_t) {}
  bool CheckReassociationResponse(const byte*, uint32_t) { return false; }

  // PMKSA caching and the PMKID map.
  ksPMKSA* ComputePMKSA(const byte* pmk, uint32_t length, const byte* authenticatorAddress,
                        uint32_t created, bool secondary);
  void AddPreauthPMKSA(const byte* bssid, const byte* pmk, uint32_t length);
  // entries: count x 8 bytes (BSSID, flags, done).
  void SetPMKIDCandidates(uint32_t count, const byte* entries);
  bool GetNextPreauthCandidate(byte* bssid);
  void FlushPMKSACache();

  const ksPMKSACache& GetPMKSACache() const { return m_oPMKSACache; }
  const ksSkevPMKSACache& GetSkevPMKSACache() const { return m_oSkevPMKSACache; }
  bool HasPendingPMKSA() const { return m_pPendingPMKSA != nullptr; }
  // The done byte of a candidate, for checks.
  uint8_t GetCandidateDone(uint32_t i) const { return m_aCandidates[i][7]; }

 protected:
  bool SendEapolKey(uint8_t eapolVersion, uint32_t descriptorVersion, const byte* micKey,
                    uint16_t keyInfo, uint16_t keyLength, uint64_t replayCounter, const byte* nonce,
                    const byte* iv, uint64_t rsc, const byte* keyData,
                    uint32_t keyDataLength) override;

 private:
  bool ProcessGroupMessage(const ksEapolKeyFrame& f);
  bool ProcessMessage1(const ksEapolKeyFrame& f);
  bool ProcessMessage3(const ksEapolKeyFrame& f);
  // Decrypts (when flagged) and parses the key data into parser.
  bool KeyDataStep(const ksEapolKeyFrame& f, const dcfSecurePrimitiveArray& ptk,
                   ks80211InformationElementParser& parser);
  void RecordSkevPMKSA(const ks80211InformationElementParser& keyData);
  void ValidatePendingPMKSA();
  void SendPMKIDMap();
  // Drops the pending PMKSA; one lifted from the cache goes back to it.
  void DropPendingPMKSA();
  void SetPendingPMKSA(ksPMKSA* p, bool fromCache, const byte* originalAA);
  // The cached entry of a PMKID, unless it has expired (the live association's never does).
  ksPMKSA* FindUsablePMKSA(const byte* pmkid);
  // The cached PMKSA of the association in use, or null.
  const ksPMKSA* LivePMKSA() const;

  ksPMKSACache m_oPMKSACache;
  ksSkevPMKSACache m_oSkevPMKSACache;
  std::unique_ptr<ksPMKSA> m_pPendingPMKSA;
  bool m_bPendingFromCache = false;
  // A flush ran while the pending PMKSA was borrowed from the cache: it is not cached again.
  bool m_bPendingFlushed = false;
  // The PMKID of the PMKSA validated in the association in use.
  bool m_bLivePMKSA = false;
  byte m_abLivePMKID[16] = {};
  byte m_abPendingOriginalAA[6] = {};
  dcfSecurePrimitiveArray m_oLastPMK;
  byte m_aCandidates[MAX_CANDIDATES][CANDIDATE_SIZE] = {};
  uint32_t m_nCandidates = 0;
  uint32_t m_nNextCandidate = 0;
  uint32_t m_nLastPMKSATime = 0;
};
