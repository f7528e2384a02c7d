// Members of the supplicant link without a life of their own: the key manager that routes to
// the legacy, WPA or RSN handler, the media state machine, and the pass-phrase key cache.
#pragma once

#include <cstdint>

#include "dcf/dcfPrimitiveArray.h"
#include "kestraneSuppLinkObserver.h"
#include "kestraneSupplicantKeyLegacy.h"
#include "kestraneSupplicantKeyRSN.h"
#include "kestraneSupplicantKeyWPA.h"

class kestraneSupplicantKeyMgr {
 public:
  enum : int32_t { kModeNone = 0, kModeLegacy = 1, kModeWpa = 2, kModeRsn = 3 };
  explicit kestraneSupplicantKeyMgr(kestraneSupplicantKeyObserver* observer);

  void SetClock(ksKeyClock* clock);
  void SetMode(int32_t authenticationMode, const byte* associationElement, uint32_t length);
  void ResetKeysSet();
  void SetMasterKey(const byte* key1, uint32_t length1, const byte* key2, uint32_t length2);
  bool IsSecure() const;
  bool HasAnyKey() const;
  bool ProcessEapolKey(const byte* frame, uint32_t length);
  void SetSupplicantIE(const byte* elements, uint32_t length);
  void SetAuthenticatorIE(const byte* elements, uint32_t length);
  void SetAuthenticatorAddress(const byte* bssid);
  void SetSupplicantAddress(const byte* address);
  void AuthenticationEvent(uint32_t flags, const byte* bssid);
  void SetPmkidCandidates(uint32_t count, const byte* entries);
  void StartTkrm(const byte* timestamp8, const byte* bssid);
  bool CheckTkrmReassociation(const byte* elements, uint32_t length);
  bool CheckReassociation(const byte* elements, uint32_t length);
  bool GetNextPreauthCandidate(byte* bssid);
  void AddPreauthPMKSA(const byte* bssid, const byte* pmk, uint32_t length);
  void SetRsnOption(uint32_t value) { m_rsn.SetLinkOption(value); }
  void Flush();

  int32_t GetKeyMode() const { return m_nKeyMode; }
  bool GetKeysSet() const { return m_bKeysSet != 0; }
  kestraneSupplicantKeyRSN& Rsn() { return m_rsn; }
  kestraneSupplicantKeyWPA& Wpa() { return m_wpa; }

 private:
  kestraneSupplicantKeyRsnWpaBase* Active();
  int32_t m_nKeyMode;
  uint8_t m_bKeysSet;
  kestraneSupplicantKeyLegacy m_legacy;
  kestraneSupplicantKeyWPA m_wpa;
  kestraneSupplicantKeyRSN m_rsn;
};

class kestraneSuppInterfaceSM {
 public:
  enum Event : uint32_t { kTick = 0, kDisconnect = 1, kRoam = 3, kConnect = 4 };
  enum State : uint32_t { kInitial = 0, kDisconnected = 1, kRoaming = 2, kConnected = 3 };
  explicit kestraneSuppInterfaceSM(kestraneSuppLinkObserver* observer)
      : m_pMediaObserver(observer) {}

  void Event(uint32_t event);
  void Elapse(uint32_t ms) { m_nRoamTimer = m_nRoamTimer > ms ? m_nRoamTimer - ms : 0; }
  void GetNextWait(uint32_t* wait) const {
    if (m_nRoamTimer != 0 && m_nRoamTimer < *wait) *wait = m_nRoamTimer;
  }
  void SetMediaRoamPeriod(uint32_t ms) { m_nRoamPeriod = ms; }
  uint32_t GetMediaState() const { return m_nMediaState; }

 private:
  void EnterDisconnected();
  void EnterConnected();
  void EnterRoaming();
  kestraneSuppLinkObserver* m_pMediaObserver;
  uint32_t m_nRoamPeriod = 0;
  uint32_t m_nMediaState = kInitial;
  uint32_t m_nRoamTimer = 0;
};

class kestraneSuppPskCache {
 public:
  ~kestraneSuppPskCache();
  // key32 may be null (only fills the cache); a null pass phrase copies the last key.
  void GetKey(byte* key32, const char* passphrase, const byte* ssid, uint32_t ssidLength);
  // How many derivations ran, for checks.
  uint32_t GetDerivations() const { return m_nDerivations; }

 private:
  dcfSecurePrimitiveArray m_passphrase;
  dcfPrimitiveArray<byte> m_ssid;
  byte m_key[32] = {};
  bool m_bValid = false;
  uint32_t m_nDerivations = 0;
};
