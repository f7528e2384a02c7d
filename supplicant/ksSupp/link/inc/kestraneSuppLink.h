// The supplicant for one WLAN interface and one association at a time: the 802.1X conversation,
// the pre-authenticator, the key manager, the media state machine and the pass-phrase cache,
// driven by a link state machine. No thread of its own: every operation advances the clock,
// steps the machines and returns; Process answers how long the caller may sleep.
#pragma once

#include <cstdint>
#include <mutex>

#include "dcf/dcfPrimitiveArray.h"
#include "kestraneNetworkInfo.h"
#include "kestraneSuppAuth.h"
#include "kestraneSuppLinkObserver.h"
#include "kestraneSuppLinkParts.h"
#include "kestraneSuppPreauthenticator.h"
#include "kestraneSupplicantKeyObserver.h"

class kestraneSuppLink : public kestraneSuppLinkNetworkInfo,
                         public kestraneSupplicantKeyObserver,
                         public kestraneSuppAuthObserver,
                         public kestraneSuppPreauthenticatorObserver,
                         public kestraneSuppInterfaceSM {
 public:
  enum LinkState : uint32_t {
    kDown = 1,
    kAuthenticating = 3,
    kRsnReconnect = 4,
    kWaitingForKeys = 5,
    kKeyed = 6,
    kWaitingForPsk = 7,
    kSecured = 8,
    kWithoutAuthenticator = 9
  };
  enum : uint32_t { kEventPortUp = 1u << 0, kEventPortDown = 1u << 2, kEventReset = 1u << 3 };
  enum : uint32_t { kKeyWaitMs = 10000, kAuthWaitMs = 30000, kIdleWaitMs = 60000 };

  // clock: null for the process's monotonic clock. The key handlers get a clock on it too.
  explicit kestraneSuppLink(kestraneSuppLinkObserver* observer, ksLinkClock* clock = nullptr);
  ~kestraneSuppLink();

  void Start();
  void Stop();
  void PortUp();
  void PortDown();
  void SetIdentity(kestraneSuppIdentity* identity);
  void SetResumptionLifetime(uint32_t seconds);
  void ReceiveEapol(const byte* frame, uint32_t length);
  void ReceivePreauthEapol(const byte* source, const byte* frame, uint32_t length);
  void Reauthenticate() { m_oAuth.SPAESM_Restart(); }
  void AuthenticationEvent(uint32_t flags);
  void SetPmkidCandidates(uint32_t count, const byte* entries);
  void StartTkrm(const byte* timestamp8, const byte* bssid);
  void SetRsnOption(uint32_t value) { m_oKeyMgr.SetRsnOption(value); }
  void FlushSecurityAssociations();
  void SetPassphrase(const char* passphrase, const byte* ssid, uint32_t ssidLength);
  uint32_t Process();

  uint32_t GetLinkState() const { return m_nLinkState; }
  kestraneSuppAuth& Auth() { return m_oAuth; }
  kestraneSupplicantKeyMgr& KeyMgr() { return m_oKeyMgr; }
  kestraneSuppPreauthenticator& Preauthenticator() { return m_oPreauth; }
  uint32_t GetRsnReconnectState() const { return m_nRsnReconnect; }
  kestraneSuppPskCache& PskCache() { return m_oPskCache; }

  // kestraneSupplicantKeyObserver
  void TransmitEapolKey(const byte* frame, uint32_t length) override;
  void InstallKey(SuiteSelector cipher, const byte* key, uint32_t keyLength, uint32_t keyIndex,
                  const byte* bssid, uint64_t rsc) override;
  void InstallWepKey(const byte* key, uint32_t keyLength, uint32_t keyIndex) override;
  void RemoveKey(uint32_t keyIndex, const byte* bssid) override;
  void Reauthenticate(const byte* authenticatorAddress) override;
  void TkrmRequest(uint32_t mode, const byte* element, uint32_t length) override;
  void TkrmResult(uint32_t failed) override;
  void ReportKeyFailure(uint32_t reason) override;
  void RequestMasterKeys() override;
  void PmkidMatched() override;
  void PmksaEstablished() override;
  void SetPMKIDMap(uint32_t count, const byte* entries) override;
  void ReportKeyEvent(uint32_t a, uint32_t b) override;
  void ForceAuthenticated(const char* text) override;
  void RequestAuthentication() override;

  // kestraneSuppAuthObserver
  void OnAuthStateReport(const kestraneSuppAuthReport& report) override;
  void TransmitEapolFrame(const byte* frame, uint32_t length) override;
  bool GetPassword(char* buffer, uint32_t size) override;
  bool GetTokenResponse(const byte* challenge, uint32_t length,
                        dcfSecurePrimitiveArray& response) override;
  bool GetTokenCode(dcfSecurePrimitiveArray& response) override;
  bool GetNewCredentials(const char* message, char* oldPassword, uint32_t oldSize,
                         char* newPassword, uint32_t newSize) override;
  int ValidateServerChain(kestraneSuppObject* context, const KS_CERT_BLOB* certs,
                          uint32_t count) override;
  void OnIdentityRequested() override;
  void OnStartsExhausted() override;
  void OnAuthenticated() override;
  void OnAuthenticationFailed(uint32_t verdict) override;
  void OnContextEvent(uint32_t value) override;
  bool GetCertificateKeyPassword(const byte* certHash, char* buffer, uint32_t size) override;
  bool SignWithCertificate(int hashId, int keySize, const byte* certHash, const byte* hash,
                           int hashLength, const byte* transcript, int transcriptLength,
                           byte* signature, int space, int* signatureLength) override;
  bool GetOwnerUserName(dcfCharString& text) override;
  bool GetOwnerPassword(kestraneSecureChars32& chars) override;
  void StorePac(const char* userName, const char* authorityInfo, const byte* authorityId,
                uint32_t idLength, const byte* pac, uint32_t pacLength, uint32_t lifetime) override;
  bool FindPac(const char* userName, const char* authorityInfo, const byte* authorityId,
               uint32_t idLength, dcfSecurePrimitiveArray& pac) override;
  void ReportPacResult(uint32_t outcome, const char* userName, const char* authorityInfo,
                       const byte* authorityId, uint32_t idLength, const byte* pac,
                       uint32_t pacLength) override;
  bool GetSubscriberString(uint32_t eapType, uint32_t number, dcfSecureCharString& text,
                           void* arg) override;
  bool RunSubscriberAlgorithm(uint32_t eapType, void* a, void* b, void* c) override;
  bool GetSubscriberValue(uint32_t eapType, void* a, void* b) override;
  void StoreSubscriberString(uint32_t eapType, uint32_t number, const char* text) override;
  void StoreSubscriberData(uint32_t eapType, void* data) override;

  // kestraneSuppPreauthenticatorObserver
  bool GetNextCandidate(byte* bssid) override;
  void SetPreauthPMK(const byte* bssid, const byte* pmk, uint32_t length) override;

 private:
  class KeyClock;
  void Run();
  void StepMachine();
  // Each answers true when the step goes on with the new state's check.
  bool CheckState();
  void RunAuthenticator();
  void ReceivePendingFrame();
  bool Reset();
  bool Events();
  bool PortUpProcedure();
  bool Keyed(uint32_t report);
  bool Secured();
  bool Reauthenticating();
  void KeyTimeout();
  bool SetMasterKeys();
  void PassphraseKey(byte* key32);
  void InstallAdHocKey();
  bool Check8021X();
  void RogueReport(uint16_t reason);
  void SuccessReports();
  void Enter(uint32_t state, uint32_t report);

  kestraneSuppLinkObserver* m_pObserver;
  ksLinkClock* m_pClock;
  std::unique_ptr<KeyClock> m_keyClock;
  kestraneSupplicantKeyMgr m_oKeyMgr;
  uint8_t m_bStarted;
  uint8_t m_bStopped;
  uint32_t m_nLinkState;
  uint32_t m_nEvents;
  const byte* m_pPendingFrame;
  uint32_t m_nPendingLength;
  uint8_t m_bMasterKeysPending;
  uint32_t m_nRsnReconnect;
  uint32_t m_nLastTime;
  uint32_t m_nKeyTimer;
  uint32_t m_nAuthTimer;
  uint8_t m_bRogueArmed;
  uint8_t m_bSuccessPending;
  kestraneSuppPskCache m_oPskCache;
  std::mutex m_pskLock;
  kestraneSuppAuth m_oAuth;
  kestraneSuppPreauthenticator m_oPreauth;
  dcfPrimitiveArray<byte> m_lastSsid;
  int32_t m_nLastNetworkMode;
};
