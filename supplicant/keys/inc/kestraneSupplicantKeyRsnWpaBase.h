// The state and frame handling that the WPA and RSN key handlers share: PMK, nonces, PTK,
// replay counters, sending EAPOL-Key frames, key requests and the TKRM fast-roaming keys.
#pragma once

#include <cstdint>
#include <memory>

#include "dcf/dcfPrimitiveArray.h"
#include "kestraneSupplicantKeyObserver.h"
#include "ks80211InformationElement.h"
#include "ksEapolKey.h"
#include "ksKeyClock.h"

enum : uint32_t { TKRM_STATE_NONE = 0, TKRM_STATE_FAST_HANDOFF = 1, TKRM_STATE_COMPLETE = 2 };

struct ksTkrmRecord {
  uint32_t m_nState = TKRM_STATE_NONE;
  uint32_t m_nRN = 0;
  dcfPrimitiveArray<byte> m_oSupplicantIE;
  dcfSecurePrimitiveArray m_oKRK;  // 16 bytes once derived
  dcfSecurePrimitiveArray m_oBTK;  // 32 bytes once derived
  uint32_t m_nKeyLength = 0;
  // The request number and BSSID of the pairwise key last installed from these base keys;
  // kept across resets, since the driver keeps the key.
  bool m_bInstalled = false;
  uint32_t m_nInstalledRN = 0;
  byte m_abInstalledBSSID[6] = {};
};

class kestraneSupplicantKeyRsnWpaBase : public ksEapolDefs, public ksPQXDefs {
 public:
  enum : uint32_t { MODE_WPA = 0, MODE_RSN = 1 };
  enum : uint32_t { TKRM_REQUEST_ELEMENT_SIZE = 26, TKRM_RESPONSE_HEADER_SIZE = 30 };

  kestraneSupplicantKeyRsnWpaBase(uint32_t mode, kestraneSupplicantKeyObserver* observer);
  virtual ~kestraneSupplicantKeyRsnWpaBase();
  kestraneSupplicantKeyRsnWpaBase(const kestraneSupplicantKeyRsnWpaBase&) = delete;
  kestraneSupplicantKeyRsnWpaBase& operator=(const kestraneSupplicantKeyRsnWpaBase&) = delete;

  // Null restores the system clock.
  void SetClock(ksKeyClock* clock) { m_pClock = clock != nullptr ? clock : &ksKeyClock::System(); }

  void SetAuthenticatorAddress(const byte* address);
  void SetSupplicantAddress(const byte* address);
  void SetAuthenticatorIE(const byte* elements, uint32_t length);
  void SetSupplicantIE(const byte* elements, uint32_t length);
  virtual void Reset();
  bool IsSecure() const { return m_bSecure; }
  void ProcessAuthIndication(uint32_t flags, const byte* authenticatorAddress);

  virtual bool ProcessEapolKey(const byte* frame, uint32_t length) = 0;
  virtual void SetPMK(const byte* pmk, uint32_t length) = 0;

  // TKRM fast roaming.
  void TKRM_ProcessStart(const byte* timestamp8, const byte* bssid);
  bool TKRM_ProcessReassocResponse(const byte* elements, uint32_t length);
  static bool TKRM_TransformGroupKey(uint32_t mode, byte* out, const byte* in, uint32_t length,
                                     uint32_t rn, const byte* ptk);
  static void TKRM_ComputeRequestMIC(uint32_t version, const byte* krk,
                                     const byte* supplicantAddress, const byte* bssid,
                                     const dcfPrimitiveArrayBase<byte>& savedElement,
                                     byte* requestElement);
  static bool TKRM_CheckResponseMIC(uint32_t version, const byte* kck,
                                    const byte* supplicantAddress,
                                    const dcfPrimitiveArrayBase<byte>& authenticatorElement,
                                    const byte* responseElement, uint32_t groupKeyLength);
  static void TKRM_DerivePTK(const byte* btk, uint32_t rn, const byte* bssid, byte* out,
                             uint32_t outLength);

  // State readers for the link and for checks.
  const dcfSecurePrimitiveArray& GetPTK() const { return m_oPTK; }
  uint64_t GetReplayCounter() const { return m_nReplayCounter; }
  uint32_t GetDescriptorVersion() const { return m_nDescriptorVersion; }
  uint32_t GetTkrmState() const { return m_oTkrm.m_nState; }
  uint32_t GetTkrmRN() const { return m_oTkrm.m_nRN; }
  const byte* GetSNonce() const { return m_abSNonce; }

 protected:
  virtual bool SendEapolKey(uint8_t eapolVersion, uint32_t descriptorVersion, const byte* micKey,
                            uint16_t keyInfo, uint16_t keyLength, uint64_t replayCounter,
                            const byte* nonce, const byte* iv, uint64_t rsc, const byte* keyData,
                            uint32_t keyDataLength) = 0;
  // Builds the frame with the given descriptor type, signs it when the MIC bit is set, sends it.
  bool BuildAndSendEapolKey(uint8_t descriptorType, uint8_t eapolVersion,
                            uint32_t descriptorVersion, const byte* micKey, uint16_t keyInfo,
                            uint16_t keyLength, uint64_t replayCounter, const byte* nonce,
                            const byte* iv, uint64_t rsc, const byte* keyData,
                            uint32_t keyDataLength);

  // The acceptance steps shared by both handlers; fills f and the reply's EAPOL version.
  bool AcceptFrame(const byte* frame, uint32_t length, uint8_t descriptorType, const char* typeText,
                   ksEapolKeyFrame& f);
  uint8_t ReplyEapolVersion(const ksEapolKeyFrame& f) const {
    return f.eapolVersion > 2 ? 2 : f.eapolVersion;
  }

  const dcfPrimitiveArrayBase<byte>& GetAuthenticatorIE() const;
  const dcfPrimitiveArrayBase<byte>& GetSupplicantIE() const;
  SuiteSelector GetPairwiseSuite() const;
  SuiteSelector GetAKMSuite() const;
  SuiteSelector GetGroupSuite() const;
  bool IsPairwiseCCMP() const;

  void ComputePTK(const byte* aNonce, uint32_t keyLength);
  void CompleteHandshake(uint32_t descriptorVersion, uint32_t keyLength);
  // The key of message 2: the TKRM key request key with the TKRM AKM, else the TPTK's KCK.
  const byte* Message2MICKey() const;
  // Steps both handshakes share; kind is "RSN" or "WPA", message 3's name "handshake" (RSN)
  // or "pairwise key" (WPA).
  void LogMessage1Elements(const char* kind) const;
  void SendMessage2(const ksEapolKeyFrame& f);
  // The checks up to and including the MIC; a verified frame moves the replay counter.
  bool VerifyMessage3(const ksEapolKeyFrame& f, const char* name);
  // Moves the lowest accepted counter past a verified frame's.
  void AdvanceReplayCounter(uint64_t verified);
  // A message 3 of the completed handshake sent again (its message 4 was lost): the same
  // ANonce, signed under the PTK in use. It is answered with message 4 again; nothing is
  // derived or installed again, so nonces and replay state of the keys in use stay.
  bool IsRetransmittedMessage3(const ksEapolKeyFrame& f) const;
  bool AnswerRetransmittedMessage3(const ksEapolKeyFrame& f, const char* name);
  bool VerifyGroupMessage(const ksEapolKeyFrame& f);
  void SendMessage4(const ksEapolKeyFrame& f);
  // Logs a signed element that differs from the beacon's and reports reason 2.
  void RejectAuthenticatorIE(const char* name, const byte* signedIE, uint32_t length);
  void ReportKeyFailure(uint32_t reason) {
    if (m_pObserver != nullptr) m_pObserver->ReportKeyFailure(reason);
  }
  // Installs a group key unless the same key is already installed under its identifier.
  void InstallGroupKey(const byte* key, uint32_t keyLength, uint32_t keyIndexWord, uint64_t rsc);

  uint32_t m_nMode;
  kestraneSupplicantKeyObserver* m_pObserver;
  ksKeyClock* m_pClock;
  dcfSecurePrimitiveArray m_oPMK;
  byte m_abAA[6] = {};
  byte m_abSPA[6] = {};
  std::unique_ptr<ks80211InformationElementParser> m_pAuthenticatorIE;
  std::unique_ptr<ks80211InformationElementParser> m_pSupplicantIE;
  bool m_bAuthenticatorIEAvailable = false;
  byte m_abANonce[32] = {};
  byte m_abSNonce[32] = {};
  dcfSecurePrimitiveArray m_oTPTK;
  dcfSecurePrimitiveArray m_oPTK;
  bool m_bSNonceValid = false;
  // m_oPTK, m_abANonce and m_abSNonce belong to one completed four-way handshake.
  bool m_bHandshakeComplete = false;
  uint32_t m_nDescriptorVersion = 0;
  bool m_bSecure = false;
  uint64_t m_nReplayCounter = 0;
  uint64_t m_nRequestReplayCounter = 0;
  bool m_bTkrmAKM = false;
  ksTkrmRecord m_oTkrm;
  // The group keys installed since the last reset, by key identifier.
  dcfSecurePrimitiveArray m_aoInstalledGTK[4];

 private:
  bool TKRM_CheckResponse(const byte* element, uint32_t size);
  void TKRM_DeriveBaseKeys();
  void TKRM_Complete();
};
