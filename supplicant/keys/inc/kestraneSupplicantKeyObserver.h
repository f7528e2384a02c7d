// What the key handlers report to the link. Every operation has an inert default so that an
// observer implements only what it needs.
#pragma once

#include <cstdint>

#include "dcf/dcfTypes.h"
#include "ks80211InformationElement.h"

// Key index word of InstallKey.
enum : uint32_t {
  KS_KEY_INDEX_TRANSMIT = 0x80000000u,
  KS_KEY_INDEX_PAIRWISE = 0x40000000u,
  KS_KEY_INDEX_RSC_GIVEN = 0x20000000u,
  KS_KEY_INDEX_PTK = 0xE0000000u,
  KS_KEY_INDEX_TKRM_KRK = 0xFFFFFFFFu
};

// ReportKeyFailure reasons.
enum : uint32_t {
  KS_KEY_FAILURE_IE_MISMATCH = 2,
  KS_KEY_FAILURE_GTK_MISSING = 3,
  KS_KEY_FAILURE_DECRYPT = 4,
  KS_KEY_FAILURE_TKRM_INVALID = 6
};

class kestraneSupplicantKeyObserver {
 public:
  virtual ~kestraneSupplicantKeyObserver() {}
  virtual void TransmitEapolKey(const byte* /*frame*/, uint32_t /*length*/) {}
  virtual void InstallKey(SuiteSelector /*cipher*/, const byte* /*key*/, uint32_t /*keyLength*/,
                          uint32_t /*keyIndex*/, const byte* /*bssid*/, uint64_t /*rsc*/) {}
  // Dynamic WEP: key index bits 0-6, bit 31 for a unicast key.
  virtual void InstallWepKey(const byte* /*key*/, uint32_t /*keyLength*/, uint32_t /*keyIndex*/) {}
  virtual void RemoveKey(uint32_t /*keyIndex*/, const byte* /*bssid*/) {}
  virtual void Reauthenticate(const byte* /*authenticatorAddress*/) {}
  // mode 0: first-time association (no element); 1: fast hand-off with the request element.
  virtual void TkrmRequest(uint32_t /*mode*/, const byte* /*element*/, uint32_t /*length*/) {}
  virtual void TkrmResult(uint32_t /*failed*/) {}
  virtual void ReportKeyFailure(uint32_t /*reason*/) {}
  // The link hands a pending master key back (SetPMK or SetMasterKeys) before it returns.
  virtual void RequestMasterKeys() {}
  virtual void PmkidMatched() {}
  virtual void PmksaEstablished() {}
  // count entries of 24 bytes: BSSID, PMKID, 2 padding bytes.
  virtual void SetPMKIDMap(uint32_t /*count*/, const byte* /*entries*/) {}
  virtual void ReportKeyEvent(uint32_t /*a*/, uint32_t /*b*/) {}
  // An authentication that the key exchange itself proved, without EAP; text names it.
  virtual void ForceAuthenticated(const char* /*text*/) {}
  // Message 1 named a PMKSA that this station does not hold for the authenticator: only a new
  // EAP authentication can make one, so the link starts it at once (EAPOL-Start).
  virtual void RequestAuthentication() {}
};
